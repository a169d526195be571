/*
 * Keeps the process's local event monitors in a mutex-guarded vector in installation order, each
 * with a token, a type mask and a handler. deliver copies the matching handlers under the lock and
 * runs them afterwards, feeding each handler's output into the next one.
 */
#include "platform/event_monitor.hpp"

#include <algorithm>

namespace mv::platform {

MonitorToken EventMonitors::add_local_monitor(std::uint64_t mask, MonitorHandler handler) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so a removed monitor's token is never handed out again.
    MonitorToken token = next_token_++;
    entries_.push_back({token, mask, std::move(handler)});
    return token;
}

void EventMonitors::remove_monitor(MonitorToken token) {
    std::lock_guard lock(mutex_);
    // Removing an unknown or already removed token erases nothing.
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

std::optional<Event> EventMonitors::deliver(const Event& event) {
    // Handlers run without the lock, so that one may touch the monitors.
    std::vector<MonitorHandler> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.mask & event_mask_bit(event.type)) matching.push_back(e.handler);
    }
    std::optional<Event> current = event;
    for (const auto& handler : matching) {
        current = handler(*current);
        if (!current) break;
    }
    return current;
}

std::size_t EventMonitors::monitor_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t EventMonitors::monitor_count(std::uint64_t mask) const {
    std::lock_guard lock(mutex_);
    // Only an exact mask matches. For example, a monitor for both key down and key up is not
    // counted when asking about the key-down mask alone.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [mask](const Entry& e) { return e.mask == mask; }));
}

EventMonitors& app_event_monitors() {
    static EventMonitors monitors;
    return monitors;
}

}  // namespace mv::platform
