/*
 * Gives the system capability answer, fixed at "no biometric hardware", and a scripted answer
 * guarded by a mutex.
 */
#include "platform/biometric_capability.hpp"

namespace mv::platform {

namespace {

class NoBiometricHardware final : public BiometricCapability {
public:
    BiometricCapabilityCheck check_biometrics() const override {
        return {false, kLABiometryTypeNone, kLAErrorBiometryNotAvailable};
    }
};

}  // namespace

const BiometricCapability& system_biometric_capability() {
    static const NoBiometricHardware source;
    return source;
}

// Starts as a copy of the system answer: cannot evaluate, type none, error biometry not available.
ScriptedBiometricCapability::ScriptedBiometricCapability()
    : answer_(system_biometric_capability().check_biometrics()) {}

BiometricCapabilityCheck ScriptedBiometricCapability::check_biometrics() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void ScriptedBiometricCapability::set(BiometricCapabilityCheck answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

}  // namespace mv::platform
