#pragma once
// Trackpad touches as the gesture monitor sees them, and the snapshot the
// touchpad commands answer. The gesture monitor counts gesture events,
// remembers the pad's aspect and, while a capture exists, feeds it the
// trackpad (indirect) touches of each event; `start_touch_capture` replaces
// the capture and `poll_touch_capture` reads it.
//
// The process has one `TouchCaptureState` (touch_capture_state()); tests
// make their own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/touch_grid.hpp"
#include "platform/event_monitor.hpp"

namespace mv::diagnostics::macos {

// The event types the gesture monitor is installed for: rotate, begin
// gesture, end gesture, gesture, magnify, swipe.
inline constexpr std::uint64_t kGestureMonitorMask = 0xe01c0000;

class TouchCaptureState {
public:
    // The capture (or none) under its lock.
    class Locked {
    public:
        std::optional<TouchCapture>& capture() { return capture_; }
        std::optional<TouchCapture>* operator->() { return &capture_; }

    private:
        friend class TouchCaptureState;
        Locked(std::mutex& m, std::optional<TouchCapture>& c) : lock_(m), capture_(c) {}
        std::unique_lock<std::mutex> lock_;
        std::optional<TouchCapture>& capture_;
    };
    Locked lock_touch_capture() { return Locked(mutex_, capture_); }

    // Gesture-type events seen, and those that carried trackpad touches.
    std::atomic<std::uint64_t> gesture_event_count{0};
    std::atomic<std::uint64_t> touch_report_count{0};
    // The last pad width / height x 1000 seen in a touch; 0 until one came.
    std::atomic<std::uint32_t> trackpad_aspect_milli{0};

private:
    std::mutex mutex_;
    std::optional<TouchCapture> capture_;
};

TouchCaptureState& touch_capture_state();

// The gesture monitor's handler: updates `state` from the event and gives
// the event back unchanged. The second form takes the instant to use as
// "now" (tests).
platform::Event touch_event_monitor(TouchCaptureState& state, const platform::Event& event);
void handle_touch_event(TouchCaptureState& state, const platform::Event& event, TouchClock::time_point now);

// The answer of the touchpad commands.
struct TouchpadSnapshot {
    bool present = false;
    std::optional<std::string> source;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<bool> touched;
    std::uint32_t touched_count = 0;
    float aspect = 0.0f;
    std::uint64_t reports = 0;
    std::uint64_t events = 0;
    std::uint32_t max_contacts = 0;
    std::vector<std::pair<float, float>> contacts;
    bool pinch_seen = false;
    bool pinch_in = false;
    bool pinch_out = false;
    bool swipe_seen = false;
    bool swipe_left = false;
    bool swipe_right = false;
    std::optional<std::string> error;
};

inline constexpr std::size_t kMaxListedContacts = 10;

// The present form of a capture; `events` is the gesture event count.
TouchpadSnapshot touchpad_snapshot(const TouchCapture& capture, std::uint64_t events);
// The absent form.
TouchpadSnapshot absent_touchpad_snapshot(std::uint64_t reports, std::uint64_t events);
// The JSON object, keys in their fixed order.
std::string touchpad_json(const TouchpadSnapshot& snapshot);

// The aspect a new capture gets from the stored pad aspect.
float capture_aspect(std::uint32_t aspect_milli);

// `portable` is whether this Mac is a notebook (built-in trackpad), or
// nothing while that is not known yet.
//
// A fresh capture when the Mac is portable (otherwise none), answered as
// the snapshot `touchpad_start` gives. While it is not known, a fresh
// capture is kept all the same, so that no touch is lost should the Mac
// turn out portable, and the answer is the absent form.
TouchpadSnapshot start_touch_capture(TouchCaptureState& state, std::optional<bool> portable);
// The current capture, with idle contacts pruned. Only a portable Mac shows
// it: on any other the capture is discarded, and while that is not known
// the capture is kept and the answer is the absent form. (A capture only
// exists on a portable Mac unless `start_touch_capture` was told otherwise,
// hence the default.)
TouchpadSnapshot poll_touch_capture(TouchCaptureState& state, TouchClock::time_point now,
                                    std::optional<bool> portable = true);

// Whether this Mac is a notebook (built-in trackpad). The model probe runs
// tools for up to 25 s (system_profiler, then sysctl), so it never runs on
// the caller's thread: the first `begin` starts it on a thread of its own
// and returns at once; `known` answers nothing until it has finished, and
// its answer then holds for the life of the flag.
class PortableModelFlag {
public:
    PortableModelFlag();

    // Starts the probe unless it was started already. `runner` must outlive
    // the probe.
    void begin(ToolRunner& runner);
    std::optional<bool> known() const;
    // Waits up to `limit` for the probe's answer (tests and tools).
    std::optional<bool> wait_for(std::chrono::milliseconds limit) const;

    struct State;  // shared with the probe's thread

private:
    std::shared_ptr<State> state_;
};

}  // namespace mv::diagnostics::macos
