#pragma once
// Where the GTK window's input enters the AppKit-shaped event stream. The
// shell calls these from its window's handlers with plain GDK values (no
// GDK header is needed here; the numbers are GDK's own), and they turn each
// GDK event into the event a Mac would deliver:
//
// - keys get macOS virtual key codes (function keys by keysym, the rest by
//   physical position from the hardware key code) and AppKit modifier
//   flags; a key already held is an auto-repeat;
// - modifier keys (and an fn key, where the kernel reports one) become
//   modifier-flag events;
// - XF86 media keysyms (volume, brightness, playback, keyboard light, eject)
//   become system-defined auxiliary-button events, as media keys are on a
//   Mac, and no key event;
// - touchpad pinch and swipe gestures become begin/end-gesture, magnify,
//   rotate, gesture and swipe events. GDK reports no finger positions, so
//   they carry no touches.
//
// A key that a registered hot key takes (hot_key.hpp) never reaches the
// monitors, and the shell must stop it: the key functions answer false
// then. Keys that the page leaves unhandled come back to the window a
// second time with the same event time; that second copy is dropped.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "platform/event_monitor.hpp"
#include "platform/hot_key.hpp"

namespace mv::platform {

namespace gdk {
// GdkModifierType bits.
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kLockMask = 1u << 1;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kMod1Mask = 1u << 3;   // Alt: Option
inline constexpr std::uint32_t kMod4Mask = 1u << 6;   // usually Super
inline constexpr std::uint32_t kSuperMask = 1u << 26;  // Command
// GdkTouchpadGesturePhase.
inline constexpr int kPhaseBegin = 0;
inline constexpr int kPhaseUpdate = 1;
inline constexpr int kPhaseEnd = 2;
inline constexpr int kPhaseCancel = 3;
// Keysyms used by the tests and the tables.
inline constexpr std::uint32_t kKeyF1 = 0xffbe;
inline constexpr std::uint32_t kKeyF11 = 0xffc8;
inline constexpr std::uint32_t kKeyF12 = 0xffc9;
inline constexpr std::uint32_t kKeyShiftL = 0xffe1;
inline constexpr std::uint32_t kKeyCapsLock = 0xffe5;
inline constexpr std::uint32_t kKeyA = 0x61;
inline constexpr std::uint32_t kKeyAudioLowerVolume = 0x1008ff11;
inline constexpr std::uint32_t kKeyAudioMute = 0x1008ff12;
inline constexpr std::uint32_t kKeyAudioRaiseVolume = 0x1008ff13;
inline constexpr std::uint32_t kKeyAudioPlay = 0x1008ff14;
inline constexpr std::uint32_t kKeyMonBrightnessUp = 0x1008ff02;
inline constexpr std::uint32_t kKeyMonBrightnessDown = 0x1008ff03;
inline constexpr std::uint32_t kKeyLaunchA = 0x1008ff4a;
inline constexpr std::uint32_t kKeyLaunchB = 0x1008ff4b;
inline constexpr std::uint32_t kKeySearch = 0x1008ff1b;
// Hardware key code (evdev code + 8) of the fn key, which only the
// Wayland backend can carry (X11 key codes stop at 255).
inline constexpr std::uint16_t kHardwareKeycodeFn = 464 + 8;
}  // namespace gdk

// macOS virtual key codes of the fn key and the modifiers.
inline constexpr std::uint16_t kVirtualKeyFunction = 63;

// The media-key number (NX_KEYTYPE_*) of an XF86 keysym, if it is one.
std::optional<std::uint16_t> media_key_number(std::uint32_t keyval);

// The macOS virtual key code of a GDK key: by keysym for function, system
// and modifier keys, else by position (hardware key code). Nothing for a
// key a Mac keyboard does not have.
std::optional<std::uint16_t> virtual_key_code(std::uint32_t keyval, std::uint16_t hardware_keycode);

// AppKit modifier flags of a GDK modifier state.
std::uint64_t modifier_flags(std::uint32_t gdk_state);

class GdkInputTranslator {
public:
    GdkInputTranslator(EventMonitors& monitors, carbon::HotKeyCenter& hot_keys);

    // key-press-event (press true) and key-release-event of the window.
    // Answers whether GTK should go on with the key (the handler returns
    // FALSE); false only when a hot key took it.
    bool key(std::uint32_t keyval, std::uint16_t hardware_keycode, std::uint32_t state,
             std::uint32_t time, bool press);

    // GDK_TOUCHPAD_PINCH and GDK_TOUCHPAD_SWIPE events of the window.
    void touchpad_pinch(int phase, int n_fingers, double scale, double angle_delta,
                        std::uint32_t time);
    void touchpad_swipe(int phase, int n_fingers, double dx, double dy, std::uint32_t time);

    // The AppKit event a key becomes (without hot keys or delivery), for
    // the key the translator is in now. Nothing when it becomes none.
    std::optional<Event> translate_key(std::uint32_t keyval, std::uint16_t hardware_keycode,
                                       std::uint32_t state, std::uint32_t time, bool press,
                                       bool repeat) const;

private:
    struct Seen {
        int kind;
        std::uint32_t code;
        std::uint32_t time;
        int phase;
        double a, b;
        bool operator==(const Seen&) const = default;
    };
    // True when the same GDK event came by moments ago; remembers it.
    bool seen_before(const Seen& seen);

    EventMonitors& monitors_;
    carbon::HotKeyCenter& hot_keys_;
    std::mutex mutex_;
    std::array<Seen, 32> recent_{};
    std::size_t recent_next_ = 0;
    std::set<std::uint16_t> held_;  // hardware key codes of keys now down
    bool fn_held_ = false;
    double pinch_scale_ = 1.0;
    double swipe_dx_ = 0.0;
    double swipe_dy_ = 0.0;
};

// The process's translator, feeding app_event_monitors() and
// carbon::hot_key_center().
GdkInputTranslator& gdk_input();

// What the shell calls (see the translator above).
bool deliver_gdk_key(std::uint32_t keyval, std::uint16_t hardware_keycode, std::uint32_t state,
                     std::uint32_t time, bool press);
void deliver_gdk_touchpad_pinch(int phase, int n_fingers, double scale, double angle_delta,
                                std::uint32_t time);
void deliver_gdk_touchpad_swipe(int phase, int n_fingers, double dx, double dy, std::uint32_t time);

}  // namespace mv::platform
