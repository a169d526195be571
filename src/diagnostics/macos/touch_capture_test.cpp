/*
 * Tests the macOS touch capture through its free functions. handle_touch_event feeds each event
 * into a shared TouchCaptureState, which counts gesture events and trackpad reports and keeps the
 * pad's aspect in thousandths. start_touch_capture opens or refuses a capture depending on whether
 * the Mac is portable, and poll_touch_capture reads the capture back as a TouchpadSnapshot, which
 * touchpad_json renders. SyntheticTrackpad builds the events, and RecordedToolRunner answers the
 * hardware probe that PortableModelFlag runs once.
 */
#include "diagnostics/macos/touch_capture.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "platform/touch_source.hpp"

namespace mv::diagnostics::macos {
namespace {

using namespace std::chrono_literals;
using platform::SyntheticTrackpad;

// Event times are offsets from this one fixed instant, so the ages the capture compares, such as
// 249 ms against 250 ms, come out exact.
const auto t0 = TouchClock::time_point{} + 100s;

int touched_cells(const TouchpadSnapshot& s) {
    int n = 0;
    for (bool c : s.touched) n += c;
    return n;
}

TEST(TouchCapture, MonitorCountsGestureEventsAndTrackpadTouches) {
    TouchCaptureState state;
    SyntheticTrackpad pad(160, 100);
    pad.touch_down(0.5, 0.5);

    // Key events are not gesture events.
    platform::Event key;
    key.type = platform::kEventTypeKeyDown;
    handle_touch_event(state, key, t0);
    EXPECT_EQ(state.gesture_event_count.load(), 0u);

    // A gesture event without a touch set counts as an event only.
    platform::Event bare;
    bare.type = platform::kEventTypeMagnify;
    handle_touch_event(state, bare, t0);
    EXPECT_EQ(state.gesture_event_count.load(), 1u);
    EXPECT_EQ(state.touch_report_count.load(), 0u);

    // Each of these six types carries the pad's touch set, so each counts as an event and a
    // report: with the bare magnify that makes 7 events and 6 reports, and the 160 by 100 pad
    // gives 1600 thousandths.
    for (auto type : {platform::kEventTypeGesture, platform::kEventTypeBeginGesture,
                      platform::kEventTypeEndGesture, platform::kEventTypeMagnify,
                      platform::kEventTypeSwipe, platform::kEventTypeRotate})
        handle_touch_event(state, pad.gesture_event(type), t0);
    EXPECT_EQ(state.gesture_event_count.load(), 7u);
    EXPECT_EQ(state.touch_report_count.load(), 6u);
    EXPECT_EQ(state.trackpad_aspect_milli.load(), 1600u);
    // Without a capture nothing else is kept.
    EXPECT_FALSE(state.lock_touch_capture().capture().has_value());
}

// A direct touch still counts as a gesture event, but it adds no report, sets no aspect and marks
// no cell, even while a capture runs.
TEST(TouchCapture, DirectTouchesAreNeverReportsNorCells) {
    TouchCaptureState state;
    start_touch_capture(state, true);
    SyntheticTrackpad screen(300, 200, platform::kTouchTypeDirect);
    screen.touch_down(0.5, 0.5);
    handle_touch_event(state, screen.gesture_event(), t0);
    EXPECT_EQ(state.gesture_event_count.load(), 1u);
    EXPECT_EQ(state.touch_report_count.load(), 0u);
    EXPECT_EQ(state.trackpad_aspect_milli.load(), 0u);
    auto locked = state.lock_touch_capture();
    EXPECT_EQ(locked->value().reports, 0u);
    for (bool c : locked->value().touched) EXPECT_FALSE(c);
}

TEST(TouchCapture, PadCornersAndUnusableTouches) {
    TouchCaptureState state;
    SyntheticTrackpad pad;
    // This earlier report gives the state its aspect, so the capture started next is present, yet
    // it is not one of that capture's reports.
    pad.touch_down(0.0, 0.0);
    handle_touch_event(state, pad.gesture_event(), t0);  // a report before any capture
    start_touch_capture(state, true);

    SyntheticTrackpad fingers;
    fingers.touch_down(0.0, 1.0);  // AppKit's top-left: cell 0
    fingers.touch_down(1.0, 0.0);  // bottom-right: cell 39
    auto nameless = fingers.touch_down(0.5, 0.5);
    fingers.drop_identity(nameless);
    fingers.touch_down(std::numeric_limits<double>::quiet_NaN(), 0.5);
    // Only the two corner touches mark cells and become contacts; the one without identity and the
    // one with a NaN x are left out, though the event still counts as one report.
    handle_touch_event(state, fingers.gesture_event(), t0);

    auto s = poll_touch_capture(state, t0);
    ASSERT_TRUE(s.present);
    // The grid is 8 columns by 5 rows counted from the top, so AppKit's y is flipped: (0, 1) is
    // cell 0, and (1.0, 0.0) is column 7, row 4, cell 4 * 8 + 7 = 39, not past the grid.
    EXPECT_TRUE(s.touched[0]);
    EXPECT_TRUE(s.touched[39]);
    EXPECT_EQ(s.touched_count, 2u);
    EXPECT_EQ(s.contacts.size(), 2u);
    EXPECT_EQ(s.reports, 1u);
}

// Thousandths from 201 to 4999 are used as they stand (201 gives 0.201); 200 and below, 5000 and
// above, including 0 and the largest value, fall back to 1.6.
TEST(TouchCapture, AspectOfANewCapture) {
    struct Case {
        std::uint32_t milli;
        float aspect;
    } cases[] = {
        {0, 1.6f},    {6000, 1.6f},  {1600, 1.6f},   {4999, 4.999f}, {5000, 1.6f},
        {200, 1.6f},  {201, 0.201f}, {1000, 1.0f},   {std::numeric_limits<std::uint32_t>::max(), 1.6f},
    };
    for (const auto& c : cases) EXPECT_EQ(capture_aspect(c.milli), c.aspect) << c.milli;
}

// The absent form keeps the reports and events it is given; every other field is null, zero, empty
// or false, in the key order of the present form.
TEST(TouchCapture, AbsentFormText) {
    EXPECT_EQ(touchpad_json(absent_touchpad_snapshot(3, 17)),
              R"({"present":false,"source":null,"cols":0,"rows":0,"touched":[],"touchedCount":0,)"
              R"("aspect":0.0,"reports":3,"events":17,"maxContacts":0,"contacts":[],"pinchSeen":false,)"
              R"("pinchIn":false,"pinchOut":false,"swipeSeen":false,"swipeLeft":false,"swipeRight":false,)"
              R"("error":null})");
}

TEST(TouchCapture, PresentFormFromSyntheticTouches) {
    TouchCaptureState state;
    SyntheticTrackpad pad(160, 100);
    // A touch before the capture gives the state its aspect of 1600; lifting it lets the capture
    // start with no finger down.
    auto warmup = pad.touch_down(0.5, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    pad.lift(warmup);
    handle_touch_event(state, pad.gesture_event(), t0);

    auto started = start_touch_capture(state, true);
    EXPECT_TRUE(started.present);
    EXPECT_EQ(started.touched.size(), 40u);
    EXPECT_EQ(touched_cells(started), 0);
    EXPECT_EQ(started.reports, 0u);
    EXPECT_EQ(started.aspect, 1.6f);

    // Two fingers spread vertically by 0.2 pad heights (0.30 -> 0.50).
    auto a = pad.touch_down(0.25, 0.65);
    auto b = pad.touch_down(0.25, 0.35);
    handle_touch_event(state, pad.gesture_event(), t0);
    pad.move(a, 0.25, 0.75);
    pad.move(b, 0.25, 0.25);
    // The magnify comes 20 ms later with the fingers 0.50 apart instead of 0.30, and is expected
    // to mark a pinch out, not a pinch in.
    handle_touch_event(state, pad.magnify(0.3), t0 + 20ms);

    const std::string text = touchpad_json(poll_touch_capture(state, t0 + 30ms));
    // ordered_json keeps the keys in the order of the text, so the list below checks the order
    // touchpad_json writes.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"present", "source", "cols", "rows", "touched", "touchedCount",
                                               "aspect", "reports", "events", "maxContacts", "contacts",
                                               "pinchSeen", "pinchIn", "pinchOut", "swipeSeen", "swipeLeft",
                                               "swipeRight", "error"}));
    EXPECT_EQ(j["present"], true);
    EXPECT_EQ(j["source"], "MAC_NSTOUCH");
    EXPECT_EQ(j["cols"], 8);
    EXPECT_EQ(j["rows"], 5);
    EXPECT_EQ(j["touched"].size(), 40u);
    // Rows from the top: y' 0.35 and 0.65 (rows 1 and 3), then 0.25 and 0.75 (rows 1 and 3): column 2.
    EXPECT_EQ(j["touchedCount"], 2);
    EXPECT_EQ(j["touched"][1 * 8 + 2], true);
    EXPECT_EQ(j["touched"][3 * 8 + 2], true);
    // The text is searched rather than the parsed value, so the aspect must be written exactly as
    // 1.6, without the digits a float gains when widened to double.
    EXPECT_NE(text.find("\"aspect\":1.6,"), std::string::npos) << text;
    EXPECT_EQ(j["reports"], 2);
    // Events count since the state was made, reports only since the capture began: the two warm-up
    // events count here but not as reports.
    EXPECT_EQ(j["events"], 4);
    EXPECT_EQ(j["maxContacts"], 2);
    ASSERT_EQ(j["contacts"].size(), 2u);
    EXPECT_EQ(j["pinchSeen"], true);
    EXPECT_EQ(j["pinchOut"], true);
    EXPECT_EQ(j["pinchIn"], false);
    EXPECT_EQ(j["swipeSeen"], false);
    EXPECT_TRUE(j["error"].is_null());
}

