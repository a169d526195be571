#pragma once
// Stand-in for LocalAuthentication's capability check: a fresh LAContext
// asked `canEvaluatePolicy:error:` with policy 1 (authentication with
// biometrics), then its `biometryType` and the error's `code`. Nothing is
// asked of the user. This machine has no biometric hardware, so the system
// source answers as a Mac without a sensor does (biometry not available);
// tests and the replay tool script other answers.
#include <mutex>
#include <optional>

#include "platform/local_authentication.hpp"

namespace mv::platform {

struct BiometricCapabilityCheck {
    bool can_evaluate = false;  // canEvaluatePolicy:error: answered YES
    long biometry_type = kLABiometryTypeNone;
    // The error's code when the check failed with an error object; nothing
    // when it succeeded or failed without one.
    std::optional<long> error_code;

    bool operator==(const BiometricCapabilityCheck&) const = default;
};

class BiometricCapability {
public:
    virtual ~BiometricCapability() = default;
    // One check on a context of its own, created and released by the call.
    virtual BiometricCapabilityCheck check_biometrics() const = 0;
};

// The machine's own answer: no biometric hardware here.
const BiometricCapability& system_biometric_capability();

// An answer set by the caller; safe to change while other threads check.
class ScriptedBiometricCapability final : public BiometricCapability {
public:
    ScriptedBiometricCapability();  // starts as the system's answer
    explicit ScriptedBiometricCapability(BiometricCapabilityCheck answer) : answer_(answer) {}
    BiometricCapabilityCheck check_biometrics() const override;
    void set(BiometricCapabilityCheck answer);

private:
    mutable std::mutex mutex_;
    BiometricCapabilityCheck answer_;
};

}  // namespace mv::platform
