/*
 * Creates and drives the centred status label of a viewport. The label is styled once on creation.
 * Each change of text recentres and raises it. A status key can be stored as a dynamic Qt property
 * on the label, so that refreshStatusText can look the same key up again after the lookup changes.
 */
#include "render/core/utilities/StatusOverlay.h"

#include "render/core/utilities/StatusTexts.h"

#include <QLabel>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace render::core::utilities {

namespace {

const char* const kStatusStyle = "color: #DCE3EF; background-color: rgba(9, 11, 16, 170);border: 1px solid #2E3648; "
                                 "border-radius: 6px; padding: 6px 10px;";

const char* const kStatusKeyProperty = "statusTextKey";

void centreStatus(QLabel* label)
{
    // adjustSize comes first, so the centring below uses the size of the new text. A label without
    // a parent is sized but not moved.
    label->adjustSize();
    if (const QWidget* host = label->parentWidget()) {
        label->move((host->width() - label->width()) / 2, (host->height() - label->height()) / 2);
    }
    // Raised so it stays above sibling widgets such as the render surface.
    label->raise();
}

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
    // The key is forgotten before the plain text is set, so a later refresh cannot overwrite this
    // text.
    rememberStatusKey(label, QString());
    label->setText(text);
    label->setVisible(visible);
    centreStatus(label);
}

void showCentredStatusKey(QLabel* label, const QString& key, bool visible)
{
    if (!label) return;
    showCentredStatus(label, statustexts::text(key), visible);
    // Must follow showCentredStatus, which clears the key; in the other order the key would be
    // lost at once.
    rememberStatusKey(label, key);
}

void rememberStatusKey(QLabel* label, const QString& key)
{
    // An empty key stores an invalid QVariant, which reads back as an empty string in
    // refreshStatusText.
    if (label) label->setProperty(kStatusKeyProperty, key.isEmpty() ? QVariant() : QVariant(key));
}

bool refreshStatusText(QLabel* label)
{
    if (!label) return false;
    const QString key = label->property(kStatusKeyProperty).toString();
    if (key.isEmpty()) return false;
    label->setText(statustexts::text(key));
    centreStatus(label);
    return true;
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
