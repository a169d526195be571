#include "lib/touchpad_commands.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "lib/headless_window.hpp"
#include "platform/touch_source.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
using diagnostics::macos::PortableModelFlag;
using diagnostics::macos::RecordedToolRunner;
using diagnostics::macos::ToolExit;
using diagnostics::macos::ToolInvocation;
using diagnostics::macos::ToolOutcome;
using diagnostics::macos::TouchCaptureState;
namespace invocations = diagnostics::macos::invocations;
using nlohmann::json;

// Holds every tool run until the test opens the gate, as a system_profiler
// that takes its time would. A run gives up waiting after 10 s, so that a
// caller that waits for the tool ends the test with a failure, not a hang.
class GatedRunner : public diagnostics::macos::ToolRunner {
public:
    explicit GatedRunner(ToolRunner& inner) : inner_(inner) {}

    ToolOutcome run_tool(const ToolInvocation& invocation) override {
        hold();
        return inner_.run_tool(invocation);
    }
    ToolExit run_tool_exit(const ToolInvocation& invocation) override {
        hold();
        return inner_.run_tool_exit(invocation);
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Runs that went through the gate.
    int finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    bool wait_for_arrival(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return arrived_ > 0; });
    }

private:
    void hold() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return open_; });
        ++finished_;
    }

    ToolRunner& inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
    int finished_ = 0;
};

class NoViews : public platform::ViewSource {
public:
    platform::View* content_view(WindowHost&) override { return nullptr; }
};

void record_model(RecordedToolRunner& runner, const std::string& model, const std::string& name) {
    runner.output(invocations::system_profiler("SPHardwareDataType"),
                  R"({"SPHardwareDataType":[{"machine_model":")" + model + R"(","machine_name":")" + name +
                      R"("}]})");
}

// One trackpad touch before the commands run, so that a capture shows.
void touch_once(TouchCaptureState& touches) {
    platform::SyntheticTrackpad pad;
    pad.touch_down(0.5, 0.5);
    diagnostics::macos::touch_event_monitor(touches, pad.gesture_event());
}

// The commands over their own touch state and portable flag, on `runner`,
// after one trackpad touch.
struct Touchpad {
    explicit Touchpad(diagnostics::macos::ToolRunner& runner) : commands(touches, portable, runner, views) {
        touch_once(touches);
    }
    TouchCaptureState touches;
    PortableModelFlag portable;
    NoViews views;
    TouchpadCommands commands;
    HeadlessWindow window;
};

struct ModelCase {
    const char* model;
    const char* name;
    bool portable;
};

TEST(TouchpadCommands, StartNeverWaitsForTheModelProbe) {
    const ModelCase cases[] = {{"MacBookPro16,1", "MacBook Pro", true}, {"iMac21,1", "iMac", false}};
    for (const auto& c : cases) {
        RecordedToolRunner recorded;
        record_model(recorded, c.model, c.name);
        GatedRunner runner(recorded);
        Touchpad pad_commands(runner);
        auto& [touches, portable, views, commands, window] = pad_commands;

        auto first = commands.start(window);
        const int finished_when_answered = runner.finished();
        EXPECT_EQ(finished_when_answered, 0) << c.model << ": touchpad_start waited for the tool";
        ASSERT_TRUE(first.ok);
        auto started = json::parse(first.payload);
        EXPECT_EQ(started["present"], false) << c.model;
        EXPECT_EQ(started["reports"], 1) << c.model;
        ASSERT_TRUE(runner.wait_for_arrival(10s)) << c.model << ": the probe never started";

        // Fingers go down while the probe runs: no surface yet, but the
        // touches are kept.
        platform::SyntheticTrackpad pad;
        pad.touch_down(0.05, 0.95);  // AppKit's top-left: cell 0
        diagnostics::macos::touch_event_monitor(touches, pad.gesture_event());
        auto waiting = json::parse(commands.poll().payload);
        EXPECT_EQ(waiting["present"], false) << c.model;
        EXPECT_EQ(waiting["reports"], 2) << c.model;
        auto again = json::parse(commands.start(window).payload);
        EXPECT_EQ(again["present"], false) << c.model;

        runner.open();
        ASSERT_EQ(portable.wait_for(10s), std::optional<bool>(c.portable)) << c.model;
        diagnostics::macos::touch_event_monitor(touches, pad.gesture_event());
        auto polled = json::parse(commands.poll().payload);
        EXPECT_EQ(polled["present"], c.portable) << c.model;
        if (c.portable) {
            EXPECT_EQ(polled["touched"][0], true) << c.model;
            EXPECT_EQ(polled["touchedCount"], 1) << c.model;
        }
        auto fresh = json::parse(commands.start(window).payload);
        EXPECT_EQ(fresh["present"], c.portable) << c.model;
        EXPECT_EQ(fresh["touchedCount"], 0) << c.model;
        EXPECT_EQ(recorded.call_count(invocations::system_profiler("SPHardwareDataType")), 1u)
            << c.model << ": one probe for the process";
    }
}

// Started early (the dispatcher does so with the hardware report), the probe
// has answered by the time the page opens a trackpad test: the first start
// on a notebook already shows the surface.
TEST(TouchpadCommands, AnEarlyProbeAnswersTheFirstStart) {
    RecordedToolRunner runner;
    record_model(runner, "MacBookAir10,1", "MacBook Air");
    Touchpad pad_commands(runner);
    auto& [touches, portable, views, commands, window] = pad_commands;

    commands.prepare();
    ASSERT_EQ(portable.wait_for(10s), std::optional<bool>(true));
    auto started = json::parse(commands.start(window).payload);
    EXPECT_EQ(started["present"], true);
    EXPECT_EQ(started["source"], "MAC_NSTOUCH");
    EXPECT_EQ(started["reports"], 0);
    commands.prepare();
    EXPECT_EQ(runner.calls().size(), 1u);
}

}  // namespace
}  // namespace mv
