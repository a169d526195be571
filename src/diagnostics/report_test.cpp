/*
 * Exercises collect_hardware_report and the capability lists it fills, using fake platforms in
 * place of the machine. ScriptedPlatform returns a preset Result from each collector, and
 * notebook() presets a machine on which every collector succeeds. Each case changes one copy of
 * that baseline and compares the report's capabilities and unreadCapabilities, order included, or
 * its per-section value and error code. RendezvousPlatform makes every collector wait until all
 * fourteen have started, so its test only passes if the assembly starts every thread before it
 * joins any.
 */
#include "diagnostics/report.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

// Records are built with designated initialisers naming only what a case
// needs; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <nlohmann/json.hpp>

#include "diagnostics/records_json.hpp"

namespace mv::diagnostics {
namespace {

using Names = std::vector<std::string>;

// A platform whose answers the test sets field by field.
struct ScriptedPlatform final : PlatformDiagnostics {
    // Every answer defaults to an empty record that counts as success, so a case sets only the
    // fields it changes, and a section still reads as successful even when its record is empty.
    Result<IdentityInfo> identity = IdentityInfo{};
    Result<CpuInfo> cpu = CpuInfo{};
    Result<MemoryInfo> memory = MemoryInfo{};
    Result<std::vector<GpuAdapter>> gpu = std::vector<GpuAdapter>{};
    Result<StorageInfo> storage = StorageInfo{};
    Result<std::optional<BatteryInfo>> battery = std::optional<BatteryInfo>{};
    Result<NetworkInfo> network = NetworkInfo{};
    Result<DisplaysInfo> displays = DisplaysInfo{};
    Result<ThermalInfo> thermal = ThermalInfo{};
    Result<MediaInfo> media = MediaInfo{};
    Result<InputInfo> input = InputInfo{};
    Result<PortsInfo> ports = PortsInfo{};
    Result<BiometricInfo> biometric = BiometricInfo{};
    // When set, collect_cpu throws instead of returning a Result, which shows how the assembly
    // treats a collector that crashes rather than one that reports an error.
    bool throw_in_cpu = false;

