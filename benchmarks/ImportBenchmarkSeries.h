#pragma once

// A generated 1,000-file CT series shared by the import and zip benchmarks, made once per
// run with pydicom from its CT_small sample, and a private library location for the run.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace importbench {

inline constexpr int kSeriesFileCount = 1000;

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

    QStringList seriesFiles() const
    {
        QStringList files;
        const QDir folder(seriesFolder());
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
        // The benchmarks never touch the user's library or caches.
        const QString home = root_.path() + QStringLiteral("/home");
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            const QString folder = home + QLatin1Char('/') + QString::fromLatin1(variable);
            QDir().mkpath(folder);
            qputenv(variable, folder.toLocal8Bit());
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

// Seconds taken by a plain copy of every file of the series into a fresh folder.
inline double plainCopySeconds(const QStringList& files, const QString& target)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        QFile::copy(file, target + QLatin1Char('/') + QFileInfo(file).fileName());
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir(target).removeRecursively();
    return seconds;
}

} // namespace importbench
