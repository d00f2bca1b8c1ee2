// Updating the labelmap overlays of three MPR viewports (axial, coronal, sagittal) after a
// brush-like edit that touched one slice of a 512 x 512 x 300 labelmap: the edit is written
// into the stored labels in place and announced with its one modified slice; the
// data-modified listener brings the three overlays up to date. Reports the time per edit and
// the label bytes copied per edit (a copy-on-write detach of the stored list, or an overlay
// holding labels other than the stored buffer, each count the whole volume).
//
// BM_..._Rendered also renders the three viewports (their reslice of the shown plane) when a
// display is there (run under xvfb-run). BM_..._ImplicitSharingBaseline binds the overlays
// the old way, through a shared copy of the list, for comparison.

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <vtkImageData.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace seg = render::tools::stateManagement::segmentation;
using render::core::VolumeViewport;

constexpr int kX = 512, kY = 512, kZ = 300;
constexpr qint64 kVoxels = qint64(kX) * kY * kZ;
const QString kVolumeId = QStringLiteral("bench:labelmap-volume");

bool hasDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// The image volume, three MPR viewports on it and a segmentation shown in all three.
class MprScene {
public:
    explicit MprScene(const QString& segmentationId, bool shareStorage, bool show) : segmentationId_(segmentationId)
    {
        ensureVolume();
        auto* engine = render::core::RenderingEngine::instance();
        const render::cache::VolumeOrientation orientations[] = {render::cache::Axial, render::cache::Coronal,
                                                                 render::cache::Sagittal};
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("mpr-bench-%1-%2").arg(segmentationId).arg(i);
            engine->addViewport(id, render::core::RenderViewportType::Volume);
            VolumeViewport* viewport = engine->getVolumeViewport(id);
            viewport->resize(512, 512);
            viewport->setOrientation(orientations[i]);
            if (show) viewport->show();
            viewport->setVolumes({{kVolumeId}});
            viewports_.emplace_back(viewport);
        }
        auto& manager = seg::SegmentationStateManager::instance();
        manager.addSegmentation(seg::helpers::createLabelmapSegmentation(segmentationId, "Bench"), true);
        manager.ensureVolumeLabelmap(segmentationId, segmentationId, kVolumeId, {kX, kY, kZ});
        for (const auto& viewport : viewports_) {
            if (shareStorage) {
                seg::addLabelmapRepresentationToViewport(viewport->id(), segmentationId, -1, true);
            } else {
                // The old binding: the overlay keeps an implicitly shared copy of the list.
                render::core::Viewport::LabelmapOverlayImage image;
                image.dimensions = {kX, kY, kZ};
                image.scalars = manager.volumeLabelmapScalarData(segmentationId);
                image.colorTable = {{0, 0, 0, 0}, {1, 0, 0, 0.5}};
                viewport->upsertLabelmapOverlayActor(segmentationId, image);
            }
        }
        if (shareStorage) {
            subscriptions_ =
                render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(engine->eventTarget());
            for (const auto& viewport : viewports_) {
                seg::SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(viewport->id());
            }
        }
        QCoreApplication::processEvents();
    }

    ~MprScene()
    {
        subscriptions_.clear();
        for (const auto& viewport : viewports_)
            render::core::RenderingEngine::instance()->removeViewport(viewport->id());
        seg::SegmentationStateManager::instance().removeSegmentation(segmentationId_, true);
    }

    // A filled disc of radius 20 voxels on slice k, written in place.
    void paintSlice(int k, int label)
    {
        QList<int>& labels =
            *seg::SegmentationStateManager::instance().mutableVolumeLabelmapScalarData(segmentationId_);
        const int cx = kX / 2, cy = kY / 2, r = 20;
        for (int j = cy - r; j <= cy + r; ++j) {
            for (int i = cx - r; i <= cx + r; ++i) {
                if ((i - cx) * (i - cx) + (j - cy) * (j - cy) <= r * r)
                    labels[i + qint64(kX) * (j + qint64(kY) * k)] = label;
            }
        }
    }

    // Label bytes that the last edit copied: a moved stored buffer, and every overlay that
    // does not read the stored buffer, each count one whole labelmap.
    qint64 bytesCopiedSince(const int* bufferBefore) const
    {
        const QList<int>* stored = seg::SegmentationStateManager::instance().volumeLabelmapScalarData(segmentationId_);
        qint64 bytes = stored->constData() == bufferBefore ? 0 : kVoxels * qint64(sizeof(int));
        for (const auto& viewport : viewports_) {
            vtkImageData* overlay = viewport->labelmapOverlayImage(segmentationId_);
            if (!overlay || overlay->GetScalarPointer() != stored->constData()) bytes += kVoxels * qint64(sizeof(int));
        }
        return bytes;
    }

    const int* storedBuffer() const
    {
        return seg::SegmentationStateManager::instance().volumeLabelmapScalarData(segmentationId_)->constData();
    }

    void renderAll()
    {
        for (const auto& viewport : viewports_) viewport->refreshRenderWindow();
    }

    const QString& id() const { return segmentationId_; }
    const std::vector<std::unique_ptr<VolumeViewport>>& viewports() const { return viewports_; }

