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
};

// A short notice floating near the top of its host: an optional icon, one line of plain text
// and a close button. It fades in and out in 140 ms and follows the host when the host moves or
// resizes. A host has at most one toast; a new message replaces the text of the one there.
class ToastWidget : public QWidget {
    Q_OBJECT

public:
    explicit ToastWidget(QWidget* host);
    ~ToastWidget() override;

    // Shows the message on the host's toast, making the toast on first use. Nothing happens for a
    // null host or a blank message.
    static void showToast(QWidget* host, const QString& message, const ToastOptions& options);

    void updateMessage(const QString& message, const ToastOptions& options);
    void updateVisuals(const ToastOptions& options);
    void reposition();
    void showAnimated();
    void hideAnimated();
    QPixmap buildIcon(const ToastOptions& options) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* hostWidget = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QToolButton* closeButton = nullptr;
    QTimer* hideTimer = nullptr;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
    QPropertyAnimation* fadeAnimation = nullptr;
    int toastKind = 0;
    int toastTopOffset = -1;
};

} // namespace app::standalone::ui
