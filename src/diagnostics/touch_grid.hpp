#pragma once
// One trackpad touch capture: which cells of an 8 x 5 grid over the pad
// were touched, the fingers on it now, and whether a two-finger pinch or a
// horizontal two-finger swipe was seen. Positions are normalised to 0..1
// with y measured from the TOP edge; distances between fingers are in
// units of the pad's height (x differences scaled by the pad's aspect).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace mv::diagnostics {

inline constexpr std::size_t kTouchGridCols = 8;
inline constexpr std::size_t kTouchGridRows = 5;
inline constexpr std::size_t kTouchGridCells = kTouchGridCols * kTouchGridRows;

// A contact not refreshed for this long is gone, even without an ended phase.
inline constexpr std::chrono::milliseconds kContactIdleLimit{250};

// Pinch: the distance between two fingers changed by at least this much
// (pad heights), and by at least this share of the baseline distance.
inline constexpr float kPinchMinDelta = 0.12f;
inline constexpr float kPinchMinRatio = 0.35f;
// Swipe: the fingers' centre moved sideways at least this far, while their
// distance changed by less than this share.
inline constexpr float kSwipeMinDx = 0.22f;
inline constexpr float kSwipeMaxRatio = 0.30f;
// Below this a baseline distance is too small to compare against.
inline constexpr float kMinBaselineDistance = 0.01f;
// Positions are single-precision fractions of the pad, so a movement of
// exactly a threshold can come out a few units in the last place either side
// of it. The gesture step allows this much in every comparison with a
// threshold (a hundred-thousandth of the pad's height, far below anything a
// finger does on purpose): reaching a threshold counts, and lying exactly on
// a strict limit does not pass it.
inline constexpr float kGestureTolerance = 1e-5f;

// Default width / height of a pad whose size was never reported, and the
// range a reported one must fall in (exclusive) to be used.
inline constexpr float kDefaultPadAspect = 1.6f;
inline constexpr float kMinPadAspect = 0.2f;
inline constexpr float kMaxPadAspect = 5.0f;

using TouchClock = std::chrono::steady_clock;

struct GestureBaseline {
    bool present = false;
    float distance = 0.0f;
    float centre_x = 0.0f;
    float centre_y = 0.0f;
};

struct TouchContact {
    float x = 0.0f;
    float y = 0.0f;  // from the top edge
    TouchClock::time_point last_seen{};
};

struct TouchCapture {
    explicit TouchCapture(float pad_aspect) : aspect(pad_aspect) {}

    std::array<bool, kTouchGridCells> touched{};  // index = row * 8 + column
    GestureBaseline baseline;
    // Live contacts by touch key; no order is promised.
    std::unordered_map<std::uint32_t, TouchContact> contacts;
    std::uint64_t reports = 0;
    float aspect;
    std::uint32_t max_contacts = 0;
    bool pinch_in = false;
    bool pinch_out = false;
    bool swipe_left = false;
    bool swipe_right = false;
};

// The cell of a position (each coordinate clamped to 0..1 first; 1.0 falls
// in the last column or row).
std::size_t touch_cell(float x, float y_from_top);

// A finger at a finite position: marks its cell and inserts or refreshes
// its contact.
void record_touch(TouchCapture& capture, std::uint32_t key, float x, float y_from_top,
                  TouchClock::time_point now);

// The finger left the pad (or the system cancelled it).
void end_touch(TouchCapture& capture, std::uint32_t key);

// Drops every contact last seen `kContactIdleLimit` or more before `now`.
void prune_idle_contacts(TouchCapture& capture, TouchClock::time_point now);

// After a gesture event that carried trackpad touches: counts the report,
// prunes idle contacts, updates maxContacts and, with exactly two contacts
// left, looks for a pinch or swipe; with any other number the baseline goes.
void finish_touch_report(TouchCapture& capture, TouchClock::time_point now);

// Before the capture is read: prunes idle contacts; the baseline stays only
// while exactly two contacts are live.
void settle_contacts(TouchCapture& capture, TouchClock::time_point now);

// The two-contact step: takes a baseline, or compares against it.
void gesture_step(TouchCapture& capture, const TouchContact& a, const TouchContact& b);

}  // namespace mv::diagnostics
