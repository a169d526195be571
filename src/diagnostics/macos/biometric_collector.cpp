#include "diagnostics/macos/biometric_collector.hpp"

#include <string>

namespace mv::diagnostics::macos {

namespace {
// Written after "LAError " when the check failed without an error object:
// no LocalAuthentication error has code 0, so it cannot be mistaken for one.
constexpr long kNoErrorObjectCode = 0;
}  // namespace

BiometricInfo biometric_from_check(const platform::BiometricCapabilityCheck& check, bool touch_id_expected) {
    BiometricInfo info;
    if (check.biometry_type == platform::kLABiometryTypeTouchID) info.kind = "TOUCH_ID";
    else if (check.biometry_type == platform::kLABiometryTypeFaceID) info.kind = "FACE";

    if (check.can_evaluate) {
        info.available = true;
        info.enrolled = true;
    } else {
        long code = check.error_code.value_or(kNoErrorObjectCode);
        info.reason = code == platform::kLAErrorBiometryNotAvailable ? std::string("NO_HARDWARE")
                                                                      : "LAError " + std::to_string(code);
        // A locked-out sensor is there; it only wants the password before it works again.
        info.available = code == platform::kLAErrorBiometryLockout;
        if (code == platform::kLAErrorBiometryNotEnrolled) info.enrolled = false;
    }

    info.expected = touch_id_expected;
    if (!info.kind && info.expected) info.kind = "TOUCH_ID";
    return info;
}

Result<BiometricInfo> collect_biometric(ToolRunner& runner, const platform::BiometricCapability& la) {
    auto check = la.check_biometrics();
    return biometric_from_check(check, model_traits(runner).touch_id);
}

}  // namespace mv::diagnostics::macos
