/*
 * While a MessageCapture lives, it records every Qt log message with its type in one process-wide
 * list guarded by a mutex, and still forwards each message to the handler installed before it.
 * Construction clears the list and installs the handler; destruction reinstates the previous one.
 * The lines, count and clear methods read or empty that list under the same mutex.
 */
#pragma once

// Collects the log lines written while it lives, from any thread, and passes them on to
// the previous handler.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace testsupport {

class MessageCapture {
public:
    MessageCapture()
    {
        QMutexLocker locker(&data().mutex);
        data().lines.clear();
        // qInstallMessageHandler returns the handler it replaces; handle forwards to it and the
        // destructor reinstates it.
        data().previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        QMutexLocker locker(&data().mutex);
        qInstallMessageHandler(data().previous);
        data().previous = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Lines of that type containing the fragment.
    QStringList lines(QtMsgType type, const QString& fragment = QString()) const
    {
        QMutexLocker locker(&data().mutex);
        QStringList found;
        for (const Line& line : data().lines) {
            // An empty fragment matches every line of the type, since any string contains the
            // empty string.
            if (line.type == type && line.text.contains(fragment)) found << line.text;
        }
        return found;
    }
    qsizetype count(const QString& fragment) const
    {
        QMutexLocker locker(&data().mutex);
        return std::count_if(data().lines.cbegin(), data().lines.cend(),
                             [&](const Line& line) { return line.text.contains(fragment); });
    }
    void clear()
    {
        QMutexLocker locker(&data().mutex);
        data().lines.clear();
    }

private:
    struct Line {
        QtMsgType type;
        QString text;
    };
    struct Data {
        QMutex mutex;
        QList<Line> lines;
        QtMessageHandler previous = nullptr;
    };
    static Data& data()
    {
        // The state is a function-local static because the handler is a plain function pointer
        // with no object to reach it through.
        static Data instance;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&data().mutex);
            data().lines.append({type, text});
            previous = data().previous;
        }
        // The previous handler is called after the lock is released, so a handler that itself logs
        // does not deadlock on the non-recursive mutex.
        if (previous) previous(type, context, text);
    }
};

} // namespace testsupport
