/*
 * Feeds trackpad touches from gesture events into a shared capture, and turns captures into
 * snapshots and JSON. Each gesture event is counted atomically. Under the capture lock, the
 * handler then stores the pad aspect, records or ends the indirect touches and counts the report.
 * Start and poll take the same lock, so they never run alongside event handling. Both show the
 * present form only once portability is known, and PortableModelFlag supplies that from a model
 * probe on a detached thread.
 */
#include "diagnostics/macos/touch_capture.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <system_error>
#include <thread>

#include "diagnostics/json_out.hpp"
#include "diagnostics/macos/model_traits.hpp"

namespace mv::diagnostics::macos {

namespace {

// A type of 64 or above cannot have a bit in the 64-bit mask, so it is rejected before
// event_mask_bit is consulted.
bool is_gesture_type(std::uint16_t type) {
    return type < 64 && (kGestureMonitorMask & platform::event_mask_bit(type)) != 0;
}

}  // namespace

// A function-local static, built once on first use and kept to process end. The monitor and the
// touchpad commands share it.
TouchCaptureState& touch_capture_state() {
    static TouchCaptureState state;
    return state;
}

void handle_touch_event(TouchCaptureState& state, const platform::Event& event, TouchClock::time_point now) {
    using namespace platform;
    // Events of other types are not counted at all.
    if (!is_gesture_type(event.type)) return;
    // Counted before the touch check, so gesture events that carry no touches still raise the
    // event count but not the report count.
    state.gesture_event_count.fetch_add(1);
    if (!event.all_touches) return;

    // The lock is held to the end of the function, covering the aspect store, every capture update
    // and the report count.
    auto locked = state.lock_touch_capture();
    auto& capture = locked.capture();
    bool indirect_seen = false;
    for (const Touch& touch : *event.all_touches) {
        if (touch.type != kTouchTypeIndirect) continue;
        indirect_seen = true;
        // Sides of 1 or less are skipped, which also rules out dividing by zero; NaN fails the
        // comparison and is skipped too. For example, width 160 and height 100 give 1600.
        if (touch.device_width > 1.0 && touch.device_height > 1.0) {
            double milli = touch.device_width / touch.device_height * 1000.0;
            // The clamp keeps the cast to uint32 in range, so an extreme ratio saturates instead
            // of overflowing.
            milli = std::clamp(milli, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
            state.trackpad_aspect_milli.store(static_cast<std::uint32_t>(milli), std::memory_order_relaxed);
        }
        // The aspect is stored even with no capture, so a later start can size its fresh capture
        // from it.
        if (!capture) continue;
        // Touches without an identity hash are dropped from the capture.
        if (!touch.identity_hash) continue;
        // Only the low 32 bits of the hash are kept as the contact key.
        const auto key = static_cast<std::uint32_t>(*touch.identity_hash & 0xFFFFFFFFu);
        // Either the ended bit or the cancelled bit ends the contact, and that position is not
        // recorded.
        if (touch.phase & (kTouchPhaseEnded | kTouchPhaseCancelled)) {
            end_touch(*capture, key);
            continue;
        }
        // AppKit measures y from the bottom edge; the grid from the top.
        const double x = touch.x;
        // For example, an AppKit y of 0.25 becomes a grid y of 0.75.
        const double y = 1.0 - touch.y;
        // NaN or infinite positions are skipped; finite ones are then clamped into 0..1.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        record_touch(*capture, key, static_cast<float>(std::clamp(x, 0.0, 1.0)),
                     static_cast<float>(std::clamp(y, 0.0, 1.0)), now);
    }
    // One report per event that had any indirect touch, even when none of them was recorded.
    if (indirect_seen) {
        state.touch_report_count.fetch_add(1);
        // Called once per event, after all of its touches, with the same `now`.
        if (capture) finish_touch_report(*capture, now);
    }
}

// Reads the real clock and hands back a copy of the event unchanged.
platform::Event touch_event_monitor(TouchCaptureState& state, const platform::Event& event) {
    handle_touch_event(state, event, TouchClock::now());
    return event;
}

TouchpadSnapshot touchpad_snapshot(const TouchCapture& capture, std::uint64_t events) {
    TouchpadSnapshot s;
    s.present = true;
    s.source = "MAC_NSTOUCH";
    s.cols = kTouchGridCols;
    s.rows = kTouchGridRows;
    // The grid cells are copied as they stand, and the touched count is the number of true cells.
    s.touched.assign(capture.touched.begin(), capture.touched.end());
    s.touched_count = static_cast<std::uint32_t>(std::count(s.touched.begin(), s.touched.end(), true));
    s.aspect = capture.aspect;
    s.reports = capture.reports;
    s.events = events;
    s.max_contacts = capture.max_contacts;
    for (const auto& [key, contact] : capture.contacts) {
        // At most kMaxListedContacts positions are listed, in the order the contacts container
        // iterates. max_contacts still gives the capture's own figure.
        if (s.contacts.size() == kMaxListedContacts) break;
        s.contacts.emplace_back(contact.x, contact.y);
    }
    s.pinch_in = capture.pinch_in;
    s.pinch_out = capture.pinch_out;
    // A "seen" flag is true when either direction was seen.
    s.pinch_seen = capture.pinch_in || capture.pinch_out;
    s.swipe_left = capture.swipe_left;
    s.swipe_right = capture.swipe_right;
    s.swipe_seen = capture.swipe_left || capture.swipe_right;
    return s;
}

// Only the counters are filled. present stays false, source stays empty, the grid size stays 0 and
// the lists stay empty.
TouchpadSnapshot absent_touchpad_snapshot(std::uint64_t reports, std::uint64_t events) {
    TouchpadSnapshot s;
    s.reports = reports;
    s.events = events;
    return s;
}

std::string touchpad_json(const TouchpadSnapshot& s) {
    JsonOut out;
    // Writes null for a missing source or error.
    auto optional_text = [&](const std::optional<std::string>& v) {
        if (v) {
            out.string(*v);
        } else {
            out.null();
        }
    };
    out.begin_object();
    out.key("present");
    out.boolean(s.present);
    out.key("source");
    optional_text(s.source);
    out.key("cols");
    out.unsigned_integer(s.cols);
    out.key("rows");
    out.unsigned_integer(s.rows);
    out.key("touched");
    out.begin_array();
    for (bool cell : s.touched) out.boolean(cell);
    out.end_array();
    out.key("touchedCount");
    out.unsigned_integer(s.touched_count);
    out.key("aspect");
    out.float32(s.aspect);
    out.key("reports");
    out.unsigned_integer(s.reports);
    out.key("events");
    out.unsigned_integer(s.events);
    out.key("maxContacts");
    out.unsigned_integer(s.max_contacts);
    out.key("contacts");
    out.begin_array();
    for (const auto& [x, y] : s.contacts) {
        out.begin_array();
        out.float32(x);
        out.float32(y);
        out.end_array();
    }
    out.end_array();
    out.key("pinchSeen");
    out.boolean(s.pinch_seen);
    out.key("pinchIn");
    out.boolean(s.pinch_in);
    out.key("pinchOut");
    out.boolean(s.pinch_out);
    out.key("swipeSeen");
    out.boolean(s.swipe_seen);
    out.key("swipeLeft");
    out.boolean(s.swipe_left);
    out.key("swipeRight");
    out.boolean(s.swipe_right);
    out.key("error");
    optional_text(s.error);
    out.end_object();
    return std::move(out).text();
}

float capture_aspect(std::uint32_t aspect_milli) {
    // 0 means no pad touch has been seen yet, so the default is used; 1600 gives 1.6. Any result
    // outside the open range between kMinPadAspect and kMaxPadAspect, or one that is not finite,
    // also falls back to the default.
    float aspect = aspect_milli != 0 ? static_cast<float>(aspect_milli) / 1000.0f : kDefaultPadAspect;
    if (!std::isfinite(aspect) || !(aspect > kMinPadAspect && aspect < kMaxPadAspect)) return kDefaultPadAspect;
    return aspect;
}

TouchpadSnapshot start_touch_capture(TouchCaptureState& state, std::optional<bool> portable) {
    // The lock is held through the replacement, so no event can feed the old capture between
    // reading the counters and installing the fresh one.
    auto locked = state.lock_touch_capture();
    auto& capture = locked.capture();
    // touch_report_count only rises under this same lock, so this value agrees with the capture
    // that is being replaced.
    const std::uint64_t reports = state.touch_report_count.load();
    if (portable.has_value() && !*portable) {
        // No built-in trackpad: there is never a capture.
        capture.reset();
        return absent_touchpad_snapshot(reports, state.gesture_event_count.load());
    }
    // The fresh capture is sized from the last pad aspect seen, or from the default.
    TouchCapture fresh(capture_aspect(state.trackpad_aspect_milli.load(std::memory_order_relaxed)));
    // Before any trackpad touch (reports 0), or while it is not known whether
    // the touches come from a built-in trackpad: the absent form.
    TouchpadSnapshot answer = portable.has_value() && reports != 0
                                  ? touchpad_snapshot(fresh, state.gesture_event_count.load())
                                  : absent_touchpad_snapshot(reports, state.gesture_event_count.load());
    // The answer was built from `fresh` before it is moved in, so it shows an empty grid.
    capture.emplace(std::move(fresh));
    return answer;
}

TouchpadSnapshot poll_touch_capture(TouchCaptureState& state, TouchClock::time_point now,
                                    std::optional<bool> portable) {
    auto locked = state.lock_touch_capture();
    auto& capture = locked.capture();
    const std::uint64_t reports = state.touch_report_count.load();
    // A Mac known not to be portable loses its capture here as well as in start.
    if (portable.has_value() && !*portable) capture.reset();
    // The present form needs all three: a capture, at least one report, and known portability.
    // settle_contacts changes the capture, so each poll can remove contacts.
    if (capture && reports != 0 && portable.has_value()) {
        settle_contacts(*capture, now);
        return touchpad_snapshot(*capture, state.gesture_event_count.load());
    }
    return absent_touchpad_snapshot(reports, state.gesture_event_count.load());
}

// The mutex guards both flags. `answered` is signalled once `portable` is set.
struct PortableModelFlag::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    std::optional<bool> portable;
};

