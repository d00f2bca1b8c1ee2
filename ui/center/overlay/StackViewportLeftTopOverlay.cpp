/*
 * Holds the top-left patient block of three plain-text lines: name, "ID: …", and sex with age.
 * `update` stores the record and `applyData` rebuilds the lines from it. Blank or absent parts are
 * dropped, and an empty line is hidden.
 */
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"

#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

using ui::center::showLine;
using ui::center::trimmedText;

StackViewportLeftTopOverlay::StackViewportLeftTopOverlay(QWidget* parent) : StackViewportTextOverlay(12, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Patient texts come from the file and are never markup.
    nameLabel = addLine(layout, Qt::PlainText);
    idLabel = addLine(layout, Qt::PlainText);
    sexAgeLabel = addLine(layout, Qt::PlainText);
    applyTextStyle();
    hide();
}

StackViewportLeftTopOverlay::~StackViewportLeftTopOverlay() = default;

void StackViewportLeftTopOverlay::update(const StackViewportLeftTopOverlayData& record)
{
    data = record;
    applyData();
}

void StackViewportLeftTopOverlay::applyData()
{
    // Each text is trimmed first, so a name made only of spaces hides its line.
    bool any = showLine(nameLabel, trimmedText(data.patientName));

    const QString id = trimmedText(data.patientId);
    // The "ID:" prefix is added only to a non-empty id, so an absent id never shows a bare prefix.
    any = showLine(idLabel, id.isEmpty() ? QString() : QStringLiteral("ID: %1").arg(id)) || any;

    QStringList parts;
    const QString sex = trimmedText(data.patientSex);
    if (!sex.isEmpty()) parts << sex;
    // The age is rounded to whole years, so 42.6 reads "43Y"; a zero or negative age is left out.
    if (data.patientAge && *data.patientAge > 0) {
        parts << QStringLiteral("%1Y").arg(static_cast<long long>(std::round(*data.patientAge)));
    }
    // With both parts the line reads "F / 43Y"; with one part there is no separator, and with
    // neither the line is hidden.
    any = showLine(sexAgeLabel, parts.join(QStringLiteral(" / "))) || any;

    finishApply(any);
}
