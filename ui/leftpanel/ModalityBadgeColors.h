#pragma once

#include <QColor>
#include <QString>

// Text and background colour of a modality badge, shared by the group rows and the series rows.
struct ModalityBadgeColors {
    QColor text;
    QColor background;
};

// The colours of the trimmed, upper-cased modality; a grey pair for any modality not in the table.
ModalityBadgeColors modalityBadgeColors(const QString& modality);
