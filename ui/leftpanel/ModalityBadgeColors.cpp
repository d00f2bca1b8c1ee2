/*
 * Maps a modality code to its badge colours through a fixed table built on first use, with a grey
 * pair for any code not in it. Each background is the text colour at a low alpha.
 */
#include "ui/leftpanel/ModalityBadgeColors.h"

#include <QHash>

namespace {

ModalityBadgeColors colors(const char* hex, int alpha)
{
    // The background is the text colour with only its alpha changed; for example, "#22D3EE" at 26
    // of 255 is about a tenth opaque.
    const QColor text(hex);
    QColor background = text;
    background.setAlpha(alpha);
    return {text, background};
}

} // namespace

ModalityBadgeColors modalityBadgeColors(const QString& modality)
{
    static const QHash<QString, ModalityBadgeColors> table = {
        {QStringLiteral("CT"), colors("#22D3EE", 26)},  {QStringLiteral("MR"), colors("#8EA7FF", 26)},
        {QStringLiteral("PT"), colors("#F59E0B", 28)},  {QStringLiteral("NM"), colors("#34D399", 26)},
        {QStringLiteral("US"), colors("#2DD4BF", 24)},  {QStringLiteral("XA"), colors("#C4B5FD", 24)},
        {QStringLiteral("CR"), colors("#CBD5E1", 22)},  {QStringLiteral("DX"), colors("#CBD5E1", 22)},
        {QStringLiteral("SEG"), colors("#F472B6", 28)},
    };
    static const ModalityBadgeColors other = colors("#A8B3C2", 22);
    // The lookup ignores case and surrounding spaces, so " ct " finds the CT pair.
    return table.value(modality.trimmed().toUpper(), other);
}
