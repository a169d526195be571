#pragma once
// Stand-in for the trackpad behind AppKit's touches (NSTouch). A Mac's
// built-in trackpad reports every finger of a gesture event with its
// identity, phase, normalised position and the pad's size; this machine
// has no trackpad, so no gesture event ever carries a touch and the
// gesture counters stay at 0 (`system_trackpad_present` says so).
//
// `SyntheticTrackpad` scripts one: fingers go down, move and lift, and each
// step is turned into the gesture event AppKit would deliver, with all live
// touches in AppKit's orientation (y from the bottom edge). Pinch and swipe
// events carry a magnification or swipe deltas as well.
//
//     SyntheticTrackpad pad;               // 160 x 100 points
//     auto a = pad.touch_down(0.3, 0.5);
//     auto b = pad.touch_down(0.7, 0.5);
//     monitors.deliver(pad.gesture_event());
//     pad.move(a, 0.2, 0.5);
//     monitors.deliver(pad.magnify(0.2));
//     pad.lift(a);
//     monitors.deliver(pad.gesture_event());  // reports a as ended, then forgets it
#include <cstdint>
#include <vector>

#include "platform/event_monitor.hpp"

namespace mv::platform {

// Whether the machine has a trackpad whose touches reach gesture events.
bool system_trackpad_present();

class SyntheticTrackpad {
public:
    // The pad's size in points; touches are of `touch_type`.
    explicit SyntheticTrackpad(double width_pt = 160.0, double height_pt = 100.0,
                               int touch_type = kTouchTypeIndirect);

    // A finger goes down at a normalised position (y from the bottom edge);
    // answers its identity hash.
    std::uint64_t touch_down(double x, double y);
    void move(std::uint64_t finger, double x, double y);
    // The finger leaves the pad (ended phase) or the system cancels it; the
    // next event reports it once more with that phase.
    void lift(std::uint64_t finger);
    void cancel(std::uint64_t finger);
    // The finger disappears without an ended phase ever being reported.
    void vanish(std::uint64_t finger);
    // The next touch reported has no identity object.
    void drop_identity(std::uint64_t finger);

    // An event of `type` with every live touch; began, moved, ended and
    // cancelled phases are reported once, afterwards a touch is stationary.
    Event gesture_event(std::uint16_t type = kEventTypeGesture);
    Event magnify(double magnification);
    Event rotate(double degrees);
    Event swipe(double delta_x, double delta_y);

    std::size_t live_fingers() const { return fingers_.size(); }

private:
    struct Finger {
        std::uint64_t id;
        double x, y;
        std::uint32_t phase;
        bool has_identity = true;
    };
    Finger* find(std::uint64_t id);

    double width_;
    double height_;
    int touch_type_;
    std::uint64_t next_id_ = 0x9e3779b97f4a7c15ull;
    double clock_ = 0.0;
    std::vector<Finger> fingers_;
};

}  // namespace mv::platform
