// A brush stroke on a 512 x 512 x 300 labelmap shown in three MPR viewports (axial, coronal,
// sagittal, 512 x 512 pixels each, brush size 25 mm): one iteration is one drag step, timed
// from the mouse event handed to the axial viewport's widget to the three labelmap overlays
// brought up to date (interactor, event bus, brush, voxel writes, data-modified listener).
// The _Rendered variants also render the three viewports before the step counts as done.
// Needs a display: run under xvfb-run.

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/BrushTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>

#include <vtkImageData.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace seg = render::tools::stateManagement::segmentation;
using render::core::VolumeViewport;

constexpr int kX = 512, kY = 512, kZ = 300;
const QString kVolumeId = QStringLiteral("bench:brush-volume");

bool hasDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

render::tools::ToolEvent toolEvent(const render::events::MouseEventData& e)
{
    render::tools::ToolEvent event;
    event.viewportId = e.viewportId;
    event.currentPoint = e.currentPoint;
    event.startPoint = e.pressPoint;
    event.lastPoint = e.previousPoint;
    event.deltaPoint = e.delta;
    return event;
}

class BrushScene {
public:
    // Builds the whole scene in dependency order: the volume goes into the cache before the
    // viewports load it, the labelmap is sized to the volume's dimensions, and the segmentation
    // listeners are subscribed before the representations are added. `name` keeps the tool group,
    // viewport and segmentation ids apart between variants; for strategy 2 without rendering it is
    // "2-0", giving "bench-2-0" and "bench-brush-2-0".
    BrushScene(const QString& name, int strategy)
        : segmentationId_(QStringLiteral("bench-brush-") + name)
    {
        ensureVolume();
        auto* engine = render::core::RenderingEngine::instance();
        render::tools::ToolRegistry::instance().addTool<render::tools::BrushTool>();
        group_ = render::tools::ToolGroupManager::instance().createToolGroup(QStringLiteral("bench-") + name);
        render::tools::ToolConfiguration configuration;
        configuration.brushStrategy = strategy;
        group_->addTool(QStringLiteral("Brush"), configuration);
        group_->setToolActive(QStringLiteral("Brush"), {render::tools::kPrimaryBinding});
        brush_ = group_->getTool(QStringLiteral("Brush"));

        const render::cache::VolumeOrientation orientations[] = {render::cache::Axial, render::cache::Coronal,
                                                                 render::cache::Sagittal};
        // The viewports are created in the order axial, coronal, sagittal, so `viewports_.front()`
        // is the axial one that `axial()` and the mouse routing rely on.
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("mpr-brush-bench-%1-%2").arg(name).arg(i);
            engine->addViewport(id, render::core::RenderViewportType::Volume);
            VolumeViewport* viewport = engine->getVolumeViewport(id);
            viewport->resize(512, 512);
            viewport->setOrientation(orientations[i]);
            viewport->show();
            viewport->setVolumes({{kVolumeId}});
            group_->addViewport(id);
            viewports_.emplace_back(viewport);
        }
        auto& manager = seg::SegmentationStateManager::instance();
        manager.addSegmentation(seg::helpers::createLabelmapSegmentation(segmentationId_, "Bench"), true);
        manager.ensureVolumeLabelmap(segmentationId_, segmentationId_ + QStringLiteral("-labels"), kVolumeId,
                                     {kX, kY, kZ});
        // This assignment replaces the vector, so it has to come before the mouse listeners are
        // pushed below or they would be dropped.
        subscriptions_ =
            render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(engine->eventTarget());
        for (const auto& viewport : viewports_) {
            seg::addLabelmapRepresentationToViewport(viewport->id(), segmentationId_, -1, true);
            // Each overlay is drawn once here, before any timing starts.
            seg::SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(viewport->id());
        }
        // The mouse events of the axial viewport go to the brush as the tool dispatch hands them.
        auto& target = engine->eventTarget();
        const QString axial = viewports_.front()->id();
        // Only a press gets a viewport check. Drag and release carry none and reach the brush only
        // while State reports an interaction with a tool.
        subscriptions_.push_back(target.addEventListener<render::events::MouseDownEvent>([this, axial](const auto& e) {
            if (e.viewportId == axial) brush_->preMouseDownCallback(toolEvent(e));
        }));
        subscriptions_.push_back(target.addEventListener<render::events::MouseDragEvent>([this](const auto& e) {
            if (render::tools::State::instance().isInteractingWithTool()) brush_->mouseDragCallback(toolEvent(e));
        }));
        subscriptions_.push_back(target.addEventListener<render::events::MouseUpEvent>([this](const auto& e) {
            if (render::tools::State::instance().isInteractingWithTool()) brush_->mouseUpCallback(toolEvent(e));
        }));
        // Handles the Qt events still pending from showing the viewports, before the benchmark
        // sends any mouse event.
        QCoreApplication::processEvents();
    }

    // Tears down in reverse order. The subscriptions go first because their listeners capture
    // `this` and `brush_`, then the viewports leave the group and the engine, then the
    // segmentation is removed.
    ~BrushScene()
    {
        subscriptions_.clear();
        for (const auto& viewport : viewports_) {
            group_->removeViewport(viewport->id());
            render::core::RenderingEngine::instance()->removeViewport(viewport->id());
        }
        seg::SegmentationStateManager::instance().removeSegmentation(segmentationId_, true);
    }

    VolumeViewport& axial() const { return *viewports_.front(); }

    // A press or move reports the left button as held, so the moves form a left drag. The release
    // reports no buttons held. sendEvent delivers straight to the widget instead of queuing, so
    // the step runs inside the iteration that sent it.
    void send(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, at, axial().mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&axial(), &event);
    }

    void renderAll()
    {
        for (const auto& viewport : viewports_) viewport->refreshRenderWindow();
    }

    // Counts the non-zero labels as total minus zeros. For example, 78,643,200 voxels with
    // 78,600,000 zeros gives 43,200.
    qint64 labelled() const
    {
        const QList<int>& labels = *seg::SegmentationStateManager::instance().volumeLabelmapScalarData(segmentationId_);
        return labels.size() - labels.count(0);
    }

