#pragma once

#include "app/controllers/StandaloneDialogMessages.h"

#include <QDebug>
#include <QFuture>
#include <QString>

#include <exception>

namespace app::standalone::controllers {

// Takes the result of a finished library task. A task that failed outright (its future holds
// an exception) does not end the program: its text is shown as a warning under the title,
// masked when it is technical, or the fallback when it is no standard exception. False then.
template <typename Result>
bool takeTaskResult(const QFuture<Result>& future, Result& result, QWidget* parent, const QString& title,
                    const QString& fallbackMessage)
{
    QString message = fallbackMessage;
    try {
        result = future.result();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
    }
    qWarning().noquote() << "单机版后台任务失败" << QStringLiteral("title=%1 error=%2").arg(title, message);
    showLocalizedMessageDialog(parent, 2, title, message);
    return false;
}

} // namespace app::standalone::controllers
