// Labelmap files are written in bounded gzip pieces and replace the previous file in one
// atomic step: a writer killed mid-write leaves the previous file intact.
#include "tests/services/NiftiLabelmapTestSupport.h"

#include "services/segmentation/NiftiFileWrite.h"

#include <QTest>
#include <QtEndian>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace niftitest;

TEST(NiftiFileWriteTest, PiecesAreBoundedAndContinueWhereTheLastWriteEnded)
{
    const QByteArray data = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    QByteArray received;
    QList<qint64> requested;
    // A writer that takes at most 5 bytes of each piece.
    const bool written = services::nifti::writeInChunks(data.constData(), data.size(), 8,
                                                        [&](const char* piece, qint64 length) -> qint64 {
                                                            // Every offered length is recorded. Each piece
                                                            // starts where the taken bytes ended, so 36 bytes
                                                            // with 5 taken per call need calls at offsets 0, 5,
                                                            // …, 35: eight calls, the last offering 1 byte.
                                                            requested.append(length);
                                                            const qint64 taken = std::min<qint64>(length, 5);
                                                            received.append(piece, taken);
                                                            return taken;
                                                        });
    EXPECT_TRUE(written);
    EXPECT_EQ(received, data);
    // No piece offered may exceed the chunk size of 8.
    EXPECT_EQ(*std::max_element(requested.cbegin(), requested.cend()), 8);

    int calls = 0;
    // The writer takes nothing on its second call, so writeInChunks must report failure. A count
    // of 2 shows it then stops instead of retrying.
    EXPECT_FALSE(services::nifti::writeInChunks(data.constData(), data.size(), 8, [&](const char*, qint64) -> qint64 {
        return ++calls == 2 ? 0 : 8;
    }));
    EXPECT_EQ(calls, 2);
    // Any piece length up to this limit must fit in an int.
    static_assert(services::nifti::kMaxGzipWriteChunk <= INT_MAX);
}

TEST(NiftiFileWriteTest, AWriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("seg.nii.gz"), QStringLiteral("seg.nii")}) {
        const QString file = dir.path() + QLatin1Char('/') + name;
        ASSERT_TRUE(exportNiftiLabelmap(labelmap(file, 4, 4, 4, [](int, int, int) { return 1; })));
        // The second write has depth 2 and must replace the first completely: 4·4·2 = 32 voxels
        // come back, not 64.
        ASSERT_TRUE(exportNiftiLabelmap(labelmap(file, 4, 4, 2, [](int, int, int) { return 2; })));
        const TotalSegmentatorLabelmapImportResult read =
            services::segmentationImport::importTotalSegmentatorLabelmap(file);
        EXPECT_EQ(read.depth, 2);
        EXPECT_EQ(read.voxels, QList<int>(32, 1)); // no label table: one segment
    }
    // Hidden files are listed too, so a temporary file left behind would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"seg.nii", "seg.nii.gz"}));
}

// 300 x 200 x 30 voxels go out in several pieces and a remainder.
TEST(NiftiFileWriteTest, LabelmapsLargerThanOnePieceComeBackWhole)
{
    QTemporaryDir dir;
    // Values range from 0 to 4, so every voxel except those equal to 0 maps to one of the four
    // labels.
    const auto value = [](int x, int y, int z) { return (x + 3 * y + 7 * z) % 5; };
    const QList<SegmentListItem> labels = {label(1, "A"), label(2, "B"), label(3, "C"), label(4, "D")};
    for (const QString& name : {QStringLiteral("large.nii.gz"), QStringLiteral("large.nii")}) {
        const NiftiLabelmapExportInput written =
            labelmap(dir.path() + QLatin1Char('/') + name, 300, 200, 30, value, labels);
        ASSERT_TRUE(exportNiftiLabelmap(written));
        const QByteArray bytes = content(written.path);
        // The file must reach past byte 360 before the extension size at offset 352 can be read.
        ASSERT_GT(bytes.size(), 360);
        // The voxels alone take 300·200·30·4 = 7,200,000 bytes, far more than one piece.
        EXPECT_EQ(bytes.size(), 352 + qFromLittleEndian<qint32>(bytes.constData() + 352) + 300 * 200 * 30 * 4);
        EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(written.path).voxels, written.voxels);
        // The replaced file must still be readable by group and others.
        EXPECT_EQ(QFileInfo(written.path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                  QFile::ReadOther | QFile::ReadGroup);
    }
}

TEST(NiftiFileWriteTest, AWriterKilledMidWriteLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/seg.nii.gz");
    const NiftiLabelmapExportInput first = labelmap(file, 8, 8, 8, [](int x, int, int) { return x % 3; },
                                                    {label(1, QStringLiteral("One")), label(2, QStringLiteral("Two"))});
    ASSERT_TRUE(exportNiftiLabelmap(first));
    const QByteArray before = importtest::readAll(file);
    // Large enough that compressing it takes a good while.
    const NiftiLabelmapExportInput second =
        labelmap(file, 256, 256, 160, [](int x, int y, int z) { return (x * 31 + y * 17 + z * 7) % 251; });

    // The child exports in an endless loop, so a write is in progress whenever the parent looks.
    // An exception ends it with exit code 2, which is not a signal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) {
            try {
                exportNiftiLabelmap(second);
            } catch (...) {
                ::_exit(2);
            }
        }
    }
    // Kill it while it holds a file of the folder open, that is in the middle of a write.
    const bool writing = QTest::qWaitFor([&] { return holdsFileUnder(child, dir.path()); }, 60000);
    ::kill(child, SIGKILL);
    // The child is reaped before the assertions, so a failed wait cannot return while the child is
    // still running.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The killed write must not have touched the previous file's bytes.
    EXPECT_EQ(importtest::readAll(file), before);
    // Where the file system has no unnamed temporary files, the killed write's named one may stay.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.contains(QStringLiteral("seg.nii.gz")));
    // Anything left must be seg.nii.gz itself or a temporary file named after it.
    for (const QString& name : left) {
        EXPECT_TRUE(name == QLatin1String("seg.nii.gz") || name.startsWith(QLatin1String("seg.nii.gz.")))
            << name.toStdString();
    }
    EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(file).voxels, first.voxels);
}

} // namespace
