#pragma once

// Generated series shared by the import, study list and zip benchmarks, made once per run
// with pydicom: 1,000 small files from its CT_small sample, and a 300-slice 512 x 512 CT (with a
// soft-tissue window). The library they go into lies in the process's private home
// (PrivateHome.h).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gdcmImageReader.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace importbench {

inline constexpr int kSeriesFileCount = 1000;
inline constexpr int kLargeSeriesFileCount = 300;

// Runs a program and returns its exit code (-1 when it did not finish).
inline int runProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory = {})
{
    QProcess process;
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class SeriesFixture {
public:
    static SeriesFixture& instance()
    {
        static SeriesFixture fixture;
        return fixture;
    }

    QString seriesFolder() const { return root_.path() + QStringLiteral("/series"); }
    QString scratchFolder() const { return root_.path() + QStringLiteral("/scratch"); }

    QStringList seriesFiles() const { return filesOf(seriesFolder()); }

    // 300 slices of 512 x 512 16-bit CT in explicit little endian (about 150 MiB), made on first use.
    QString largeSeriesFolder()
    {
        const QString folder = root_.path() + QStringLiteral("/large");
        if (filesOf(folder).size() == kLargeSeriesFileCount) {
            return folder;
        }
        QDir().mkpath(folder);
        const QString script = QStringLiteral(R"(
import sys
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out, count = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(7)
study, series, frame = generate_uid(), generate_uid(), generate_uid()
y, x = np.mgrid[0:512, 0:512].astype(np.float64)
for z in range(count):
    dx, dy = (x - 256) / 220.0, (y - 256) / (170.0 + 10.0 * np.sin(z / 40.0))
    r = dx * dx + dy * dy
    hu = np.full((512, 512), -1000.0)
    hu[r < 1.0] = (40.0 + 30.0 * np.sin(x / 23.0) * np.cos(y / 31.0))[r < 1.0]
    hu[(r < 1.0) & (r > 0.85)] = 700.0
    pixels = np.round(hu + 1024.0 + rng.normal(0.0, 12.0, hu.shape)).astype(np.uint16)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=bytes(128))
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series, frame
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, z + 1
    ds.ImagePositionPatient, ds.ImageOrientationPatient = [-250, -250, z * 1.25], [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing, ds.SliceThickness = [0.9765625, 0.9765625], 1.25
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PhotometricInterpretation = 512, 512, 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = pixels.tobytes()
    ds.save_as(f"{out}/ct-{z:03d}.dcm", write_like_original=False)
)");
        const int exitCode = runProgram(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral("-c"), script, folder, QString::number(kLargeSeriesFileCount)});
        if (exitCode != 0 || filesOf(folder).size() != kLargeSeriesFileCount) {
            throw std::runtime_error("could not generate the large benchmark series (python3-pydicom, numpy)");
        }
        return folder;
    }

    static QStringList filesOf(const QString& folderPath)
    {
        QStringList files;
        const QDir folder(folderPath);
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            files << folder.absoluteFilePath(name);
        }
        return files;
    }

private:
    SeriesFixture()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "serevin_bench";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("marlith-app"));

        QDir().mkpath(seriesFolder());
        const QString script = QStringLiteral(R"(
import copy, sys, pydicom
src, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
base = pydicom.dcmread(src)
study = "1.2.826.0.1.3680043.8.498.900"
series = study + ".1"
for i in range(count):
    ds = copy.deepcopy(base)
    ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series
    ds.SOPInstanceUID = f"{series}.{i + 1}"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.InstanceNumber = i + 1
    ds.ImagePositionPatient = [0, 0, i]
    ds.save_as(f"{out}/slice{i:04d}.dcm", write_like_original=True)
)");
        const int exitCode = runProgram(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script,
             QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm"), seriesFolder(),
             QString::number(kSeriesFileCount)});
        if (exitCode != 0 || seriesFiles().size() != kSeriesFileCount) {
            throw std::runtime_error("could not generate the benchmark series (python3-pydicom)");
        }
    }

    QTemporaryDir root_;
};

// Copies one file into a new file inside the kernel (copy_file_range), as the import copies.
inline bool kernelCopyFile(const QString& source, const QString& destination)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool copied = out >= 0;
    while (copied) {
        const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (count == 0) break;
        copied = count > 0;
    }
    if (out >= 0) copied = ::close(out) == 0 && copied;
    ::close(in);
    return copied;
}

// Seconds taken by a kernel copy of every file of the series, one after the other, into a
// fresh folder; 0 when a copy failed.
inline double kernelCopySeconds(const QStringList& files, const QString& target)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    bool copied = true;
    for (const QString& file : files) {
        copied = kernelCopyFile(file, target + QLatin1Char('/') + QFileInfo(file).fileName()) && copied;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir(target).removeRecursively();
    return copied ? seconds : 0;
}

// Seconds taken by the system's cp copying the folder whole (it copies inside the kernel where
// it can), as a user copies by hand, starting the program included.
inline double systemCopySeconds(const QString& folder, const QString& target)
{
    QDir(target).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    const int exitCode = runProgram(QStringLiteral("cp"), {QStringLiteral("-r"), folder, target});
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir(target).removeRecursively();
    return exitCode == 0 ? seconds : 0;
}

// Seconds taken by reading every file with GDCM's image reader, one after the other, and
// with decode set, by also decoding its frame into a buffer; 0 when a file failed.
inline double gdcmReadLoopSeconds(const QStringList& files, bool decode = false)
{
    QElapsedTimer timer;
    timer.start();
    int read = 0;
    std::vector<char> frame;
    for (const QString& file : files) {
        gdcm::ImageReader reader;
        reader.SetFileName(QFile::encodeName(file).constData());
        bool ok = reader.Read();
        if (ok && decode) {
            frame.resize(reader.GetImage().GetBufferLength());
            ok = reader.GetImage().GetBuffer(frame.data());
        }
        read += ok ? 1 : 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return read == files.size() ? seconds : 0;
}

} // namespace importbench
