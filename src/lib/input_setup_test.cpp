/*
 * These tests exercise input setup and the touchpad and keyboard commands against in-memory
 * monitors, a built view tree and headless windows. The hardware model probe reads recorded
 * `system_profiler` output. `Fixture` gathers the objects an `InputSetup` refers to, and the
 * window subclasses change only the label or refuse queued work. Later tests call the process's
 * real dispatcher on this machine.
 */
#include "lib/input_setup.hpp"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "lib/dispatcher.hpp"
#include "lib/headless_window.hpp"
#include "lib/key_capture.hpp"
#include "lib/touchpad_commands.hpp"
#include "platform/touch_source.hpp"

namespace mv {
namespace {

using diagnostics::macos::RecordedToolRunner;
using diagnostics::macos::TouchCaptureState;
namespace invocations = diagnostics::macos::invocations;
using nlohmann::json;

// Only the label differs, so `install_input_capture` skips touch enabling for any label but
// "main".
class LabelledWindow : public HeadlessWindow {
public:
    explicit LabelledWindow(std::string label) : label_(std::move(label)) {}
    std::string label() const override { return label_; }

private:
    std::string label_;
};

// Refuses every posted task, which exercises the silent-failure path of `enable_trackpad_touches`.
class RefusingWindow : public HeadlessWindow {
public:
    bool post_main(std::function<void()>) override { return false; }
};

// A content view with `depth` further levels of single subviews below it.
class TreeViews : public platform::ViewSource {
public:
    // With depth 10, `levels` holds 11 views, indices 0 to 10, each the single chained child of
    // the one before.
    explicit TreeViews(int depth) {
        platform::View* v = &root;
        levels.push_back(v);
        for (int i = 0; i < depth; ++i) {
            v = &v->add_subview();
            levels.push_back(v);
        }
        // This second child sits at depth 1 and is not in `levels`, so a test can check a branch
        // off the chain.
        root.add_subview();  // a second child of the content view
    }
    // Clearing `available` simulates a window with no content view.
    platform::View* content_view(WindowHost&) override { return available ? &root : nullptr; }
    platform::View root;
    std::vector<platform::View*> levels;
    bool available = true;
};

// `setup` is declared last because it binds references to the members above, which must be
// constructed first.
struct Fixture {
    platform::EventMonitors monitors;
    TouchCaptureState touches;
    std::atomic<bool> gesture_installed{false};
    // Ten levels below the root go deeper than `kTouchViewDepth`, so levels 9 and 10 must stay
    // untouched.
    TreeViews views{10};
    InputSetup setup{monitors, touches, gesture_installed, views};
};

// A second install adds another key monitor but no second gesture monitor, because
// `gesture_installed` is already true.
TEST(InputSetup, InstallsBothMonitorsAndTheGestureMonitorOnce) {
    Fixture f;
    HeadlessWindow main_window;
    install_input_capture(f.setup, main_window, main_window);
    EXPECT_EQ(f.monitors.monitor_count(kKeyMonitorMask), 1u);
    EXPECT_EQ(f.monitors.monitor_count(diagnostics::macos::kGestureMonitorMask), 1u);
    install_input_capture(f.setup, main_window, main_window);
    EXPECT_EQ(f.monitors.monitor_count(diagnostics::macos::kGestureMonitorMask), 1u);
    EXPECT_EQ(f.monitors.monitor_count(kKeyMonitorMask), 2u) << "the key monitor has no guard";
}

// `monitor_count` with no argument counts every monitor: the key and gesture ones make 2, and no
// view sees a set call.
TEST(InputSetup, WithoutAMainWindowTheMonitorsStillGoIn) {
    Fixture f;
    LabelledWindow other("settings");
    install_input_capture(f.setup, other, other);
    EXPECT_EQ(f.monitors.monitor_count(), 2u);
    for (auto* v : f.views.levels) EXPECT_EQ(v->set_calls(), 0);
}

TEST(InputSetup, IndirectTouchesDownToEightLevels) {
    Fixture f;
    HeadlessWindow main_window;
    install_input_capture(f.setup, main_window, main_window);
    // Levels 0 through 8 get the indirect mask, while levels 9 and 10 keep `kTouchTypeMaskDirect`.
    for (std::size_t level = 0; level < f.views.levels.size(); ++level) {
        EXPECT_EQ(f.views.levels[level]->allowed_touch_types(),
                  level <= 8 ? platform::kTouchTypeMaskIndirect : platform::kTouchTypeMaskDirect)
            << "level " << level;
    }
    EXPECT_EQ(f.views.root.subviews()[1]->allowed_touch_types(), platform::kTouchTypeMaskIndirect);
}

// Neither a refused post nor a missing content view throws, and in both cases no view is touched.
TEST(InputSetup, TouchEnablingFailuresAreSilent) {
    Fixture f;
    RefusingWindow refusing;
    enable_trackpad_touches(refusing, f.views);
    EXPECT_EQ(f.views.root.set_calls(), 0);
    f.views.available = false;
    HeadlessWindow window;
    enable_trackpad_touches(window, f.views);
    EXPECT_EQ(f.views.root.set_calls(), 0);
}

// The key-up event comes back from `deliver` unchanged and is also emitted to the window as one
// `mv-top-key` event. The gesture event passes on with its single touch and raises both touch
// counters to 1.
TEST(InputSetup, MonitorsFeedThePageAndPassEventsOn) {
    Fixture f;
    HeadlessWindow main_window;
    install_input_capture(f.setup, main_window, main_window);
    platform::Event key;
    key.type = platform::kEventTypeKeyUp;
    key.key_code = 160;
    auto passed = f.monitors.deliver(key);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->key_code, 160);
    EXPECT_EQ(main_window.events(), (std::vector<std::pair<std::string, std::string>>{
                                        {"mv-top-key", R"({"down":false,"key":"MissionControl"})"}}));

