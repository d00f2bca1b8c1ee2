#pragma once

// File names and failure texts of the controller's NIfTI segmentation import and export.

#include <QString>

namespace app::standalone::controllers {

// The file name proposed for exporting a segmentation with this label: the trimmed label (or
// the default name of segmentation 1 when blank), with \ / : * ? " < > | made underscores and
// ".nii" appended unless it already ends in ".nii" or ".nii.gz" (letter case ignored).
QString proposedNiftiExportFileName(const QString& label);

// The chosen export path as it is written: a path ending in ".nii" or ".nii.gz" (letter case
// ignored) stays as chosen, any other gets ".nii" appended.
QString niftiExportPathWithSuffix(const QString& chosenPath);

// The dialog text for a failed import or export: a known text key in the message shows its
// text; anything else shows the generic failure text, the message going to the warning log.
QString localizedNiftiImportError(const QString& message);
QString localizedNiftiExportError(const QString& message);

} // namespace app::standalone::controllers
