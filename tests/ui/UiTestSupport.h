#pragma once

// Helpers shared by the widget tests of the top bar and the left panel.
#include "services/language/LanguageService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <mutex>

namespace uitest {

inline QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// Runs old widgets' scheduled deletions.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Drags with the left button from `from` to `to` in three moves, as a user draws a measurement.
inline void leftDrag(QWidget* widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 3; ++step) {
        const QPoint at = from + (to - from) * step / 3;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// The colour of the first fully opaque pixel; invalid when there is none.
inline QColor opaqueColorOf(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.alpha() == 255) return color;
        }
    }
    return {};
}

// Whether any pixel of the rectangle has exactly the colour (alpha ignored).
inline bool hasColorIn(const QImage& image, const QRect& rect, const QColor& color)
{
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
        }
    }
    return false;
}

// A pointer move without buttons, delivered to the widget as the window system would.
inline void moveMouse(QWidget* widget, const QPoint& point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The pointer entering and leaving a widget, delivered as the window system would (the test
// processes share one X server, so the real pointer may be over another process's window).
inline void enterWidget(QWidget* widget, const QPoint& point)
{
    QEnterEvent enter(point, point, widget->mapToGlobal(QPointF(point)));
    QApplication::sendEvent(widget, &enter);
}
inline void leaveWidget(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Saves a grab of the widget under the build folder for a look at the screen; returns the path.
inline QString saveGrab(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // Let pending layout requests settle first, as they would before the screen is painted.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    widget->grab().save(path);
    return path;
}

// Collects warning messages while it lives.
class WarningCollector {
public:
    WarningCollector()
    {
        active() = this;
        previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(previous);
        active() = nullptr;
    }
    QStringList messages;

private:
    static WarningCollector*& active()
    {
        static WarningCollector* collector = nullptr;
        return collector;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg && active()) active()->messages << message;
    }
    QtMessageHandler previous = nullptr;
};

// Each test runs in English and restores the language afterwards.
class EnglishUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousLanguage = services::LanguageService::instance().configuredLanguage();
        services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        flushDeletes();
        services::LanguageService::instance().applyConfiguredLanguage(previousLanguage);
    }

    // Shows the window and makes it the active one, so that clicks give keyboard focus.
    static void showWindow(QWidget* widget)
    {
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    QString previousLanguage;
};

} // namespace uitest
