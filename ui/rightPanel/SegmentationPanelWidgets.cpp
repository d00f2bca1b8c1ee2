/*
 * Builds the small shared pieces of the segmentation tab. Icons and tinted pixmaps are kept in
 * function-local static hashes for the life of the process, and the fixed-size icon and confirm
 * buttons are built on top of them. The inline name editor reports its end once, through
 * onFinished: Escape reports a cancel, and a mouse press outside it reports a commit. It sees
 * those presses through an application-wide event filter that it installs on show and removes on
 * hide, abandon or destruction. After an edit is carried over to a rebuilt card with editState and
 * restoreEditState, abandon silences the old editor on every route.
 */
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include "services/language/LanguageService.h"
#include "ui/common/IconFiles.h"
#include "ui/common/TintedIconPixmap.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace segmentationPanel {

QIcon loadIcon(const QString& iconName)
{
    // One icon per file: the cards of a rebuild share it instead of each reading the SVG again.
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(iconName);
    if (found != cache.constEnd()) return *found;
    const QString path = ui::resolveIconPathOrWarn(iconName);
    const QIcon icon = path.isEmpty() ? QIcon() : QIcon(path);
    cache.insert(iconName, icon);
    return icon;
}

QPixmap cachedTintedIconPixmap(const QString& iconName, const QSize& size, const QColor& color)
{
    static QHash<QString, QPixmap> cache;
    // The pixel ratio is part of the key so that a picture rendered for one screen density is not
    // reused at another; without an application object it counts as 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // For example, icon "x" at 13 x 13 in opaque red with ratio 1 gives the key
    // "x|13x13|ffff0000|1", with the colour always written as eight zero-padded hex digits.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(iconName)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(ratio);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    // Unlike a hit, a missing icon is not cached here, so every call for it resolves the path
    // again and returns a null picture.
    if (ui::resolveIconPathOrWarn(iconName).isEmpty()) return {};
    const QPixmap pixmap = ::tintedIconPixmap(iconName, size, color);
    cache.insert(key, pixmap);
    return pixmap;
}

QToolButton* createIconToolButton(QWidget* parent, const QString& iconName, const QColor& color,
                                  const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(20, 20);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(QStringLiteral("QToolButton {  background: transparent;  border: none;  border-radius: 4px;  "
                                         "padding: 0px;}"
                                         "QToolButton:hover {  background: rgba(141, 152, 168, 0.14);}"
                                         "QToolButton:pressed {  background: rgba(141, 152, 168, 0.20);}"));
    // When the pixmap is null, the button keeps no icon at all but stays sized and clickable.
    const QPixmap pixmap = cachedTintedIconPixmap(iconName, QSize(13, 13), color);
    if (!pixmap.isNull()) {
        button->setIcon(QIcon(pixmap));
        button->setIconSize(QSize(13, 13));
    }
    return button;
}

QPushButton* createDeleteConfirmButton(QWidget* parent, const QString& toolTip)
{
    auto* button = new QPushButton(services::LanguageService::instance().text(QStringLiteral("right.segmentation.confirm")),
                                   parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QPushButton {  background: rgba(124, 131, 151, 38);  border: none;  "
                                         "border-radius: 3px;  color: #F2C94C;  font-size: 11px;  font-weight: 600;  "
                                         "padding: 0px;}"
                                         "QPushButton:hover {  background: rgba(124, 131, 151, 38);}"));
    // 40 px holds the caption in Chinese; "Confirm" or "Bestätigen" need more.
    button->ensurePolished();
    // ensurePolished above applies the stylesheet's 11 px font first, so the measurement uses that
    // font. A caption 52 px wide gives a 62 px button, and one 25 px wide stays at 40.
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    button->setFixedSize(std::max(40, textWidth + 10), 20);
    return button;
}

