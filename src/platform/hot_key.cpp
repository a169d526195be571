/*
 * Keeps one application target, the handlers installed on it and the registered key-and-modifier
 * hot keys, all under one mutex. The expected order is: get the target, install a handler for
 * keyboard hot-key kinds, then register hot keys. After that, deliver_key, called by the keyboard
 * input, decides whether a key is taken and dispatches the pressed or released event. Setter
 * methods make later calls fail, and counters record every call, including failed ones.
 */
#include "platform/hot_key.hpp"

#include <algorithm>

#include "platform/event_monitor.hpp"

namespace mv::platform::carbon {

// Empty: only its address matters, serving as the one target that every handler and hot key refers
// to.
struct HotKeyCenter::Target {};

struct HotKeyCenter::Handler {
    Target* target;
    EventHandlerProcPtr proc;
    std::vector<EventTypeSpec> types;
    void* user_data;
};

// A registered combination. Its own address is handed out as the EventHotKeyRef.
struct HotKeyCenter::HotKey {
    std::uint32_t key_code;
    std::uint32_t modifiers;
    EventHotKeyID id;
    Target* target;
    bool down = false;  // the hot key took a key down that is not yet up
};

namespace {
EventHotKeyRef ref_of(void* p) { return reinterpret_cast<EventHotKeyRef>(p); }
}  // namespace

HotKeyCenter::HotKeyCenter() : target_(std::make_unique<Target>()) {}
HotKeyCenter::~HotKeyCenter() = default;

// Answers null while set_target_available(false) holds. A null target then fails install and
// register with paramErr.
EventTargetRef HotKeyCenter::get_application_event_target() {
    std::lock_guard lock(mutex_);
    if (!target_available_) return nullptr;
    return reinterpret_cast<EventTargetRef>(target_.get());
}

OSStatus HotKeyCenter::install_event_handler(EventTargetRef target, EventHandlerProcPtr handler,
                                             std::size_t num_types, const EventTypeSpec* types,
                                             void* user_data, EventHandlerRef* out_ref) {
    std::lock_guard lock(mutex_);
    // Counted before any check, so failed calls count too. A scripted status wins over the
    // parameter checks.
    ++install_calls_;
    if (install_status_ != noErr) return install_status_;
    // Only the center's own target is accepted. Zero types with a null array is allowed.
    if (target != reinterpret_cast<EventTargetRef>(target_.get()) || !handler ||
        (num_types > 0 && !types))
        return paramErr;
    auto h = std::make_unique<Handler>();
    h->target = target_.get();
    h->proc = handler;
    // The type specs are copied, so the caller's array need not outlive the call.
    h->types.assign(types, types + num_types);
    h->user_data = user_data;
    if (out_ref) *out_ref = reinterpret_cast<EventHandlerRef>(h.get());
    handlers_.push_back(std::move(h));
    return noErr;
}

OSStatus HotKeyCenter::register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers,
                                              EventHotKeyID id, EventTargetRef target,
                                              OptionBits, EventHotKeyRef* out_ref) {
    std::lock_guard lock(mutex_);
    ++register_calls_;
    // Cleared first, so every failure except a null out_ref leaves the caller holding null. The
    // options argument is ignored.
    if (out_ref) *out_ref = nullptr;
    if (register_status_ != noErr) return register_status_;
    if (target != reinterpret_cast<EventTargetRef>(target_.get()) || !out_ref) return paramErr;
    // Uniqueness goes by key code and modifiers only: a second Cmd+F1 fails whatever its id.
    for (const auto& k : hot_keys_)
        if (k->key_code == key_code && k->modifiers == modifiers) return eventHotKeyExistsErr;
    auto k = std::make_unique<HotKey>(HotKey{key_code, modifiers, id, target_.get()});
    *out_ref = ref_of(k.get());
    hot_keys_.push_back(std::move(k));
    return noErr;
}

