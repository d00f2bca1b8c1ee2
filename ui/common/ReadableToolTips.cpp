#include "ui/common/ReadableToolTips.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace ui {

namespace {

// The colours of the dark theme's raised surfaces; the font is set too, so a tooltip does
// not take the size or weight of a caption it happens to sit under.
constexpr const char* kToolTipStyleSheet =
    "QToolTip { color: #D7DCE2; background-color: #242A30; border: 1px solid #303842; padding: 4px 6px;"
    " font-size: 12px; font-weight: 400; }";

constexpr const char* kFilterName = "serevinReadableToolTips";

class ToolTipStyleFilter : public QObject {
public:
    explicit ToolTipStyleFilter(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kFilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt gives a tooltip an empty sheet of its own (so that it inherits the sheets of the
        // widget under the pointer) each time it places it, new or reused: the style change
        // that follows is where the readable sheet goes back on, before Qt sizes the tooltip.
        // A tooltip of a widget without any sheet is not restyled by Qt and gets it at its show.
        const QEvent::Type type = event->type();
        if (type != QEvent::StyleChange && type != QEvent::Show) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!isToolTipWindow(widget)) return false;
        const QString wanted = QString::fromLatin1(kToolTipStyleSheet);
        if (widget->styleSheet() == wanted) return false;
        widget->setStyleSheet(wanted);
        if (type == QEvent::Show) widget->adjustSize();
        return false;
    }
};

} // namespace

QObject* installReadableToolTips(QApplication& application)
{
    if (QObject* installed = application.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly)) {
        return installed;
    }
    auto* filter = new ToolTipStyleFilter(&application);
    application.installEventFilter(filter);
    return filter;
}

const char* readableToolTipStyleSheet()
{
    return kToolTipStyleSheet;
}

bool isToolTipWindow(const QWidget* widget)
{
    return widget && widget->windowType() == Qt::ToolTip && qobject_cast<const QLabel*>(widget);
}

} // namespace ui
