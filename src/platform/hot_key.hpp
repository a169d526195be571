#pragma once
// Stand-in for the Carbon event manager's hot keys: the application event
// target (GetApplicationEventTarget), event handlers on it
// (InstallEventHandler) and system-wide hot keys (RegisterEventHotKey,
// UnregisterEventHotKey). Statuses, four-character codes, modifier bits and
// event kinds carry Carbon's values.
//
// Here no system claims keys, so a "hot key" is a key that the keyboard
// input (gdk_input.hpp, or a test) offers through `deliver_key` before the
// application's own event stream sees it: a registered key-and-modifier
// combination takes the key down and up (the window never gets them) and
// raises hot-key pressed / released events on its target. Tests script
// failures of each call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mv::platform::carbon {

using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using OptionBits = std::uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventInternalErr = -9868;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

// 'abcd': the first character in the high byte.
constexpr OSType four_char_code(const char (&code)[5]) {
    return (OSType(static_cast<unsigned char>(code[0])) << 24) |
           (OSType(static_cast<unsigned char>(code[1])) << 16) |
           (OSType(static_cast<unsigned char>(code[2])) << 8) |
           OSType(static_cast<unsigned char>(code[3]));
}

inline constexpr OSType kEventClassKeyboard = four_char_code("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;

// Carbon modifier bits of a hot key.
inline constexpr std::uint32_t cmdKey = 1u << 8;
inline constexpr std::uint32_t shiftKey = 1u << 9;
inline constexpr std::uint32_t optionKey = 1u << 11;
inline constexpr std::uint32_t controlKey = 1u << 12;

struct EventTypeSpec {
    OSType eventClass;
    std::uint32_t eventKind;
};

struct EventHotKeyID {
    OSType signature;
    std::uint32_t id;
};

// What a handler is given: the event's class and kind and, for hot-key
// events, the identifier the key was registered with.
struct OpaqueEvent {
    OSType event_class;
    std::uint32_t event_kind;
    EventHotKeyID hot_key_id;
};
using EventRef = const OpaqueEvent*;

struct OpaqueEventHandlerCallRef;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef, EventRef, void* user_data);

struct OpaqueEventTarget;
using EventTargetRef = OpaqueEventTarget*;
struct OpaqueEventHandler;
using EventHandlerRef = OpaqueEventHandler*;
struct OpaqueEventHotKey;
using EventHotKeyRef = OpaqueEventHotKey*;

class HotKeyCenter {
public:
    HotKeyCenter();
    ~HotKeyCenter();
    HotKeyCenter(const HotKeyCenter&) = delete;
    HotKeyCenter& operator=(const HotKeyCenter&) = delete;

    // GetApplicationEventTarget; null when scripted unavailable.
    EventTargetRef get_application_event_target();
    // InstallEventHandler. `out_ref` may be null.
    OSStatus install_event_handler(EventTargetRef target, EventHandlerProcPtr handler,
                                   std::size_t num_types, const EventTypeSpec* types,
                                   void* user_data, EventHandlerRef* out_ref);
    // RegisterEventHotKey. A combination that is already registered answers
    // eventHotKeyExistsErr.
    OSStatus register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers,
                                    EventHotKeyID id, EventTargetRef target, OptionBits options,
                                    EventHotKeyRef* out_ref);
    // UnregisterEventHotKey; eventHotKeyInvalidErr for a reference that is
    // not (or no longer) registered.
    OSStatus unregister_event_hot_key(EventHotKeyRef ref);

    // A key went down or up with these Carbon modifier bits. When a
    // registered hot key matches, its target's handlers get the pressed (or
    // released) event and the answer is true: the key is taken and must not
    // reach the application's event stream. Handlers run on the caller's
    // thread, without the center's lock held. An auto-repeated key down of
    // a hot key that is held is taken without a further event.
    bool deliver_key(std::uint16_t key_code, std::uint32_t modifiers, bool down, bool repeat = false);

    // Scripting (tests): make the next calls fail or the target vanish.
    void set_target_available(bool available);
    void set_install_status(OSStatus status);
    void set_register_status(OSStatus status);
    void set_unregister_status(OSStatus status);

    std::size_t registered_count() const;
    std::size_t handler_count() const;
    std::size_t install_calls() const;
    std::size_t register_calls() const;
    std::size_t unregister_calls() const;

private:
    struct Target;
    struct Handler;
    struct HotKey;
    mutable std::mutex mutex_;
    std::unique_ptr<Target> target_;
    std::vector<std::unique_ptr<Handler>> handlers_;
    std::vector<std::unique_ptr<HotKey>> hot_keys_;
    bool target_available_ = true;
    OSStatus install_status_ = noErr;
    OSStatus register_status_ = noErr;
    OSStatus unregister_status_ = noErr;
    std::size_t install_calls_ = 0;
    std::size_t register_calls_ = 0;
    std::size_t unregister_calls_ = 0;
};

// The process's event manager.
HotKeyCenter& hot_key_center();

// Carbon modifier bits of AppKit modifier flags.
std::uint32_t carbon_modifiers(std::uint64_t modifier_flags);

}  // namespace mv::platform::carbon
