#pragma once
// A window without a display, for tools and tests that run commands through
// the dispatcher: the calling thread is its main thread, events are recorded,
// the pointer cannot be moved and nothing can be opened.
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/window_host.hpp"

namespace mv {

class HeadlessWindow : public WindowHost {
public:
    HeadlessWindow() : main_thread_(std::this_thread::get_id()) {}

    std::string label() const override { return "main"; }
    bool post_main(std::function<void()> work) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    std::optional<std::string> set_fullscreen(bool on) override;
    std::optional<std::pair<double, double>> inner_position() override { return std::pair{0.0, 0.0}; }
    std::optional<double> scale_factor() override { return 1.0; }
    bool warp_pointer_global(double, double) override { return false; }
    bool open_uri(const std::string&) override { return false; }

    bool fullscreen() const { return fullscreen_; }
    std::vector<std::pair<std::string, std::string>> events() const;

private:
    std::thread::id main_thread_;
    bool fullscreen_ = false;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace mv
