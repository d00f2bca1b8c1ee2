// Autosave after edits: skips, per-slice snapshots that never copy the live labelmap,
// coalesced bursts, saving during long sessions and at quit, deletion during a write, and a
// restart in a second process.
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/NiftiLabelmapImport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace segservicetest {
namespace {

using services::LabelmapAutosave;

// Series the painted segmentations are tied to, so the autosave finds an owner for them; the
// orphan segmentation of the first test is added without it.
constexpr char kSeries[] = "1.2.826.0.1.3680043.8.498.404.1";

// Every thread of the global pool held until release(), so queued writes wait.
class HeldGlobalPool {
public:
    // Starts one task per pool thread, and each task signals `started` and then blocks on `gate`.
    // Acquiring `count_` from `started` returns only once every thread is taken, so any write
    // queued afterwards waits. The tasks capture the semaphores by shared pointer, so the
    // semaphores outlive this object for as long as a task still touches them.
    HeldGlobalPool()
    {
        // The global pool is the one the autosave writes are queued on, as the tests that count
        // `writesStarted` rely on.
        QThreadPool* pool = QThreadPool::globalInstance();
        // Read once; holding fewer tasks than the pool's threads would leave a free thread that
        // runs the write at once.
        count_ = pool->maxThreadCount();
        for (int i = 0; i < count_; ++i) {
            pool->start([gate = gate_, started = started_] {
                started->release();
                gate->acquire();
            });
        }
        started_->acquire(count_);
    }
    // Releasing here also frees the pool when an ASSERT leaves a held block early, so later tests
    // do not hang on a blocked pool.
    ~HeldGlobalPool() { release(); }
    void release()
    {
        // Wakes every held task. With 8 threads this releases 8 permits; each task takes one and
        // ends.
        gate_->release(count_);
        // A second call, such as an explicit `release()` followed by the destructor, then releases
        // 0 permits and changes nothing.
        count_ = 0;
    }

private:
    int count_ = 0;
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

// The fields are the segmentation id, viewport, tool name and segment index; the first test checks
// that the tool name and segment index appear in the triggered log line.
SegmentationService::SegmentationAutosavePlaceholderInput edit(const QString& id)
{
    return {id, QStringLiteral("vp-1"), QStringLiteral("Brush"), 1};
}

// Paints value into a square of slice z and announces the slice, as the brush does.
void paintSquare(const QString& id, int z, int value)
{
    // Assumes the segmentation has a volume labelmap; a shell without one would give a null
    // pointer here.
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(id);
    const int width = volume->dimensions[0];
    const int height = volume->dimensions[1];
    // Writes straight into the manager's buffer instead of replacing it, as the brush does. The
    // test checks that this in-place write leaves the buffer's address unchanged while a snapshot
    // is pending.
    int* voxels = manager().mutableVolumeLabelmapScalarData(id)->data();
    for (int y = 2; y < 6; ++y) {
        // Index order is x fastest, then y, then z. For a 16×12 volume, (3, 2, 2) is 3 + 16·(2 +
        // 12·2) = 419. The square covers x 3..8 and y 2..5, which is 24 voxels.
        for (int x = 3; x < 9; ++x) voxels[x + width * (y + height * qsizetype(z))] = value;
    }
    // Announces only slice z, so the autosave learns which slice changed and has to copy it again.
    manager().triggerSegmentationDataModified(id, {z}, value);
}

bool waitIdle()
{
    // Polls for up to 60 s and returns false on timeout; `TearDown` ignores the result, while
    // tests that need the file ASSERT on it.
    return QTest::qWaitFor([] { return LabelmapAutosave::instance().isIdle(); }, 60000);
}

QList<int> storedVoxels(const QString& id)
{
    // Reads the written file back through the importer, so comparisons use the voxel order the
    // importer returns, which the tests compare directly with the live list.
    return services::segmentationImport::importTotalSegmentatorLabelmap(service().segmentationLabelmapFilePath(id))
        .voxels;
}

class SegmentationAutosaveTest : public SegmentationServiceTest {
protected:
    void SetUp() override
    {
        // `useEnglish()` runs after the base setup.
        SegmentationServiceTest::SetUp();
        useEnglish();
    }
    void TearDown() override
    {
        // Lets a write still queued by the test finish before the base fixture's teardown runs.
        waitIdle();
        SegmentationServiceTest::TearDown();
    }
};

// Covers three cases: no id, a segmentation without a labelmap, and a labelmap without a series.
// Each is dropped or skipped without queuing a write.
TEST_F(SegmentationAutosaveTest, EditsWithoutVoxelsOrOwnerAreSkippedWithTheirReason)
{
    testsupport::MessageCapture log;
    service().requestAutosavePlaceholder(edit(QString()));
    // An empty id is dropped before any autosave message is logged.
    EXPECT_EQ(log.count(QStringLiteral("分割自动保存")), 0);

    addShell(QStringLiteral("shell"), QString::fromLatin1(kSeries));
    service().requestAutosavePlaceholder(edit(QStringLiteral("shell")));
    const QStringList triggered = log.lines(QtInfoMsg, QStringLiteral("分割自动保存触发：准备保存当前 labelmap"));
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_TRUE(triggered.first().contains(QStringLiteral("toolName= \"Brush\" segmentIndex= 1")))
        << triggered.first().toStdString();
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("分割自动保存跳过：当前分割没有可保存的 Volume labelmap")).size(), 1);

    // Added without a series argument, so this segmentation has voxels but no owning series.
    addPainted(QStringLiteral("orphan"), {6, 6, 3}, [](int x, int, int) { return x == 1 ? 1 : 0; });
    service().requestAutosavePlaceholder(edit(QStringLiteral("orphan")));
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("分割自动保存跳过：当前分割没有所属序列")).size(), 1);
    EXPECT_TRUE(LabelmapAutosave::instance().isIdle());
    EXPECT_FALSE(QFileInfo::exists(service().segmentationLabelmapFilePath(QStringLiteral("orphan"))));
}

