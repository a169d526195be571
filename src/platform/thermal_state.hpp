#pragma once
// Stand-in for Foundation's process thermal state (NSProcessInfo
// thermalState). The value is the framework's raw number: 0 nominal, 1 fair,
// 2 serious, 3 critical; anything else is a state the caller does not know.
// This platform has no such framework, so the system source answers
// "unknown"; tests and the replay tool script one.
#include <atomic>

namespace mv::platform {

inline constexpr long kThermalStateUnknown = -1;

class ThermalStateSource {
public:
    virtual ~ThermalStateSource() = default;
    virtual long thermal_state() const = 0;
};

// The machine's own source (here: always kThermalStateUnknown).
const ThermalStateSource& system_thermal_state();

// A source whose answer is set by the caller; safe to change while other
// threads read it.
class ScriptedThermalState final : public ThermalStateSource {
public:
    explicit ScriptedThermalState(long value = kThermalStateUnknown) : value_(value) {}
    long thermal_state() const override { return value_.load(); }
    void set(long value) { value_.store(value); }

private:
    std::atomic<long> value_;
};

}  // namespace mv::platform
