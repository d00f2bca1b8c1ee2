#include "ui/dialogs/ToastWidget.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/common/WindowCompositing.h"
#include "ui/dialogs/DialogIconPixmap.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace app::standalone::ui {

namespace {

constexpr int kIconSize = 16;
constexpr int kFadeMs = 140;
constexpr int kShortestShownMs = 600;
constexpr int kMinimumWidth = 250;
constexpr int kMaximumWidth = 460;
constexpr int kStackGap = 4;
constexpr int kOneLineHeight = 46;
// Above and below the text inside the window: the body's inset and its inner padding.
constexpr int kTextVerticalRoom = 29;

const QColor kBodyColour(35, 40, 47);
const QColor kOutlineColour(92, 101, 112, 210);

QRectF bodyRect(const QSize& size)
{
    return QRectF(4, 4, size.width() - 8, size.height() - 9);
}

// The outline as it shows over the body, fully opaque.
QColor opaqueOutlineColour()
{
    const qreal a = kOutlineColour.alphaF();
    const auto mix = [a](int over, int under) { return qRound(over * a + under * (1.0 - a)); };
    return QColor(mix(kOutlineColour.red(), kBodyColour.red()), mix(kOutlineColour.green(), kBodyColour.green()),
                  mix(kOutlineColour.blue(), kBodyColour.blue()));
}

QList<ToastWidget*> hostToasts(const QWidget* host)
{
    return host->findChildren<ToastWidget*>(QStringLiteral("standaloneToastWidget"), Qt::FindDirectChildrenOnly);
}

// Plain text. On one line, a text wider than the label ends in an ellipsis instead of being cut
// mid-glyph, and the size hint stays the whole text's, so the toast can grow back when there is
// room. Wrapping, the whole text shows on as many lines as it needs.
class ToastMessageLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (wordWrap()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
};

} // namespace

ToastWidget::ToastWidget(QWidget* host, const QString& channel)
    : QWidget(host, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      hostWidget(host), toastChannel(channel)
{
    setObjectName(QStringLiteral("standaloneToastWidget"));
    // Without a compositor the X server shows transparent pixels black: the toast is then an
    // opaque window cut to its rounded body, without the shadow.
    translucent = ::ui::translucentWindowsComposited();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kOneLineHeight);
    hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 4, 20, 6);
    layout->setSpacing(9);

    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(kIconSize, kIconSize);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);

    messageLabel = new ToastMessageLabel(this);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    messageLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #EEF3F8; font-size: 13px; font-weight: 500; background: transparent; }"));
    messageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(messageLabel, 1, Qt::AlignVCenter);

    closeButton = new QToolButton(this);
    closeButton->setFixedSize(22, 22);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QString closeIcon = common::utils::resolveIconPath(QStringLiteral("icon_x.svg"));
    if (!closeIcon.isEmpty()) closeButton->setIcon(QIcon(closeIcon));
    closeButton->setIconSize(QSize(14, 14));
    closeButton->setToolTip(services::LanguageService::instance().text(QStringLiteral("toast.close")));
    closeButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: none; padding: 0; }"
        "QToolButton:hover { background-color: rgba(255, 255, 255, 24); border-radius: 3px; }"
        "QToolButton:pressed { background-color: rgba(255, 255, 255, 36); border-radius: 3px; }"));
    layout->addWidget(closeButton, 0, Qt::AlignVCenter);

    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(0.0);
    // An opaque window has nothing to fade over but black, and Qt draws an effect of a masked
    // window shifted by the mask's offset: the opaque toast keeps the timing but not the fade.
    opacityEffect->setEnabled(translucent);
    setGraphicsEffect(opacityEffect);
    fadeAnimation = new QPropertyAnimation(opacityEffect, "opacity", this);
    fadeAnimation->setDuration(kFadeMs);
    fadeAnimation->setEasingCurve(QEasingCurve::Linear);

    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    connect(hideTimer, &QTimer::timeout, this, &ToastWidget::hideAnimated);
    connect(closeButton, &QToolButton::clicked, this, [this] {
        hideTimer->stop();
        hideAnimated();
    });

    if (host) {
        host->installEventFilter(this);
        connect(host, &QObject::destroyed, this, [this] { hostWidget = nullptr; });
    }
}

ToastWidget::~ToastWidget() = default;

void ToastWidget::showToast(QWidget* host, const QString& message, const ToastOptions& options)
{
    if (!host || message.trimmed().isEmpty()) return;
    ToastWidget* toast = findToast(host, options.channel);
    // A compositor started or stopped since the hidden toast was made: a window's see-through
    // background is chosen when it is made, so a new toast takes its place.
    if (toast && toast->isHidden() && toast->translucent != ::ui::translucentWindowsComposited()) {
        toast->setParent(nullptr);
        toast->deleteLater();
        toast = nullptr;
    }
    if (!toast) toast = new ToastWidget(host, options.channel);
    toast->updateMessage(message, options);
}

void ToastWidget::hideToast(QWidget* host, const QString& channel)
{
    if (ToastWidget* toast = findToast(host, channel)) {
        toast->hideTimer->stop();
        toast->hideAnimated();
    }
}

ToastWidget* ToastWidget::findToast(const QWidget* host, const QString& channel)
{
    if (!host) return nullptr;
    for (ToastWidget* toast : hostToasts(host)) {
        if (toast->toastChannel == channel) return toast;
    }
    return nullptr;
}

