#pragma once
// Stand-in for the window's native view hierarchy (NSView) as far as touch
// enabling needs it: each view has subviews and an allowed-touch-types mask
// (setAllowedTouchTypes:). GTK has no such setting; the system source gives
// every window one content view without subviews, and setting its mask
// only records the value. Tests build deeper trees.
#include <cstdint>
#include <memory>
#include <vector>

namespace mv {
class WindowHost;
}

namespace mv::platform {

// NSTouchTypeMask values.
inline constexpr std::uint32_t kTouchTypeMaskDirect = 1;
inline constexpr std::uint32_t kTouchTypeMaskIndirect = 2;

class View {
public:
    void set_allowed_touch_types(std::uint32_t mask) {
        allowed_touch_types_ = mask;
        ++set_calls_;
    }
    std::uint32_t allowed_touch_types() const { return allowed_touch_types_; }
    int set_calls() const { return set_calls_; }

    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }
    View& add_subview() { return *subviews_.emplace_back(std::make_unique<View>()); }

private:
    // AppKit's default for a view: direct touches only.
    std::uint32_t allowed_touch_types_ = kTouchTypeMaskDirect;
    int set_calls_ = 0;
    std::vector<std::unique_ptr<View>> subviews_;
};

class ViewSource {
public:
    virtual ~ViewSource() = default;
    // The window's content view; null when it cannot be had. The view lives
    // as long as the window.
    virtual View* content_view(WindowHost& window) = 0;
};

// One stand-in content view per window, kept for the life of the process.
ViewSource& system_view_source();

}  // namespace mv::platform