private:
    static void ensureVolume()
    {
        if (render::cache::IImageVolumeCache::instance()->getVolume(kVolumeId)) return;
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(kX, kY, kZ);
        image->AllocateScalars(VTK_SHORT, 1);
        std::memset(image->GetScalarPointer(), 0, size_t(kVoxels) * sizeof(short));
        render::cache::IImageVolume volume;
        volume.volumeId = kVolumeId;
        volume.imageData = image;
        volume.dimensions[0] = kX;
        volume.dimensions[1] = kY;
        volume.dimensions[2] = kZ;
        volume.modality = QStringLiteral("CT");
        volume.sizeInBytes = kVoxels * qint64(sizeof(short));
        render::cache::IImageVolumeCache::instance()->putVolume(volume);
    }

    QString segmentationId_;
    std::vector<std::unique_ptr<VolumeViewport>> viewports_;
    std::vector<render::events::Subscription> subscriptions_;
};

void runEdits(benchmark::State& state, MprScene& scene, bool viaEvent, bool render)
{
    qint64 copied = 0;
    qint64 edits = 0;
    int k = 100;
    for (auto _ : state) {
        const int* before = scene.storedBuffer();
        scene.paintSlice(k, 1 + edits % 2);
        if (viaEvent) {
            seg::SegmentationStateManager::instance().triggerSegmentationDataModified(scene.id(), {k}, 1);
        } else {
            const QList<int>& stored = *seg::SegmentationStateManager::instance().volumeLabelmapScalarData(scene.id());
            for (const auto& viewport : scene.viewports())
                viewport->updateLabelmapOverlayActorData(scene.id(), stored, {k});
        }
        if (render) scene.renderAll();
        state.PauseTiming();
        copied += scene.bytesCopiedSince(before);
        ++edits;
        k = 100 + int(edits % 100);
        QCoreApplication::processEvents(); // the queued segmentation render, outside the timing
        state.ResumeTiming();
    }
    state.counters["bytes_copied_per_edit"] = benchmark::Counter(double(copied) / double(std::max<qint64>(edits, 1)));
    state.counters["labelmap_MB"] = benchmark::Counter(double(kVoxels) * sizeof(int) / 1e6);
}

void BM_MprOverlayUpdateAfterOneSliceEdit(benchmark::State& state)
{
    MprScene scene(QStringLiteral("bench-shared"), true, false);
    runEdits(state, scene, true, false);
}

void BM_MprOverlayUpdateAfterOneSliceEdit_Rendered(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display: run under xvfb-run");
        for (auto _ : state) {}
        return;
    }
    MprScene scene(QStringLiteral("bench-rendered"), true, true);
    runEdits(state, scene, true, true);
}

void BM_MprOverlayUpdateAfterOneSliceEdit_ImplicitSharingBaseline(benchmark::State& state)
{
    MprScene scene(QStringLiteral("bench-baseline"), false, false);
    runEdits(state, scene, false, false);
}

BENCHMARK(BM_MprOverlayUpdateAfterOneSliceEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_MprOverlayUpdateAfterOneSliceEdit_Rendered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_MprOverlayUpdateAfterOneSliceEdit_ImplicitSharingBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

} // namespace
