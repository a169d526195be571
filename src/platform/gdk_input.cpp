/*
 * Turns GDK key and touchpad gesture input into AppKit-shaped events and delivers them. Key input
 * goes through three tables: media keysyms become system-defined events, function-key and modifier
 * keysyms map next, and all other keys map by hardware position through the evdev table. One
 * process-wide translator keeps its state under a mutex: the held hardware keys for spotting
 * repeats, the fn state, a ring of recently seen inputs for dropping duplicates, and the running
 * pinch scale and swipe sums. Events are built under the lock and handed to the hot key center and
 * the monitors only after the lock is released.
 */
#include "platform/gdk_input.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace mv::platform {

namespace {

struct KeyPair {
    std::uint32_t from;
    std::uint16_t to;
};

// XF86 keysym -> NX_KEYTYPE number of the matching Mac media key.
constexpr KeyPair kMediaKeys[] = {
    {0x1008ff13, 0},   // AudioRaiseVolume: sound up
    {0x1008ff11, 1},   // AudioLowerVolume: sound down
    {0x1008ff02, 2},   // MonBrightnessUp
    {0x1008ff03, 3},   // MonBrightnessDown
    {0x1008ff12, 7},   // AudioMute
    {0x1008ff2c, 14},  // Eject
    {0x1008ff14, 16},  // AudioPlay
    {0x1008ff31, 16},  // AudioPause: the same play/pause key
    {0x1008ff17, 17},  // AudioNext
    {0x1008ff16, 18},  // AudioPrev
    {0x1008ff97, 19},  // AudioForward: fast
    {0x1008ff3e, 20},  // AudioRewind
    {0x1008ff05, 21},  // KbdBrightnessUp: illumination up
    {0x1008ff06, 22},  // KbdBrightnessDown: illumination down
    {0x1008ff04, 23},  // KbdLightOnOff: illumination toggle
};

// Keys that act by their keysym wherever they sit.
constexpr KeyPair kKeysymCodes[] = {
    {0xffbe, 122}, {0xffbf, 120}, {0xffc0, 99},  {0xffc1, 118}, {0xffc2, 96},   // F1-F5
    {0xffc3, 97},  {0xffc4, 98},  {0xffc5, 100}, {0xffc6, 101}, {0xffc7, 109},  // F6-F10
    {0xffc8, 103}, {0xffc9, 111}, {0xffca, 105}, {0xffcb, 107}, {0xffcc, 113},  // F11-F15
    {0xffcd, 106}, {0xffce, 64},  {0xffcf, 79},  {0xffd0, 80},  {0xffd1, 90},   // F16-F20
    {0x1008ff4a, 160},  // LaunchA: Mission Control
    {0x1008ff4b, 131},  // LaunchB: Launchpad
    {0x1008ff1b, 177},  // Search: Spotlight
    {0xffe1, 56},  {0xffe2, 60},  // Shift
    {0xffe3, 59},  {0xffe4, 62},  // Control
    {0xffe5, 57},                 // Caps Lock
    {0xffe9, 58},  {0xffea, 61},  {0xfe03, 61},  // Alt / AltGr: Option
    {0xffe7, 55},  {0xffe8, 54},  {0xffeb, 55},  {0xffec, 54},  // Meta / Super: Command
};

// evdev key code -> macOS virtual key code (ANSI positions).
constexpr KeyPair kEvdevCodes[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},
    {8, 26},    {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},
    {15, 48},   {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},
    {22, 32},   {23, 34},   {24, 31},   {25, 35},   {26, 33},   {27, 30},   {28, 36},
    {29, 59},   {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},    {35, 4},
    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},   {41, 50},   {42, 56},
    {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},   {49, 45},
    {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
    {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},
    {64, 97},   {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},
    {72, 91},   {73, 92},   {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},
    {79, 83},   {80, 84},   {81, 85},   {82, 82},   {83, 65},   {86, 10},   {87, 103},
    {88, 111},  {96, 76},   {97, 62},   {98, 75},   {100, 61},  {102, 115}, {103, 126},
    {104, 116}, {105, 123}, {106, 124}, {107, 119}, {108, 125}, {109, 121}, {110, 114},
    {111, 117}, {117, 81},  {120, 160}, {125, 55},  {126, 54},  {127, 110}, {183, 105},
    {184, 107}, {185, 113}, {186, 106}, {187, 64},  {188, 79},  {189, 80},  {190, 90},
    {204, 131},  // dashboard: Launchpad
    {217, 177},  // search: Spotlight
    {464, 63},   // fn
    {582, 176},  // voice command: Dictation
    {591, 178},  // do not disturb: Focus
};

