#include "platform/thermal_state.hpp"

namespace mv::platform {

namespace {
class SystemThermalState final : public ThermalStateSource {
public:
    // No Foundation here: the state cannot be read.
    long thermal_state() const override { return kThermalStateUnknown; }
};
}  // namespace

const ThermalStateSource& system_thermal_state() {
    static const SystemThermalState source;
    return source;
}

}  // namespace mv::platform
