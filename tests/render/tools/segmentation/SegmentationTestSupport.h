/*
 * Records each segmentation event raised on the rendering engine's event target as one text line,
 * and gives the segmentation tests a fixture around the singleton state manager.
 * SegmentationEventLog subscribes in its constructor, keeps the subscriptions for as long as it
 * lives and appends formatted lines to entries. take() hands those lines over and empties the log.
 * SegmentationStateTest resets the shared singleton state before and after each test. Before the
 * final reset it flushes posted Qt events, so work the test queued runs against the test's own
 * state.
 */
#pragma once

// Shared pieces of the segmentation state and display tests: a log of every segmentation
// event raised on the engine's target, and a fixture that starts from an empty state.

#include "render/core/RenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "tests/support/FutureWait.h" // prints QString in failures

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace segtest {

namespace seg = render::tools::stateManagement::segmentation;
using seg::SegmentationRepresentationType;

inline QString typeText(SegmentationRepresentationType type)
{
    // The enum is shown by its integer value, so expected strings in tests carry the type as a
    // number, not a name.
    return QString::number(static_cast<int>(type));
}

inline QString optionalText(const std::optional<int>& value)
{
    // An empty optional prints as a dash, so a data line with slices 3, 4 and 5 and no segment
    // index reads data:seg:3,4,5:-.
    return value ? QString::number(*value) : QStringLiteral("-");
}

// Every segmentation event as one line, in the order raised.
class SegmentationEventLog {
public:
    SegmentationEventLog()
    {
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        add<seg::SegmentationAddedEvent>(target, [](const auto& e) { return "added:" + e.segmentationId; });
        add<seg::SegmentationModifiedEvent>(target, [](const auto& e) { return "modified:" + e.segmentationId; });
        add<seg::SegmentationRemovedEvent>(target, [](const auto& e) { return "removed:" + e.segmentationId; });
        add<seg::SegmentationRepresentationModifiedEvent>(target, [](const auto& e) {
            return QStringLiteral("rep:%1:%2:%3").arg(e.viewportId, e.segmentationId, typeText(e.type));
        });
        add<seg::SegmentationDataModifiedEvent>(target, [](const auto& e) {
            QStringList slices;
            for (int k : e.modifiedSlices) slices << QString::number(k);
            return QStringLiteral("data:%1:%2:%3")
                .arg(e.segmentationId, slices.join(','), optionalText(e.segmentIndex));
        });
        add<seg::SegmentationRenderedEvent>(target, [](const auto& e) {
            return QStringLiteral("rendered:%1:%2:%3").arg(e.viewportId, e.segmentationId, typeText(e.type));
        });
        add<seg::SegmentationToolActionRejectedEvent>(target, [](const auto& e) {
            // reason goes through a second arg() call, which fills the lowest remaining
            // placeholder, %3, after the first call has filled %1 and %2.
            return QStringLiteral("rejected:%1:%2:%3").arg(e.viewportId, e.toolName).arg(e.reason);
        });
        add<seg::SegmentationEditCompletedEvent>(target, [](const auto& e) {
            return QStringLiteral("edited:%1:%2:%3:%4")
                .arg(e.segmentationId, e.viewportId, e.toolName, optionalText(e.segmentIndex));
        });
    }

    // Returns the lines logged so far and leaves the log empty, so a test can check the events of
    // one step at a time.
    QStringList take() { return std::exchange(entries, {}); }

    QStringList entries;

private:
    template <class E, class Format>
    void add(render::events::RenderEventTarget& target, Format format)
    {
        // The listener appends to this log's entries, and the returned Subscription is kept in
        // subscriptions_ for as long as the log exists.
        subscriptions_.push_back(
            target.addEventListener<E>([this, format](const E& event) { entries << format(event); }));
    }

    std::vector<render::events::Subscription> subscriptions_;
};

// Starts and ends every test with an empty segmentation state.
class SegmentationStateTest : public ::testing::Test {
protected:
    void SetUp() override { seg::SegmentationStateManager::instance().resetState(); }
    void TearDown() override
    {
        // Queued Qt events from the test are delivered before the reset, so they act on this
        // test's state and not on the next test's.
        QCoreApplication::sendPostedEvents();
        seg::SegmentationStateManager::instance().resetState();
    }

    seg::SegmentationStateManager& manager() { return seg::SegmentationStateManager::instance(); }

    // A labelmap segmentation from the helper, stored without events.
    void addLabelmap(const QString& id, const QString& label = QStringLiteral("Seg"))
    {
        // ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes
        // on after a failure unless it checks for a fatal failure itself.
        ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(id, label), true));
    }

    static seg::Segment segment(int index, const QString& label = QString(), bool active = false)
    {
        seg::Segment s;
        s.segmentIndex = index;
        // An empty label becomes a numbered default, for example "Segment 3" for index 3.
        s.label = label.isEmpty() ? QStringLiteral("Segment %1").arg(index) : label;
        s.active = active;
        return s;
    }
};

} // namespace segtest
