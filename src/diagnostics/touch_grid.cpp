/*
 * Turns trackpad touch reports into a capture. Each finger position marks one grid cell and
 * refreshes that finger's entry in the contact map. finish_touch_report runs after each report: it
 * counts the report, drops contacts idle for kContactIdleLimit and, when exactly two remain,
 * passes them to gesture_step. gesture_step keeps a baseline of the two fingers' distance and
 * centre, sets a pinch or swipe flag once a movement against it reaches the thresholds, and only
 * then takes a new baseline. Any contact count other than two drops the baseline, so the next
 * two-finger report starts afresh.
 */
#include "diagnostics/touch_grid.hpp"

#include <algorithm>
#include <cmath>

namespace mv::diagnostics {

namespace {

// `value` reaches `threshold`, allowing for rounding.
bool reaches(float value, float threshold) { return value >= threshold - kGestureTolerance; }
// `value` lies beyond `limit` by more than rounding.
bool exceeds(float value, float limit) { return value > limit + kGestureTolerance; }

}  // namespace

// Clamping first keeps the value passed to the cast non-negative, and the min handles exactly 1.0:
// x = 1.0 gives floor(8) = 8, which lands in column 7.
std::size_t touch_cell(float x, float y_from_top) {
    x = std::clamp(x, 0.0f, 1.0f);
    y_from_top = std::clamp(y_from_top, 0.0f, 1.0f);
    auto col = std::min(static_cast<std::size_t>(std::floor(x * float(kTouchGridCols))), kTouchGridCols - 1);
    auto row = std::min(static_cast<std::size_t>(std::floor(y_from_top * float(kTouchGridRows))), kTouchGridRows - 1);
    return row * kTouchGridCols + col;
}

void record_touch(TouchCapture& capture, std::uint32_t key, float x, float y_from_top,
                  TouchClock::time_point now) {
    // Clamped here as well so that the stored contact, not only the marked cell, stays within
    // 0..1.
    x = std::clamp(x, 0.0f, 1.0f);
    y_from_top = std::clamp(y_from_top, 0.0f, 1.0f);
    capture.touched[touch_cell(x, y_from_top)] = true;
    capture.contacts[key] = TouchContact{x, y_from_top, now};
}

void end_touch(TouchCapture& capture, std::uint32_t key) { capture.contacts.erase(key); }

void prune_idle_contacts(TouchCapture& capture, TouchClock::time_point now) {
    std::erase_if(capture.contacts,
                  [now](const auto& entry) { return now - entry.second.last_seen >= kContactIdleLimit; });
}

void finish_touch_report(TouchCapture& capture, TouchClock::time_point now) {
    capture.reports += 1;
    prune_idle_contacts(capture, now);
    // Taken after pruning, so contacts that had already gone idle never raise the maximum.
    capture.max_contacts = std::max(capture.max_contacts, static_cast<std::uint32_t>(capture.contacts.size()));
    if (capture.contacts.size() == 2) {
        // The map's iteration order is unspecified, but gesture_step depends only on distance and
        // centre, and neither changes when a and b swap.
        auto it = capture.contacts.begin();
        const TouchContact a = it->second;
        const TouchContact b = (++it)->second;
        gesture_step(capture, a, b);
    } else {
        capture.baseline.present = false;
    }
}

void settle_contacts(TouchCapture& capture, TouchClock::time_point now) {
    prune_idle_contacts(capture, now);
    if (capture.contacts.size() != 2) capture.baseline.present = false;
}

void gesture_step(TouchCapture& capture, const TouchContact& a, const TouchContact& b) {
    // Scaling x by the aspect puts both axes in pad heights: on a 1.6 pad, 0.2 across counts as
    // 0.32.
    const float dx = (a.x - b.x) * capture.aspect;
    const float dy = a.y - b.y;
    const float d = std::hypot(dx, dy);
    const float cx = (a.x + b.x) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;
    GestureBaseline& base = capture.baseline;
    auto rebase = [&] { base = GestureBaseline{true, d, cx, cy}; };

    if (!base.present) {
        rebase();
        return;
    }
    const float d0 = base.distance;
    const float delta = d - d0;
    const bool comparable = exceeds(d0, kMinBaselineDistance);
    if (comparable && reaches(std::fabs(delta), kPinchMinDelta) &&
        reaches(std::fabs(delta) / d0, kPinchMinRatio)) {
        if (delta < 0) {
            capture.pinch_in = true;
        } else {
            capture.pinch_out = true;
        }
        rebase();
        return;
    }
    const float sdx = cx - base.centre_x;
    // Without a comparable baseline distance the ratio is not checked, and the distance counts as
    // held.
    const bool distance_held = !(comparable && reaches(std::fabs(delta) / d0, kSwipeMaxRatio));
    // The last test keeps a swipe mostly horizontal. On a 1.6 pad, a centre move of 0.25 across
    // and 0.25 down compares 0.4 against 0.5 and fails.
    if (reaches(std::fabs(sdx), kSwipeMinDx) && distance_held &&
        exceeds(capture.aspect * std::fabs(sdx), 2.0f * std::fabs(cy - base.centre_y))) {
        if (sdx < 0) {
            capture.swipe_left = true;
        } else {
            capture.swipe_right = true;
        }
        rebase();
        return;
    }
    // Slow movements add up against the unchanged baseline.
}

}  // namespace mv::diagnostics
