#pragma once

// The journeys' DICOM files, written once per build folder and shared by the journeys' processes.
#include <QString>
#include <QStringList>

namespace e2e {

// The generated CT series: 20 axial slices of 64 x 64 (0.8 x 0.8 mm, 2 mm apart) of a water
// body with a bone disk that moves from slice to slice, window 40/400.
inline const QString kCtStudyUid = QStringLiteral("1.2.826.0.1.3680043.10.1043.1");
inline const QString kCtSeriesUid = QStringLiteral("1.2.826.0.1.3680043.10.1043.1.1");
inline constexpr int kCtSlices = 20;
inline constexpr int kCtSize = 64;
QString generatedCtFolder();

// The same kind of CT, large enough that preparing its 3D volume takes a while: 160 slices of
// 512 x 512, another study and series.
inline const QString kLargeCtStudyUid = QStringLiteral("1.2.826.0.1.3680043.10.1043.2");
inline const QString kLargeCtSeriesUid = QStringLiteral("1.2.826.0.1.3680043.10.1043.2.1");
inline constexpr int kLargeCtSlices = 160;
inline constexpr int kLargeCtSize = 512;
QString generatedLargeCtFolder();

// pydicom's CT_small.dcm and MR_small.dcm, side by side in a folder of their own.
QString pydicomFolder();
QString ctSmallSeriesUid();
QString mrSmallSeriesUid();

// A folder holding both of the above (what a user imports in one go).
QString journeyImportFolder();

} // namespace e2e

namespace e2e {

// Fills the library of the running journey's home with the folders, through the import service,
// as a previous session of the user would have; expects no failed file.
void importIntoLibrary(const QStringList& folders);

} // namespace e2e