template <std::size_t N>
std::optional<std::uint16_t> lookup(const KeyPair (&table)[N], std::uint32_t key) {
    for (const auto& p : table)
        if (p.from == key) return p.to;
    return std::nullopt;
}

// The AppKit flag a modifier key changes; 0 for other keys.
std::uint64_t modifier_bit(std::uint16_t code) {
    // The codes here are the outputs of the tables above, so a key reaches this switch only after
    // it has been mapped.
    switch (code) {
        case 56: case 60: return kModifierShift;
        case 59: case 62: return kModifierControl;
        case 58: case 61: return kModifierOption;
        case 55: case 54: return kModifierCommand;
        case 57: return kModifierCapsLock;
        case 63: case 179: return kModifierFunction;
        default: return 0;
    }
}

// These tag each entry in the duplicate ring with its input kind, so a key and a gesture that
// share a timestamp cannot match each other.
constexpr int kSeenKey = 1;
constexpr int kSeenPinch = 2;
constexpr int kSeenSwipe = 3;

}  // namespace

std::optional<std::uint16_t> media_key_number(std::uint32_t keyval) { return lookup(kMediaKeys, keyval); }

std::optional<std::uint16_t> virtual_key_code(std::uint32_t keyval, std::uint16_t hardware_keycode) {
    // Keysyms are checked first, so function and modifier keys map the same wherever the layout
    // puts them. Other keys map by hardware keycode minus 8. For example, hardware 38 gives evdev
    // 30, which maps to 0; codes below 8 map to nothing.
    if (auto code = lookup(kKeysymCodes, keyval)) return code;
    if (hardware_keycode < 8) return std::nullopt;
    return lookup(kEvdevCodes, hardware_keycode - 8u);
}

std::uint64_t modifier_flags(std::uint32_t state) {
    std::uint64_t flags = 0;
    // Both Super and Mod4 mean Command. No GDK mask gives Function; that bit comes from fn_held_
    // instead.
    if (state & gdk::kShiftMask) flags |= kModifierShift;
    if (state & gdk::kLockMask) flags |= kModifierCapsLock;
    if (state & gdk::kControlMask) flags |= kModifierControl;
    if (state & gdk::kMod1Mask) flags |= kModifierOption;
    if (state & (gdk::kSuperMask | gdk::kMod4Mask)) flags |= kModifierCommand;
    return flags;
}

GdkInputTranslator::GdkInputTranslator(EventMonitors& monitors, carbon::HotKeyCenter& hot_keys)
    : monitors_(monitors), hot_keys_(hot_keys) {}

bool GdkInputTranslator::seen_before(const Seen& seen) {
    // Time 0 (GDK_CURRENT_TIME) marks synthesised events, which cannot be
    // told apart; they are never dropped.
    if (seen.time == 0) return false;
    // If the input is already in the ring, it is reported as seen and is not stored again.
    // Otherwise it replaces the oldest slot, so only the last recent_.size() distinct inputs are
    // remembered.
    for (const auto& r : recent_)
        if (r == seen) return true;
    recent_[recent_next_] = seen;
    recent_next_ = (recent_next_ + 1) % recent_.size();
    return false;
}

