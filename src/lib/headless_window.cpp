/*
 * Runs posted work inline only when it is posted from the constructing thread, records emitted
 * events under a mutex, and keeps the fullscreen flag without any display.
 */
#include "lib/headless_window.hpp"

namespace mv {

bool HeadlessWindow::post_main(std::function<void()> work) {
    // Work posted from any other thread is refused with false, never queued.
    if (std::this_thread::get_id() == main_thread_) {
        work();
        return true;
    }
    // No event loop to hand the work to.
    return false;
}

void HeadlessWindow::emit(const std::string& event, const std::string& payload_json) {
    // The mutex lets worker threads emit while a test reads `events`.
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload_json);
}

std::optional<std::string> HeadlessWindow::set_fullscreen(bool on) {
    fullscreen_ = on;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> HeadlessWindow::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace mv