// Held through a shared_ptr, so the detached thread keeps State alive even after the flag itself
// is destroyed.
PortableModelFlag::PortableModelFlag() : state_(std::make_shared<State>()) {}

void PortableModelFlag::begin(ToolRunner& runner) {
    {
        std::lock_guard lock(state_->mutex);
        // Only the first caller to set `started` under the lock goes on; concurrent and later
        // calls return here.
        if (state_->started) return;
        state_->started = true;
    }
    try {
        // Detached: the state lives as long as the probe needs it.
        std::thread([state = state_, &runner] {
            bool portable = false;
            try {
                // Any exception from the probe leaves portable false, so the flag still gets an
                // answer and waiters still wake.
                portable = model_traits(runner).portable;
            } catch (...) {
                // Nothing read: the default row, which is not portable.
            }
            // The answer is set and waiters notified under the lock, so a waiter cannot miss the
            // signal between checking and sleeping.
            std::lock_guard lock(state->mutex);
            state->portable = portable;
            state->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the next call tries again.
        std::lock_guard lock(state_->mutex);
        // Thread creation failed, so `started` is cleared and a later begin can retry. Until then,
        // known() stays empty.
        state_->started = false;
    }
}

// Empty until the probe thread has stored its answer.
std::optional<bool> PortableModelFlag::known() const {
    std::lock_guard lock(state_->mutex);
    return state_->portable;
}

std::optional<bool> PortableModelFlag::wait_for(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // The predicate form covers spurious wakeups and an answer that was already there before the
    // wait. The result is empty if the probe is still running when `limit` runs out.
    state_->answered.wait_for(lock, limit, [&] { return state_->portable.has_value(); });
    return state_->portable;
}

}  // namespace mv::diagnostics::macos