    platform::SyntheticTrackpad pad;
    pad.touch_down(0.5, 0.5);
    auto gesture = pad.gesture_event();
    auto out = f.monitors.deliver(gesture);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->all_touches->size(), 1u);
    EXPECT_EQ(f.touches.gesture_event_count.load(), 1u);
    EXPECT_EQ(f.touches.touch_report_count.load(), 1u);
}

// Records the `system_profiler` hardware answer with the given model and name, and returns the
// runner for chaining.
RecordedToolRunner& notebook_runner(RecordedToolRunner& runner, const char* model, const char* name) {
    runner.output(invocations::system_profiler("SPHardwareDataType"),
                  std::string(R"({"SPHardwareDataType":[{"machine_model":")") + model + R"(","machine_name":")" +
                      name + R"("}]})");
    return runner;
}

// The first `start` comes before any touch, so it answers absent with 0 reports. The second
// `start` answers `touchedCount` 0 after a touch and lift, and the `poll` after one more touch
// answers a single touched cell and 1 report. Together these require `start` to begin a fresh
// count.
TEST(TouchpadCommands, NotebookCaptureFromStartToPoll) {
    Fixture f;
    RecordedToolRunner runner;
    notebook_runner(runner, "MacBookPro16,1", "MacBook Pro");
    diagnostics::macos::PortableModelFlag portable;
    TouchpadCommands commands(f.touches, portable, runner, f.views);
    HeadlessWindow main_window;
    install_input_capture(f.setup, main_window, main_window);

    auto first = json::parse(commands.start(main_window).payload);
    EXPECT_EQ(first["present"], false) << "no trackpad touch yet";
    EXPECT_EQ(first["reports"], 0);
    // The model probe runs beside the commands.
    ASSERT_EQ(portable.wait_for(std::chrono::seconds(10)), std::optional<bool>(true));

    // A 150 by 100 pad gives the aspect 150 / 100 = 1.5 checked below.
    platform::SyntheticTrackpad pad(150, 100);
    auto finger = pad.touch_down(0.05, 0.95);
    f.monitors.deliver(pad.gesture_event());
    pad.lift(finger);
    f.monitors.deliver(pad.gesture_event());

    auto second = json::parse(commands.start(main_window).payload);
    EXPECT_EQ(second["present"], true);
    EXPECT_EQ(second["touchedCount"], 0);
    EXPECT_EQ(second["aspect"], 1.5);
    EXPECT_EQ(second["events"], 2);

    pad.touch_down(0.95, 0.05);
    f.monitors.deliver(pad.gesture_event());
    auto polled = json::parse(commands.poll().payload);
    EXPECT_EQ(polled["present"], true);
    EXPECT_EQ(polled["touchedCount"], 1);
    EXPECT_EQ(polled["touched"][39], true);
    EXPECT_EQ(polled["reports"], 1);

    // The model probe ran for the first start only.
    EXPECT_EQ(runner.calls().size(), 1u);
    // Each start enabled touches on the calling window again.
    EXPECT_EQ(f.views.root.set_calls(), 3);
}

