#pragma once

// A small library for the left-panel tests, imported through the import service from series
// that pydicom generates from CT_small: five studies, seven series, with a Chinese patient name,
// markup in DICOM texts, an undated study and blank or lower-case modalities.
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <QStringList>
#include <QTemporaryDir>

namespace leftpaneltest {

inline const QString kStudyChest = QStringLiteral("1.2.826.0.1.3680043.10.543.1");
inline const QString kStudyBrain = QStringLiteral("1.2.826.0.1.3680043.10.543.2");
inline const QString kStudyCjk = QStringLiteral("1.2.826.0.1.3680043.10.543.3");
inline const QString kStudyPhantom = QStringLiteral("1.2.826.0.1.3680043.10.543.4");
inline const QString kStudyMarkup = QStringLiteral("1.2.826.0.1.3680043.10.543.5");

inline const QString kSeriesChestCt = kStudyChest + QStringLiteral(".1");
inline const QString kSeriesChestPet = kStudyChest + QStringLiteral(".2");
inline const QString kSeriesBrainT1 = kStudyBrain + QStringLiteral(".1");
inline const QString kSeriesBrainT2 = kStudyBrain + QStringLiteral(".2");
inline const QString kSeriesCjkCt = kStudyCjk + QStringLiteral(".1");
inline const QString kSeriesPhantom = kStudyPhantom + QStringLiteral(".1");
inline const QString kSeriesMarkup = kStudyMarkup + QStringLiteral(".1");

// The generated files, written once per build folder and shared by the test processes (each
// test runs in a process of its own): made in a temporary folder, then renamed into place.
inline QString fixtureFiles()
{
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-fixture-dicom/v1");
    const QString marker = folder + QStringLiteral("/.complete"); // hidden: the import skips it
    if (QFileInfo::exists(marker)) return folder;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QTemporaryDir staging(QFileInfo(folder).absolutePath() + QStringLiteral("/staging-XXXXXX"));
    staging.setAutoRemove(true);
    static const QString script = QStringLiteral(R"(
import copy, sys, pydicom
src, out = sys.argv[1:3]
base = pydicom.dcmread(src)
# study uid, patient name, patient id, date, time, study description,
# series suffix, modality, series description, series number, images
rows = [
  ("1", "Doe^Jane", "P001", "20240315", "093000", "CT Chest", "1", "CT", "Axial 5mm", "1", 3),
  ("1", "Doe^Jane", "P001", "20240315", "093000", "CT Chest", "2", "PT", "PET AC", "2", 2),
  ("2", "Doe^Jane ", "P001", "20230101", "080000", "Brain MR", "1", " mr", "T1 sag", "3", 2),
  ("2", "Doe^Jane ", "P001", "20230101", "080000", "Brain MR", "2", "MR", "T2 ax", "4", 1),
  ("3", "张三", "P002", "20240315", "100000", "", "1", "CT", "Low dose", "1", 1),
  ("4", "", "", "", "", "Phantom", "1", "", "QA", "7", 1),
  ("5", "<b>Mallory</b>", "P003", "20220610", "120000", "<i>Scan</i> & more", "1", "US", "<u>cine</u>", "2", 1),
]
for study, name, pid, date, time, sdesc, sfx, modality, desc, number, count in rows:
    study_uid = "1.2.826.0.1.3680043.10.543." + study
    series_uid = study_uid + "." + sfx
    for i in range(count):
        ds = copy.deepcopy(base)
        ds.SpecificCharacterSet = "ISO_IR 192"
        ds.StudyInstanceUID = study_uid
        ds.SeriesInstanceUID = series_uid
        ds.SOPInstanceUID = f"{series_uid}.{i + 1}"
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.PatientName = name
        ds.PatientID = pid
        ds.StudyDate = date
        ds.StudyTime = time
        ds.StudyDescription = sdesc
        ds.Modality = modality
        ds.SeriesDescription = desc
        ds.SeriesNumber = number
        ds.InstanceNumber = i + 1
        ds.save_as(f"{out}/s{study}_{sfx}_{i}.dcm", write_like_original=False)
)");
    const importtest::ProcessOutput output = importtest::runTool(
        testsupport::systemPython(),
        {QStringLiteral("-c"), script, testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), staging.path()});
    EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    QFile(staging.path() + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    // A folder left unfinished by an interrupted run goes; one another process has just
    // finished stays, and the rename below then fails harmlessly.
    if (QFileInfo::exists(folder) && !QFileInfo::exists(marker)) QDir(folder).removeRecursively();
    if (QDir().rename(staging.path(), folder)) staging.setAutoRemove(false);
    return folder;
}

// Imports the generated series into an emptied library; returns the study list.
inline QList<services::models::StudyDisplaySetGroup> importFixtureLibrary()
{
    importtest::resetLibrary();
    const auto result = importtest::resultOf(
        services::standalone::StandaloneDicomImportService::instance().importPaths({fixtureFiles()}));
    EXPECT_EQ(result.importedFileCount, 11);
    return result.groups;
}

} // namespace leftpaneltest
