/*
 * Builds a centred column with an optional 70 px picture over a grey plain-text message. The
 * constructor lays the widgets out once and sets the first text; update replaces it later.
 */
#include "ui/leftpanel/EmptyStateWidget.h"

#include "common/utils/ResourcePath.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

EmptyStateWidget::EmptyStateWidget(const QString& text, QWidget* parent) : QWidget(parent)
{
    setupUi();
    update(text);
}

EmptyStateWidget::~EmptyStateWidget() = default;

void EmptyStateWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("emptyStatePicture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background: transparent;"));
    const QString path = common::utils::resolveResourcePath(QStringLiteral("icons/icon_empty.png"));
    // A missing or unreadable picture file leaves the label empty, so only the text shows.
    if (!path.isEmpty()) {
        const QPixmap pixmap(path);
        if (!pixmap.isNull()) {
            picture->setPixmap(pixmap.scaled(QSize(70, 70), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    layout->addWidget(picture, 0);

    emptyTextLabel = new QLabel(this);
    emptyTextLabel->setAlignment(Qt::AlignCenter);
    // Plain text keeps markup in the message from being interpreted.
    emptyTextLabel->setTextFormat(Qt::PlainText);
    emptyTextLabel->setStyleSheet(
        QStringLiteral("color: #7C8397; font-size: 11px; font-weight: 400; background: transparent;"));
    layout->addWidget(emptyTextLabel, 0);
}

// Named like QWidget::update; the header's using declaration keeps the repaint overloads callable
// beside it.
void EmptyStateWidget::update(const QString& text)
{
    if (emptyTextLabel) emptyTextLabel->setText(text);
}

QString EmptyStateWidget::text() const
{
    return emptyTextLabel ? emptyTextLabel->text() : QString();
}
