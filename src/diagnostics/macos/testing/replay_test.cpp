/*
 * Tests the replay program end to end through replay_main. It uses recorded machines from the
 * source tree and temporary directories that each test writes. One helper captures the status and
 * both streams. Another asserts a single-line JSON answer with status 0 and parses it with key
 * order kept, so section order can be checked. The cases cover two recorded notebooks, an empty
 * machine, single-command answers, the recording format, refusal of malformed input, and agreement
 * between the built binary and the in-process call.
 */
#include "diagnostics/macos/testing/replay.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "tests/native/temp_dir.hpp"

namespace mv::diagnostics::macos {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;

const fs::path kMachines = fs::path(MV_SOURCE_DIR) / "tests/fixtures/machines";

struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs replay_main in process and captures its status and both streams as text.
Run replay(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = replay_main(args, out, err);
    return {status, out.str(), err.str()};
}

using mv::testing::TempDir;

// The report's sections in their expected order. AppleSiliconNotebookFixture expects these keys
// first, followed by the three frame keys.
const std::vector<std::string> kSections = {"identity", "cpu",     "memory", "gpu",   "storage",
                                            "battery",  "network", "displays", "thermal", "media",
                                            "input",    "ports",   "biometric", "events"};

// Checks status 0 and exactly one newline at the very end, then parses with ordered_json so key
// order survives. EXPECT_ is used because ASSERT_ cannot appear in a function that returns a
// value.
Ordered one_line_json(const Run& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    return Ordered::parse(run.out);
}

TEST(Replay, AppleSiliconNotebookFixture) {
    auto report = one_line_json(replay({(kMachines / "macbook-air-m2").string()}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : report.items()) keys.push_back(k);
    auto expected_keys = kSections;
    for (auto k : {"capabilities", "unreadCapabilities", "collectedMs"}) expected_keys.push_back(k);
    // Comparing the full key list means an added, missing or reordered section fails here.
    EXPECT_EQ(keys, expected_keys);

    // dump of an ordered_json keeps the report's own key order, so these strings also pin field
    // order.
    EXPECT_EQ(report["identity"].dump(),
              R"({"value":{"platform":"MACOS","manufacturer":"Apple","modelIdentifier":"Mac14,2",)"
              R"("productFamily":"MacBook Air","serialNumber":null,"osName":"macOS","osVersion":"14.5",)"
              R"("architecture":"arm64","firmwareVersion":"10151.121.1","boardProduct":null,)"
              R"("boardManufacturer":null,"osRelease":null,"activationLock":"DISABLED","mdmEnrolled":false,)"
              R"("depEnrolled":false,"portable":true},"error":null})");
    EXPECT_EQ(report["thermal"].dump(),
              R"({"value":{"state":"NOMINAL","cpuSpeedLimitPercent":null,"temperaturesC":[],"fanRpm":[],)"
              R"("source":"NSProcessInfo.thermalState + pmset"},"error":null})");
    EXPECT_EQ(report["events"].dump(), R"({"value":null,"error":null})");
    // The whole report of each recorded machine is compared with its
    // expected.json by machine_fixtures_test.cpp; here only the frame.
    const auto caps = report["capabilities"].get<std::vector<std::string>>();
    const auto unread = report["unreadCapabilities"].get<std::vector<std::string>>();
    ASSERT_GE(caps.size(), unread.size());
    // The unread capabilities must be exactly the tail of capabilities, in the same order. E.g.
    // with caps [a, b, c] and unread [b, c], the last two elements of caps are compared with
    // unread.
    EXPECT_EQ(std::vector<std::string>(caps.end() - unread.size(), caps.end()), unread);
    // Trackpad is read on this machine, so it must not be listed as unread.
    EXPECT_EQ(std::count(unread.begin(), unread.end(), "trackpad"), 0);
    EXPECT_TRUE(report["collectedMs"].is_number_unsigned());
}

TEST(Replay, IntelNotebookWithT2Fixture) {
    auto report = one_line_json(replay({(kMachines / "macbook-pro-intel-t2").string()}));
    const auto& id = report["identity"]["value"];
    EXPECT_EQ(id["modelIdentifier"], "MacBookPro16,1");
    EXPECT_EQ(id["architecture"], "x86_64");
    EXPECT_TRUE(id["activationLock"].is_null());
    EXPECT_EQ(id["mdmEnrolled"], true);
    EXPECT_EQ(id["depEnrolled"], true);
    // The firmware version is checked only for its length of 40 characters, not its text.
    EXPECT_EQ(id["firmwareVersion"].get<std::string>().size(), 40u);
    EXPECT_EQ(report["thermal"]["value"]["state"], "FAIR");
    EXPECT_EQ(report["thermal"]["value"]["cpuSpeedLimitPercent"], 87);
}

TEST(Replay, EmptyMachineCarriesEveryError) {
    TempDir dir;
    auto report = one_line_json(replay({dir.path().string()}));
    for (const auto& s : kSections) {
        if (s == "events") {
            EXPECT_EQ(report[s].dump(), R"({"value":null,"error":null})");
        } else if (s == "thermal") {
            // The thermal collector never fails: an unknown state, no limit.
            EXPECT_TRUE(report[s]["error"].is_null());
            EXPECT_EQ(report[s]["value"]["state"], "UNKNOWN");
            EXPECT_TRUE(report[s]["value"]["cpuSpeedLimitPercent"].is_null());
        } else if (s == "storage") {
            // The storage collector fails only on output that is not JSON.
            EXPECT_EQ(report[s].dump(),
                      R"({"value":{"drives":[],"systemFileSystem":null,"systemFreeBytes":null},"error":null})");
        } else if (s == "memory") {
            // No installed-memory figure from either source.
            EXPECT_EQ(report[s].dump(), R"({"value":null,"error":"PARSE_FAILED"})");
        } else if (s == "input" || s == "ports" || s == "biometric") {
            // These never fail: what cannot be read falls back to false or 0.
            EXPECT_TRUE(report[s]["error"].is_null()) << s;
            EXPECT_TRUE(report[s]["value"].is_object()) << s;
        } else if (s == "cpu") {
            EXPECT_EQ(report[s].dump(), R"({"value":null,"error":"PARSE_FAILED"})");  // no logical count
        } else {
            // Any section not listed above must fail with COMMAND_FAILED.
            EXPECT_EQ(report[s].dump(), R"({"value":null,"error":"COMMAND_FAILED"})") << s;
        }
    }
    const auto caps = report["capabilities"].get<std::vector<std::string>>();
    const auto unread = report["unreadCapabilities"].get<std::vector<std::string>>();
    ASSERT_GE(caps.size(), unread.size());
    EXPECT_EQ(std::vector<std::string>(caps.end() - unread.size(), caps.end()), unread);
    // These capabilities cannot be read without recordings, so each must be listed as unread.
    for (auto name : {"battery", "wifi", "camera.front", "portable", "account.lock"})
        EXPECT_NE(std::find(unread.begin(), unread.end(), name), unread.end()) << name;
}

// Each case appends its flags to the empty directory and checks both the status and the exact
// output, including the trailing newline.
TEST(Replay, CommandAnswers) {
    TempDir dir;
    struct Case {
        std::vector<std::string> flags;
        int status;
        std::string out;
    } cases[] = {
        {{"--battery"}, 1, "COMMAND_FAILED\n"},
        {{"--network"}, 1, "COMMAND_FAILED\n"},
        {{"--peripheral", "usb"}, 1, "COMMAND_FAILED\n"},
        // Probing everything never fails: what cannot be read counts 0.
        {{"--peripheral", "all"}, 0,
         "{\"usbDevices\":0,\"externalDisplays\":0,\"sdMedia\":0,\"headphones\":0,\"ethernetLinksUp\":0}\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{dir.path().string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto run = replay(args);
        EXPECT_EQ(run.status, c.status) << c.flags[0];
        EXPECT_EQ(run.out, c.out) << c.flags[0];
    }
}

TEST(Replay, RecordingFormat) {
    TempDir dir;
    // therm.txt lies in the directory itself, as load requires for "stdout" files.
    dir.write("therm.txt", "CPU_Speed_Limit = 42\n");
    dir.write("invocations.json",
              R"([{"program":"/usr/bin/pmset","args":["-g","therm"],"stdout":"therm.txt"},)"
              R"({"program":"/usr/sbin/system_profiler","args":["SPHardwareDataType","-json","-detailLevel","basic"],"timeout":true}])");
    // An unknown top-level key in platform.json is ignored, unlike an unknown volume key.
    dir.write("platform.json", R"({"thermalState": 3, "laterKey": {"ignored": true}})");
    auto report = one_line_json(replay({dir.path().string()}));
    // State 3 gives CRITICAL, and the recorded pmset output supplies the 42 percent limit.
    EXPECT_EQ(report["thermal"]["value"]["state"], "CRITICAL");
    EXPECT_EQ(report["thermal"]["value"]["cpuSpeedLimitPercent"], 42);
    // The recorded timeout of the hardware profiler makes the identity section fail with TIMEOUT.
    EXPECT_EQ(report["identity"]["error"], "TIMEOUT");

    // A second machine over the same directory gives direct access to its runner.
    ReplayMachine machine(dir.path());
    // sysctl is allowed but not recorded, so it fails as CommandFailed. /bin/sh is outside the
    // allow list, so it answers NotAllowed before any lookup.
    EXPECT_TRUE(machine.runner().run_tool({"/usr/sbin/sysctl", {"-n", "x"}, 5}).error().kind() ==
                DiagnosticsError::Kind::CommandFailed);
    EXPECT_EQ(machine.runner().run_tool({"/bin/sh", {"-c", "x"}, 5}).error().kind(),
              DiagnosticsError::Kind::NotAllowed);
}

// Each case writes a fresh directory and expects status 2, nothing on out and a message on err.
// The cases cover bad JSON, a non-list, a missing answer, exit 0, two answers, stdout names
// outside the directory, a missing stdout file, a non-text argument, a non-integer thermalState
// and a non-object platform.json.
TEST(Replay, BadInputIsRefused) {
    struct Case {
        const char* invocations;
        const char* platform;
    } cases[] = {
        {"not json", nullptr},
        {R"({"program":"/usr/bin/pmset"})", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"]}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"],"exit":0}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"],"exit":1,"timeout":true}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"],"stdout":"../secret"}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"],"stdout":"/etc/passwd"}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":["-g"],"stdout":"missing.txt"}])", nullptr},
        {R"([{"program":"/usr/bin/pmset","args":[1]}])", nullptr},
        {"[]", R"({"thermalState":"hot"})"},
        {"[]", "[1]"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("invocations.json", c.invocations);
        if (c.platform) dir.write("platform.json", c.platform);
        auto run = replay({dir.path().string()});
        EXPECT_EQ(run.status, 2) << c.invocations;
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
    // Argument errors: no directory, a directory that does not exist, an unknown flag, and
    // --peripheral without a kind.
    EXPECT_EQ(replay({}).status, 2);
    EXPECT_EQ(replay({"/nonexistent/machine"}).status, 2);
    EXPECT_EQ(replay({(kMachines / "macbook-air-m2").string(), "--bogus"}).status, 2);
    EXPECT_EQ(replay({(kMachines / "macbook-air-m2").string(), "--peripheral"}).status, 2);
}

// Skipped unless the binary has been built. Otherwise it runs mv-replay through a shell and
// compares its report with the in-process one.
TEST(Replay, TheProgramPrintsTheSameReport) {
    const fs::path program = fs::path(MV_BINARY_DIR) / "mv-replay";
    if (!fs::exists(program)) GTEST_SKIP() << "mv-replay is not built";
    const std::string command = program.string() + " '" + (kMachines / "macbook-air-m2").string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose returns a wait status, from which WEXITSTATUS takes the exit code.
    int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto from_program = Ordered::parse(out);
    auto from_function = one_line_json(replay({(kMachines / "macbook-air-m2").string()}));
    // collectedMs can differ between the two runs, so it is removed from both before comparing.
    from_program.erase("collectedMs");
    from_function.erase("collectedMs");
    EXPECT_EQ(from_program, from_function);
}

}  // namespace
}  // namespace mv::diagnostics::macos
