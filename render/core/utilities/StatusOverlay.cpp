#include "render/core/utilities/StatusOverlay.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace render::core::utilities {

namespace {

const char* const kStatusStyle = "color: #DCE3EF; background-color: rgba(9, 11, 16, 170);border: 1px solid #2E3648; "
                                 "border-radius: 6px; padding: 6px 10px;";

} // namespace

QLabel* createStatusLabel(QWidget* host)
{
    auto* label = new QLabel(host);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromLatin1(kStatusStyle));
    return label;
}

void showCentredStatus(QLabel* label, const QString& text, bool visible)
{
    if (!label) return;
    label->setText(text);
    label->setVisible(visible);
    label->adjustSize();
    if (const QWidget* host = label->parentWidget()) {
        label->move((host->width() - label->width()) / 2, (host->height() - label->height()) / 2);
    }
    label->raise();
}

QString statusLabelText(const QLabel* label)
{
    return label ? label->text() : QString();
}

bool isStatusLabelShown(const QLabel* label)
{
    return label && !label->isHidden();
}

} // namespace render::core::utilities
