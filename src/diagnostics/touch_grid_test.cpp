/*
 * Checks the touch grid through its public functions: cell indices for sample and out-of-range
 * positions, pinch and swipe decisions from pairs of gesture_step calls, threshold boundaries
 * swept across the pad in both finger orders, baseline accumulation over slow movement, and
 * contact bookkeeping at chosen clock times. Each gesture case builds a new TouchCapture, so no
 * baseline or flag carries over between cases.
 */
#include "diagnostics/touch_grid.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace mv::diagnostics {
namespace {

using namespace std::chrono_literals;

// Expected index is row * 8 + column. 0.125 and 0.2 are the first positions of column 1 and row 1,
// and 0.1249 and 0.1999 sit just below them. The last two rows are clamped: (-0.5, 2.0) becomes
// (0, 1), giving 32.
TEST(TouchGrid, CellOfAPosition) {
    struct Case {
        float x, y;  // y from the top edge
        std::size_t cell;
    } cases[] = {
        {0.0f, 0.0f, 0},        {1.0f, 1.0f, 39},       {1.0f, 0.0f, 7},
        {0.0f, 1.0f, 32},       {0.125f, 0.0f, 1},      {0.1249f, 0.0f, 0},
        {0.0f, 0.2f, 8},        {0.0f, 0.1999f, 0},     {0.999f, 0.999f, 39},
        {0.5f, 0.5f, 20},       {-0.5f, 2.0f, 32},      {7.0f, -3.0f, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(touch_cell(c.x, c.y), c.cell) << c.x << "," << c.y;
}

// The timestamp does not matter because gesture_step never reads last_seen.
TouchContact at(float x, float y) { return {x, y, TouchClock::time_point{}}; }

struct GestureCase {
    const char* what;
    TouchContact a0, b0;  // first positions: take the baseline
    TouchContact a1, b1;  // then
    float aspect;
    bool pinch_in, pinch_out, swipe_left, swipe_right;
    bool rebased;  // the second step took a new baseline
};

TEST(TouchGrid, PinchAndSwipeThresholds) {
    // In the first row the vertical pair goes from 0.30 to 0.42 apart, so a delta of 0.12 and a
    // ratio of 0.40 both reach their minimums. The third row falls short on ratio (0.12 / 0.42 ≈
    // 0.29), the fifth on delta (0.10). In the last row a 31% distance change on a square pad
    // blocks the 0.25 swipe, though it is no pinch.
    const GestureCase cases[] = {
        // Distances in pad heights; vertical pairs do not depend on the aspect.
        {"apart 0.12 from 0.30 (ratio 0.40)", at(0.5f, 0.35f), at(0.5f, 0.65f), at(0.5f, 0.29f),
         at(0.5f, 0.71f), 1.6f, false, true, false, false, true},
        {"together 0.15 from 0.40 (ratio 0.375)", at(0.5f, 0.30f), at(0.5f, 0.70f), at(0.5f, 0.375f),
         at(0.5f, 0.625f), 1.6f, true, false, false, false, true},
        {"together 0.12 from 0.42 (ratio 0.29)", at(0.5f, 0.29f), at(0.5f, 0.71f), at(0.5f, 0.35f),
         at(0.5f, 0.65f), 1.6f, false, false, false, false, false},
        {"apart 0.12 from 0.40 (ratio 0.30)", at(0.5f, 0.30f), at(0.5f, 0.70f), at(0.5f, 0.24f),
         at(0.5f, 0.76f), 1.6f, false, false, false, false, false},
        {"apart 0.10 from 0.20 (ratio 0.50, too short)", at(0.5f, 0.40f), at(0.5f, 0.60f),
         at(0.5f, 0.35f), at(0.5f, 0.65f), 1.6f, false, false, false, false, false},
        {"x distances count in pad heights", at(0.4f, 0.5f), at(0.6f, 0.5f), at(0.35f, 0.5f),
         at(0.65f, 0.5f), 2.0f, false, true, false, false, true},
        {"same x movement on a square pad is too short", at(0.4f, 0.5f), at(0.6f, 0.5f),
         at(0.35f, 0.5f), at(0.65f, 0.5f), 1.0f, false, false, false, false, false},
        {"both right by 0.25", at(0.2f, 0.5f), at(0.4f, 0.5f), at(0.45f, 0.5f), at(0.65f, 0.5f), 1.6f,
         false, false, false, true, true},
        {"both left by 0.25", at(0.6f, 0.5f), at(0.8f, 0.5f), at(0.35f, 0.5f), at(0.55f, 0.5f), 1.6f,
         false, false, true, false, true},
        {"right by 0.20 only", at(0.2f, 0.5f), at(0.4f, 0.5f), at(0.4f, 0.5f), at(0.6f, 0.5f), 1.6f,
         false, false, false, false, false},
        {"diagonal: too much vertical", at(0.2f, 0.2f), at(0.4f, 0.2f), at(0.45f, 0.45f),
         at(0.65f, 0.45f), 1.6f, false, false, false, false, false},
        {"sideways while the distance changes by 31%", at(0.2f, 0.5f), at(0.4f, 0.5f),
         at(0.419f, 0.5f), at(0.681f, 0.5f), 1.0f, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        TouchCapture capture(c.aspect);
        gesture_step(capture, c.a0, c.b0);
        ASSERT_TRUE(capture.baseline.present) << c.what;
        const GestureBaseline first = capture.baseline;
        gesture_step(capture, c.a1, c.b1);
        EXPECT_EQ(capture.pinch_in, c.pinch_in) << c.what;
        EXPECT_EQ(capture.pinch_out, c.pinch_out) << c.what;
        EXPECT_EQ(capture.swipe_left, c.swipe_left) << c.what;
        EXPECT_EQ(capture.swipe_right, c.swipe_right) << c.what;
        // A case counts as rebased when the baseline's distance or x centre changed after the
        // second step.
        EXPECT_EQ(capture.baseline.distance != first.distance || capture.baseline.centre_x != first.centre_x,
                  c.rebased)
            << c.what;
        // Either order of the two contacts gives the same result.
        TouchCapture swapped(c.aspect);
        // Reversing which contact is a and which is b must leave the flags unchanged; only
        // pinch_out and swipe_left are compared here.
        gesture_step(swapped, c.b0, c.a0);
        gesture_step(swapped, c.b1, c.a1);
        EXPECT_EQ(swapped.pinch_out, c.pinch_out) << c.what;
        EXPECT_EQ(swapped.swipe_left, c.swipe_left) << c.what;
    }
}

// Finger placements are decimal fractions of the pad turned into single
// precision, as the monitor stores them; a movement of exactly a threshold
// must count wherever on the pad it happens, and one just short of it never.
struct BoundaryMove {
    const char* what;
    bool vertical;         // fingers one above the other (else side by side)
    float aspect;
    double lo0, hi0;       // the two fingers along the moving axis, first
    double lo1, hi1;       // then
    bool pinch_in, pinch_out, swipe_left, swipe_right;
};

TouchContact along(bool vertical, double along_axis, double across = 0.5) {
    return vertical ? at(float(across), float(along_axis)) : at(float(along_axis), float(across));
}

void expect_boundary_move(const BoundaryMove& m, const std::string& where) {
    // Each move runs on a fresh capture twice, the second time with both pairs reversed.
    for (bool swapped : {false, true}) {
        TouchCapture capture(m.aspect);
        TouchContact a0 = along(m.vertical, m.lo0), b0 = along(m.vertical, m.hi0);
        TouchContact a1 = along(m.vertical, m.lo1), b1 = along(m.vertical, m.hi1);
        if (swapped) {
            std::swap(a0, b0);
            std::swap(a1, b1);
        }
        gesture_step(capture, a0, b0);
        gesture_step(capture, a1, b1);
        const std::string label = std::string(m.what) + where + (swapped ? " (swapped)" : "");
        EXPECT_EQ(capture.pinch_in, m.pinch_in) << label;
        EXPECT_EQ(capture.pinch_out, m.pinch_out) << label;
        EXPECT_EQ(capture.swipe_left, m.swipe_left) << label;
        EXPECT_EQ(capture.swipe_right, m.swipe_right) << label;
    }
}

TEST(TouchGrid, ThresholdsHoldAtTheirBoundary) {
    // The exact moves depend on kGestureTolerance: after conversion to float, differences such as
    // 0.44 - 0.02 can land a few units either side of the threshold and must still count. The
    // 0.119 and 0.219 moves are 0.001 short, far beyond the tolerance, so they set nothing.
    const BoundaryMove named[] = {
        {"apart by exactly 0.12: 0.08/0.38 to 0.02/0.44", true, 1.6f, 0.08, 0.38, 0.02, 0.44,
         false, true, false, false},
        {"together by exactly 0.12: 0.08/0.38 to 0.14/0.32", true, 1.6f, 0.08, 0.38, 0.14, 0.32,
         true, false, false, false},
        {"right by exactly 0.22 from 0.07/0.27", false, 1.6f, 0.07, 0.27, 0.29, 0.49,
         false, false, false, true},
        {"left by exactly 0.22 to 0.07/0.27", false, 1.6f, 0.29, 0.49, 0.07, 0.27,
         false, false, true, false},
        {"apart by 0.119", true, 1.6f, 0.08, 0.38, 0.0205, 0.4395, false, false, false, false},
        {"right by 0.219", false, 1.6f, 0.07, 0.27, 0.289, 0.489, false, false, false, false},
        {"left by 0.219", false, 1.6f, 0.29, 0.49, 0.071, 0.271, false, false, false, false},
    };
    for (const auto& m : named) expect_boundary_move(m, "");

    // Every placement on the pad, 0.01 apart: pinches of 0.12 from a
    // distance of 0.30 (ratio 0.40) both ways and on both axes (x distances
    // on a square pad), swipes of 0.22 both ways; then the same 0.001 short.
    for (int i = 0; i <= 58; ++i) {
        // p runs from 0.00 to 0.58, which keeps the swipes' rightmost finger, at p + 0.42, within
        // the pad at 1.0.
        const double p = i / 100.0;
        const std::string where = " at " + std::to_string(p);
        for (bool vertical : {true, false}) {
            // Vertical pairs ignore the aspect. Horizontal pairs use a square pad, so x distances
            // equal pad heights and the same 0.30 and 0.12 apply.
            const float aspect = vertical ? 1.6f : 1.0f;
            // Moving apart puts the fingers at p - 0.06 and p + 0.36, and this keeps both inside
            // 0..1.
            if (p >= 0.06 && p + 0.36 <= 1.0) {
                expect_boundary_move({"apart by 0.12", vertical, aspect, p, p + 0.30, p - 0.06, p + 0.36,
                                      false, true, false, false}, where);
                expect_boundary_move({"apart by 0.119", vertical, aspect, p, p + 0.30, p - 0.0595,
                                      p + 0.3595, false, false, false, false}, where);
            }
            expect_boundary_move({"together by 0.12", vertical, aspect, p, p + 0.30, p + 0.06, p + 0.24,
                                  true, false, false, false}, where);
            expect_boundary_move({"together by 0.119", vertical, aspect, p, p + 0.30, p + 0.0595,
                                  p + 0.2405, false, false, false, false}, where);
        }
        // On a 1.6 pad these fingers stay 0.20 apart, which is 0.32 pad heights. The distance is
        // held, so only the centre's movement decides.
        expect_boundary_move({"right by 0.22", false, 1.6f, p, p + 0.20, p + 0.22, p + 0.42,
                              false, false, false, true}, where);
        expect_boundary_move({"right by 0.219", false, 1.6f, p, p + 0.20, p + 0.219, p + 0.419,
                              false, false, false, false}, where);
        expect_boundary_move({"left by 0.22", false, 1.6f, p + 0.22, p + 0.42, p, p + 0.20,
                              false, false, true, false}, where);
        expect_boundary_move({"left by 0.219", false, 1.6f, p + 0.219, p + 0.419, p, p + 0.20,
                              false, false, false, false}, where);
    }
}

// The second step moves the centre 0.10, short of 0.22, so the baseline centre stays at 0.3. The
// third step is 0.25 from that unchanged baseline and counts, and the swipe rebases the centre to
// 0.55.
TEST(TouchGrid, SlowMovementsAddUpAgainstTheBaseline) {
    TouchCapture capture(1.6f);
    gesture_step(capture, at(0.2f, 0.5f), at(0.4f, 0.5f));
    gesture_step(capture, at(0.3f, 0.5f), at(0.5f, 0.5f));  // 0.10: nothing yet
    EXPECT_FALSE(capture.swipe_right);
    EXPECT_FLOAT_EQ(capture.baseline.centre_x, 0.3f);
    gesture_step(capture, at(0.45f, 0.5f), at(0.65f, 0.5f));  // 0.25 in all
    EXPECT_TRUE(capture.swipe_right);
    EXPECT_FLOAT_EQ(capture.baseline.centre_x, 0.55f);
}

TEST(TouchGrid, ContactsAndReports) {
    const auto t0 = TouchClock::time_point{} + 10s;
    TouchCapture capture(1.6f);
    record_touch(capture, 1, 0.1f, 0.1f, t0);
    record_touch(capture, 2, 0.9f, 0.9f, t0);
    record_touch(capture, 3, 0.5f, 0.5f, t0);
    finish_touch_report(capture, t0);
    EXPECT_EQ(capture.reports, 1u);
    EXPECT_EQ(capture.max_contacts, 3u);
    EXPECT_FALSE(capture.baseline.present) << "three contacts take no baseline";

    // Contact 3 lifts; now two remain and a baseline is taken.
    end_touch(capture, 3);
    // Contact 2 is only 10 ms old here, so both contacts survive pruning and the step takes a
    // first baseline. max_contacts stays 3 from the first report.
    record_touch(capture, 1, 0.1f, 0.1f, t0 + 10ms);
    finish_touch_report(capture, t0 + 10ms);
    EXPECT_TRUE(capture.baseline.present);
    EXPECT_EQ(capture.max_contacts, 3u);

    // 250 ms after contact 2 was last seen it is gone, and so is the baseline.
    record_touch(capture, 1, 0.1f, 0.1f, t0 + 250ms);
    // Contact 2 is now exactly 250 ms old, which the >= in prune_idle_contacts treats as idle.
    // With one contact left the baseline is cleared.
    finish_touch_report(capture, t0 + 250ms);
    EXPECT_EQ(capture.contacts.size(), 1u);
    EXPECT_TRUE(capture.contacts.count(1));
    EXPECT_FALSE(capture.baseline.present);
    EXPECT_EQ(capture.reports, 3u);

    // 249 ms is not yet idle.
    settle_contacts(capture, t0 + 250ms + 249ms);
    EXPECT_EQ(capture.contacts.size(), 1u);
    // Contact 1 was last seen at t0 + 250 ms, so here it is exactly 250 ms old and goes.
    settle_contacts(capture, t0 + 500ms);
    EXPECT_TRUE(capture.contacts.empty());

    // Repeated touches of contact 1 hit cell 0 again, so only three cells are set: 0, then (0.9,
    // 0.9) in row 4 column 7 = 39, and (0.5, 0.5) in row 2 column 4 = 20.
    int touched = 0;
    for (bool c : capture.touched) touched += c;
    EXPECT_EQ(touched, 3);
    EXPECT_TRUE(capture.touched[0]);
    EXPECT_TRUE(capture.touched[39]);
    EXPECT_TRUE(capture.touched[2 * 8 + 4]);
}

TEST(TouchGrid, ThreeContactsHoldOffGesturesUntilANewBaseline) {
    const auto t = TouchClock::time_point{} + 1s;
    TouchCapture capture(1.6f);
    record_touch(capture, 1, 0.5f, 0.35f, t);
    record_touch(capture, 2, 0.5f, 0.65f, t);
    finish_touch_report(capture, t);
    ASSERT_TRUE(capture.baseline.present);
    // A third finger arrives while the two spread: no pinch.
    record_touch(capture, 1, 0.5f, 0.2f, t);
    record_touch(capture, 2, 0.5f, 0.8f, t);
    record_touch(capture, 3, 0.1f, 0.1f, t);
    finish_touch_report(capture, t);
    EXPECT_FALSE(capture.baseline.present);
    EXPECT_FALSE(capture.pinch_out);
    // Back to two: the first event only takes a new baseline.
    end_touch(capture, 3);
    // Every time here equals t, so nothing is pruned. With two contacts and no baseline, the step
    // only records the 0.60 distance.
    finish_touch_report(capture, t);
    EXPECT_TRUE(capture.baseline.present);
    EXPECT_FALSE(capture.pinch_out);
    EXPECT_FLOAT_EQ(capture.baseline.distance, 0.6f);
}

}  // namespace
}  // namespace mv::diagnostics
