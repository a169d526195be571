/*
 * Builds the identity record mainly from the hardware overview and fills gaps from sysctl values,
 * a Find My token check in NVRAM and the profiles enrolment listing. Only the overview is
 * required; each later probe that fails leaves its field at a fallback. The token check runs only
 * on Intel Macs without a T2 chip, and it decides the lock only when the overview reports no
 * status.
 */
#include "diagnostics/macos/identity_collector.hpp"

#include "diagnostics/macos/hardware_overview.hpp"
#include "diagnostics/macos/model_traits.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

// The label must match at the start of the trimmed line with its case intact, and only the rest is
// lowered; a matching line whose rest is neither yes nor no is skipped, so "maybe" followed by
// "no" gives false.
std::optional<bool> parse_enrollment(std::string_view profiles_output, std::string_view label) {
    for (auto raw : split_lines(profiles_output)) {
        std::string line = trim(raw);
        if (line.rfind(label, 0) != 0) continue;
        std::string rest = ascii_lower(trim(std::string_view(line).substr(label.size())));
        if (rest.rfind("yes", 0) == 0) return true;
        if (rest.rfind("no", 0) == 0) return false;
    }
    return std::nullopt;
}

namespace {

// What the Find My token check on an Intel Mac without a T2 chip found.
enum class FindMyToken { NotChecked, Present, Absent };

FindMyToken check_find_my_token(ToolRunner& runner, bool apple_silicon) {
    if (apple_silicon) return FindMyToken::NotChecked;
    auto bridge = runner.run_tool(invocations::system_profiler("SPiBridgeDataType"));
    // A failed bridge listing, or "T2" anywhere in its raw output, skips the NVRAM read.
    if (!bridge || bridge->find("T2") != std::string::npos) return FindMyToken::NotChecked;
    switch (runner.run_tool_exit(invocations::nvram_find_my_token())) {
        case ToolExit::Success: return FindMyToken::Present;
        // Only a clean "no such variable" answer says the token is absent.
        case ToolExit::Failure: return FindMyToken::Absent;
        // A run that could not start, was killed at its limit or died by a
        // signal says nothing either way: the lock stays unread.
        case ToolExit::NotRun: return FindMyToken::NotChecked;
    }
    return FindMyToken::NotChecked;
}

}  // namespace

Result<IdentityInfo> collect_identity(ToolRunner& runner) {
    auto overview = read_hardware_overview(runner);
    if (!overview) return overview.error();

    IdentityInfo info;
    std::optional<std::string> model = overview->model_identifier;
    // hw.model is asked only when the overview gave no model key; if that query also fails, the
    // identifier becomes "Mac".
    if (!model) model = sysctl_value(runner, "hw.model");
    info.modelIdentifier = model.value_or("Mac");
    info.productFamily = overview->machine_name;

    // Only the answer "1" means Apple silicon; "0" or a failed query both mean Intel.
    const bool apple_silicon = sysctl_value(runner, "hw.optional.arm64") == "1";
    info.architecture = apple_silicon ? "arm64" : "x86_64";

    // The check runs before the overview's status is examined, so a qualifying Intel Mac has NVRAM
    // read even when the overview already decides the lock.
    const FindMyToken token = check_find_my_token(runner, apple_silicon);
    switch (overview->activation_lock) {
        case ActivationLockStatus::Disabled: info.activationLock = ActivationLock::Disabled; break;
        case ActivationLockStatus::Enabled: info.activationLock = ActivationLock::Enabled; break;
        // With no status and no usable token reading, activationLock is left unset.
        case ActivationLockStatus::NotReported:
            if (token == FindMyToken::Present) info.activationLock = ActivationLock::Enabled;
            else if (token == FindMyToken::Absent) info.activationLock = ActivationLock::NotApplicable;
            break;
    }

    // When the profiles run fails, both enrolment fields stay unset.
    if (auto profiles = runner.run_tool(invocations::profiles_enrollment())) {
        info.depEnrolled = parse_enrollment(*profiles, "Enrolled via DEP:");
        info.mdmEnrolled = parse_enrollment(*profiles, "MDM enrollment:");
    }

    std::optional<std::string_view> name;
    if (overview->machine_name) name = *overview->machine_name;
    // The machine name is passed as well; the tests expect the "Mac" fallback together with
    // "MacBook Air" to count as portable.
    info.portable = traits_from_model_identifier(info.modelIdentifier, name).portable;

    info.osVersion = sysctl_value(runner, "kern.osproductversion").value_or("");
    info.firmwareVersion = overview->boot_rom_version;
    return info;
}

}  // namespace mv::diagnostics::macos
