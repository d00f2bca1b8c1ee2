#pragma once

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class QToolButton;

namespace app::standalone::ui {

struct ToastOptions {
    // 2 shows the warning icon; any other value no icon.
    int kind = 0;
    // Below 1 the toast stays until closed; otherwise it hides after max(600, durationMs) ms.
    int durationMs = 2500;
    // Distance below the host's top edge; negative means 20.
    int topOffset = -1;
    // When not blank, the icon file to show instead of the kind's.
    QString iconFile;
    // Which toast of the host shows the message: each channel has its own toast, so a notice
    // never replaces or hides a message of another channel. The empty channel is the default.
    QString channel;
    // A message too long for one line wraps onto more lines and the toast grows to show it
    // whole; otherwise it stays on one line and ends in an ellipsis.
    bool wrap = false;
};

// A short notice floating near the top of its host: an optional icon, plain text (one line, or
// as many as it needs when wrapping) and a close button. It fades in and out in 140 ms and follows the host when the host moves or
// resizes. A host has at most one toast per channel; a new message replaces the text of its
// channel's toast. The shown toasts of a host stand one below the other, oldest on top.
class ToastWidget : public QWidget {
    Q_OBJECT

public:
    explicit ToastWidget(QWidget* host, const QString& channel = QString());
    ~ToastWidget() override;

    // Shows the message on the host's toast of the options' channel, making the toast on first
    // use. Nothing happens for a null host or a blank message.
    static void showToast(QWidget* host, const QString& message, const ToastOptions& options);
    // Fades out the host's toast of the channel, when there is one; other channels stay.
    static void hideToast(QWidget* host, const QString& channel);
    // The host's toast of the channel, or null.
    static ToastWidget* findToast(const QWidget* host, const QString& channel);

    const QString& channel() const { return toastChannel; }
    QString message() const;
    bool isTranslucent() const { return translucent; }

    void updateMessage(const QString& message, const ToastOptions& options);
    void updateVisuals(const ToastOptions& options);
    void reposition();
    void showAnimated();
    void hideAnimated();
    QPixmap buildIcon(const ToastOptions& options) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the host's shown toasts out again after one of them appeared or went away.
    void repositionHostToasts() const;

    QWidget* hostWidget = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QToolButton* closeButton = nullptr;
    QTimer* hideTimer = nullptr;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
    QPropertyAnimation* fadeAnimation = nullptr;
    int toastKind = 0;
    int toastTopOffset = -1;
    bool toastWraps = false;
    QString toastChannel;
    // Whether the window is see-through around its body (only where a compositor blends it).
    bool translucent = true;
};

} // namespace app::standalone::ui
