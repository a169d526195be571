#pragma once
// The window side of the application as the commands see it. The GTK shell
// implements it for the real window; tools and tests use a headless one.
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace mv {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The window's label ("main" for the only window the application opens).
    virtual std::string label() const = 0;

    // Main-thread queue: runs `work` inline when called on the main thread,
    // otherwise hands it to the event loop. False when it could not be queued.
    virtual bool post_main(std::function<void()> work) = 0;

    // Sends an event with a JSON payload to the page. Callable from any thread.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;

    // Full screen on or off; an error description when the window refused.
    virtual std::optional<std::string> set_fullscreen(bool on) = 0;

    // Top-left corner of the content area in physical pixels, and the scale
    // factor between physical pixels and points.
    virtual std::optional<std::pair<double, double>> inner_position() = 0;
    virtual std::optional<double> scale_factor() = 0;

    // Moves the pointer to a global position in display points.
    virtual bool warp_pointer_global(double x, double y) = 0;

    // Opens an address with the desktop's default handler.
    virtual bool open_uri(const std::string& uri) = 0;
};

}  // namespace mv