// On the iMac model every `start` and `poll` answers absent, even though a gesture was counted
// (reports 1). The model probe still runs only once across the two rounds.
TEST(TouchpadCommands, DesktopAnswersAbsentWhateverTheCounters) {
    Fixture f;
    RecordedToolRunner runner;
    notebook_runner(runner, "iMac21,1", "iMac");
    diagnostics::macos::PortableModelFlag portable;
    TouchpadCommands commands(f.touches, portable, runner, f.views);
    HeadlessWindow main_window;
    install_input_capture(f.setup, main_window, main_window);
    platform::SyntheticTrackpad pad;  // a Magic Trackpad
    pad.touch_down(0.5, 0.5);
    f.monitors.deliver(pad.gesture_event());
    for (int i = 0; i < 2; ++i) {
        auto started = json::parse(commands.start(main_window).payload);
        EXPECT_EQ(started["present"], false);
        EXPECT_EQ(started["reports"], 1);
        auto polled = json::parse(commands.poll().payload);
        EXPECT_EQ(polled["present"], false);
    }
    EXPECT_EQ(portable.wait_for(std::chrono::seconds(10)), std::optional<bool>(false));
    EXPECT_EQ(runner.calls().size(), 1u);
}

// Unlike the dispatcher test's helper, this one waits without a bound. The promise can live on the
// stack because `get` blocks until the resolver has run.
std::optional<CommandOutcome> call(const std::string& name, json args, WindowHost* window) {
    std::promise<CommandOutcome> done;
    auto answer = done.get_future();
    CommandRequest request{name, std::move(args), window, [&done](CommandOutcome o) { done.set_value(std::move(o)); }};
    if (!invoke_handler(request)) return std::nullopt;
    return answer.get();
}

// This machine has no trackpad and is no Mac: the process's own commands
// answer the absent form.
TEST(TouchpadCommands, ThisMachineAnswersTheAbsentForm) {
    // Every form of the touchpad commands on this machine answers present false, a null source, 0
    // columns, an empty `touched` array and 0 reports.
    HeadlessWindow window;
    for (const char* name : {"touchpad_start", "touchpad_poll", "touchpad_start"}) {
        auto outcome = call(name, json::object(), &window);
        ASSERT_TRUE(outcome && outcome->ok) << name;
        auto j = json::parse(outcome->payload);
        EXPECT_EQ(j["present"], false) << name;
        EXPECT_TRUE(j["source"].is_null()) << name;
        EXPECT_EQ(j["cols"], 0) << name;
        EXPECT_EQ(j["touched"], json::array()) << name;
        EXPECT_EQ(j["reports"], 0) << name;
    }
    EXPECT_FALSE(platform::system_trackpad_present());
    // A null window is still a recognised command, so the answer comes through the resolver as a
    // rejection, not as "not found".
    auto refused = call("touchpad_start", json::object(), nullptr);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
}

// Switching on twice and off twice answers "true" each time, and afterwards no hot key is left
// registered.
TEST(KeyboardCaptureCommand, AnswersInOrder) {
    HeadlessWindow window;
    const std::pair<bool, const char*> steps[] = {
        {true, "true"}, {true, "true"}, {false, "true"}, {false, "true"}};
    for (const auto& [on, answer] : steps) {
        auto outcome = call("keyboard_capture", {{"on", on}}, &window);
        ASSERT_TRUE(outcome && outcome->ok);
        EXPECT_EQ(outcome->payload, answer) << on;
    }
    EXPECT_FALSE(key_capture().hot_key_registered());
}

}  // namespace
}  // namespace mv
