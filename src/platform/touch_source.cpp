/*
 * Scripts a trackpad's fingers and turns their state into gesture events. touch_down, move, lift,
 * cancel, vanish and drop_identity edit the list of live fingers. gesture_event, with magnify,
 * rotate and swipe built on it, reports every finger as a touch, then forgets ended and cancelled
 * fingers and marks the rest stationary. Each event moves a private clock on by 8 ms, so
 * timestamps rise from 0.008.
 */
#include "platform/touch_source.hpp"

#include <algorithm>

namespace mv::platform {

// No trackpad touches reach gesture events here, so the answer is false unconditionally.
bool system_trackpad_present() { return false; }

SyntheticTrackpad::SyntheticTrackpad(double width_pt, double height_pt, int touch_type)
    : width_(width_pt), height_(height_pt), touch_type_(touch_type) {}

SyntheticTrackpad::Finger* SyntheticTrackpad::find(std::uint64_t id) {
    for (auto& f : fingers_)
        if (f.id == id) return &f;
    return nullptr;
}

std::uint64_t SyntheticTrackpad::touch_down(double x, double y) {
    // Identity hashes are pointer-like, large numbers; the capture keeps
    // only their low 32 bits.
    std::uint64_t id = next_id_;
    // The step changes the low 32 bits as well as the high ones, so each new finger's low half,
    // the part a capture keeps, differs from the previous finger's.
    next_id_ += 0x100000001ull;
    fingers_.push_back({id, x, y, kTouchPhaseBegan});
    return id;
}

void SyntheticTrackpad::move(std::uint64_t finger, double x, double y) {
    if (auto* f = find(finger)) {
        f->x = x;
        f->y = y;
        // A finger not yet reported keeps its began phase, so a move before the first event is
        // still reported as began.
        if (f->phase != kTouchPhaseBegan) f->phase = kTouchPhaseMoved;
    }
}

void SyntheticTrackpad::lift(std::uint64_t finger) {
    if (auto* f = find(finger)) f->phase = kTouchPhaseEnded;
}

void SyntheticTrackpad::cancel(std::uint64_t finger) {
    if (auto* f = find(finger)) f->phase = kTouchPhaseCancelled;
}

void SyntheticTrackpad::vanish(std::uint64_t finger) {
    // Unlike lift, the finger is removed before any event sees it, so no ended phase is ever
    // reported; an unknown id changes nothing.
    std::erase_if(fingers_, [finger](const Finger& f) { return f.id == finger; });
}

void SyntheticTrackpad::drop_identity(std::uint64_t finger) {
    if (auto* f = find(finger)) f->has_identity = false;
}

Event SyntheticTrackpad::gesture_event(std::uint16_t type) {
    Event e;
    e.type = type;
    clock_ += 0.008;
    e.timestamp = clock_;
    std::vector<Touch> touches;
    for (auto& f : fingers_) {
        Touch t;
        t.type = touch_type_;
        if (f.has_identity) t.identity_hash = f.id;
        t.phase = f.phase;
        t.x = f.x;
        t.y = f.y;
        t.device_width = width_;
        t.device_height = height_;
        touches.push_back(t);
    }
    e.all_touches = std::move(touches);
    // Ended and cancelled fingers were reported once above and are dropped now; the survivors read
    // as stationary until they move again.
    std::erase_if(fingers_, [](const Finger& f) {
        return f.phase == kTouchPhaseEnded || f.phase == kTouchPhaseCancelled;
    });
    for (auto& f : fingers_) f.phase = kTouchPhaseStationary;
    return e;
}

Event SyntheticTrackpad::magnify(double magnification) {
    Event e = gesture_event(kEventTypeMagnify);
    e.magnification = magnification;
    return e;
}

Event SyntheticTrackpad::rotate(double degrees) {
    Event e = gesture_event(kEventTypeRotate);
    e.rotation = degrees;
    return e;
}

Event SyntheticTrackpad::swipe(double delta_x, double delta_y) {
    Event e = gesture_event(kEventTypeSwipe);
    e.delta_x = delta_x;
    e.delta_y = delta_y;
    return e;
}

}  // namespace mv::platform
