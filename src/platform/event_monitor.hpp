#pragma once
// Stand-in for AppKit's application-wide local event monitors
// (NSEvent addLocalMonitorForEventsMatchingMask:handler:). An event is the
// subset of NSEvent that the input capture reads, with AppKit's raw numbers:
// event types, 16-bit virtual key codes, modifier-flag bits, the subtype and
// data1 word of system-defined events and the touches of gesture events.
//
// A monitor sees every delivered event whose type bit is in its mask and
// answers the event to pass on (normally the same one), or nothing to
// swallow it. Whoever owns the real input (the GTK shell, through
// gdk_input.hpp; tests directly) calls `deliver`, which runs the monitors
// in the order they were installed and answers what reaches the window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace mv::platform {

// AppKit event types (NSEventType).
inline constexpr std::uint16_t kEventTypeKeyDown = 10;
inline constexpr std::uint16_t kEventTypeKeyUp = 11;
inline constexpr std::uint16_t kEventTypeFlagsChanged = 12;
inline constexpr std::uint16_t kEventTypeSystemDefined = 14;
inline constexpr std::uint16_t kEventTypeRotate = 18;
inline constexpr std::uint16_t kEventTypeBeginGesture = 19;
inline constexpr std::uint16_t kEventTypeEndGesture = 20;
inline constexpr std::uint16_t kEventTypeGesture = 29;
inline constexpr std::uint16_t kEventTypeMagnify = 30;
inline constexpr std::uint16_t kEventTypeSwipe = 31;

// Bit n of a mask stands for event type n.
constexpr std::uint64_t event_mask_bit(std::uint16_t type) { return std::uint64_t{1} << type; }

// Modifier flags (NSEventModifierFlags).
inline constexpr std::uint64_t kModifierCapsLock = 1u << 16;
inline constexpr std::uint64_t kModifierShift = 1u << 17;
inline constexpr std::uint64_t kModifierControl = 1u << 18;
inline constexpr std::uint64_t kModifierOption = 1u << 19;
inline constexpr std::uint64_t kModifierCommand = 1u << 20;
inline constexpr std::uint64_t kModifierFunction = 1u << 23;

// System-defined subtype of the auxiliary control buttons (media keys) and
// the key states packed into bits 8-15 of their data1 word.
inline constexpr std::int16_t kSubtypeAuxControlButtons = 8;
inline constexpr std::uint8_t kAuxKeyStateDown = 10;
inline constexpr std::uint8_t kAuxKeyStateUp = 11;

// data1 of a media-key event: key number, state, repeat flag.
constexpr std::int64_t aux_key_data1(std::uint16_t key, std::uint8_t state, bool repeat) {
    return (std::int64_t{key} << 16) | (std::int64_t{state} << 8) | (repeat ? 1 : 0);
}

// Touch types (NSTouchType) and phase bits (NSTouchPhase).
inline constexpr int kTouchTypeDirect = 0;
inline constexpr int kTouchTypeIndirect = 1;
inline constexpr std::uint32_t kTouchPhaseBegan = 1;
inline constexpr std::uint32_t kTouchPhaseMoved = 2;
inline constexpr std::uint32_t kTouchPhaseStationary = 4;
inline constexpr std::uint32_t kTouchPhaseEnded = 8;
inline constexpr std::uint32_t kTouchPhaseCancelled = 16;

// One finger of a gesture event (NSTouch).
struct Touch {
    int type = kTouchTypeIndirect;
    // The hash of the touch's identity object; nothing when it has none.
    std::optional<std::uint64_t> identity_hash;
    std::uint32_t phase = kTouchPhaseStationary;
    // normalizedPosition: 0..1 across the pad, y measured from the BOTTOM edge.
    double x = 0.0;
    double y = 0.0;
    // deviceSize in points.
    double device_width = 0.0;
    double device_height = 0.0;
};

struct Event {
    std::uint16_t type = 0;
    double timestamp = 0.0;  // seconds
    // Key events.
    std::uint16_t key_code = 0;
    std::uint64_t modifier_flags = 0;
    bool is_repeat = false;
    // System-defined events.
    std::int16_t subtype = 0;
    std::int64_t data1 = 0;
    // Gesture events: allTouches (nothing when the event has no touch set),
    // the magnification delta of magnify events, the rotation in degrees of
    // rotate events and the deltas of swipe events.
    std::optional<std::vector<Touch>> all_touches;
    double magnification = 0.0;
    double rotation = 0.0;
    double delta_x = 0.0;
    double delta_y = 0.0;
};

// Answers the event to pass on, or nothing to swallow it.
using MonitorHandler = std::function<std::optional<Event>(const Event&)>;
using MonitorToken = std::uint64_t;

class EventMonitors {
public:
    // addLocalMonitorForEventsMatchingMask:handler:. The token can remove the
    // monitor again; a monitor that is never removed lives with the process.
    MonitorToken add_local_monitor(std::uint64_t mask, MonitorHandler handler);
    void remove_monitor(MonitorToken token);

    // Runs the matching monitors in installation order, each on what the
    // previous one passed on. Answers what reaches the window; nothing when
    // a monitor swallowed the event. Monitors may install or remove
    // monitors while they run; the change applies from the next event.
    std::optional<Event> deliver(const Event& event);

    std::size_t monitor_count() const;
    std::size_t monitor_count(std::uint64_t mask) const;  // monitors with exactly this mask

private:
    struct Entry {
        MonitorToken token;
        std::uint64_t mask;
        MonitorHandler handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    MonitorToken next_token_ = 1;
};

// The application's monitors (one set per process, like AppKit's).
EventMonitors& app_event_monitors();

}  // namespace mv::platform
