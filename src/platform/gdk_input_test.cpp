/*
 * Drives the translator with plain GDK numbers and checks what reaches the event monitors: the key
 * tables, modifier flags, media keys, the dropping of second copies, the held fn key and touchpad
 * gestures. Each test builds its own monitors and hot-key center, so nothing is shared with the
 * process-wide translator from gdk_input(). No hot key is ever registered, so every key call must
 * answer true. The last test exercises EventMonitors alone: the order of monitors, rewriting,
 * swallowing and removal.
 */
#include "platform/gdk_input.hpp"

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

// Records what reaches the monitors.
struct Recorder {
    // The translator holds references to the monitors and the hot-key center, so both are declared
    // before it: members are built in declaration order, and they outlive it.
    EventMonitors monitors;
    carbon::HotKeyCenter hot_keys;
    GdkInputTranslator input{monitors, hot_keys};
    std::vector<Event> seen;
    Recorder() {
        // A mask with every bit set sees every event type. Passing the event on unchanged keeps it
        // exactly as the translator delivered it.
        monitors.add_local_monitor(~std::uint64_t{0}, [this](const Event& e) {
            seen.push_back(e);
            return std::optional<Event>(e);
        });
    }
};

// GDK hardware key codes are evdev codes plus 8, e.g. hw(59) = 67 for F1's position.
constexpr std::uint16_t hw(std::uint16_t evdev) { return static_cast<std::uint16_t>(evdev + 8); }

// One key call and the single event it must produce. data1 is compared only for system-defined
// events, and key_code and flags only for the others.
struct KeyCase {
    const char* what;
    std::uint32_t keyval;
    std::uint16_t hardware;
    std::uint32_t state;
    bool press;
    std::uint16_t type;  // 0: no event
    std::uint16_t key_code;
    std::uint64_t flags;
    std::int64_t data1;
};

