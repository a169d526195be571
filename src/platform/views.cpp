/*
 * Hands out one content view per window, created on the first request and kept in a map keyed by
 * the window's address behind a mutex, so concurrent callers for one window get the same view.
 */
#include "platform/views.hpp"

#include <map>
#include <mutex>

namespace mv::platform {

namespace {
class SystemViewSource final : public ViewSource {
public:
    View* content_view(WindowHost& window) override {
        std::lock_guard lock(mutex_);
        auto& view = views_[&window];
        if (!view) view = std::make_unique<View>();
        return view.get();
    }

private:
    std::mutex mutex_;
    std::map<const WindowHost*, std::unique_ptr<View>> views_;
};
}  // namespace

ViewSource& system_view_source() {
    static SystemViewSource source;
    return source;
}

}  // namespace mv::platform