TEST_F(SegmentationAutosaveTest, WritesReadTheirOwnSnapshotAndNeverDetachTheLiveLabelmap)
{
    // The metadata row is saved first, so the completion line can report `metadataUpdated= true`
    // and the row's `labelmap_path` can be checked.
    addPainted(QStringLiteral("seg"), {16, 12, 10}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    service().saveSegmentationMetadata(QStringLiteral("seg"), QString());
    paintSquare(QStringLiteral("seg"), 4, 1);
    // A reference into the manager's list; `atRequest` copies its elements, and `live` keeps the
    // buffer address for the identity check.
    const QList<int>& liveList = *manager().volumeLabelmapScalarData(QStringLiteral("seg"));
    const QList<int> atRequest(liveList.cbegin(), liveList.cend()); // a copy of its own
    const int* live = liveList.constData();

    testsupport::MessageCapture log;
    // The autosave is a process-wide instance, so counts are taken relative to their value before
    // the test.
    const int startedBefore = LabelmapAutosave::instance().writesStarted();
    {
        // While this object lives, the queued write cannot start on a pool thread; leaving the
        // scope frees the pool.
        HeldGlobalPool held;
        service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
        // The snapshot is taken on the GUI thread and the write is queued behind the held pool.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return LabelmapAutosave::instance().writesStarted() == startedBefore + 1; }, 10000));
        // Painting while the write waits writes in place: the live labelmap is not copied.
        paintSquare(QStringLiteral("seg"), 7, 2);
        // Equal addresses show that the pending snapshot did not force the live list to be copied
        // when it was painted.
        EXPECT_EQ(manager().volumeLabelmapScalarData(QStringLiteral("seg"))->constData(), live);
    }
    // Completion can only follow the end of the held scope above, where the pool is released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("分割自动保存完成")) == 1; }, 30000));
    // The file holds the voxels of the request, not the later stroke.
    EXPECT_EQ(storedVoxels(QStringLiteral("seg")), atRequest);
    EXPECT_TRUE(log.lines(QtInfoMsg, QStringLiteral("分割自动保存完成")).first().contains(
        QStringLiteral("metadataUpdated= true")));
    // The stored row points to the same path the service reports for the file.
    EXPECT_EQ(dbtest::sqliteValue(
                  QStringLiteral("SELECT labelmap_path FROM standalone_segmentations WHERE segmentation_id='seg'")),
              service().segmentationLabelmapFilePath(QStringLiteral("seg")));
}

// Ten strokes queue one write, and ten more while it waits queue exactly one more, so 20 requests
// give 2 writes.
TEST_F(SegmentationAutosaveTest, ABurstOfStrokesFoldsIntoOneWriteAndStrokesDuringItIntoOneMore)
{
    addPainted(QStringLiteral("seg"), {32, 24, 20}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    testsupport::MessageCapture log;
    LabelmapAutosave& autosave = LabelmapAutosave::instance();
    const int startedBefore = autosave.writesStarted();
    // Paints slice `stroke` with values cycling 1, 2, 3 and requests a save after each stroke,
    // running events in between as the GUI loop would.
    const auto strokes = [](int first, int last) {
        for (int stroke = first; stroke < last; ++stroke) {
            paintSquare(QStringLiteral("seg"), stroke, stroke % 3 + 1);
            service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
            QCoreApplication::processEvents();
        }
    };
    {
        HeldGlobalPool held;
        // A burst without a pause: one write, once the strokes have stopped.
        strokes(0, 10);
        // Checked right after the burst: no write has started yet, because the write waits for a
        // pause in the strokes.
        EXPECT_EQ(autosave.writesStarted(), startedBefore);
        ASSERT_TRUE(QTest::qWaitFor([&] { return autosave.writesStarted() == startedBefore + 1; }, 10000));
        // Strokes while that write waits fold into one more.
        strokes(10, 20);
        // Runs the events the last strokes posted, so their requests reach the autosave before the
        // pool is released.
        testsupport::drainEvents();
    }
    ASSERT_TRUE(waitIdle());
    // Two writes in total, not one per stroke.
    EXPECT_EQ(autosave.writesStarted() - startedBefore, 2);
    EXPECT_EQ(log.count(QStringLiteral("分割自动保存完成")), 2);
    EXPECT_EQ(storedVoxels(QStringLiteral("seg")), *manager().volumeLabelmapScalarData(QStringLiteral("seg")));
}

// The snapshot is copied in steps between other events; a stroke on a slice already copied
// makes it stale again, and the write waits until it is copied anew.
TEST_F(SegmentationAutosaveTest, ASliceRepaintedWhileTheSnapshotIsTakenIsCopiedAgainBeforeTheWrite)
{
    // The second stroke on slice 2 must be copied before the file is written, giving one write
    // with the newer value.
    addPainted(QStringLiteral("seg"), {16, 12, 10}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    LabelmapAutosave& autosave = LabelmapAutosave::instance();
    // The autosave is shared by every test in the process, so the step budget and listener are
    // reset even when an assertion fails.
    const auto restore = qScopeGuard([&] {
        autosave.setStepBudgetNs(LabelmapAutosave::kDefaultStepBudgetNs);
        autosave.setSliceCopiedListener({});
    });
    // A zero budget lets each step copy one slice, so the listener sees every slice as its own
    // step.
    autosave.setStepBudgetNs(0); // one slice per step
    QList<int> copied;
    autosave.setSliceCopiedListener([&](const QString&, int slice) {
        copied.append(slice);
        // Reacts only to the first copy of slice 2; without the count check, the second copy would
        // schedule another stroke and the snapshot would never finish.
        if (slice != 2 || copied.count(2) > 1) return;
        // The next stroke lands between this step and the next one.
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            paintSquare(QStringLiteral("seg"), 2, 3);
            service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
        });
    });
    const int startedBefore = autosave.writesStarted();
    paintSquare(QStringLiteral("seg"), 2, 1);
    paintSquare(QStringLiteral("seg"), 6, 2);
    service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
    ASSERT_TRUE(waitIdle());

    std::sort(copied.begin(), copied.end());
    // All 10 slices are copied once, plus slice 2 a second time after its repaint: 11 entries.
    EXPECT_EQ(copied, QList<int>({0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The repaint during the snapshot leads to a recopy, not a second write.
    EXPECT_EQ(autosave.writesStarted() - startedBefore, 1);
    const QList<int> stored = storedVoxels(QStringLiteral("seg"));
    EXPECT_EQ(stored, *manager().volumeLabelmapScalarData(QStringLiteral("seg")));
    // Voxel 419 is (3, 2, 2), inside the square, and holds 3, the value of the repaint rather than
    // the first stroke's 1.
    EXPECT_EQ(stored.value(3 + 16 * (2 + 12 * 2)), 3);
}

TEST_F(SegmentationAutosaveTest, ALongPaintingSessionStillSavesWhileItGoesOn)
{
    // 20 slices, so `stroke % 20` paints each slice in turn.
    addPainted(QStringLiteral("seg"), {32, 24, 20}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    LabelmapAutosave& autosave = LabelmapAutosave::instance();
    const int startedBefore = autosave.writesStarted();
    QElapsedTimer session;
    session.start();
    int stroke = 0;
    // A stroke every 50 ms never leaves the pause a write waits for; the oldest unsaved
    // stroke still gets written within a few seconds.
    while (autosave.writesStarted() == startedBefore && session.elapsed() < 10000) {
        paintSquare(QStringLiteral("seg"), stroke % 20, stroke % 3 + 1);
        service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
        ++stroke;
        QTest::qWait(50);
    }
    EXPECT_GT(autosave.writesStarted(), startedBefore);
    EXPECT_LT(session.elapsed(), 5000);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(storedVoxels(QStringLiteral("seg")), *manager().volumeLabelmapScalarData(QStringLiteral("seg")));
}

TEST_F(SegmentationAutosaveTest, QuittingWritesTheNewestVoxelsOfEveryUnsavedSegmentation)
{
    addPainted(QStringLiteral("a"), {16, 12, 6}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    addPainted(QStringLiteral("b"), {16, 12, 6}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    LabelmapAutosave& autosave = LabelmapAutosave::instance();
    testsupport::MessageCapture log;
    // Held for the whole test until the explicit release, so only `flush` can produce a file while
    // the pool is blocked.
    HeldGlobalPool held;
    // "a": a write is queued, and strokes came after it; "b": edited just before the quit.
    paintSquare(QStringLiteral("a"), 1, 1);
    service().requestAutosavePlaceholder(edit(QStringLiteral("a")));
    // Taken after the request for "a", whose write starts once the strokes pause.
    const int startedBefore = autosave.writesStarted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return autosave.writesStarted() == startedBefore + 1; }, 10000));
    paintSquare(QStringLiteral("a"), 4, 2);
    service().requestAutosavePlaceholder(edit(QStringLiteral("a")));
    paintSquare(QStringLiteral("b"), 2, 3);
    service().requestAutosavePlaceholder(edit(QStringLiteral("b")));

    autosave.flush();
    // Written before flush returns, with the pool still held.
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        EXPECT_EQ(storedVoxels(id), *manager().volumeLabelmapScalarData(id)) << id.toStdString();
    }
    // One completion per segmentation, even though "a" had a write already queued.
    EXPECT_EQ(log.count(QStringLiteral("分割自动保存完成")), 2);
    held.release();
    ASSERT_TRUE(waitIdle());
    // Runs any messages the released write posted back, so the count below sees them.
    testsupport::drainEvents();
    // The older write queued for "a" gives way and leaves the newest file in place.
    EXPECT_EQ(log.count(QStringLiteral("分割自动保存完成")), 2);
    EXPECT_EQ(storedVoxels(QStringLiteral("a")), *manager().volumeLabelmapScalarData(QStringLiteral("a")));
}

// Deleting the segmentation while its write waits for the pool must leave no labelmap file behind.
TEST_F(SegmentationAutosaveTest, ASegmentationDeletedWhileItsFileIsWrittenLeavesNoFile)
{
    addPainted(QStringLiteral("seg"), {16, 12, 6}, [](int, int, int) { return 0; }, QString::fromLatin1(kSeries));
    paintSquare(QStringLiteral("seg"), 2, 1);
    // The path is taken while the segmentation still exists, to check afterwards that nothing was
    // written there.
    const QString path = service().segmentationLabelmapFilePath(QStringLiteral("seg"));
    {
        HeldGlobalPool held;
        const int startedBefore = LabelmapAutosave::instance().writesStarted();
        service().requestAutosavePlaceholder(edit(QStringLiteral("seg")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return LabelmapAutosave::instance().writesStarted() == startedBefore + 1; }, 10000));
        // Runs the events left by the request before the deletion, so the deletion meets a write
        // that has already started.
        testsupport::drainEvents();
        ASSERT_TRUE(service().deleteSegmentation(QStringLiteral("seg")));
    }
    ASSERT_TRUE(waitIdle());
    testsupport::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// ---- A restart: one process paints and autosaves, a second one restores and applies ----

constexpr char kChildPhase[] = "SEREVIN_TEST_SEGSVC_PHASE";
// Folder given to the child as its `XDG_DATA_HOME`; both phases share it, so the restore sees the
// library the paint left.
constexpr char kChildData[] = "SEREVIN_TEST_SEGSVC_DATA";
// Folder where the paint phase generates the DICOM series it imports.
constexpr char kChildSeries[] = "SEREVIN_TEST_SEGSVC_SERIES";
constexpr char kStudy[] = "1.2.826.0.1.3680043.8.498.405";
// A series of its own, apart from `kSeries`, in a library that only the child processes use.
constexpr char kRestartSeries[] = "1.2.826.0.1.3680043.8.498.405.1";

// Segment 1 fills x 3..8, y 2..5 of slice 1; segment 2 the same square of slice 4.
int paintedValue(int x, int y, int z)
{
    // Outside the square x 3..8, y 2..5, every slice is 0.
    if (x < 3 || x >= 9 || y < 2 || y >= 6) return 0;
    // Each painted square has 6·4 = 24 voxels, the two counts the nibabel check prints.
    return z == 1 ? 1 : z == 4 ? 2 : 0;
}

// Finds the library display set of the restart series and builds the input that places the
// segmentation on it, with volume id `volume:<uid>`.
SegmentationService::ApplySegmentationInput applyToSeries(const QString& id)
{
    for (const auto& study : dbtest::db().loadStudyDisplaySetGroups()) {
        for (const auto& displaySet : study.displaySets) {
            if (displaySet.seriesInstanceUid != QLatin1String(kRestartSeries)) continue;
            return {id, displaySet.seriesInstanceUid, QStringLiteral("volume:%1").arg(displaySet.seriesInstanceUid),
                    displaySet.imageIds, {QStringLiteral("vp-1")}};
        }
    }
    // When the series is not in the library, the default input is returned, and applying it is
    // expected to fail.
    return {};
}

// One test body for both phases, chosen by the phase variable the parent sets.
TEST(SegmentationRestartChild, PaintsOrRestores)
{
    const QString phase = qEnvironmentVariable(kChildPhase);
    if (phase.isEmpty()) GTEST_SKIP() << "runs only as a child of PaintedVoxelsComeBackInANewProcess";
    // Set before the database is initialised, so the child's library and files land under the
    // scratch folder.
    qputenv("XDG_DATA_HOME", qgetenv(kChildData));
    useEnglish();
    services::standalone::StandaloneDicomDatabase::instance().init();
    if (phase == QLatin1String("paint")) {
        const LibrarySeries series =
            importGeneratedSeries(qEnvironmentVariable(kChildSeries), QString::fromLatin1(kStudy),
                                  QString::fromLatin1(kRestartSeries), 24, 20, 6);
        SegmentationService::AddSegmentationInput input;
        input.seriesId = series.seriesUid;
        input.volumeId = series.volumeId;
        input.imageIds = series.imageIds;
        input.viewportIds = {QStringLiteral("vp-1")};
        ASSERT_TRUE(valueOf(service().addLocalSegmentation(input)));
        const QString id = manager().getSegmentations().first().segmentationId;
        // Adds segment 2, which is renamed and later restored as the active segment.
        ASSERT_TRUE(service().addSegment(id));
        ASSERT_TRUE(service().renameSegment(id, 2, QStringLiteral("Tumour")));
        *manager().mutableVolumeLabelmapScalarData(id) = voxels({24, 20, 6}, paintedValue);
        manager().triggerSegmentationDataModified(id, {1, 4}, 2);
        service().requestAutosavePlaceholder(edit(id));
        // Waits for the write to finish, because the process ends when this test returns.
        ASSERT_TRUE(waitIdle());
        return;
    }
    // restore
    QList<SegmentationService::PersistentSegmentationDisplaySetInput> inputs;
    for (const auto& study : dbtest::db().loadStudyDisplaySetGroups()) {
        for (const auto& displaySet : study.displaySets) inputs.append({study.studyInstanceUid, displaySet.seriesInstanceUid});
    }
    // Every display set of the library is offered; exactly one saved segmentation comes back.
    ASSERT_EQ(service().restorePersistentSegmentations(inputs), 1);
    const seg::Segmentation shell = manager().getSegmentations().first();
    EXPECT_EQ(shell.label, QStringLiteral("Segmentation 1"));
    EXPECT_EQ(shell.segments.value(2).label, QStringLiteral("Tumour"));
    EXPECT_EQ(manager().getActiveSegmentIndex(shell.segmentationId), 2);
    // Restoring brings back the shell and its segments without voxels; the labelmap is loaded only
    // when the segmentation is applied.
    EXPECT_EQ(manager().volumeLabelmapData(shell.segmentationId), nullptr);
    ASSERT_TRUE(valueOf(service().applySegmentationToViewports(applyToSeries(shell.segmentationId), true)));
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(shell.segmentationId);
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->scalarData, voxels({24, 20, 6}, paintedValue));
    EXPECT_EQ(labelmap->referencedVolumeId, QStringLiteral("volume:%1").arg(QLatin1String(kRestartSeries)));
    testsupport::drainEvents();
}

TEST_F(SegmentationAutosaveTest, PaintedVoxelsComeBackInANewProcess)
{
    QTemporaryDir scratch;
    const QString data = scratch.filePath(QStringLiteral("data"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildData), data);
    environment.insert(QString::fromLatin1(kChildSeries), scratch.filePath(QStringLiteral("series")));
    // Each call sets the phase in the shared environment and runs only the child test in a new
    // process of this binary.
    const auto runChild = [&](const QString& phase) {
        QProcess child;
        environment.insert(QString::fromLatin1(kChildPhase), phase);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SegmentationRestartChild.*")});
        EXPECT_TRUE(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    };
    runChild(QStringLiteral("paint"));

    // The row and the file, as the sqlite3 tool and nibabel see them.
    const QString database = data + QStringLiteral("/quorvane/marlith-app/standalone_dicom_library.sqlite");
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {database, QStringLiteral("SELECT series_instance_uid, study_instance_uid, label, active_segment_index, "
                                           "labelmap_path FROM standalone_segmentations")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    // The sqlite3 tool separates columns with `|` by default, so the row splits into the five
    // selected columns.
    const QStringList row = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split(u'|');
    ASSERT_EQ(row.size(), 5) << row.join(u'|').toStdString();
    EXPECT_EQ(row[0], QLatin1String(kRestartSeries));
    EXPECT_EQ(row[1], QLatin1String(kStudy));
    EXPECT_EQ(row[2], QStringLiteral("Segmentation 1"));
    // Segment 2 is active because it was the last segment added in the paint phase.
    EXPECT_EQ(row[3], QStringLiteral("2"));
    ASSERT_TRUE(row[4].endsWith(QStringLiteral(".nii.gz"))) << row[4].toStdString();
    ASSERT_TRUE(row[4].startsWith(data + QStringLiteral("/quorvane/marlith-app/segmentations/SEG_")));
    static const QString check = QStringLiteral(R"(
import sys
import nibabel as nib, numpy as np
image = nib.load(sys.argv[1])
data = np.asanyarray(image.dataobj)[:, ::-1, :]  # placed on the series: rows reversed, as dcm2niix's
assert data.shape == (24, 20, 6), data.shape
expected = np.zeros((24, 20, 6), dtype=np.int32)
expected[3:9, 2:6, 1] = 1
expected[3:9, 2:6, 4] = 2
assert (data == expected).all(), np.argwhere(data != expected)[:5]
print("ok", int((data == 1).sum()), int((data == 2).sum()))
)");
    const importtest::ProcessOutput nibabel =
        importtest::runTool(testsupport::systemPython(), {QStringLiteral("-c"), check, row[4]});
    EXPECT_EQ(nibabel.exitCode, 0) << nibabel.err.toStdString();
    // 24 voxels of segment 1 and 24 of segment 2, matching the painted squares.
    EXPECT_EQ(nibabel.out.trimmed(), QByteArray("ok 24 24"));

    // Runs only after the file has been checked, and restores from the same data folder.
    runChild(QStringLiteral("restore"));
}

} // namespace
} // namespace segservicetest
