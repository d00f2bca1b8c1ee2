#pragma once

// Shared helpers of the NIfTI labelmap tests: labelmaps to write, files to read and the
// peers (nibabel, nifti_tool, gzip) that check them.

#include "services/segmentation/NiftiLabelmapExport.h"
#include "services/segmentation/NiftiLabelmapImport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h" // runTool, runPython, readable QString

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace niftitest {

using services::models::SegmentListItem;
using services::segmentationExport::NiftiLabelmapExportInput;
using services::segmentationImport::TotalSegmentatorLabelmapImportResult;

inline SegmentListItem label(int index, const QString& name)
{
    SegmentListItem item;
    item.label = name;
    item.segmentIndex = index;
    return item;
}

// A labelmap whose voxel (x, y, z) holds value(x, y, z).
inline NiftiLabelmapExportInput labelmap(const QString& path, int width, int height, int depth,
                                         const std::function<int(int, int, int)>& value,
                                         QList<SegmentListItem> labels = {})
{
    NiftiLabelmapExportInput input;
    input.path = path;
    input.width = width;
    input.height = height;
    input.depth = depth;
    input.voxels.reserve(qsizetype(width) * height * depth);
    for (int z = 0; z < depth; ++z) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                input.voxels.append(value(x, y, z));
            }
        }
    }
    input.labels = std::move(labels);
    return input;
}

// The file's content, uncompressed when it is a gzip stream.
inline QByteArray content(const QString& path)
{
    gzFile gz = gzopen(QFile::encodeName(path).constData(), "rb");
    if (gz == nullptr) return {};
    QByteArray bytes;
    char buffer[65536];
    int read = 0;
    while ((read = gzread(gz, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, read);
    }
    gzclose(gz);
    return bytes;
}

inline bool isGzip(const QString& path)
{
    const QByteArray bytes = importtest::readAll(path).left(2);
    return bytes == QByteArray("\x1f\x8b", 2);
}

// The message key of what call throws; empty when it does not throw.
inline QString thrownKey(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

inline QString importFailure(const QString& path)
{
    return thrownKey([&] { services::segmentationImport::importTotalSegmentatorLabelmap(path); });
}

// Runs a Python script with nibabel and numpy; its standard output parsed as JSON.
inline QJsonObject pythonJson(const QString& script, const QStringList& arguments)
{
    const importtest::ProcessOutput output =
        importtest::runTool(testsupport::systemPython(), QStringList{QStringLiteral("-c"), script} + arguments);
    EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << output.out.left(2000).toStdString();
    return document.object();
}

inline QList<int> jsonInts(const QJsonValue& value)
{
    QList<int> values;
    for (const QJsonValue& item : value.toArray()) values.append(item.toInt());
    return values;
}

// Whether the process has a file open inside folder (a temporary file shows as deleted).
inline bool holdsFileUnder(pid_t pid, const QString& folder)
{
    const std::string prefix = QFile::encodeName(folder + QLatin1Char('/')).toStdString();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

} // namespace niftitest
