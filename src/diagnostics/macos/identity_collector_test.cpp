/*
 * Checks collect_identity against a recording tool runner that is scripted per invocation. Helpers
 * script a complete Apple silicon notebook or an Intel notebook, and each case overrides single
 * invocations with other output, an exit code or a timeout. Cases assert both the resulting record
 * and which tools were or were not called, which pins the conditions under which the hw.model,
 * bridge and NVRAM probes run. The cases treat an invocation left unscripted as one that cannot
 * start.
 */
#include "diagnostics/macos/identity_collector.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {
namespace {

// Built with the same invocation helpers the collector uses, so the runner can match the
// collector's calls to these scripts.
const ToolInvocation kOverview = invocations::system_profiler("SPHardwareDataType");
const ToolInvocation kBridge = invocations::system_profiler("SPiBridgeDataType");
const ToolInvocation kNvram = invocations::nvram_find_my_token();
const ToolInvocation kProfiles = invocations::profiles_enrollment();
const ToolInvocation kArm64 = invocations::sysctl("hw.optional.arm64");
const ToolInvocation kHwModel = invocations::sysctl("hw.model");
const ToolInvocation kOsVersion = invocations::sysctl("kern.osproductversion");

// Each extra field brings its own leading comma, and the result is wrapped as a one-item hardware
// listing.
std::string overview(const std::string& fields) {
    return R"({"SPHardwareDataType":[{"_name":"hardware_overview")" + fields + "}]}";
}

// An Apple silicon MacBook Air whose every tool answers.
void apple_silicon(RecordedToolRunner& r, const std::string& lock = R"(,"activation_lock_status":"activation_lock_disabled")") {
    // The serial number is listed only to show that the collector ignores it; the lock argument
    // lets a case replace or drop the status.
    r.output(kOverview, overview(R"(,"machine_model":"Mac14,2","machine_name":"MacBook Air",)"
                                 R"("boot_rom_version":"10151.121.1","serial_number":"C02XXXXXXXXX")" +
                                 lock));
    // Printed with a trailing newline as the tool would; the collector still reads it as "1".
    r.output(kArm64, "1\n");
    r.output(kOsVersion, "14.5\n");
    r.output(kProfiles, "Enrolled via DEP: No\nMDM enrollment: No\n");
}

// An Intel MacBook Pro; `bridge` is its iBridge listing.
void intel(RecordedToolRunner& r, const std::string& bridge) {
    // This overview has no lock status, so on an Intel Mac the lock falls to the Find My token
    // check.
    r.output(kOverview, overview(R"(,"machine_model":"MacBookPro14,1","machine_name":"MacBook Pro")"));
    // The arm64 query exits 1, which the collector reads as Intel.
    r.exit(kArm64, 1);
    r.output(kBridge, bridge);
    r.output(kOsVersion, "12.7.6\n");
    r.output(kProfiles, "Enrolled via DEP: No\nMDM enrollment: No\n");
}

// "T2" anywhere in the bridge output skips the NVRAM check, while the empty list lets it run.
const std::string kT2Bridge = R"({"SPiBridgeDataType":[{"ibridge_model_name":"Apple T2 Security Chip"}]})";
const std::string kNoBridge = R"({"SPiBridgeDataType":[]})";

TEST(IdentityCollector, AppleSiliconNotebook) {
    RecordedToolRunner r;
    apple_silicon(r);
    auto id = collect_identity(r);
    ASSERT_TRUE(id) << id.error().detail();
    EXPECT_EQ(id->platform, "MACOS");
    EXPECT_EQ(id->manufacturer, "Apple");
    EXPECT_EQ(id->modelIdentifier, "Mac14,2");
    EXPECT_EQ(id->productFamily, "MacBook Air");
    EXPECT_EQ(id->serialNumber, std::nullopt);  // never read, even when listed
    EXPECT_EQ(id->osName, "macOS");
    EXPECT_EQ(id->osVersion, "14.5");
    EXPECT_EQ(id->architecture, "arm64");
    EXPECT_EQ(id->firmwareVersion, "10151.121.1");
    EXPECT_EQ(id->boardProduct, std::nullopt);
    EXPECT_EQ(id->boardManufacturer, std::nullopt);
    EXPECT_EQ(id->osRelease, std::nullopt);
    EXPECT_EQ(id->activationLock, ActivationLock::Disabled);
    EXPECT_EQ(id->mdmEnrolled, false);
    EXPECT_EQ(id->depEnrolled, false);
    EXPECT_TRUE(id->portable);
    // On Apple silicon with a model identifier, none of the fallback probes run.
    EXPECT_FALSE(r.was_called(kBridge));
    EXPECT_FALSE(r.was_called(kNvram));
    EXPECT_FALSE(r.was_called(kHwModel));
}

TEST(IdentityCollector, ActivationLock) {
    struct Case {
        const char* name;
        void (*setup)(RecordedToolRunner&);
        std::optional<ActivationLock> lock;
        bool nvram_run;
    } cases[] = {
        {"Apple silicon, overview says enabled",
         [](RecordedToolRunner& r) { apple_silicon(r, R"(,"activation_lock_status":"activation_lock_enabled")"); },
         ActivationLock::Enabled, false},
        {"Apple silicon, overview silent",
         [](RecordedToolRunner& r) { apple_silicon(r, ""); }, std::nullopt, false},
        {"Intel with T2, overview silent",
         [](RecordedToolRunner& r) { intel(r, kT2Bridge); }, std::nullopt, false},
        {"Intel without T2, Find My token present",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // The test expects any successful NVRAM run to count as the token being present,
             // whatever it prints.
             r.output(kNvram, "fmm-mobileme-token-FMM\tbplist...\n");
         },
         ActivationLock::Enabled, true},
        {"Intel without T2, token absent (nvram exits 1)",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // Exit status 1 is the one answer that marks the token absent.
             r.exit(kNvram, 1);
         },
         ActivationLock::NotApplicable, true},
        {"Intel without T2, nvram times out: not read",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // A timeout leaves the lock unset even though NVRAM was called.
             r.timeout(kNvram);
         },
         std::nullopt, true},
        {"Intel without T2, nvram cannot start: not read",
         [](RecordedToolRunner& r) { intel(r, kNoBridge); }, std::nullopt, true},
        {"Intel, bridge listing fails: no nvram check",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // The failing bridge listing replaces the kNoBridge output, so the scripted NVRAM
             // exit must never be reached.
             r.exit(kBridge, 1);
             r.exit(kNvram, 1);
         },
         std::nullopt, false},
        {"Intel, overview says disabled wins over the token",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // This overview replaces the helper's and reports disabled; NVRAM is still read but
             // cannot change the result.
             r.output(kOverview, overview(R"(,"machine_model":"MacBookPro14,1","activation_lock_status":"activation_lock_disabled")"));
             r.output(kNvram, "");
         },
         ActivationLock::Disabled, true},
        {"unknown overview text counts as not reported",
         [](RecordedToolRunner& r) {
             intel(r, kNoBridge);
             // An unrecognised status is treated like a missing one, so the token result decides.
             r.output(kOverview, overview(R"(,"machine_model":"MacBookPro14,1","activation_lock_status":"activation_lock_unknown")"));
             r.exit(kNvram, 1);
         },
         ActivationLock::NotApplicable, true},
    };
    for (const auto& c : cases) {
        RecordedToolRunner r;
        c.setup(r);
        auto id = collect_identity(r);
        ASSERT_TRUE(id) << c.name;
        EXPECT_EQ(id->activationLock, c.lock) << c.name;
        EXPECT_EQ(r.was_called(kNvram), c.nvram_run) << c.name;
    }
}