    Result<IdentityInfo> collect_identity() const override { return identity; }
    Result<CpuInfo> collect_cpu() const override {
        if (throw_in_cpu) throw std::runtime_error("collector crashed");
        return cpu;
    }
    Result<MemoryInfo> collect_memory() const override { return memory; }
    Result<std::vector<GpuAdapter>> collect_gpu() const override { return gpu; }
    Result<StorageInfo> collect_storage() const override { return storage; }
    Result<std::optional<BatteryInfo>> collect_battery() const override { return battery; }
    Result<NetworkInfo> collect_network() const override { return network; }
    Result<DisplaysInfo> collect_displays() const override { return displays; }
    Result<ThermalInfo> collect_thermal() const override { return thermal; }
    Result<MediaInfo> collect_media() const override { return media; }
    Result<InputInfo> collect_input() const override { return input; }
    Result<PortsInfo> collect_ports() const override { return ports; }
    Result<BiometricInfo> collect_biometric() const override { return biometric; }
    // Returns the same field as collect_battery, so a case that changes the battery answer changes
    // both calls together.
    Result<std::optional<BatteryInfo>> platform_battery_status() const override { return battery; }
    Result<PeripheralSnapshot> probe_peripherals(PeripheralKind) const override { return PeripheralSnapshot{}; }
    Result<BiometricOutcome> evaluate_biometric(const std::string&) const override {
        return DiagnosticsError::timeout();
    }
    // The notebook keeps this empty optional, which the first test expects to come out as a
    // section with neither a value nor an error.
    Result<std::optional<EventsInfo>> collect_events() const override { return std::optional<EventsInfo>{}; }
};

// An Apple silicon notebook on which every collector succeeds.
ScriptedPlatform notebook() {
    // The baseline machine: a portable arm64 machine on OS 14.5 whose sections all succeed and
    // give the eighteen names in kNotebookCapabilities.
    ScriptedPlatform p;
    IdentityInfo id;
    id.modelIdentifier = "Mac14,2";
    id.osVersion = "14.5";
    id.architecture = "arm64";
    // Activation lock is read as Disabled, yet account.lock is still derived; the cases below show
    // that any reading of the lock counts, whatever its value.
    id.activationLock = ActivationLock::Disabled;
    id.portable = true;
    p.identity = id;
    // appleSilicon is true, but with OS 14.5 this gives no parts.history; the macOS 26 cases add
    // it by changing only the version.
    p.cpu = CpuInfo{.brand = "Apple M2", .architecture = "arm64", .logicalCores = 8, .appleSilicon = true};
    p.battery = std::optional<BatteryInfo>(BatteryInfo{});
    // The ethernet list is empty, so ethernet is neither derived nor unread here; the last case
    // adds one port to bring it in.
    p.network = NetworkInfo{.wifi = WifiInfo{}, .ethernet = {}, .bluetooth = BluetoothInfo{.present = true}};
    p.displays = DisplaysInfo{.displays = {DisplayInfo{.internal = true, .main = true}}, .trueTone = true};
    p.thermal = ThermalInfo{.state = ThermalState::Nominal};
    // Each media list holds one built-in entry; the Continuity case swaps the two flags to make a
    // camera that is not built in.
    p.media = MediaInfo{.cameras = {CameraInfo{"FaceTime HD Camera", true, false}},
                        .audioInputs = {CameraInfo{"MacBook Air Microphone", true, false}},
                        .audioOutputs = {CameraInfo{"MacBook Air Speakers", true, false}}};
    p.input = InputInfo{.builtinKeyboard = true, .builtinTrackpad = true, .forceTouchTrackpad = true,
                        .keyboardBacklight = true, .touchBar = false};
    // Only display output and the audio jack are set, so port.usb and port.sdcard stay out of the
    // baseline list.
    p.ports = PortsInfo{.usb = false, .displayOut = true, .sdCard = false, .audioJack = true};
    p.biometric = BiometricInfo{.available = true, .kind = "TOUCH_ID", .enrolled = true, .expected = true};
    DriveInfo drive;
    drive.model = "APPLE SSD AP0512Z";
    // A Verified internal drive is what gives storage.health; the storage case takes it away.
    drive.health = DriveHealth::Verified;
    p.storage = StorageInfo{.drives = {drive}};
    return p;
}

// Takes the start time just before the call, so collectedMs measures only the assembly itself.
HardwareReport assemble(const PlatformDiagnostics& p) {
    return collect_hardware_report(p, std::chrono::steady_clock::now());
}

// Eighteen of the twenty-two vocabulary names, in vocabulary order; ethernet, parts.history,
// port.usb and port.sdcard are left out by the notebook's answers.
const Names kNotebookCapabilities = {
    "battery",          "wifi",    "bluetooth",      "camera.front", "audio.input", "audio.output",
    "trackpad",         "trackpad.force", "keyboard.backlight", "display.internal", "display.truetone",
    "thermal",          "storage.health", "port.display", "port.audio", "biometric", "account.lock",
    "portable",
};

// Also checks that every derived name belongs to the shared vocabulary, and that an absent events
// record leaves that section empty, not failed.
TEST(ReportAssembly, NotebookWhereEverythingSucceeds) {
    auto report = assemble(notebook());
    EXPECT_EQ(report.capabilities, kNotebookCapabilities);
    EXPECT_TRUE(report.unreadCapabilities.empty());
    for (auto name : report.capabilities)
        EXPECT_NE(std::find(kCapabilityNames.begin(), kCapabilityNames.end(), name), kCapabilityNames.end());
    EXPECT_FALSE(report.events.value);
    EXPECT_FALSE(report.events.error);
    EXPECT_TRUE(report.battery.value);
}

// One scenario: change mutates a fresh notebook, and the two lists are the expected capabilities
// and unreadCapabilities, order included.
struct CapabilityCase {
    const char* name;
    void (*change)(ScriptedPlatform&);
    Names capabilities;
    Names unread;
};

// Builds an expected list by removing the names in drop and appending those in tail. For network
// fails, removing wifi and bluetooth leaves 16 names, and appending wifi, bluetooth and ethernet
// gives 19, with the unread names last.
Names with_tail(Names base, std::initializer_list<const char*> drop, std::initializer_list<const char*> tail) {
    for (auto d : drop) std::erase(base, std::string(d));
    for (auto t : tail) base.emplace_back(t);
    return base;
}

TEST(ReportAssembly, CapabilityRulesWhenCollectorsFail) {
    // The cases show that unread names are also listed among the capabilities, after the derived
    // ones. A section that is only absent or unknown, such as no battery or an Unknown thermal
    // state, drops its name without marking it unread. A name that appears in drop and again in
    // tail is moved to the end of the list.
    const CapabilityCase cases[] = {
        {"network fails",
         [](ScriptedPlatform& p) { p.network = DiagnosticsError::command_failed("x"); },
         with_tail(kNotebookCapabilities, {"wifi", "bluetooth"}, {"wifi", "bluetooth", "ethernet"}),
         {"wifi", "bluetooth", "ethernet"}},
        {"identity fails on a notebook",
         [](ScriptedPlatform& p) { p.identity = DiagnosticsError::timeout(); },
         with_tail(kNotebookCapabilities, {"account.lock", "portable"}, {"portable", "account.lock"}),
         {"portable", "account.lock"}},
        {"battery collector fails",
         [](ScriptedPlatform& p) { p.battery = DiagnosticsError::parse_failed("x"); },
         with_tail(kNotebookCapabilities, {"battery"}, {"battery"}),
         {"battery"}},
        {"desktop without a battery",
         [](ScriptedPlatform& p) { p.battery = std::optional<BatteryInfo>{}; },
         with_tail(kNotebookCapabilities, {"battery"}, {}),
         {}},
        {"only a Continuity camera, cameras unread",
         [](ScriptedPlatform& p) {
             // The only camera is not built in, so camera.front is not derived, and because the
             // cameras are marked unread the name moves to the unread tail.
             p.media->cameras = {CameraInfo{"iPhone Camera", false, true}};
             // Only the camerasUnread flag is set here; the next case shows that a built-in camera
             // still found outweighs that flag.
             p.media->camerasUnread = true;
         },
         with_tail(kNotebookCapabilities, {"camera.front"}, {"camera.front"}),
         {"camera.front"}},
        {"a built-in camera despite cameras unread",
         [](ScriptedPlatform& p) { p.media->camerasUnread = true; },
         kNotebookCapabilities,
         {}},
        {"audio unread",
         [](ScriptedPlatform& p) {
             // With both audio lists empty and the audio marked unread, both audio names become
             // unread, as they do when a whole section fails.
             p.media->audioInputs.clear();
             p.media->audioOutputs.clear();
             p.media->audioUnread = true;
         },
         with_tail(kNotebookCapabilities, {"audio.input", "audio.output"}, {"audio.input", "audio.output"}),
         {"audio.input", "audio.output"}},
        {"input fails on a notebook: trackpad from identity",
         [](ScriptedPlatform& p) { p.input = DiagnosticsError::command_failed("x"); },
         with_tail(kNotebookCapabilities, {"trackpad", "trackpad.force", "keyboard.backlight"},
                   {"trackpad", "trackpad.force", "keyboard.backlight"}),
         {"trackpad.force", "keyboard.backlight"}},
        {"every section fails",
         [](ScriptedPlatform& p) {
             // One command_failed error, copied into all thirteen scripted sections.
             auto e = DiagnosticsError::command_failed("x");
             // Built with comma expressions, so each assignment is a separate step. The expected
             // lists hold 21 names: every vocabulary name except parts.history, which is neither
             // derived nor unread, and portable is listed before account.lock.
             p.identity = e, p.cpu = e, p.memory = e, p.gpu = e, p.storage = e, p.battery = e, p.network = e;
             p.displays = e, p.thermal = e, p.media = e, p.input = e, p.ports = e, p.biometric = e;
         },
         {"battery", "wifi", "bluetooth", "ethernet", "camera.front", "audio.input", "audio.output", "trackpad",
          "trackpad.force", "keyboard.backlight", "display.internal", "display.truetone", "thermal",
          "storage.health", "port.usb", "port.display", "port.sdcard", "port.audio", "biometric", "portable",
          "account.lock"},
         {"battery", "wifi", "bluetooth", "ethernet", "camera.front", "audio.input", "audio.output", "trackpad",
          "trackpad.force", "keyboard.backlight", "display.internal", "display.truetone", "thermal",
          "storage.health", "port.usb", "port.display", "port.sdcard", "port.audio", "biometric", "portable",
          "account.lock"}},
        {"macOS 26 on Apple silicon: parts history",
         [](ScriptedPlatform& p) { p.identity->osVersion = "26.1"; },
         with_tail(kNotebookCapabilities, {"thermal", "storage.health", "port.display", "port.audio", "biometric",
                                           "account.lock", "portable"},
                   {"parts.history", "thermal", "storage.health", "port.display", "port.audio", "biometric",
                    "account.lock", "portable"}),
         {}},
        {"macOS 26 on Intel: no parts history",
         [](ScriptedPlatform& p) {
             // The same macOS 26 version as the case before, but on a CPU that is not Apple
             // silicon, so parts.history is not added.
             p.identity->osVersion = "26.1";
             p.cpu->appleSilicon = false;
         },
         kNotebookCapabilities, {}},
        {"macOS 26 with a failed cpu section: no parts history",
         [](ScriptedPlatform& p) {
             // A bare major version of "26" is enough, but the failed cpu section leaves Apple
             // silicon unknown. parts.history is then neither derived nor listed as unread.
             p.identity->osVersion = "26";
             p.cpu = DiagnosticsError::parse_failed("hw.logicalcpu");
         },
         kNotebookCapabilities, {}},
        {"unknown thermal state",
         [](ScriptedPlatform& p) { p.thermal->state = ThermalState::Unknown; },
         with_tail(kNotebookCapabilities, {"thermal"}, {}), {}},
        {"activation lock not read, enrolment not read",
         [](ScriptedPlatform& p) { p.identity->activationLock.reset(); },
         with_tail(kNotebookCapabilities, {"account.lock"}, {}), {}},
        {"enrolment read alone still counts for the account lock",
         [](ScriptedPlatform& p) {
             // Clearing the lock reading alone drops account.lock, as the previous case shows.
             // Reading the enrolment, even as false, restores it.
             p.identity->activationLock.reset();
             p.identity->mdmEnrolled = false;
         },
         kNotebookCapabilities, {}},
        {"biometric: nothing enrolled counts",
         [](ScriptedPlatform& p) { p.biometric = BiometricInfo{.available = false, .enrolled = false}; },
         kNotebookCapabilities, {}},
        {"biometric: no sensor and none expected",
         [](ScriptedPlatform& p) { p.biometric = BiometricInfo{.available = false}; },
         with_tail(kNotebookCapabilities, {"biometric"}, {}), {}},
        {"storage: external or unknown drives only",
         [](ScriptedPlatform& p) {
             // The internal drive's health becomes Unknown, and only an external drive is
             // Verified. Neither counts, so storage.health drops out without being marked unread.
             p.storage->drives[0].health = DriveHealth::Unknown;
             DriveInfo external;
             external.internal = false;
             external.health = DriveHealth::Verified;
             p.storage->drives.push_back(external);
         },
         with_tail(kNotebookCapabilities, {"storage.health"}, {}), {}},
        {"ethernet listed though not linked",
         [](ScriptedPlatform& p) { p.network->ethernet = {EthernetPort{false, std::nullopt}}; },
         with_tail(kNotebookCapabilities, {"camera.front", "audio.input", "audio.output", "trackpad", "trackpad.force",
                                           "keyboard.backlight", "display.internal", "display.truetone", "thermal",
                                           "storage.health", "port.display", "port.audio", "biometric",
                                           "account.lock", "portable"},
                   {"ethernet", "camera.front", "audio.input", "audio.output", "trackpad", "trackpad.force",
                    "keyboard.backlight", "display.internal", "display.truetone", "thermal", "storage.health",
                    "port.display", "port.audio", "biometric", "account.lock", "portable"}),
         {}},
    };
    // Each case starts from its own fresh notebook, so changes never carry over between cases; the
    // case name is printed with any mismatch.
    for (const auto& c : cases) {
        auto p = notebook();
        c.change(p);
        auto report = assemble(p);
        EXPECT_EQ(report.capabilities, c.capabilities) << c.name;
        EXPECT_EQ(report.unreadCapabilities, c.unread) << c.name;
    }
}

// A desktop whose only display is external gives no display.internal and no display.truetone, even
// though trueTone is set. The default InputInfo then gives no trackpad either.
TEST(ReportAssembly, DesktopDisplaysNeedAnInternalPanel) {
    auto p = notebook();
    p.identity->portable = false;
    // Resetting input to its defaults removes the built-in trackpad, so on a desktop nothing else
    // can supply the trackpad name.
    p.input = InputInfo{};
    p.displays = DisplaysInfo{.displays = {DisplayInfo{.internal = false}}, .trueTone = true};
    auto caps = assemble(p).capabilities;
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "display.internal"), 0);
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "display.truetone"), 0);
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "trackpad"), 0);
    // A notebook whose listing misses its panel still has one.
    p.identity->portable = true;
    caps = assemble(p).capabilities;
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "display.internal"), 1);
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "trackpad"), 1);
}