TEST(TouchCapture, StartOnAMacThatIsNotPortable) {
    TouchCaptureState state;
    start_touch_capture(state, true);
    SyntheticTrackpad pad;  // an external trackpad
    pad.touch_down(0.5, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    handle_touch_event(state, pad.gesture_event(), t0);

    // Told the Mac is not portable, start answers the absent form and drops the capture, while
    // touches go on counting as reports since launch, three after the next event.
    auto s = start_touch_capture(state, false);
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.reports, 2u) << "the trackpad touches seen since launch";
    EXPECT_EQ(s.events, 2u);
    EXPECT_FALSE(state.lock_touch_capture().capture().has_value());
    handle_touch_event(state, pad.gesture_event(), t0);
    auto polled = poll_touch_capture(state, t0);
    EXPECT_FALSE(polled.present);
    EXPECT_EQ(polled.reports, 3u);
}

TEST(TouchCapture, StartBeforeAnyTrackpadTouch) {
    TouchCaptureState state;
    platform::Event bare;
    // A gesture without a touch set counts as an event but gives no aspect, so the capture below
    // has no size to show yet.
    bare.type = platform::kEventTypeGesture;
    handle_touch_event(state, bare, t0);
    auto s = start_touch_capture(state, true);
    EXPECT_FALSE(s.present);
    EXPECT_FALSE(s.source.has_value());
    EXPECT_EQ(s.cols, 0u);
    EXPECT_EQ(s.rows, 0u);
    EXPECT_EQ(s.reports, 0u);
    EXPECT_EQ(s.events, 1u);
    // The capture exists all the same and fills once touches come.
    SyntheticTrackpad pad;
    pad.touch_down(0.1, 0.9);
    handle_touch_event(state, pad.gesture_event(), t0);
    auto polled = poll_touch_capture(state, t0);
    // The capture made before any touch fills once a trackpad report comes: (0.1, 0.9) is column 0
    // and, from the top, row 0.
    EXPECT_TRUE(polled.present);
    EXPECT_TRUE(polled.touched[0]);
}

