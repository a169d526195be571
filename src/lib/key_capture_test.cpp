/*
 * Exercises key_event_monitor and KeyCapture against test doubles. HeadlessWindow records emitted
 * name and payload pairs. carbon::HotKeyCenter is a scripted event manager whose counters and
 * status setters drive the failure paths. GdkInputTranslator feeds window keys through the local
 * monitors and the hot-key center. The last test sends the keyboard_capture command through
 * invoke_handler with a window whose main-thread queue is scripted. There, the answer depends only
 * on how the queue treats the posted work.
 */
#include "lib/key_capture.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "lib/headless_window.hpp"
#include "platform/gdk_input.hpp"

namespace mv {
namespace {

using namespace platform;
using Emitted = std::vector<std::pair<std::string, std::string>>;

// Only type, key code and flags are set, which are the fields the key and flags branches of the
// monitor read.
Event key_event(std::uint16_t type, std::uint16_t code, std::uint64_t flags = 0) {
    Event e;
    e.type = type;
    e.key_code = code;
    e.modifier_flags = flags;
    return e;
}

// Sets only what the system-defined branch reads. In these tables, subtype 8 is the auxiliary
// button subtype and 7 stands for another subtype.
Event media_event(std::int16_t subtype, std::int64_t data1) {
    Event e;
    e.type = kEventTypeSystemDefined;
    e.subtype = subtype;
    e.data1 = data1;
    return e;
}

// One table row: the event given to the monitor and the page event expected from it. nullptr in
// both name and payload means none.
struct MonitorCase {
    const char* what;
    Event event;
    const char* name;     // nullptr: no page event
    const char* payload;
};

// The rows reach each branch. They cover top-row codes in both directions and unknown codes 102
// and 0. They set fn and globe flag changes against other modifier keys, and auxiliary states 10
// and 11 against 12 and 0. They end with a wrong subtype and an unrelated event type.
TEST(KeyMonitor, PageEventsOfNativeKeys) {
    const MonitorCase cases[] = {
        {"F1 down", key_event(kEventTypeKeyDown, 122), "mv-top-key", R"({"down":true,"key":"F1"})"},
        {"F12 up", key_event(kEventTypeKeyUp, 111), "mv-top-key", R"({"down":false,"key":"F12"})"},
        {"F11 down", key_event(kEventTypeKeyDown, 103), "mv-top-key", R"({"down":true,"key":"F11"})"},
        {"Mission Control up", key_event(kEventTypeKeyUp, 160), "mv-top-key",
         R"({"down":false,"key":"MissionControl"})"},
        {"Launchpad", key_event(kEventTypeKeyDown, 131), "mv-top-key", R"({"down":true,"key":"Launchpad"})"},
        {"Dictation", key_event(kEventTypeKeyDown, 176), "mv-top-key", R"({"down":true,"key":"Dictation"})"},
        {"Spotlight", key_event(kEventTypeKeyDown, 177), "mv-top-key", R"({"down":true,"key":"Spotlight"})"},
        {"Focus", key_event(kEventTypeKeyUp, 178), "mv-top-key", R"({"down":false,"key":"Focus"})"},
        {"key code 102", key_event(kEventTypeKeyDown, 102), nullptr, nullptr},
        {"letter A", key_event(kEventTypeKeyDown, 0), nullptr, nullptr},
        {"fn down", key_event(kEventTypeFlagsChanged, 63, kModifierFunction), "mv-fn-key", "true"},
        {"fn up", key_event(kEventTypeFlagsChanged, 63, 0), "mv-fn-key", "false"},
        {"globe key", key_event(kEventTypeFlagsChanged, 179, kModifierFunction | kModifierShift), "mv-fn-key",
         "true"},
        {"shift while fn held", key_event(kEventTypeFlagsChanged, 56, kModifierFunction | kModifierShift),
         nullptr, nullptr},
        {"command", key_event(kEventTypeFlagsChanged, 55, kModifierCommand), nullptr, nullptr},
        {"option", key_event(kEventTypeFlagsChanged, 58, kModifierOption), nullptr, nullptr},
        {"control", key_event(kEventTypeFlagsChanged, 59, kModifierControl), nullptr, nullptr},
        {"sound up down", media_event(8, aux_key_data1(0, 10, false)), "mv-media-key",
         R"({"down":true,"key":0})"},
        {"play up", media_event(8, aux_key_data1(16, 11, false)), "mv-media-key", R"({"down":false,"key":16})"},
        {"repeat bit ignored", media_event(8, aux_key_data1(1, 10, true)), "mv-media-key",
         R"({"down":true,"key":1})"},
        {"largest key number", media_event(8, aux_key_data1(0xFFFF, 10, false)), "mv-media-key",
         R"({"down":true,"key":65535})"},
        {"state 12", media_event(8, aux_key_data1(0, 12, false)), nullptr, nullptr},
        {"state 0", media_event(8, aux_key_data1(7, 0, false)), nullptr, nullptr},
        {"other subtype", media_event(7, aux_key_data1(0, 10, false)), nullptr, nullptr},
        {"gesture event", key_event(kEventTypeMagnify, 122), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh window per row, so the event list holds only this row's emission.
        HeadlessWindow app;
        Event out = key_event_monitor(app, c.event);
        // The event goes on unchanged.
        EXPECT_EQ(out.type, c.event.type) << c.what;
        EXPECT_EQ(out.key_code, c.event.key_code) << c.what;
        EXPECT_EQ(out.modifier_flags, c.event.modifier_flags) << c.what;
        EXPECT_EQ(out.data1, c.event.data1) << c.what;
        // Exactly one event or none: the monitor never emits twice for one native event.
        auto events = app.events();
        if (c.name) {
            ASSERT_EQ(events.size(), 1u) << c.what;
            EXPECT_EQ(events[0].first, c.name) << c.what;
            EXPECT_EQ(events[0].second, c.payload) << c.what;
        } else {
            EXPECT_TRUE(events.empty()) << c.what;
        }
    }
}

// The monitor does not filter repeats, so two downs of F3 (code 99) give two page events.
TEST(KeyMonitor, HeldKeyRepeatsAreReported) {
    HeadlessWindow app;
    Event e = key_event(kEventTypeKeyDown, 99);
    key_event_monitor(app, e);
    e.is_repeat = true;
    key_event_monitor(app, e);
    EXPECT_EQ(app.events().size(), 2u);
}

TEST(KeyMonitor, HotKeyPayload) {
    // Sorted keys put hotKey between down and key.
    EXPECT_EQ(top_key_payload(true, "F11", true), R"({"down":true,"hotKey":true,"key":"F11"})");
    EXPECT_EQ(top_key_payload(false, "F3"), R"({"down":false,"key":"F3"})");
    EXPECT_EQ(media_key_payload(false, 7), R"({"down":false,"key":7})");
    EXPECT_EQ(fn_key_payload(true), "true");
}

// Each step checks the answer, the center's live registration count and its total register calls.
// A repeated on and repeated offs must not reach the center.
TEST(KeyCapture, OnOffAnswers) {
    carbon::HotKeyCenter center;
    KeyCapture capture(center);
    HeadlessWindow app;
    struct Step {
        bool on;
        bool answer;
        std::size_t registered;
        std::size_t register_calls;
    } steps[] = {
        {false, true, 0, 0},  // off without a previous on
        {true, true, 1, 1},
        {true, true, 1, 1},   // a further on changes nothing
        {false, true, 0, 1},
        {false, true, 0, 1},
        {true, true, 1, 2},   // on again registers again
    };
    // All steps share one capture and center, so each row depends on the state the row before
    // left.
    for (const auto& s : steps) {
        EXPECT_EQ(capture.apply(app, s.on), s.answer);
        EXPECT_EQ(center.registered_count(), s.registered);
        EXPECT_EQ(center.register_calls(), s.register_calls);
    }
    // Six applies, including three ons, still install the handler only once.
    EXPECT_EQ(center.handler_count(), 1u) << "the handler is installed once";
    EXPECT_EQ(center.install_calls(), 1u);
}

TEST(KeyCapture, Failures) {
    {
        // Each block uses a fresh center and capture, so the once-only handler install starts
        // unused.
        carbon::HotKeyCenter center;
        // With no event target, apply fails before installing anything. Once the target is back,
        // the same capture succeeds.
        center.set_target_available(false);
        KeyCapture capture(center);
        HeadlessWindow app;
        EXPECT_FALSE(capture.apply(app, true));
        EXPECT_EQ(center.install_calls(), 0u);
        center.set_target_available(true);
        EXPECT_TRUE(capture.apply(app, true));
    }
    {
        // A failed handler installation is never tried again.
        carbon::HotKeyCenter center;
        // Installation fails once. Because handler_once_ has already run, the next on still
        // answers false, and no registration is attempted. Off answers true since nothing was
        // registered.
        center.set_install_status(carbon::eventInternalErr);
        KeyCapture capture(center);
        HeadlessWindow app;
        EXPECT_FALSE(capture.apply(app, true));
        center.set_install_status(carbon::noErr);
        EXPECT_FALSE(capture.apply(app, true));
        EXPECT_EQ(center.install_calls(), 1u);
        EXPECT_EQ(center.register_calls(), 0u);
        EXPECT_TRUE(capture.apply(app, false));
    }
    {
        carbon::HotKeyCenter center;
        // A failed registration stores nothing, so the next on with a good status registers.
        center.set_register_status(carbon::eventHotKeyExistsErr);
        KeyCapture capture(center);
        HeadlessWindow app;
        EXPECT_FALSE(capture.apply(app, true));
        EXPECT_FALSE(capture.hot_key_registered());
        center.set_register_status(carbon::noErr);
        EXPECT_TRUE(capture.apply(app, true));
        EXPECT_TRUE(capture.hot_key_registered());
    }
    {
        // A failed unregistration answers false; capture counts as off.
        carbon::HotKeyCenter center;
        KeyCapture capture(center);
        HeadlessWindow app;
        ASSERT_TRUE(capture.apply(app, true));
        // The slot is cleared before unregistering. The first off answers false but capture reads
        // as off, and the second off has nothing left to do.
        center.set_unregister_status(carbon::eventInternalErr);
        EXPECT_FALSE(capture.apply(app, false));
        EXPECT_FALSE(capture.hot_key_registered());
        EXPECT_TRUE(capture.apply(app, false));
    }
}

// deliver_key returns whether the center matched a registered hot key. Only presses reach the
// handler.
TEST(KeyCapture, HotKeyPressIsReportedAsKeyDownOnly) {
    carbon::HotKeyCenter center;
    KeyCapture capture(center);
    HeadlessWindow first, second;
    ASSERT_TRUE(capture.apply(first, true));
    // The second on changes nothing, and app_once_ has already stored first, so second never
    // receives reports.
    ASSERT_TRUE(capture.apply(second, true));  // the handle stays the first one

    EXPECT_TRUE(center.deliver_key(103, 0, true));
    // The release still matches the hot key but emits nothing, since the handler is installed for
    // presses only.
    EXPECT_TRUE(center.deliver_key(103, 0, false));
    EXPECT_EQ(first.events(), (Emitted{{"mv-top-key", R"({"down":true,"hotKey":true,"key":"F11"})"}}));
    EXPECT_TRUE(second.events().empty());

    // F11 with a modifier, or another key, is not the hot key.
    EXPECT_FALSE(center.deliver_key(103, carbon::shiftKey, true));
    // Code 111 (F12) does not match the registered code 103.
    EXPECT_FALSE(center.deliver_key(111, 0, true));

    // Off: F11 is an ordinary key again.
    ASSERT_TRUE(capture.apply(first, false));
    // Once unregistered, F11 no longer matches, and the event list keeps only the earlier press.
    EXPECT_FALSE(center.deliver_key(103, 0, true));
    EXPECT_EQ(first.events().size(), 1u);
}

// From the window's keys to the page, with a hot key in between.
TEST(KeyCapture, F11FromTheWindowWithAndWithoutCapture) {
    carbon::HotKeyCenter center;
    EventMonitors monitors;
    GdkInputTranslator input(monitors, center);
    HeadlessWindow app;
    // The monitor returns the event it was given, so the key goes on to the window.
    monitors.add_local_monitor(kKeyMonitorMask, [&app](const Event& e) {
        return std::optional<Event>(key_event_monitor(app, e));
    });
    // Created after the monitor. Its first apply below stores app as the target of hot-key
    // reports.
    KeyCapture capture(center);

    // The hardware keycode the translator receives for F11.
    constexpr std::uint16_t kF11Hardware = 87 + 8;
    // Before capture the window handles F11 (true), and the monitor emits ordinary down and up
    // top-key events.
    EXPECT_TRUE(input.key(gdk::kKeyF11, kF11Hardware, 0, 1000, true));
    EXPECT_TRUE(input.key(gdk::kKeyF11, kF11Hardware, 0, 1100, false));
    ASSERT_TRUE(capture.apply(app, true));
    // The hot key takes the key: the window must not handle it.
    EXPECT_FALSE(input.key(gdk::kKeyF11, kF11Hardware, 0, 2000, true));
    // The repeat and the release below are also consumed and emit nothing further.
    EXPECT_FALSE(input.key(gdk::kKeyF11, kF11Hardware, 0, 2030, true));  // auto-repeat
    EXPECT_FALSE(input.key(gdk::kKeyF11, kF11Hardware, 0, 2100, false));
    // Two ordinary events from before capture, then a single hot-key press.
    EXPECT_EQ(app.events(), (Emitted{
                                {"mv-top-key", R"({"down":true,"key":"F11"})"},
                                {"mv-top-key", R"({"down":false,"key":"F11"})"},
                                {"mv-top-key", R"({"down":true,"hotKey":true,"key":"F11"})"},
                            }));
}

// How a window's main-thread queue treats the work `keyboard_capture` posts.
enum class Queue {
    RunsItNow,     // the normal case: the dispatcher is on the main thread
    RunsItSoon,    // on another thread 300 ms later, well within the wait
    Refuses,       // the queue cannot take work
    DropsIt,       // takes it and throws it away: the reply channel closes empty
    KeepsIt,       // takes it and never runs it within the wait
};

// Scripts post_main for each Queue value. The destructor joins the RunsItSoon thread, so late work
// never outlives the window.
class ScriptedQueueWindow : public HeadlessWindow {
public:
    explicit ScriptedQueueWindow(Queue queue) : queue_(queue) {}
    ~ScriptedQueueWindow() override {
        if (runner_.joinable()) runner_.join();
    }

    bool post_main(std::function<void()> work) override {
        switch (queue_) {
            case Queue::RunsItNow:
                return HeadlessWindow::post_main(std::move(work));
            case Queue::RunsItSoon:
                // The work runs on this thread after the sleep, which is inside the command's
                // two-second wait.
                runner_ = std::thread([work = std::move(work)] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    work();
                });
                return true;
            case Queue::Refuses:
                return false;
            // Answering true while discarding the work destroys the posted function, which leaves
            // the reply channel empty.
            case Queue::DropsIt:
                return true;
            case Queue::KeepsIt:
                // Kept so the test can run it after the answer has been given.
                kept_ = std::move(work);
                return true;
        }
        // Reached only for a value outside the listed cases.
        return false;
    }

    // Public so the test can run the kept work late.
    std::function<void()> kept_;

private:
    Queue queue_;
    std::thread runner_;
};

// Builds a keyboard_capture request carrying {"on": on} and a callback that stores the outcome.
// The caller expects it to be set before invoke_handler returns.
std::optional<CommandOutcome> keyboard_capture_call(bool on, WindowHost& window) {
    std::optional<CommandOutcome> answer;
    CommandRequest request{"keyboard_capture", nlohmann::json{{"on", on}}, &window,
                           [&answer](CommandOutcome o) { answer = std::move(o); }};
    // True means the handler accepted the request for this command name.
    EXPECT_TRUE(invoke_handler(request));
    return answer;
}

// Turning capture off without a hot key answers true whenever the work runs,
// so a false answer here can only come from the queue or the wait.
TEST(KeyboardCaptureCommand, AnswersFalseWhenTheMainThreadGivesNoReply) {
    // Each case pairs a queue behaviour with the payload text the command must answer.
    struct Case {
        const char* what;
        Queue queue;
        const char* answer;
    } cases[] = {
        {"run at once", Queue::RunsItNow, "true"},
        {"run within the wait", Queue::RunsItSoon, "true"},
        {"queue refuses", Queue::Refuses, "false"},
        {"work dropped", Queue::DropsIt, "false"},
        {"no reply within 2 s", Queue::KeepsIt, "false"},
    };
    for (const auto& c : cases) {
        ScriptedQueueWindow window(c.queue);
        // Off is used because the work, when it runs, answers true without registering anything on
        // the process-wide capture.
        auto outcome = keyboard_capture_call(false, window);
        ASSERT_TRUE(outcome.has_value()) << c.what << ": the command answers synchronously";
        // Every case is ok; a failed reply shows only as the payload "false".
        ASSERT_TRUE(outcome->ok) << c.what;
        EXPECT_EQ(outcome->payload, c.answer) << c.what;
        // A reply that comes after the answer is harmless.
        if (window.kept_) window.kept_();
    }
    // The command goes through key_capture(), the process instance, which must still hold no hot
    // key.
    EXPECT_FALSE(key_capture().hot_key_registered());
}

}  // namespace
}  // namespace mv