std::optional<Event> GdkInputTranslator::translate_key(std::uint32_t keyval,
                                                       std::uint16_t hardware_keycode,
                                                       std::uint32_t state, std::uint32_t time,
                                                       bool press, bool repeat) const {
    Event e;
    // GDK times are milliseconds, so time 1500 becomes 1.5 seconds.
    e.timestamp = time / 1000.0;
    e.modifier_flags = modifier_flags(state) | (fn_held_ ? kModifierFunction : 0);

    // Media keys are checked before any key code, on both press and release. For example, a mute
    // press that is not a repeat gives data1 = (7 << 16) | (10 << 8) | 0 = 461312.
    if (auto media = media_key_number(keyval)) {
        e.type = kEventTypeSystemDefined;
        e.subtype = kSubtypeAuxControlButtons;
        e.data1 = aux_key_data1(*media, press ? kAuxKeyStateDown : kAuxKeyStateUp, repeat);
        return e;
    }
    auto code = virtual_key_code(keyval, hardware_keycode);
    // A key that maps to nothing produces no event; key() then lets it pass.
    if (!code) return std::nullopt;
    e.key_code = *code;
    if (std::uint64_t bit = modifier_bit(*code)) {
        // GDK's state is the one before this key; a modifier-flag event
        // carries the state after it.
        e.type = kEventTypeFlagsChanged;
        // With Caps Lock off, GDK's state on the press lacks the lock bit, so flipping it gives
        // "on". The release changes nothing and is dropped.
        if (bit == kModifierCapsLock) {
            if (!press || repeat) return std::nullopt;  // Caps Lock toggles on the press
            e.modifier_flags ^= bit;
        } else if (repeat) {
            return std::nullopt;
        } else if (press) {
            e.modifier_flags |= bit;
        } else {
            e.modifier_flags &= ~bit;
        }
        return e;
    }
    // For ordinary keys, a release is never marked as a repeat.
    e.type = press ? kEventTypeKeyDown : kEventTypeKeyUp;
    e.is_repeat = press && repeat;
    return e;
}

// Answers whether the key should go on to the window. Duplicates and untranslatable keys pass, a
// key taken by a hot key does not, and anything else passes unless a monitor swallows it.
bool GdkInputTranslator::key(std::uint32_t keyval, std::uint16_t hardware_keycode,
                             std::uint32_t state, std::uint32_t time, bool press) {
    std::optional<Event> event;
    {
        std::lock_guard lock(mutex_);
        if (seen_before({kSeenKey, keyval, time, press ? 1 : 0, 0.0, 0.0})) return true;
        bool repeat = false;
        if (press) {
            // A second press of a hardware key with no release in between counts as a repeat,
            // because the insert into held_ finds the key already there.
            repeat = !held_.insert(hardware_keycode).second;
        } else {
            held_.erase(hardware_keycode);
        }
        event = translate_key(keyval, hardware_keycode, state, time, press, repeat);
        // fn_held_ is updated after translating, so the fn key's own event takes its flag from
        // modifier_bit, and every key that follows carries Function until fn is released.
        if (event && event->type == kEventTypeFlagsChanged && event->key_code == kVirtualKeyFunction)
            fn_held_ = press;
    }
    // The lock is already released here, so a hot key or monitor handler that feeds input back
    // into the translator does not block on mutex_.
    if (!event) return true;
    // Only key down and key up are offered to hot keys; flag changes and media keys go straight to
    // the monitors.
    if (event->type == kEventTypeKeyDown || event->type == kEventTypeKeyUp) {
        if (hot_keys_.deliver_key(event->key_code, carbon::carbon_modifiers(event->modifier_flags),
                                  press, event->is_repeat))
            return false;
    }
    // The monitors here always pass events on; one that swallowed the event
    // would stop the key from reaching the page.
    return monitors_.deliver(*event).has_value();
}

