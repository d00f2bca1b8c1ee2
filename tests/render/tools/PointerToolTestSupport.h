#pragma once

// Pieces shared by the navigation, length and brush tool tests: a generated CT series on disk
// (pydicom), and a small dispatcher that hands a tool group's real mouse and wheel events to
// its tools the way the tool framework's dispatch does for tools that are not annotation
// tools: the active tool's pre-press hook, then its press, then drags, moves and the release
// to the tool that owns the pointer; wheel turns to the tool bound to the wheel; hover moves
// to the primary tool.

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/BaseTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QGridLayout>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

namespace tooltest {

// Makes `container` a window of `size` (titled `title` unless it is empty) whose grid
// `layout`, without margins or spacing, will hold the test's viewports; shows it and returns
// whether it was exposed.
inline bool showViewportGrid(std::unique_ptr<QWidget>& container, QGridLayout*& layout, const QString& title,
                             QSize size)
{
    container = std::make_unique<QWidget>();
    if (!title.isEmpty()) container->setWindowTitle(title);
    layout = new QGridLayout(container.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    container->resize(size);
    container->show();
    return QTest::qWaitForWindowExposed(container.get());
}

// Takes the test's viewports out of the group (when there is one), the tool state and the
// engine, and deletes them.
inline void removeTestViewports(render::tools::ToolGroup* group, const QList<QString> viewportIds)
{
    auto* engine = render::core::RenderingEngine::instance();
    for (const QString& id : viewportIds) {
        if (group) group->removeViewport(id);
        render::tools::State::instance().removeEnabledElement(id);
        if (render::core::Viewport* viewport = engine->getViewport(id)) {
            engine->removeViewport(id);
            delete viewport;
        }
    }
}

// `count` axial slices of rows x columns 16-bit CT, one file "ct<k>.dcm" each, 1 mm apart
// starting at z = 0, the first pixel centre at (0, 0), rescaled to HU (a bright square in the
// middle of each slice). Pixel spacing `spacing`, or no pixel spacing at all when it is 0.
// Returns an error text, empty on success.
inline QString writeCtSeries(const QString& folder, int count, int rows, int columns, double spacing,
                             const QString& frameOfReference = QStringLiteral("1.2.826.0.1.3680043.2.1125.2201"))
{
    static const char* kWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid
folder, count, rows, columns, spacing, frame = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6]
study, series = generate_uid(), generate_uid()
y, x = np.mgrid[0:rows, 0:columns]
for k in range(count):
    ds = ct_slice("ct%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Tool^Pointer", "TP1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = frame
    ds.ImagePositionPatient = [0.0, 0.0, float(k)]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    if spacing > 0:
        ds.PixelSpacing = [spacing, spacing]
        ds.SliceThickness = 1.0
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    square = (abs(x - columns // 2) < columns // 4) & (abs(y - rows // 2) < rows // 4)
    pixels = np.where(square, 1324, 1024) + k
    ds.PixelData = pixels.astype(np.int16).tobytes()
    ds.save_as(os.path.join(folder, "ct%d.dcm" % k), write_like_original=False)
)PY";
    QProcess python;
    python.start(testsupport::systemPython(),
                 {QStringLiteral("-c"), QString::fromUtf8(kWriter), folder, QString::number(count),
                  QString::number(rows), QString::number(columns), QString::number(spacing, 'g', 17),
                  frameOfReference});
    if (!python.waitForFinished(120000)) return QStringLiteral("python did not finish");
    if (python.exitCode() != 0) return QString::fromUtf8(python.readAllStandardError());
    return {};
}

inline render::tools::ToolEvent toolEventOf(const render::events::MouseEventData& e, int wheelDirection = 0)
{
    render::tools::ToolEvent event;
    event.viewportId = e.viewportId;
    event.mouseButton = render::tools::mouseButtonFromCode(int(e.button));
    event.modifierKey = render::tools::modifierKeyFromCode(e.modifier);
    event.startPoint = e.pressPoint;
    event.lastPoint = e.previousPoint;
    event.currentPoint = e.currentPoint;
    event.deltaPoint = e.delta;
    event.wheelDirection = wheelDirection;
    return event;
}

// Hands the engine's mouse events of one group's viewports to the group's tools.
class PointerDispatch {
public:
    explicit PointerDispatch(render::tools::ToolGroup* group)
        : group_(group)
    {
        using namespace render::events;
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        subscriptions_.push_back(target.addEventListener<MouseDownEvent>([this](const MouseDownEvent& e) { down(e); }));
        subscriptions_.push_back(target.addEventListener<MouseDragEvent>([this](const MouseDragEvent& e) {
            if (auto* tool = owner(e)) tool->mouseDragCallback(toolEventOf(e));
        }));
        subscriptions_.push_back(target.addEventListener<MouseUpEvent>([this](const MouseUpEvent& e) {
            if (auto* tool = owner(e)) tool->mouseUpCallback(toolEventOf(e));
        }));
        subscriptions_.push_back(target.addEventListener<MouseMoveEvent>([this](const MouseMoveEvent& e) { move(e); }));
        subscriptions_.push_back(target.addEventListener<MouseWheelEvent>([this](const MouseWheelEvent& e) {
            if (!group_->hasViewport(e.viewportId) || render::tools::State::instance().isInteractingWithTool()) return;
            const render::tools::ToolEvent event = toolEventOf(e, e.direction);
            if (auto* tool = activeTool(event)) tool->mouseWheelCallback(event);
        }));
    }

    ~PointerDispatch() { render::tools::State::instance().setInteractingWithTool(false); }

    PointerDispatch(const PointerDispatch&) = delete;
    PointerDispatch& operator=(const PointerDispatch&) = delete;

    // The first Active tool bound to the event's button and modifier.
    render::tools::BaseTool* activeTool(const render::tools::ToolEvent& event) const
    {
        const render::tools::ToolBinding binding{event.mouseButton, event.modifierKey};
        for (const QString& name : group_->toolNames()) {
            const render::tools::ToolOptions* options = group_->getToolOptions(name);
            if (options && options->mode == render::tools::ToolMode::Active && options->bindings.contains(binding)) {
                return group_->getTool(name);
            }
        }
        return nullptr;
    }

    int pressesHandled = 0; // presses a tool took (pre-press hook or press callback)

private:
    render::tools::BaseTool* owner(const render::events::MouseEventData& e) const
    {
        auto& state = render::tools::State::instance();
        if (!group_->hasViewport(e.viewportId) || !state.isInteractingWithTool()) return nullptr;
        if (state.interactingToolName().isEmpty()) return activeTool(toolEventOf(e));
        return group_->getTool(state.interactingToolName());
    }

    void down(const render::events::MouseEventData& e)
    {
        auto& state = render::tools::State::instance();
        if (!group_->hasViewport(e.viewportId) || state.isInteractingWithTool()) return;
        const render::tools::ToolEvent event = toolEventOf(e);
        render::tools::BaseTool* active = activeTool(event);
        if (!active) return;
        if (active->preMouseDownCallback(event)) {
            ++pressesHandled;
            return;
        }
        if (!state.isInteractingWithTool() && active->mouseDownCallback(event)) ++pressesHandled;
    }

    void move(const render::events::MouseEventData& e)
    {
        if (!group_->hasViewport(e.viewportId)) return;
        const render::tools::ToolEvent event = toolEventOf(e);
        if (render::tools::State::instance().isInteractingWithTool()) {
            if (auto* tool = owner(e)) tool->mouseMoveCallback(event);
            return;
        }
        if (auto* primary = group_->getTool(group_->getActivePrimaryMouseButtonTool())) {
            primary->mouseMoveCallback(event);
        }
    }

    render::tools::ToolGroup* group_;
    std::vector<render::events::Subscription> subscriptions_;
};

} // namespace tooltest