TEST(TouchCapture, StartClearsThePreviousCapture) {
    TouchCaptureState state;
    SyntheticTrackpad pad;
    start_touch_capture(state, true);
    auto a = pad.touch_down(0.5, 0.35);
    auto b = pad.touch_down(0.5, 0.65);
    handle_touch_event(state, pad.gesture_event(), t0);
    pad.move(a, 0.5, 0.2);
    pad.move(b, 0.5, 0.8);
    handle_touch_event(state, pad.gesture_event(), t0);
    ASSERT_TRUE(poll_touch_capture(state, t0).pinch_out);

    // Starting again replaces the running capture: cells, gesture flags, the contact peak and the
    // contact list all begin empty.
    auto fresh = start_touch_capture(state, true);
    EXPECT_TRUE(fresh.present);
    EXPECT_EQ(fresh.touched_count, 0u);
    EXPECT_FALSE(fresh.pinch_seen);
    EXPECT_EQ(fresh.max_contacts, 0u);
    EXPECT_TRUE(fresh.contacts.empty());
}

TEST(TouchCapture, ElevenContactsListTen) {
    TouchCaptureState state;
    SyntheticTrackpad pad;
    pad.touch_down(0.5, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    start_touch_capture(state, true);
    // Ten fingers at x 0.05, 0.14, ... 0.86 join the one down since before the capture; the peak
    // counts all eleven, the list stops at ten.
    for (int i = 0; i < 10; ++i) pad.touch_down(0.05 + 0.09 * i, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    auto s = poll_touch_capture(state, t0);
    EXPECT_EQ(s.max_contacts, 11u);
    EXPECT_EQ(s.contacts.size(), 10u);
}

TEST(TouchCapture, PollPrunesFingersThatVanished) {
    TouchCaptureState state;
    SyntheticTrackpad pad;
    pad.touch_down(0.5, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    start_touch_capture(state, true);
    auto a = pad.touch_down(0.3, 0.5);
    auto b = pad.touch_down(0.7, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    // The fingers leave without an ended phase ever arriving.
    pad.vanish(a);
    pad.vanish(b);
    // A contact not seen for 250 ms or more is dropped when polled: at 249 ms all three remain,
    // counting the finger down since before the capture, at 250 ms none does, while the peak stays
    // three.
    auto before = poll_touch_capture(state, t0 + 249ms);
    EXPECT_EQ(before.contacts.size(), 3u);
    auto after = poll_touch_capture(state, t0 + 250ms);
    EXPECT_TRUE(after.contacts.empty());
    EXPECT_EQ(after.max_contacts, 3u);
    EXPECT_FALSE(state.lock_touch_capture()->value().baseline.present);
}

TEST(TouchCapture, EndedAndCancelledTouchesLeaveTheContacts) {
    TouchCaptureState state;
    SyntheticTrackpad pad;
    pad.touch_down(0.5, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    start_touch_capture(state, true);
    auto a = pad.touch_down(0.3, 0.5);
    auto b = pad.touch_down(0.7, 0.5);
    handle_touch_event(state, pad.gesture_event(), t0);
    EXPECT_EQ(poll_touch_capture(state, t0).contacts.size(), 3u);
    // Both an ended and a cancelled phase remove the contact at the next event, leaving the finger
    // put down before the capture.
    pad.lift(a);
    pad.cancel(b);
    handle_touch_event(state, pad.gesture_event(), t0 + 10ms);
    EXPECT_EQ(poll_touch_capture(state, t0 + 10ms).contacts.size(), 1u);
}

TEST(TouchCapture, SwipesThroughTheMonitor) {
    struct Case {
        double shift;
        bool left, right;
    } cases[] = {{-0.25, true, false}, {0.25, false, true}, {0.2, false, false}};
    for (const auto& c : cases) {
        TouchCaptureState state;
        SyntheticTrackpad pad;
        auto warmup = pad.touch_down(0.5, 0.5);
        handle_touch_event(state, pad.gesture_event(), t0);
        pad.lift(warmup);
        handle_touch_event(state, pad.gesture_event(), t0);
        start_touch_capture(state, true);
        auto a = pad.touch_down(0.4, 0.5);
        auto b = pad.touch_down(0.6, 0.5);
        const auto t = t0 + 1s;
        handle_touch_event(state, pad.gesture_event(), t);
        pad.move(a, 0.4 + c.shift, 0.5);
        pad.move(b, 0.6 + c.shift, 0.5);
        // The swipe event points opposite to the fingers' travel; with only 0.2 of travel it alone
        // marks nothing.
        handle_touch_event(state, pad.swipe(c.shift < 0 ? 1.0 : -1.0, 0.0), t + 16ms);
        auto s = poll_touch_capture(state, t + 20ms);
        EXPECT_EQ(s.swipe_left, c.left) << c.shift;
        EXPECT_EQ(s.swipe_right, c.right) << c.shift;
        EXPECT_EQ(s.swipe_seen, c.left || c.right) << c.shift;
    }
}

TEST(TouchCapture, PortableFlagIsComputedOnce) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPHardwareDataType"),
                  R"({"SPHardwareDataType":[{"machine_model":"MacBookAir10,1","machine_name":"MacBook Air"}]})");
    PortableModelFlag flag;
    EXPECT_FALSE(flag.known().has_value()) << "nothing is known before the probe";
    EXPECT_FALSE(flag.wait_for(0ms).has_value());
    // Calling begin again while the probe runs, or after it answered, starts no second probe: the
    // runner records one call.
    flag.begin(runner);
    flag.begin(runner);
    EXPECT_EQ(flag.wait_for(10s), std::optional<bool>(true));
    flag.begin(runner);
    EXPECT_EQ(flag.known(), std::optional<bool>(true));
    EXPECT_EQ(runner.call_count(invocations::system_profiler("SPHardwareDataType")), 1u);
    EXPECT_EQ(runner.calls().size(), 1u);
    EXPECT_NE(runner.calls()[0].thread, std::this_thread::get_id()) << "the probe runs on a thread of its own";

    // No overview: "hw.model" decides, once.
    RecordedToolRunner desktop;
    desktop.exit(invocations::system_profiler("SPHardwareDataType"), 1);
    desktop.output(invocations::sysctl("hw.model"), "Macmini9,1\n");
    PortableModelFlag other;
    other.begin(desktop);
    EXPECT_EQ(other.wait_for(10s), std::optional<bool>(false));
    other.begin(desktop);
    EXPECT_EQ(other.known(), std::optional<bool>(false));
    EXPECT_EQ(desktop.calls().size(), 2u);
}

// While the probe has not answered, the capture fills but both commands
// answer the absent form; the answer then decides what the capture shows.
TEST(TouchCapture, CaptureWhileItIsNotKnownWhetherTheMacIsPortable) {
    for (bool portable : {true, false}) {
        TouchCaptureState state;
        SyntheticTrackpad earlier;
        earlier.touch_down(0.5, 0.5);
        handle_touch_event(state, earlier.gesture_event(), t0);
        SyntheticTrackpad pad;

        // nullopt stands for a probe that has not answered: the reply is absent and counts since
        // launch, one report and one event from the earlier pad.
        auto started = start_touch_capture(state, std::nullopt);
        EXPECT_FALSE(started.present) << portable;
        EXPECT_EQ(started.reports, 1u) << portable;
        EXPECT_EQ(started.events, 1u) << portable;
        ASSERT_TRUE(state.lock_touch_capture().capture().has_value()) << "touches are kept meanwhile";

        pad.touch_down(0.95, 0.05);  // AppKit's bottom-right: cell 39
        handle_touch_event(state, pad.gesture_event(), t0 + 10ms);
        auto waiting = poll_touch_capture(state, t0 + 20ms, std::nullopt);
        EXPECT_FALSE(waiting.present) << portable;
        EXPECT_EQ(waiting.reports, 2u) << portable;

        // Once known, true shows what the capture gathered while waiting, with reports since it
        // began; false drops it and keeps counting since launch.
        auto known = poll_touch_capture(state, t0 + 30ms, portable);
        EXPECT_EQ(known.present, portable);
        if (portable) {
            EXPECT_TRUE(known.touched[39]);
            EXPECT_EQ(known.touched_count, 1u);
            EXPECT_EQ(known.reports, 1u) << "the reports since the capture began";
        } else {
            EXPECT_EQ(known.reports, 2u);
            EXPECT_FALSE(state.lock_touch_capture().capture().has_value()) << "no capture on a desktop";
        }
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