QString ToastWidget::message() const
{
    return messageLabel ? messageLabel->text() : QString();
}

void ToastWidget::updateMessage(const QString& message, const ToastOptions& options)
{
    toastKind = options.kind;
    toastTopOffset = options.topOffset;
    toastWraps = options.wrap;
    updateVisuals(options);
    // An earlier text's fixed height would count as the label's minimum in every measure.
    messageLabel->setMinimumHeight(0);
    messageLabel->setMaximumHeight(QWIDGETSIZE_MAX);
    messageLabel->setWordWrap(toastWraps);
    messageLabel->setText(message.trimmed());
    messageLabel->ensurePolished();
    messageLabel->adjustSize();
    reposition();
    showAnimated();
    if (options.durationMs < 1) {
        hideTimer->stop();
    } else {
        hideTimer->start(std::max(kShortestShownMs, options.durationMs));
    }
}

void ToastWidget::updateVisuals(const ToastOptions& options)
{
    iconLabel->setPixmap(buildIcon(options));
    update();
}

void ToastWidget::reposition()
{
    if (!hostWidget) return;
    if (toastWraps) {
        // Measured afresh at the new width, not held at the height of the last one.
        messageLabel->setMinimumHeight(0);
        messageLabel->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // A wrapping label's size hint is already broken into lines: the text's own width counts.
    const int textWidth = toastWraps ? messageLabel->fontMetrics().horizontalAdvance(messageLabel->text())
                                     : messageLabel->sizeHint().width();
    const int wanted = textWidth + 100;
    const int width = std::max(kMinimumWidth, std::min({wanted, kMaximumWidth, hostWidget->width() - 24}));
    setFixedWidth(width);
    // adjustSize() gave the label its whole text's width; lay it out again inside the toast even
    // when the toast keeps its width.
    const auto layOut = [this] {
        if (QLayout* rows = layout()) {
            rows->invalidate();
            rows->activate();
        }
    };
    layOut();
    if (toastWraps) {
        // The lines the text takes at the label's width, and the toast as tall as they need.
        const int textHeight = messageLabel->heightForWidth(messageLabel->width());
        messageLabel->setFixedHeight(textHeight);
        setFixedHeight(std::max(kOneLineHeight, textHeight + kTextVerticalRoom));
        layOut();
    } else {
        setFixedHeight(kOneLineHeight);
    }
    // Below the host's other shown toasts that were made before this one.
    int stackedAbove = 0;
    for (const ToastWidget* other : hostToasts(hostWidget)) {
        if (other == this) break;
        if (other->isVisible()) stackedAbove += other->height() + kStackGap;
    }
    const QPoint corner = hostWidget->mapToGlobal(QPoint(0, 0));
    const int top = corner.y() + (toastTopOffset < 0 ? 20 : toastTopOffset) + stackedAbove;
    const int left = corner.x() + std::max((hostWidget->width() - width) / 2, 0);
    move(left, top);
    raise();
}

void ToastWidget::showAnimated()
{
    if (!fadeAnimation || !opacityEffect) {
        show();
        return;
    }
    fadeAnimation->stop();
    disconnect(fadeAnimation, &QPropertyAnimation::finished, this, nullptr);
    const bool wasHidden = isHidden();
    show();
    raise();
    if (wasHidden) repositionHostToasts();
    fadeAnimation->setStartValue(opacityEffect->opacity());
    fadeAnimation->setEndValue(1.0);
    fadeAnimation->start();
}

void ToastWidget::hideAnimated()
{
    if (!fadeAnimation || !opacityEffect) {
        hide();
        repositionHostToasts();
        return;
    }
    fadeAnimation->stop();
    disconnect(fadeAnimation, &QPropertyAnimation::finished, this, nullptr);
    connect(fadeAnimation, &QPropertyAnimation::finished, this, [this] {
        hide();
        repositionHostToasts();
    });
    fadeAnimation->setStartValue(opacityEffect->opacity());
    fadeAnimation->setEndValue(0.0);
    fadeAnimation->start();
}

void ToastWidget::repositionHostToasts() const
{
    if (!hostWidget) return;
    for (ToastWidget* toast : hostToasts(hostWidget)) {
        if (toast->isVisible()) toast->reposition();
    }
}

QPixmap ToastWidget::buildIcon(const ToastOptions& options) const
{
    QString file = options.iconFile.trimmed();
    if (file.isEmpty() && options.kind == 2) file = QStringLiteral("icon_triangle_alert.svg");
    if (file.isEmpty()) return {};
    return dialogIconPixmap(file, kIconSize, devicePixelRatioF(), QColor());
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hostWidget) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            reposition();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToastWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (translucent) return;
    QPainterPath body;
    body.addRoundedRect(bodyRect(size()), 4, 4);
    setMask(QRegion(body.toFillPolygon().toPolygon(), Qt::WindingFill));
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Inside the mask of an opaque toast: the edge pixels of the body take the outline's colour
    // rather than a blend with black.
    if (!translucent) painter.fillRect(rect(), opaqueOutlineColour());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int w = width();
    const int h = height();
    if (translucent) {
        painter.setBrush(QColor(0, 0, 0, 64));
        painter.drawRoundedRect(QRectF(4, 6, w - 8, h - 9), 5, 5);
    }
    painter.setPen(QPen(kOutlineColour, 1));
    painter.setBrush(kBodyColour);
    painter.drawRoundedRect(bodyRect(size()), 4, 4);
}

} // namespace app::standalone::ui