// Each section carries either its value or an error code. A collector that throws becomes
// COMMAND_FAILED, and an absent optional battery is neither a value nor an error.
TEST(ReportAssembly, SectionsCarryErrorCodesAndACrashIsCommandFailed) {
    auto p = notebook();
    p.throw_in_cpu = true;
    p.network = DiagnosticsError::timeout();
    p.memory = DiagnosticsError::parse_failed("hw.memsize");
    p.battery = std::optional<BatteryInfo>{};
    auto report = assemble(p);
    EXPECT_EQ(report.cpu.error, "COMMAND_FAILED");
    EXPECT_FALSE(report.cpu.value);
    EXPECT_EQ(report.network.error, "TIMEOUT");
    EXPECT_EQ(report.memory.error, "PARSE_FAILED");
    EXPECT_FALSE(report.battery.value);
    EXPECT_FALSE(report.battery.error);
    EXPECT_TRUE(report.identity.value);
    EXPECT_FALSE(report.identity.error);

    // Checks that to_json writes every section as an object with both value and error keys, using
    // null for whichever is empty.
    auto doc = nlohmann::json::parse(to_json(report));
    EXPECT_EQ(doc["cpu"], nlohmann::json::parse(R"({"value":null,"error":"COMMAND_FAILED"})"));
    EXPECT_EQ(doc["battery"], nlohmann::json::parse(R"({"value":null,"error":null})"));
    EXPECT_EQ(doc["events"], nlohmann::json::parse(R"({"value":null,"error":null})"));
}

