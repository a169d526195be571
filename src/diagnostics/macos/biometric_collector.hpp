#pragma once
// Whether fingerprint authentication can run on this Mac, and whether the
// model is built with Touch ID. Nothing is asked of the user; the prompt
// belongs to the fingerprint test.
#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/model_traits.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"
#include "platform/biometric_capability.hpp"

namespace mv::diagnostics::macos {

// Never fails: a failed check is told through `available`, `enrolled` and
// `reason`. The model traits are read after the check.
Result<BiometricInfo> collect_biometric(ToolRunner& runner, const platform::BiometricCapability& la);

// The record from one capability check and the Touch ID trait.
BiometricInfo biometric_from_check(const platform::BiometricCapabilityCheck& check, bool touch_id_expected);

}  // namespace mv::diagnostics::macos