TEST(GdkInput, KeysBecomeMacEvents) {
    const KeyCase cases[] = {
        {"F1", gdk::kKeyF1, hw(59), 0, true, kEventTypeKeyDown, 122, 0, 0},
        {"F12 up", gdk::kKeyF12, hw(88), 0, false, kEventTypeKeyUp, 111, 0, 0},
        {"F11 by keysym, wherever it sits", gdk::kKeyF11, hw(30), 0, true, kEventTypeKeyDown, 103, 0, 0},
        {"Mission Control", gdk::kKeyLaunchA, hw(120), 0, true, kEventTypeKeyDown, 160, 0, 0},
        {"Launchpad", gdk::kKeyLaunchB, hw(204), 0, true, kEventTypeKeyDown, 131, 0, 0},
        {"Spotlight", gdk::kKeySearch, hw(217), 0, false, kEventTypeKeyUp, 177, 0, 0},
        {"Dictation by position (Wayland)", 0, hw(582), 0, true, kEventTypeKeyDown, 176, 0, 0},
        {"Focus by position (Wayland)", 0, hw(591), 0, true, kEventTypeKeyDown, 178, 0, 0},
        {"A with shift and super", gdk::kKeyA, hw(30), gdk::kShiftMask | gdk::kSuperMask, true, kEventTypeKeyDown, 0,
         kModifierShift | kModifierCommand, 0},
        {"Q on an AZERTY layout is still the A position", 'q', hw(30), 0, true, kEventTypeKeyDown, 0, 0, 0},
        {"control, alt, caps in the state", 'z', hw(44), gdk::kControlMask | gdk::kMod1Mask | gdk::kLockMask, true,
         kEventTypeKeyDown, 6, kModifierControl | kModifierOption | kModifierCapsLock, 0},
        {"shift pressed", gdk::kKeyShiftL, hw(42), 0, true, kEventTypeFlagsChanged, 56, kModifierShift, 0},
        {"shift released", gdk::kKeyShiftL, hw(42), gdk::kShiftMask, false, kEventTypeFlagsChanged, 56, 0, 0},
        {"caps lock press toggles", gdk::kKeyCapsLock, hw(58), 0, true, kEventTypeFlagsChanged, 57,
         kModifierCapsLock, 0},
        {"caps lock release says nothing", gdk::kKeyCapsLock, hw(58), gdk::kLockMask, false, 0, 0, 0, 0},
        {"fn pressed", 0, gdk::kHardwareKeycodeFn, 0, true, kEventTypeFlagsChanged, 63, kModifierFunction, 0},
        {"volume up", gdk::kKeyAudioRaiseVolume, hw(115), 0, true, kEventTypeSystemDefined, 0, 0,
         aux_key_data1(0, 10, false)},
        {"volume down up", gdk::kKeyAudioLowerVolume, hw(114), 0, false, kEventTypeSystemDefined, 0, 0,
         aux_key_data1(1, 11, false)},
        {"mute", gdk::kKeyAudioMute, hw(113), 0, true, kEventTypeSystemDefined, 0, 0, aux_key_data1(7, 10, false)},
        {"play", gdk::kKeyAudioPlay, hw(164), 0, true, kEventTypeSystemDefined, 0, 0, aux_key_data1(16, 10, false)},
        {"brightness down", gdk::kKeyMonBrightnessDown, hw(224), 0, true, kEventTypeSystemDefined, 0, 0,
         aux_key_data1(3, 10, false)},
        {"a key a Mac lacks", 0xff61 /* Print */, hw(210), 0, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A new Recorder for each case, so held keys, the fn state and the memory of recent events
        // from one case can't turn the next into a repeat or a dropped copy.
        Recorder r;
        // With no hot key registered, the key always goes on to GTK, and the answer is true even
        // when no event results.
        EXPECT_TRUE(r.input.key(c.keyval, c.hardware, c.state, 500, c.press)) << c.what;
        if (c.type == 0) {
            EXPECT_TRUE(r.seen.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(r.seen.size(), 1u) << c.what;
        const Event& e = r.seen[0];
        EXPECT_EQ(e.type, c.type) << c.what;
        if (c.type == kEventTypeSystemDefined) {
            EXPECT_EQ(e.subtype, kSubtypeAuxControlButtons) << c.what;
            EXPECT_EQ(e.data1, c.data1) << c.what;
        } else {
            EXPECT_EQ(e.key_code, c.key_code) << c.what;
            EXPECT_EQ(e.modifier_flags, c.flags) << c.what;
        }
        // Every case passes GDK time 500 ms, which becomes 500 / 1000 = 0.5 seconds.
        EXPECT_DOUBLE_EQ(e.timestamp, 0.5) << c.what;
    }
}

TEST(GdkInput, KeySeenTwiceWithTheSameTimeIsDeliveredOnce) {
    struct Step {
        std::uint32_t keyval;
        std::uint32_t time;
        bool press;
        std::size_t delivered;  // events delivered so far
    } steps[] = {
        {gdk::kKeyF1, 1000, true, 1},
        {gdk::kKeyF1, 1000, true, 1},   // the page left it unhandled: the same event again
        {gdk::kKeyA, 1005, true, 2},    // another key in between
        {gdk::kKeyF1, 1000, true, 2},   // a late second copy
        {gdk::kKeyF1, 1040, true, 3},   // an auto-repeat has its own time
        {gdk::kKeyF1, 1090, false, 4},
        {gdk::kKeyF1, 1090, false, 4},
        {gdk::kKeyF1, 0, true, 5},      // synthesised events without a time are never dropped
        {gdk::kKeyF1, 0, true, 6},
    };
    // One Recorder for all steps, so held keys and the memory of recent events carry from step to
    // step. The F1 copy at 1000 is still dropped after A came in between, so more than the latest
    // event is remembered.
    Recorder r;
    for (const auto& s : steps) {
        // A sits at position 30 and F1 at 59, so the two never share a held key.
        EXPECT_TRUE(r.input.key(s.keyval, s.keyval == gdk::kKeyA ? hw(30) : hw(59), 0, s.time, s.press));
        EXPECT_EQ(r.seen.size(), s.delivered) << s.time;
    }
    // Index 2 is F1 at 1040. F1 went down at 1000 and has not been released, so that press counts
    // as an auto-repeat.
    EXPECT_FALSE(r.seen[0].is_repeat);
    EXPECT_TRUE(r.seen[2].is_repeat);
}

// The GDK state passed is always 0 and carries no fn bit. The flag on F1 at time 20 can only come
// from the translator remembering the fn press at 10, and after the fn release at 30 the F1
// release carries none.
TEST(GdkInput, FnHeldShowsInLaterKeys) {
    Recorder r;
    r.input.key(0, gdk::kHardwareKeycodeFn, 0, 10, true);
    r.input.key(gdk::kKeyF1, hw(59), 0, 20, true);
    r.input.key(0, gdk::kHardwareKeycodeFn, 0, 30, false);
    r.input.key(gdk::kKeyF1, hw(59), 0, 40, false);
    ASSERT_EQ(r.seen.size(), 4u);
    EXPECT_EQ(r.seen[0].modifier_flags, kModifierFunction);
    EXPECT_EQ(r.seen[1].modifier_flags, kModifierFunction);
    EXPECT_EQ(r.seen[2].type, kEventTypeFlagsChanged);
    EXPECT_EQ(r.seen[2].modifier_flags, 0u);
    EXPECT_EQ(r.seen[3].modifier_flags, 0u);
}

// Each pinch or swipe phase is fed in order, with the same pinch update sent twice at time 110.
TEST(GdkInput, TouchpadGesturesCarryNoTouches) {
    Recorder r;
    r.input.touchpad_pinch(gdk::kPhaseBegin, 2, 1.0, 0.0, 100);
    r.input.touchpad_pinch(gdk::kPhaseUpdate, 2, 1.25, 0.0, 110);
    r.input.touchpad_pinch(gdk::kPhaseUpdate, 2, 1.25, 0.0, 110);  // the same event twice
    r.input.touchpad_pinch(gdk::kPhaseUpdate, 2, 1.5, 0.1, 120);
    r.input.touchpad_pinch(gdk::kPhaseEnd, 2, 1.5, 0.0, 130);
    r.input.touchpad_swipe(gdk::kPhaseBegin, 3, -5.0, 0.0, 200);
    r.input.touchpad_swipe(gdk::kPhaseUpdate, 3, -40.0, 2.0, 210);
    r.input.touchpad_swipe(gdk::kPhaseEnd, 3, 0.0, 0.0, 220);
    std::vector<std::uint16_t> types;
    for (const auto& e : r.seen) {
        types.push_back(e.type);
        // GDK reports no finger positions, so no event may carry a touch set.
        EXPECT_FALSE(e.all_touches.has_value());
    }
    // Eight calls give nine events here, with one pair of begin and end gestures around each of
    // the pinch and the swipe.
    EXPECT_EQ(types, (std::vector<std::uint16_t>{
                         kEventTypeBeginGesture, kEventTypeMagnify, kEventTypeMagnify, kEventTypeRotate,
                         kEventTypeEndGesture, kEventTypeBeginGesture, kEventTypeGesture, kEventTypeSwipe,
                         kEventTypeEndGesture}));
    EXPECT_DOUBLE_EQ(r.seen[1].magnification, 0.25);
    EXPECT_DOUBLE_EQ(r.seen[2].magnification, 0.25);
    // GDK's positive angle delta of 0.1 comes out as a negative rotation.
    EXPECT_LT(r.seen[3].rotation, 0.0);  // clockwise
    // A leftward swipe (negative dx) gives a Swipe event with delta_x of +1.0.
    EXPECT_DOUBLE_EQ(r.seen[7].delta_x, 1.0);  // to the left
}

TEST(GdkInput, MonitorsRunInOrderAndMaySwallow) {
    // Tests EventMonitors alone, without the translator.
    EventMonitors monitors;
    std::vector<int> order;
    // Monitors run in the order they were added. The event this first one rewrites (key_code 7) is
    // what the second receives.
    monitors.add_local_monitor(event_mask_bit(kEventTypeKeyDown), [&](const Event& e) {
        order.push_back(1);
        Event changed = e;
        changed.key_code = 7;
        return std::optional<Event>(changed);
    });
    auto second = monitors.add_local_monitor(event_mask_bit(kEventTypeKeyDown), [&](const Event& e) {
        order.push_back(2);
        EXPECT_EQ(e.key_code, 7);
        // Returning no event swallows it: deliver then answers nothing, and later monitors don't
        // run.
        return std::optional<Event>();
    });
    // The key-up mask keeps this monitor from running for a key down, so the order stops at {1,
    // 2}.
    monitors.add_local_monitor(event_mask_bit(kEventTypeKeyUp), [&](const Event& e) {
        order.push_back(3);
        return std::optional<Event>(e);
    });
    Event down;
    down.type = kEventTypeKeyDown;
    EXPECT_FALSE(monitors.deliver(down).has_value());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // With the swallowing monitor removed, deliver returns the first monitor's rewrite, and two of
    // the three monitors remain.
    monitors.remove_monitor(second);
    auto passed = monitors.deliver(down);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->key_code, 7);
    EXPECT_EQ(monitors.monitor_count(), 2u);
}

}  // namespace
}  // namespace mv::platform
