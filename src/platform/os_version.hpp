#pragma once
// The running system's version, as NSProcessInfo's operatingSystemVersion
// reports it on macOS. This machine runs no macOS, so the stand-in answers
// the oldest version the program supports (11.0.0); tests script the answer.
#include <optional>

namespace mv::platform {

struct OperatingSystemVersion {
    long major = 0;
    long minor = 0;
    long patch = 0;
};

OperatingSystemVersion operating_system_version();

// Replaces the answer while it lives (tests only; not nested across threads).
class ScopedOperatingSystemVersion {
public:
    explicit ScopedOperatingSystemVersion(OperatingSystemVersion version);
    ~ScopedOperatingSystemVersion();
    ScopedOperatingSystemVersion(const ScopedOperatingSystemVersion&) = delete;
    ScopedOperatingSystemVersion& operator=(const ScopedOperatingSystemVersion&) = delete;

private:
    std::optional<OperatingSystemVersion> previous_;
};

}  // namespace mv::platform