TEST(IdentityCollector, IntelArchitectureAndMissingSysctls) {
    RecordedToolRunner r;
    intel(r, kT2Bridge);
    // A failing OS version query gives an empty string, not an error.
    r.exit(kOsVersion, 1);
    auto id = collect_identity(r);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->architecture, "x86_64");
    EXPECT_EQ(id->osVersion, "");
    // An Intel Mac with a T2 chip still runs the bridge listing; only NVRAM is skipped.
    EXPECT_TRUE(r.was_called(kBridge));
    // arm64 answering "0" or failing both mean Intel.
    r.output(kArm64, "0\n");
    // Rerunning on the same runner with the arm64 answer replaced checks the "0" reply.
    EXPECT_EQ(collect_identity(r)->architecture, "x86_64");
}

TEST(IdentityCollector, ModelIdentifierFallbacks) {
    struct Case {
        // The overview's extra model keys; hw_model, when set, is what the sysctl hw.model query
        // prints.
        std::string fields;
        std::optional<std::string> hw_model;
        std::string model;
        bool portable;
        bool hw_model_run;
    } cases[] = {
        {R"(,"model_number":"MacBookPro16,1","machine_name":"MacBook Pro")", "Mac99,1", "MacBookPro16,1", true, false},
        {R"(,"machine_name":"Mac mini")", "Macmini9,1", "Macmini9,1", false, true},
        {R"(,"machine_name":"MacBook Air")", std::nullopt, "Mac", true, true},
        {R"(,"machine_name":"Mac Studio")", std::nullopt, "Mac", false, true},
        {R"(,"machine_model":"  ")", "  \n", "Mac", false, true},
    };
    // The cases cover model_number as a fallback, hw.model as the next one, the "Mac" default, and
    // blank model texts that count as missing; with "Mac" alone, portability follows the machine
    // name.
    for (const auto& c : cases) {
        RecordedToolRunner r;
        apple_silicon(r);
        r.output(kOverview, overview(c.fields));
        // Without a hw.model script the query fails, and the identifier falls back to "Mac".
        if (c.hw_model) r.output(kHwModel, *c.hw_model);
        auto id = collect_identity(r);
        ASSERT_TRUE(id) << c.fields;
        EXPECT_EQ(id->modelIdentifier, c.model) << c.fields;
        EXPECT_EQ(id->portable, c.portable) << c.fields;
        EXPECT_EQ(r.was_called(kHwModel), c.hw_model_run) << c.fields;
    }
}