// Every collector waits until all 14 have started: this only finishes when
// the assembly starts every thread before it joins any.
struct RendezvousPlatform final : PlatformDiagnostics {
    // Every member is mutable because the collector overrides are const and still have to update
    // the shared count.
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    mutable int started = 0;
    mutable std::atomic<int> saw_all{0};

    // Counts this thread in and wakes the others, then waits up to 5 seconds for all fourteen.
    // saw_all only goes up when the wait ends with the predicate true rather than by timeout.
    void meet() const {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return started == 14; })) ++saw_all;
    }
    template <class T>
    Result<T> answer(T v) const {
        meet();
        return v;
    }
    Result<IdentityInfo> collect_identity() const override { return answer(IdentityInfo{}); }
    Result<CpuInfo> collect_cpu() const override { return answer(CpuInfo{}); }
    Result<MemoryInfo> collect_memory() const override { return answer(MemoryInfo{}); }
    Result<std::vector<GpuAdapter>> collect_gpu() const override { return answer(std::vector<GpuAdapter>{}); }
    Result<StorageInfo> collect_storage() const override { return answer(StorageInfo{}); }
    Result<std::optional<BatteryInfo>> collect_battery() const override {
        return answer(std::optional<BatteryInfo>{});
    }
    Result<NetworkInfo> collect_network() const override { return answer(NetworkInfo{}); }
    Result<DisplaysInfo> collect_displays() const override { return answer(DisplaysInfo{}); }
    Result<ThermalInfo> collect_thermal() const override { return answer(ThermalInfo{}); }
    Result<MediaInfo> collect_media() const override { return answer(MediaInfo{}); }
    Result<InputInfo> collect_input() const override { return answer(InputInfo{}); }
    Result<PortsInfo> collect_ports() const override { return answer(PortsInfo{}); }
    Result<BiometricInfo> collect_biometric() const override { return answer(BiometricInfo{}); }
    // This call, like the two below it, does not take part in the rendezvous, so only the thirteen
    // collect_* sections and collect_events count toward the fourteen.
    Result<std::optional<BatteryInfo>> platform_battery_status() const override {
        return std::optional<BatteryInfo>{};
    }
    Result<PeripheralSnapshot> probe_peripherals(PeripheralKind) const override { return PeripheralSnapshot{}; }
    Result<BiometricOutcome> evaluate_biometric(const std::string&) const override {
        return DiagnosticsError::timeout();
    }
    // collect_events is the fourteenth participant, together with the thirteen section collectors.
    Result<std::optional<EventsInfo>> collect_events() const override {
        return answer(std::optional<EventsInfo>{});
    }
};

TEST(ReportAssembly, AllFourteenCollectorsRunAtOnce) {
    RendezvousPlatform p;
    // Moves the start back by 250 ms, so collectedMs must be at least 250 whatever the real run
    // time.
    auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(250);
    auto report = collect_hardware_report(p, start);
    // The threads have been joined by now, so reading started without the lock is safe here.
    EXPECT_EQ(p.started, 14);
    // Fourteen means every collector saw all of them running. Together with collectedMs staying
    // under 5000, it shows that no wait ran out its timeout.
    EXPECT_EQ(p.saw_all.load(), 14);
    EXPECT_GE(report.collectedMs, 250u);
    EXPECT_LT(report.collectedMs, 5000u);
}

}  // namespace
}  // namespace mv::diagnostics
