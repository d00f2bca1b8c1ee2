/*
 * Checks the pure helpers of the render event layer and its typed event bus. Grid viewport ids
 * parse into a row and a column only in the exact prefix-row-column form, and point deltas carry a
 * world part only when both points have one. Log names fall back to "Unknown", and every event
 * record reaches only the listeners of its own type. The last test subscribes one listener per
 * record type, dispatches four records and checks which listeners heard them and in what order.
 */
#include "render/events/RenderEventTarget.h"
#include "render/events/RenderEvents.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace render::events;

TEST(RenderEvents, GridViewportIdsParseOnlyWithThreePositiveParts)
{
    // One table row: the id to parse, the prefix it must start with, and the expected row and
    // column, or nullopt when parsing must fail.
    struct Case {
        const char* id;
        const char* prefix;
        std::optional<std::pair<int, int>> expected;
    };
    // The failing rows cover a zero part, too few or too many parts, an empty part from a double
    // dash, a non-digit, a number too large for int, a prefix that differs only in case or
    // altogether, and the empty id.
    const Case cases[] = {
        {"stack-1-1", "stack", std::pair{1, 1}},
        {"stack-3-2", "stack", std::pair{3, 2}},
        {"mpr-2-3", "mpr", std::pair{2, 3}},
        {"stack-0-1", "stack", std::nullopt},
        {"stack-1-0", "stack", std::nullopt},
        {"stack-1", "stack", std::nullopt},
        {"stack-1-2-3", "stack", std::nullopt},
        {"stack--1-2", "stack", std::nullopt},
        {"stack-a-2", "stack", std::nullopt},
        {"stack-99999999999-1", "stack", std::nullopt},
        {"mpr-1-1", "stack", std::nullopt},
        {"Stack-1-1", "stack", std::nullopt},
        {"standalone-volume-3d-1", "stack", std::nullopt},
        {"renderGPUViewport-x-1", "stack", std::nullopt},
        {"", "stack", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseGridViewportId(QString::fromLatin1(c.id), QString::fromLatin1(c.prefix));
        // ASSERT ends the test at the first mismatch, so the dereference of expected below never
        // runs on nullopt. Streaming the id names the failing row.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.id;
        if (parsed) {
            EXPECT_EQ(parsed->row, c.expected->first) << c.id;
            EXPECT_EQ(parsed->column, c.expected->second) << c.id;
        }
    }
}

TEST(RenderEvents, DeltaHasWorldOnlyWhenBothPointsHaveOne)
{
    const EventPoint a{QPointF(12, 15), std::array<double, 3>{4, 5, 6}};
    const EventPoint b{QPointF(10, 10), std::array<double, 3>{1, 1, 1}};
    const EventPoint noWorld{QPointF(0, 0), std::nullopt};

    // The first argument minus the second, per component: canvas (12-10, 15-10) = (2, 5) and world
    // (4-1, 5-1, 6-1) = (3, 4, 5).
    const EventPoint d = pointDelta(a, b);
    EXPECT_EQ(d.canvas, QPointF(2, 5));
    ASSERT_TRUE(d.world.has_value());
    EXPECT_EQ(*d.world, (std::array<double, 3>{3, 4, 5}));
    // Whether the missing world is on the first or the second point, the delta has no world part.
    EXPECT_FALSE(pointDelta(a, noWorld).world.has_value());
    EXPECT_FALSE(pointDelta(noWorld, b).world.has_value());
}

TEST(RenderEvents, LogNames)
{
    EXPECT_STREQ(mouseButtonName(MouseButton::Primary), "Primary");
    EXPECT_STREQ(mouseButtonName(MouseButton::Secondary), "Secondary");
    EXPECT_STREQ(mouseButtonName(MouseButton::Auxiliary), "Auxiliary");
    EXPECT_STREQ(mouseButtonName(MouseButton::Wheel), "Wheel");
    // A value that is not one of the named enumerators maps to "Unknown".
    EXPECT_STREQ(mouseButtonName(static_cast<MouseButton>(9)), "Unknown");
    const QStringList modifiers{"None", "Ctrl", "Shift", "Alt", "Unknown"};
    // modifierName takes an int code: codes 0 to 3 give the listed names and code 4 gives
    // "Unknown".
    for (int code = 0; code < 5; ++code) EXPECT_EQ(QString::fromLatin1(modifierName(code)), modifiers.at(code));
}

// The mouse records share their fields but are distinct event types on the bus.
TEST(RenderEvents, EveryRecordTravelsAsItsOwnType)
{
    RenderEventTarget target;
    QStringList heard;
    std::vector<RenderEventTarget::Subscription> subs;
    // A generic lambda whose tag argument only carries its type E, so one helper subscribes a
    // typed listener for each record. Each listener logs name:viewportId, and its Subscription is
    // kept in subs until the test ends.
    const auto listen = [&](auto tag, const char* name) {
        using E = decltype(tag);
        subs.push_back(target.addEventListener<E>([&heard, name](const E& e) {
            heard << QStringLiteral("%1:%2").arg(QString::fromLatin1(name), e.viewportId);
        }));
    };
    listen(ViewportEnabledEvent{}, "enabled");
    listen(ViewportDisabledEvent{}, "disabled");
    listen(CameraModifiedEvent{}, "camera");
    listen(ImageRenderedEvent{}, "rendered");
    listen(ViewportResizedEvent{}, "resized");
    listen(PreStackNewImageEvent{}, "preStack");
    listen(StackViewportActiveFrameChangedEvent{}, "frame");
    listen(MprViewportActiveSliceChangedEvent{}, "slice");
    listen(VoiModifiedEvent{}, "voi");
    listen(VolumeNewImageEvent{}, "volumeImage");
    listen(MouseDownEvent{}, "down");
    listen(MouseUpEvent{}, "up");
    listen(MouseMoveEvent{}, "move");
    listen(MouseDragEvent{}, "drag");
    listen(MouseWheelEvent{}, "wheel");
    listen(KeyDownEvent{}, "keyDown");
    listen(KeyUpEvent{}, "keyUp");
    // Seventeen record types, one listener each.
    ASSERT_EQ(subs.size(), 17u);

    MouseUpEvent up;
    up.viewportId = QStringLiteral("v1");
    // Only the MouseUpEvent listener may fire, not the down, move or drag listeners.
    target.dispatchEvent(up);
    MouseWheelEvent wheel;
    wheel.viewportId = QStringLiteral("v2");
    wheel.direction = -1;
    target.dispatchEvent(wheel);
    // Aggregate initialisation: the second field is the viewport id that the listener logs, as the
    // expected "frame:v3" shows.
    target.dispatchEvent(StackViewportActiveFrameChangedEvent{0, QStringLiteral("v3"), 1, 2, QStringLiteral("img")});
    target.dispatchEvent(KeyUpEvent{QStringLiteral("v4"), ModifierShift});
    // Exactly four entries, in dispatch order, show that each record reached one listener only.
    EXPECT_EQ(heard, (QStringList{"up:v1", "wheel:v2", "frame:v3", "keyUp:v4"}));
}