SegmentNameEditor::SegmentNameEditor(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    setFixedHeight(22);
    setMinimumWidth(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QLineEdit {  background: #151A1F;  border: 1px solid #20D7E5;  border-radius: 4px;  "
                                 "color: #D7DCE2;  font-size: 12px;  font-weight: 500;  padding: 0px 5px;  "
                                 "selection-background-color: rgba(32, 215, 229, 0.35);}"));
}

SegmentNameEditor::~SegmentNameEditor()
{
    // Leaving the filter on qApp would let the application call into a destroyed object on the
    // next event.
    if (filtering && qApp) qApp->removeEventFilter(this);
    filtering = false;
}

void SegmentNameEditor::finish(bool commit)
{
    // Once abandoned, the old editor must not report for an edit that now lives in another editor.
    if (abandoned || !onFinished) return;
    // A copy, so that the call survives the function being replaced while it runs.
    const auto finished = onFinished;
    finished(commit);
}

void SegmentNameEditor::abandon()
{
    // Only stops reporting and watching; the widget itself stays where it is until its owner
    // removes it.
    abandoned = true;
    if (filtering && qApp) qApp->removeEventFilter(this);
    filtering = false;
}

SegmentNameEditState SegmentNameEditor::editState() const
{
    SegmentNameEditState state;
    state.segmentationId = segmentationId;
    state.segmentIndex = segmentIndex;
    state.text = text();
    state.cursorPosition = cursorPosition();
    state.selectionStart = selectionStart();
    state.selectionLength = selectionLength();
    return state;
}

void SegmentNameEditor::restoreEditState(const SegmentNameEditState& state)
{
    setText(state.text);
    // With start 2, length 3 and the cursor at 2, setSelection(5, -3) selects the same three
    // characters and leaves the cursor at 2. Otherwise setSelection(2, 3) leaves it at 5.
    if (state.selectionStart >= 0 && state.selectionLength > 0) {
        // Keeps the cursor at the end of the selection it had.
        if (state.cursorPosition == state.selectionStart) {
            setSelection(state.selectionStart + state.selectionLength, -state.selectionLength);
        } else {
            setSelection(state.selectionStart, state.selectionLength);
        }
    } else {
        deselect();
        setCursorPosition(state.cursorPosition);
    }
}

bool SegmentNameEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on qApp, this filter sees presses meant for every object; presses delivered to the
    // editor itself are skipped.
    if (event->type() == QEvent::MouseButtonPress && watched != this && !abandoned) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF global = mouse->globalPosition();
        // Clamping keeps far-off coordinates from overflowing the conversion to int.
        const auto toPixel = [](double value) {
            const double rounded = std::round(value); // halves away from zero
            return int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
        };
        QWidget* target = QApplication::widgetAt(QPoint(toPixel(global.x()), toPixel(global.y())));
        const bool onEditor = target && (target == this || isAncestorOf(target));
        const bool onOwner = target && owner && (target == owner || owner->isAncestorOf(target));
        // A press in a popup (the editor's own context menu) belongs to that popup.
        const bool inPopup = target && target->window()->windowType() == Qt::Popup;
        // A press that hits no application widget changes nothing. The press is not consumed, so
        // it still reaches its target after the commit.
        if (target && !onEditor && !onOwner && !inPopup) finish(true);
    }
    return QLineEdit::eventFilter(watched, event);
}

void SegmentNameEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key keeps Escape from travelling on to parent widgets once the edit is
        // cancelled.
        event->accept();
        finish(false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SegmentNameEditor::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    // The filtering flag keeps repeated shows from installing the filter twice, and an abandoned
    // editor never installs it again.
    if (!filtering && !abandoned && qApp) {
        qApp->installEventFilter(this);
        filtering = true;
    }
}

void SegmentNameEditor::hideEvent(QHideEvent* event)
{
    // A hidden editor stops watching, so presses elsewhere cannot commit an edit that is out of
    // sight.
    if (filtering && qApp) qApp->removeEventFilter(this);
    filtering = false;
    QLineEdit::hideEvent(event);
}

} // namespace segmentationPanel