TEST(IdentityCollector, EnrolmentTexts) {
    // A label must match with its exact case while the answer is case-insensitive, and a first
    // answer that is neither yes nor no gives way to a later one.
    struct Case {
        const char* output;
        std::optional<bool> dep;
        std::optional<bool> mdm;
    } cases[] = {
        {"Enrolled via DEP: No\nMDM enrollment: Yes (User Approved)\n", false, true},
        {"Enrolled via DEP: Yes\nMDM enrollment: No\n", true, false},
        {"  Enrolled via DEP:   YES  \r\n  MDM enrollment:NO\n", true, false},
        {"Enrolled via DEP: maybe\nEnrolled via DEP: no\n", false, std::nullopt},
        {"Error: unable to read\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    // Each output goes both straight to parse_enrollment and through the whole collector, so the
    // two must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_enrollment(c.output, "Enrolled via DEP:"), c.dep) << c.output;
        EXPECT_EQ(parse_enrollment(c.output, "MDM enrollment:"), c.mdm) << c.output;
        RecordedToolRunner r;
        apple_silicon(r);
        r.output(kProfiles, c.output);
        auto id = collect_identity(r);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->depEnrolled, c.dep) << c.output;
        EXPECT_EQ(id->mdmEnrolled, c.mdm) << c.output;
    }
    RecordedToolRunner r;
    apple_silicon(r);
    // A profiles run that times out leaves both enrolment fields unread rather than false.
    r.timeout(kProfiles);
    auto id = collect_identity(r);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->depEnrolled, std::nullopt);
    EXPECT_EQ(id->mdmEnrolled, std::nullopt);
}

TEST(IdentityCollector, FailsOnlyOnTheOverview) {
    // Each overview failure ends the whole collection with the overview's error code: TIMEOUT and
    // COMMAND_FAILED from the runner, PARSE_FAILED from the parser.
    struct Case {
        const char* name;
        void (*setup)(RecordedToolRunner&);
        const char* code;
    } cases[] = {
        {"overview times out", [](RecordedToolRunner& r) { r.timeout(kOverview); }, "TIMEOUT"},
        {"overview exits 1", [](RecordedToolRunner& r) { r.exit(kOverview, 1); }, "COMMAND_FAILED"},
        {"overview missing", [](RecordedToolRunner& r) {}, "COMMAND_FAILED"},
        {"not JSON", [](RecordedToolRunner& r) { r.output(kOverview, "Hardware:\n"); }, "PARSE_FAILED"},
        {"empty list", [](RecordedToolRunner& r) { r.output(kOverview, R"({"SPHardwareDataType":[]})"); },
         "PARSE_FAILED"},
        {"wrong key", [](RecordedToolRunner& r) { r.output(kOverview, R"({"SPSoftwareDataType":[{}]})"); },
         "PARSE_FAILED"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner r;
        apple_silicon(r);
        c.setup(r);
        // The no-op setup leaves the overview scripted by apple_silicon, so this case uses a
        // runner with nothing scripted to make the overview fail to run.
        if (std::string(c.name) == "overview missing") {
            RecordedToolRunner empty;
            auto id = collect_identity(empty);
            ASSERT_FALSE(id);
            EXPECT_EQ(error_code(id.error()), c.code);
            continue;
        }
        auto id = collect_identity(r);
        ASSERT_FALSE(id) << c.name;
        EXPECT_EQ(error_code(id.error()), c.code) << c.name;
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