OSStatus HotKeyCenter::unregister_event_hot_key(EventHotKeyRef ref) {
    std::lock_guard lock(mutex_);
    ++unregister_calls_;
    auto it = std::find_if(hot_keys_.begin(), hot_keys_.end(),
                           [ref](const auto& k) { return ref_of(k.get()) == ref; });
    // An unknown reference fails before the scripted status is consulted. A scripted failure
    // leaves the hot key registered.
    if (it == hot_keys_.end()) return eventHotKeyInvalidErr;
    if (unregister_status_ != noErr) return unregister_status_;
    hot_keys_.erase(it);
    return noErr;
}

bool HotKeyCenter::deliver_key(std::uint16_t key_code, std::uint32_t modifiers, bool down,
                               bool repeat) {
    // Handlers are collected under the lock and called after it is released, so one may call back
    // into the center without deadlocking on the non-recursive mutex.
    struct Call {
        EventHandlerProcPtr proc;
        void* user_data;
    };
    std::vector<Call> calls;
    OpaqueEvent event{};
    {
        std::lock_guard lock(mutex_);
        HotKey* hit = nullptr;
        // Hot keys are searched in registration order, and the first match wins.
        for (const auto& k : hot_keys_) {
            if (k->key_code != key_code) continue;
            // Checked on the first hot key with this key code that is held, before modifiers are
            // compared.
            if (down && repeat && k->down) return true;
            // A release belongs to the hot key that took the press, whatever
            // modifiers changed in between.
            if (down ? k->modifiers == modifiers : k->down) {
                hit = k.get();
                break;
            }
        }
        // A press with other modifiers, or a release with no held hot key, is not taken and goes
        // on to the application.
        if (!hit) return false;
        // Set on press and cleared on release, so a second release of the same key is not taken.
        hit->down = down;
        event = {kEventClassKeyboard, down ? kEventHotKeyPressed : kEventHotKeyReleased, hit->id};
        // The most recently installed handler runs first.
        for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
            const Handler& h = **it;
            if (h.target != hit->target) continue;
            for (const auto& t : h.types)
                if (t.eventClass == event.event_class && t.eventKind == event.event_kind) {
                    calls.push_back({h.proc, h.user_data});
                    break;
                }
        }
    }
    for (const auto& c : calls)
        if (c.proc(nullptr, &event, c.user_data) != eventNotHandledErr) break;
    return true;
}

// Each scripted setting holds for every later call until it is set again.
void HotKeyCenter::set_target_available(bool available) {
    std::lock_guard lock(mutex_);
    target_available_ = available;
}
void HotKeyCenter::set_install_status(OSStatus status) {
    std::lock_guard lock(mutex_);
    install_status_ = status;
}
void HotKeyCenter::set_register_status(OSStatus status) {
    std::lock_guard lock(mutex_);
    register_status_ = status;
}
void HotKeyCenter::set_unregister_status(OSStatus status) {
    std::lock_guard lock(mutex_);
    unregister_status_ = status;
}

std::size_t HotKeyCenter::registered_count() const {
    std::lock_guard lock(mutex_);
    return hot_keys_.size();
}
std::size_t HotKeyCenter::handler_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}
std::size_t HotKeyCenter::install_calls() const {
    std::lock_guard lock(mutex_);
    return install_calls_;
}
std::size_t HotKeyCenter::register_calls() const {
    std::lock_guard lock(mutex_);
    return register_calls_;
}
std::size_t HotKeyCenter::unregister_calls() const {
    std::lock_guard lock(mutex_);
    return unregister_calls_;
}

// Built on first use. C++ makes that initialisation thread-safe.
HotKeyCenter& hot_key_center() {
    static HotKeyCenter center;
    return center;
}

// Only the four hot-key modifiers map, so caps lock and fn are dropped and never stop a match.
// Command plus Shift gives cmdKey | shiftKey = 0x300.
std::uint32_t carbon_modifiers(std::uint64_t flags) {
    std::uint32_t m = 0;
    if (flags & kModifierCommand) m |= cmdKey;
    if (flags & kModifierShift) m |= shiftKey;
    if (flags & kModifierOption) m |= optionKey;
    if (flags & kModifierControl) m |= controlKey;
    return m;
}

}  // namespace mv::platform::carbon
