/*
 * Turns native key events into page events and manages the F11 hot key. key_event_monitor looks at
 * system-defined auxiliary button events, fn or globe flag changes, and key up or down of top-row
 * codes. For each one it emits one payload through the WindowHost, then returns the event
 * unchanged. KeyCapture registers F11 with the Carbon hot-key center on demand. Its static handler
 * is installed at most once and finds the capture through its user data. It reports each press to
 * the first host that apply was given. key_capture holds the process-wide instance that
 * keyboard_capture_work drives.
 */
#include "lib/key_capture.hpp"

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"

namespace mv {

namespace {

struct TopKey {
    std::uint16_t code;
    std::string_view name;
};

// Searched in order by top_key_name. A code missing here produces no top-key event, and each code
// appears once.
constexpr TopKey kTopKeys[] = {
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},
    {97, "F6"},   {98, "F7"},   {100, "F8"},  {101, "F9"},  {109, "F10"},
    {103, "F11"}, {111, "F12"}, {160, "MissionControl"},    {131, "Launchpad"},
    {176, "Dictation"},         {177, "Spotlight"},         {178, "Focus"},
};

// Modifier-flag events of these keys report the fn state: the fn key and
// the globe key of newer keyboards.
constexpr std::uint16_t kFnKeyCodes[] = {63, 179};

}  // namespace

std::optional<std::string_view> top_key_name(std::uint16_t key_code) {
    for (const auto& k : kTopKeys)
        if (k.code == key_code) return k.name;
    return std::nullopt;
}

// Example: a hot-key press gives {"down":true,"hotKey":true,"key":"F11"}. The hotKey field is
// added only when true, so ordinary keys carry just two fields.
std::string top_key_payload(bool down, std::string_view key, bool hot_key) {
    // nlohmann::json keeps object keys sorted, which is the order wanted.
    nlohmann::json j = {{"down", down}, {"key", key}};
    if (hot_key) j["hotKey"] = true;
    return j.dump();
}

std::string media_key_payload(bool down, std::uint16_t key) {
    nlohmann::json j = {{"down", down}, {"key", key}};
    return j.dump();
}

// A bare JSON boolean literal, not an object.
std::string fn_key_payload(bool fn_held) { return fn_held ? "true" : "false"; }

platform::Event key_event_monitor(WindowHost& app, const platform::Event& event) {
    using namespace platform;
    switch (event.type) {
        case kEventTypeSystemDefined: {
            if (event.subtype != kSubtypeAuxControlButtons) break;
            // data1 carries the state in bits 8 to 15 and the key number in bits 16 to 31, and no
            // other bits are read. In the tests, state 10 is down and 11 is up, while 12 and 0
            // produce nothing.
            const auto state = static_cast<std::uint8_t>((event.data1 >> 8) & 0xFF);
            if (state != kAuxKeyStateDown && state != kAuxKeyStateUp) break;
            const auto key = static_cast<std::uint16_t>((event.data1 >> 16) & 0xFFFF);
            app.emit(kMediaKeyEvent, media_key_payload(state == kAuxKeyStateDown, key));
            break;
        }
        case kEventTypeFlagsChanged: {
            bool fn_key = false;
            // Only codes 63 and 179 count. A shift change while fn is held (code 56) is not
            // reported, even though the function flag is set.
            for (auto c : kFnKeyCodes) fn_key = fn_key || event.key_code == c;
            if (!fn_key) break;
            // The flag reflects the state after the change: pressing fn reports true, releasing it
            // reports false.
            app.emit(kFnKeyEvent, fn_key_payload((event.modifier_flags & kModifierFunction) != 0));
            break;
        }
        case kEventTypeKeyDown:
        case kEventTypeKeyUp: {
            auto name = top_key_name(event.key_code);
            if (!name) break;
            // is_repeat is never read, so held-key repeats are reported like fresh presses.
            app.emit(kTopKeyEvent, top_key_payload(event.type == kEventTypeKeyDown, *name));
            break;
        }
        default:
            break;
    }
    // The event is always given back as received, so the monitor never swallows or alters a key.
    return event;
}

KeyCapture::KeyCapture(platform::carbon::HotKeyCenter& carbon) : carbon_(carbon) {}

platform::carbon::OSStatus KeyCapture::hot_key_handler(platform::carbon::EventHandlerCallRef,
                                                       platform::carbon::EventRef, void* user_data) {
    // user_data is the KeyCapture passed when the handler was installed. Until the first apply
    // stores a host, presses are dropped. Reports always say down because only presses arrive.
    auto* self = static_cast<KeyCapture*>(user_data);
    if (WindowHost* app = self->stored_app_handle_.load())
        app->emit(kTopKeyEvent, top_key_payload(true, "F11", true));
    return platform::carbon::noErr;
}

// Runs at most once through handler_once_. Its outcome stays in hot_key_handler_ok_, so a failed
// installation is never retried, and every later on answers false.
void KeyCapture::install_hot_key_handler(platform::carbon::EventTargetRef target) {
    using namespace platform::carbon;
    // Only presses: a hot key's release is never reported.
    const EventTypeSpec type{kEventClassKeyboard, kEventHotKeyPressed};
    // The handler reaches this capture's state through its user data; the
    // handler reference is not kept (the handler stays for the process).
    hot_key_handler_ok_ =
        carbon_.install_event_handler(target, &KeyCapture::hot_key_handler, 1, &type, this, nullptr) == noErr;
}

bool KeyCapture::apply(WindowHost& app, bool on) {
    using namespace platform::carbon;
    // Only the first caller's host is stored. A later apply with another window still reports to
    // the first one.
    std::call_once(app_once_, [&] { stored_app_handle_.store(&app); });
    if (on) {
        // Already registered: answer true without calling the center, so a repeated on leaves the
        // register count unchanged.
        if (registered_hot_key_.load() != nullptr) return true;
        EventTargetRef target = carbon_.get_application_event_target();
        // No target yet: fail before the once-only install, so a later call with a target can
        // still install the handler.
        if (!target) return false;
        std::call_once(handler_once_, [&] { install_hot_key_handler(target); });
        if (!hot_key_handler_ok_) return false;
        EventHotKeyRef ref = nullptr;
        OSStatus status = carbon_.register_event_hot_key(kHotKeyCode, 0, kHotKeyId, target, 0, &ref);
        // On failure registered_hot_key_ stays null, so the next on tries to register again.
        if (status != noErr || ref == nullptr) return false;
        EventHotKeyRef previous = registered_hot_key_.exchange(ref);
        // Only the main thread gets here, so nothing can have slipped in
        // between the check and the exchange; should it ever, keep one key.
        if (previous != nullptr && previous != ref) carbon_.unregister_event_hot_key(previous);
        return true;
    }
    // The slot is cleared before unregistering. Capture therefore reads as off even if the call
    // below fails, and a second off answers true.
    EventHotKeyRef previous = registered_hot_key_.exchange(nullptr);
    if (previous == nullptr) return true;
    return carbon_.unregister_event_hot_key(previous) == noErr;
}

// Function-local static: built on the first call, then returned by every later call.
KeyCapture& key_capture() {
    static KeyCapture capture(platform::carbon::hot_key_center());
    return capture;
}

namespace commands {

// The answer is apply's answer for the process-wide capture.
bool keyboard_capture_work(WindowHost& host, bool on) { return key_capture().apply(host, on); }

}  // namespace commands

}  // namespace mv
