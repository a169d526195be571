#pragma once
// Native keys for the keyboard test. The key monitor turns the keys that
// never reach the web view as ordinary key events (top-row function and
// system keys, media keys, fn) into three page events; keyboard capture
// registers F11, which the system claims for itself, as a hot key whose
// presses are reported the same way.
//
//   "mv-top-key"    {"down":bool,"key":name}            a key of the top row
//                   {"down":true,"hotKey":true,"key":"F11"} from the hot key
//   "mv-media-key"  {"down":bool,"key":number}          an auxiliary key
//   "mv-fn-key"     true / false                        fn held or not
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/window_host.hpp"
#include "platform/event_monitor.hpp"
#include "platform/hot_key.hpp"

namespace mv {

inline constexpr const char* kTopKeyEvent = "mv-top-key";
inline constexpr const char* kMediaKeyEvent = "mv-media-key";
inline constexpr const char* kFnKeyEvent = "mv-fn-key";

// The event types the key monitor is installed for: key down, key up,
// modifier flags changed, system defined.
inline constexpr std::uint64_t kKeyMonitorMask = 0x5c00;

// The report name of a top-row key code; nothing for any other code.
std::optional<std::string_view> top_key_name(std::uint16_t key_code);

// Payloads, keys in sorted order.
std::string top_key_payload(bool down, std::string_view key, bool hot_key = false);
std::string media_key_payload(bool down, std::uint16_t key);
std::string fn_key_payload(bool fn_held);

// The key monitor's handler: emits the page event an event stands for (if
// any) through `app` and gives the event back unchanged.
platform::Event key_event_monitor(WindowHost& app, const platform::Event& event);

// The F11 hot key and the state behind `keyboard_capture`. The process has
// one (key_capture()); tests make their own on a scripted event manager.
class KeyCapture {
public:
    // F11, no modifiers, identifier {"MVkb", 11}.
    static constexpr std::uint32_t kHotKeyCode = 103;
    static constexpr platform::carbon::EventHotKeyID kHotKeyId{platform::carbon::four_char_code("MVkb"), 11};

    explicit KeyCapture(platform::carbon::HotKeyCenter& carbon);
    KeyCapture(const KeyCapture&) = delete;
    KeyCapture& operator=(const KeyCapture&) = delete;

    // The main-thread work of `keyboard_capture`: true registers F11 (a
    // further true changes nothing and answers true), false unregisters it.
    // The first call keeps `app` as the target of hot-key reports for the
    // rest of the process, so it must outlive the capture.
    bool apply(WindowHost& app, bool on);

    bool hot_key_registered() const { return registered_hot_key_.load() != nullptr; }

private:
    static platform::carbon::OSStatus hot_key_handler(platform::carbon::EventHandlerCallRef,
                                                      platform::carbon::EventRef, void* user_data);
    void install_hot_key_handler(platform::carbon::EventTargetRef target);

    platform::carbon::HotKeyCenter& carbon_;
    std::once_flag app_once_;
    std::atomic<WindowHost*> stored_app_handle_{nullptr};
    std::once_flag handler_once_;
    bool hot_key_handler_ok_ = false;
    std::atomic<platform::carbon::EventHotKeyRef> registered_hot_key_{nullptr};
};

// The process's key capture, on the process's event manager.
KeyCapture& key_capture();

}  // namespace mv
