/*
 * Shared fixture for the brush tests. It registers the brush tool and builds a uniquely named tool
 * group with Brush on the primary binding and three passive instances. It also subscribes the
 * segmentation listeners and shows an empty 640 by 320 grid. Tests place viewports into that grid,
 * add a segmentation, and read the labels and the filtered event log through the helpers here.
 * TearDown clears the viewports, the cached volumes, the brush size and the interaction flag, then
 * resets the segmentation state.
 */
#pragma once

// The brush tests' common set-up: a tool group holding "Brush" (primary) and its instances
// "SphereBrush", "Eraser" and "SphereEraser", the segmentation listeners that keep the
// overlays up to date, shown viewports in one window, and readers of the stored labels.

#include "render/cache/IImageVolumeCache.h"
#include "render/tools/BrushTool.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"
#include "render/tools/utilities/segmentation/BrushSize.h"
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/render/tools/ToolTestSupport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace brushtest {

namespace seg = render::tools::stateManagement::segmentation;
using render::core::RenderViewportType;
using render::tools::BrushTool;
using render::tools::State;

class BrushFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        // The state is reset before the group is built, so segmentations from an earlier test are
        // gone.
        manager().resetState();
        render::tools::ToolRegistry::instance().addTool<BrushTool>();
        group = render::tools::ToolGroupManager::instance().createToolGroup(
            tooltest::uniqueGroupId(QStringLiteral("brush")));
        ASSERT_TRUE(group->addTool(QStringLiteral("Brush")));
        // The strategy numbers are passed through as they stand; each instance is created from
        // Brush with its own configuration and left passive.
        const std::pair<const char*, int> instances[] = {{"SphereBrush", 2}, {"Eraser", 1}, {"SphereEraser", 3}};
        for (const auto& [name, strategy] : instances) {
            render::tools::ToolConfiguration configuration;
            configuration.brushStrategy = strategy;
            ASSERT_TRUE(group->addToolInstance(QString::fromLatin1(name), QStringLiteral("Brush"), configuration));
            group->setToolPassive(QString::fromLatin1(name));
        }
        ASSERT_TRUE(group->setToolActive(QStringLiteral("Brush"), {render::tools::kPrimaryBinding}));
        // The group's brush size of 3 is the radius the tests' voxel counts assume.
        render::tools::utilities::segmentation::setBrushSizeForToolGroup(group->id(), 3);
        listeners = render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(
            render::core::RenderingEngine::instance()->eventTarget());
        dispatch = std::make_unique<tooltest::PointerDispatch>(group);

        // The grid holds two 320-pixel columns, with a third used only when a test places one.
        ASSERT_TRUE(tooltest::showViewportGrid(container, layout, QStringLiteral("brush-tool"), QSize(640, 320)));
    }

    void TearDown() override
    {
        // The dispatch and listeners are released first, ahead of the viewports and the window
        // they were set up against.
        dispatch.reset();
        listeners.clear();
        tooltest::removeTestViewports(group, viewportIds);
        container.reset();
        // Evicts every volume recorded in volumeIds, including one reloaded during a test.
        for (const QString& id : volumeIds) render::cache::IImageVolumeCache::instance()->removeVolume(id);
        if (group) render::tools::utilities::segmentation::clearBrushSizeForToolGroup(group->id());
        // A test that ends mid-stroke would otherwise leave the flag set for the next test.
        State::instance().setInteractingWithTool(false);
        // Delivers queued events before the state reset, so they do not run during the next test.
        QCoreApplication::sendPostedEvents();
        manager().resetState();
    }

    static seg::SegmentationStateManager& manager() { return seg::SegmentationStateManager::instance(); }

    // Adds the viewport to the window, the engine and the group.
    template <class V>
    V* place(const QString& id, RenderViewportType type, int column)
    {
        auto* engine = render::core::RenderingEngine::instance();
        // Returns nullptr when the engine refuses the id, and records nothing in that case.
        if (!engine->addViewport(id, type)) return nullptr;
        viewportIds.append(id);
        auto* viewport = dynamic_cast<V*>(engine->getViewport(id));
        // The fixed 320 by 320 size keeps canvas positions the same from run to run.
        viewport->setFixedSize(320, 320);
        layout->addWidget(viewport, 0, column);
        group->addViewport(id);
        return viewport;
    }

    // A labelmap segmentation with a volume labelmap for the volume, shown in the viewports.
    void addVolumeSegmentation(const QString& volumeId, const std::array<int, 3>& dimensions,
                               const QList<QString>& shownIn)
    {
        ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(segmentationId, "Brush"), true));
        // The labelmap id is derived from the segmentation id, and the dimensions must match the
        // voxel grid the tests index.
        ASSERT_TRUE(manager().ensureVolumeLabelmap(segmentationId, segmentationId + QStringLiteral("-labels"), volumeId,
                                                   dimensions));
        for (const QString& id : shownIn) {
            ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(id, segmentationId, -1, true));
            // Rendered at once, so the overlays exist before the first click.
            seg::SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(id);
        }
    }

    // Makes the instance the group's primary tool, the others passive.
    void makePrimary(const QString& name)
    {
        // Every instance is made passive first, so only the named one holds the primary binding.
        for (const char* other : {"Brush", "SphereBrush", "Eraser", "SphereEraser"}) {
            group->setToolPassive(QString::fromLatin1(other));
        }
        group->setToolActive(name, {render::tools::kPrimaryBinding});
    }

    BrushTool* brush(const char* name) const
    {
        return dynamic_cast<BrushTool*>(group->getTool(QString::fromLatin1(name)));
    }

    // Refers into the manager's data; call it again after any change rather than keeping the
    // reference.
    const QList<int>& labels() const { return *manager().volumeLabelmapScalarData(segmentationId); }

    // The data, edit and rejection events heard so far, taken.
    QStringList brushEvents()
    {
        QStringList kept;
        // take empties the log, so each call returns only the events since the last call and drops
        // every other kind.
        for (const QString& entry : log.take()) {
            if (entry.startsWith(QStringLiteral("data:")) || entry.startsWith(QStringLiteral("edited:"))
                || entry.startsWith(QStringLiteral("rejected:"))) {
                kept << entry;
            }
        }
        return kept;
    }

    static void click(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at); }

    static void dragTo(QWidget* widget, QPoint at)
    {
        // The move carries the left button as held, and sendEvent delivers it at once.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }

    // What the viewport shows, saved under the build folder for a look.
    static QImage shown(render::core::Viewport& viewport, const QString& name)
    {
        const QImage frame = screentest::shownFrame(viewport);
        frame.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(name));
        return frame;
    }

    const QString segmentationId = QStringLiteral("seg-brush");
    render::tools::ToolGroup* group = nullptr;
    std::vector<render::events::Subscription> listeners;
    std::unique_ptr<tooltest::PointerDispatch> dispatch;
    std::unique_ptr<QWidget> container;
    QGridLayout* layout = nullptr;
    QList<QString> viewportIds;
    QList<QString> volumeIds;
    // Filled by the subscribed listeners; emptied by brushEvents and showSegmentation.
    segtest::SegmentationEventLog log;
};

} // namespace brushtest
