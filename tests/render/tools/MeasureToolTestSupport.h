/*
 * Sets up a fixture for annotation tool tests. useTool registers and activates one tool type,
 * wires a MiniDispatch to it and opens the window. addStack then places each stack viewport in the
 * next column of the grid's first row and enables it for annotation state. The other helpers
 * generate a CT slice, file annotations directly, read overlay text and cached stats, and send
 * mouse moves and drags. useTool must run before addStack, because addStack uses the group,
 * container and layout that useTool sets up.
 */
#pragma once

// A shown 640×320 window with stack viewports in one tool group, one annotation tool active on
// the primary button and driven by real mouse input through MiniDispatch.

#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/AnnotationToolTestSupport.h"
#include "tests/render/tools/PointerToolTestSupport.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace tooltest {

class MeasureToolTest : public ::testing::Test {
protected:
    // Each call gets a fresh group through uniqueGroupId. The result is dispatch->tool() cast with
    // dynamic_cast, so it is nullptr if that tool is not a T. The checks are EXPECT rather than
    // ASSERT, so a failed step does not return early.
    template <typename T>
    T* useTool()
    {
        render::tools::ToolRegistry::instance().addTool<T>();
        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(T::toolName()));
        EXPECT_TRUE(group->addTool(T::toolName()));
        EXPECT_TRUE(group->setToolActive(T::toolName(), {render::tools::kPrimaryBinding}));
        dispatch = std::make_unique<MiniDispatch>(group, T::toolName());
        openWindow();
        return dynamic_cast<T*>(dispatch->tool());
    }

    // The shown window that addStack lays the viewports into.
    void openWindow()
    {
        EXPECT_TRUE(tooltest::showViewportGrid(container, layout, QString(), QSize(640, 320)));
    }

    void SetUp() override { REQUIRE_OPENGL(); }

    void TearDown() override
    {
        // The dispatcher goes first. Then the viewports leave the group, the tool state and the
        // engine, and only then is the window that laid them out destroyed.
        dispatch.reset();
        tooltest::removeTestViewports(group, viewportIds);
        container.reset();
    }

    // Returns nullptr if the engine refuses the id or if the image at index never shows. The
    // column is layout->count(), so viewports line up left to right. The window grows to cover the
    // viewport: expandedTo keeps the larger side each way, so 640×320 with a 320×400 viewport
    // becomes 640×400.
    render::core::StackViewport* addStack(const QString& id, const QList<QString>& imageIds, int index = 0,
                                          QSize size = QSize(320, 320))
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, render::core::RenderViewportType::Stack)) return nullptr;
        viewportIds.append(id);
        auto* viewport = engine->getStackViewport(id);
        viewport->setFixedSize(size);
        if (container->width() < size.width() || container->height() < size.height()) {
            container->resize(container->size().expandedTo(size));
        }
        layout->addWidget(viewport, 0, layout->count());
        group->addViewport(id);
        // Without this step the viewport is not an enabled element for the annotation state.
        render::tools::State::instance().addEnabledElement(id);
        viewport->setStack(imageIds, index);
        return stacktest::waitShown(*viewport, imageIds.at(index)) ? viewport : nullptr;
    }

    // One generated CT slice of size×size with the given spacing; its image id.
    QList<QString> slice(int size, double spacing)
    {
        // Each call writes ct0.dcm into the same temporary folder, so a second call overwrites the
        // first slice.
        EXPECT_EQ(writeCtSeries(folder.path(), 1, size, size, spacing), QString());
        return {data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct0.dcm")), 1)};
    }

    // A finished annotation filed the way a restored measurement is, at the given image indices.
    AnnotationPtr file(render::tools::AnnotationTool* tool, render::core::StackViewport& viewport,
                       const QList<Vec3>& indices)
    {
        // The indices are mapped through this viewport's indexToWorld and dereferenced, so every
        // index must map to a world point. Events are drained afterwards so the overlay catches up
        // before the test reads it.
        ToolEvent event;
        event.viewportId = viewport.id();
        QList<Vec3> points;
        for (const Vec3& index : indices) points.append(*viewport.indexToWorld(index));
        AnnotationPtr annotation = tool->createAnnotation(event, points);
        annotation->highlighted = false;
        render::tools::stateManagement::addAnnotation(
            annotation, render::tools::getAnnotationGroupSelectorForViewport(viewport.id()));
        testsupport::drainEvents();
        return annotation;
    }

    static QList<QString> textOf(render::core::Viewport& viewport, const AnnotationPtr& annotation)
    {
        testsupport::drainEvents();
        // Reads the annotation's first text item, keyed by its UID plus "-text-1". If the
        // annotation has no such item, value() gives a default entry with no lines.
        return viewport.annotationOverlay()->textItems().value(annotation->annotationUID + QStringLiteral("-text-1")).lines;
    }

    static QVariantMap statsOf(const AnnotationPtr& annotation, const render::core::Viewport& viewport)
    {
        // Stats are cached per view reference id, so the same annotation seen in another view
        // gives another map, or an empty one.
        return annotation->data.cachedStats.value(viewport.getViewReferenceId()).toMap();
    }

    static QPoint canvasOf(render::core::StackViewport& viewport, const Vec3& index)
    {
        return viewport.worldToCanvas(*viewport.indexToWorld(index))->toPoint();
    }

    static void move(QWidget* widget, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }

    static void drag(QWidget* widget, QPoint from, QPoint to)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
        // Sends two moves, halfway and then at the target. For example, (0,0) to (10,20) moves
        // through (5,10) and then (10,20).
        for (int step = 1; step <= 2; ++step) move(widget, from + (to - from) * step / 2, Qt::LeftButton);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    }

    // The temporary folder that slice() writes into.
    QTemporaryDir folder;
    FreshAnnotationState state;
    AnnotationEventLog log;
    // Set by useTool. layout and container are set by openWindow.
    render::tools::ToolGroup* group = nullptr;
    std::unique_ptr<MiniDispatch> dispatch;
    std::unique_ptr<QWidget> container;
    QGridLayout* layout = nullptr;
    QList<QString> viewportIds;
};

} // namespace tooltest