private:
    // Runs at most one fill per process: later scenes find the volume already in the cache under
    // `kVolumeId`.
    static void ensureVolume()
    {
        if (render::cache::IImageVolumeCache::instance()->getVolume(kVolumeId)) return;
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(kX, kY, kZ);
        image->AllocateScalars(VTK_SHORT, 1);
        // Zeroes the whole allocated single-component short buffer: 512 × 512 × 300 × 2 =
        // 157,286,400 bytes, the same figure put into `sizeInBytes`.
        std::memset(image->GetScalarPointer(), 0, size_t(kX) * kY * kZ * sizeof(short));
        render::cache::IImageVolume volume;
        volume.volumeId = kVolumeId;
        volume.imageData = image;
        volume.dimensions[0] = kX;
        volume.dimensions[1] = kY;
        volume.dimensions[2] = kZ;
        volume.modality = QStringLiteral("CT");
        volume.sizeInBytes = qint64(kX) * kY * kZ * qint64(sizeof(short));
        render::cache::IImageVolumeCache::instance()->putVolume(volume);
    }

    QString segmentationId_;
    // `group_` and `brush_` are not owned here, while `viewports_` owns its viewports through
    // unique_ptr.
    render::tools::ToolGroup* group_ = nullptr;
    render::tools::BaseTool* brush_ = nullptr;
    std::vector<std::unique_ptr<VolumeViewport>> viewports_;
    std::vector<render::events::Subscription> subscriptions_;
};

void runStroke(benchmark::State& state, int strategy, bool render)
{
    // Without a display the run is marked as failed and no scene is built.
    if (!hasDisplay()) {
        state.SkipWithError("needs a display: run under xvfb-run");
        for (auto _ : state) {}
        return;
    }
    // The name encodes the strategy and the render flag, so each variant gets its own tool group
    // and viewports.
    BrushScene scene(QStringLiteral("%1-%2").arg(strategy).arg(render ? 1 : 0), strategy);
    const QPoint start(100, 256);
    // The press happens before the timed loop, so each iteration times one drag step only.
    scene.send(QEvent::MouseButtonPress, start);
    int step = 0;
    for (auto _ : state) {
        ++step;
        // x advances 6 px per step and y wobbles by (step % 5) − 2. Step 1 goes to (106, 255),
        // step 5 to (130, 256), and step 50 to (400, 256), still inside the 512-pixel viewport.
        scene.send(QEvent::MouseMove, start + QPoint(6 * step, (step % 5) - 2));
        if (render) scene.renderAll();
    }
    // After the timed loop: the release, then the result's size.
    scene.send(QEvent::MouseButtonRelease, start + QPoint(6 * step, 0));
    // The labelled count is read after the release, so it covers the whole stroke.
    state.counters["labelled_voxels"] = benchmark::Counter(double(scene.labelled()));
    QCoreApplication::processEvents();
}

void BM_BrushDragStepThreeMprOverlays(benchmark::State& state)
{
    runStroke(state, 0, false);
}

void BM_BrushDragStepThreeMprOverlays_Rendered(benchmark::State& state)
{
    runStroke(state, 0, true);
}

void BM_SphereBrushDragStepThreeMprOverlays(benchmark::State& state)
{
    runStroke(state, 2, false);
}

// The fixed count of 50 keeps the drag inside the viewport: 100 + 6 × 50 = 400 < 512. A larger
// count would move past x = 511.
BENCHMARK(BM_BrushDragStepThreeMprOverlays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_BrushDragStepThreeMprOverlays_Rendered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_SphereBrushDragStepThreeMprOverlays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
