#include "platform/os_version.hpp"

#include <mutex>

namespace mv::platform {
namespace {

std::mutex g_mutex;
std::optional<OperatingSystemVersion> g_scripted;

// The executable requires macOS 11.0; that is what a supported system
// reports at the least.
constexpr OperatingSystemVersion kStandIn{11, 0, 0};

}  // namespace

OperatingSystemVersion operating_system_version() {
    std::lock_guard lock(g_mutex);
    return g_scripted.value_or(kStandIn);
}

ScopedOperatingSystemVersion::ScopedOperatingSystemVersion(OperatingSystemVersion version) {
    std::lock_guard lock(g_mutex);
    previous_ = g_scripted;
    g_scripted = version;
}

ScopedOperatingSystemVersion::~ScopedOperatingSystemVersion() {
    std::lock_guard lock(g_mutex);
    g_scripted = previous_;
}

}  // namespace mv::platform