void GdkInputTranslator::touchpad_pinch(int phase, int n_fingers, double scale, double angle_delta,
                                        std::uint32_t time) {
    std::vector<Event> events;
    {
        std::lock_guard lock(mutex_);
        if (seen_before({kSeenPinch, static_cast<std::uint32_t>(n_fingers), time, phase, scale, angle_delta}))
            return;
        Event e;
        e.timestamp = time / 1000.0;
        switch (phase) {
            case gdk::kPhaseBegin:
                // GDK's scale starts at 1 for each gesture. Resetting to 1.0 makes the first
                // update's magnification equal scale - 1. For example, updates of 1.2 and then 1.5
                // give magnifications of 0.2 and 0.3.
                pinch_scale_ = 1.0;
                e.type = kEventTypeBeginGesture;
                events.push_back(e);
                break;
            case gdk::kPhaseUpdate:
                // AppKit reports the change of magnification since the last
                // event; GDK the scale since the gesture began.
                e.type = kEventTypeMagnify;
                e.magnification = scale - pinch_scale_;
                pinch_scale_ = scale;
                events.push_back(e);
                // A rotate event is added only when the angle changed. For example, 0.1 radians
                // clockwise becomes a rotation of about -5.73 degrees.
                if (angle_delta != 0.0) {
                    // GDK: radians, clockwise positive; AppKit: degrees,
                    // counter-clockwise positive.
                    Event r = e;
                    r.type = kEventTypeRotate;
                    r.magnification = 0.0;
                    r.rotation = -angle_delta * 180.0 / std::numbers::pi;
                    events.push_back(r);
                }
                break;
            // Any phase other than begin or update ends the gesture. pinch_scale_ is left as it is
            // until the next begin.
            default:
                e.type = kEventTypeEndGesture;
                events.push_back(e);
                break;
        }
    }
    // What the monitors answer is not used; gesture events are always delivered in the order they
    // were built.
    for (const auto& e : events) monitors_.deliver(e);
}

void GdkInputTranslator::touchpad_swipe(int phase, int n_fingers, double dx, double dy,
                                        std::uint32_t time) {
    std::vector<Event> events;
    {
        std::lock_guard lock(mutex_);
        if (seen_before({kSeenSwipe, static_cast<std::uint32_t>(n_fingers), time, phase, dx, dy})) return;
        Event e;
        e.timestamp = time / 1000.0;
        switch (phase) {
            case gdk::kPhaseBegin:
                // The begin phase's deltas start the sums, and the update and end phases add to
                // them, so the swipe direction comes from the whole gesture.
                swipe_dx_ = dx;
                swipe_dy_ = dy;
                e.type = kEventTypeBeginGesture;
                events.push_back(e);
                break;
            case gdk::kPhaseUpdate:
                swipe_dx_ += dx;
                swipe_dy_ += dy;
                e.type = kEventTypeGesture;
                events.push_back(e);
                break;
            case gdk::kPhaseEnd: {
                swipe_dx_ += dx;
                swipe_dy_ += dy;
                // AppKit's swipe: one event per fling, deltas of +-1 with a
                // positive x for a swipe to the left.
                Event s = e;
                s.type = kEventTypeSwipe;
                // A tie goes to the horizontal axis. For example, summed dx -120 and dy 30 give
                // delta_x 1, a swipe to the left. If both sums are 0, delta_x stays 0.
                if (std::fabs(swipe_dx_) >= std::fabs(swipe_dy_)) {
                    s.delta_x = swipe_dx_ < 0 ? 1.0 : (swipe_dx_ > 0 ? -1.0 : 0.0);
                } else {
                    s.delta_y = swipe_dy_ < 0 ? 1.0 : -1.0;
                }
                events.push_back(s);
                e.type = kEventTypeEndGesture;
                events.push_back(e);
                break;
            }
            // Any phase other than begin, update or end (a cancelled swipe, for instance) produces
            // only an end-gesture event and no swipe.
            default:
                e.type = kEventTypeEndGesture;
                events.push_back(e);
                break;
        }
    }
    for (const auto& e : events) monitors_.deliver(e);
}

GdkInputTranslator& gdk_input() {
    // The translator is built lazily on first use and is bound to the application's monitors and
    // the process's hot key center.
    static GdkInputTranslator translator(app_event_monitors(), carbon::hot_key_center());
    return translator;
}

bool deliver_gdk_key(std::uint32_t keyval, std::uint16_t hardware_keycode, std::uint32_t state,
                     std::uint32_t time, bool press) {
    // Returns the translator's answer: true means the key should reach the window.
    return gdk_input().key(keyval, hardware_keycode, state, time, press);
}

void deliver_gdk_touchpad_pinch(int phase, int n_fingers, double scale, double angle_delta,
                                std::uint32_t time) {
    gdk_input().touchpad_pinch(phase, n_fingers, scale, angle_delta, time);
}

void deliver_gdk_touchpad_swipe(int phase, int n_fingers, double dx, double dy, std::uint32_t time) {
    gdk_input().touchpad_swipe(phase, n_fingers, dx, dy, time);
}

}  // namespace mv::platform
