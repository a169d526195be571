#include "diagnostics/macos/testing/replay.hpp"

#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "diagnostics/macos/inventory_answers.hpp"

namespace mv::diagnostics::macos {

namespace {

nlohmann::json read_platform_json(const std::filesystem::path& dir) {
    const auto path = dir / "platform.json";
    if (!std::filesystem::exists(path)) return nlohmann::json::object();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("platform.json: " + std::string(e.what()));
    }
    if (!doc.is_object()) throw std::runtime_error("platform.json: expected an object");
    return doc;
}

// Each of the three keys is optional, and an absent key leaves the BiometricCapabilityCheck
// default. An errorCode of null counts as absent, and unknown keys are ignored.
platform::BiometricCapabilityCheck read_biometric(const nlohmann::json& v) {
    // This lambda returns the exception for the caller to throw. The one in volumes_from_json
    // throws it directly.
    auto bad = [](const char* what) {
        return std::runtime_error(std::string("platform.json: \"biometric\" ") + what);
    };
    if (!v.is_object()) throw bad("must be an object");
    platform::BiometricCapabilityCheck check;
    if (auto it = v.find("canEvaluate"); it != v.end()) {
        if (!it->is_boolean()) throw bad("\"canEvaluate\" must be a flag");
        check.can_evaluate = it->get<bool>();
    }
    if (auto it = v.find("biometryType"); it != v.end()) {
        if (!it->is_number_integer()) throw bad("\"biometryType\" must be an integer");
        check.biometry_type = it->get<long>();
    }
    if (auto it = v.find("errorCode"); it != v.end() && !it->is_null()) {
        if (!it->is_number_integer()) throw bad("\"errorCode\" must be an integer or null");
        check.error_code = it->get<long>();
    }
    return check;
}

std::vector<platform::VolumeInfo> volumes_from_json(const nlohmann::json& list) {
    // This lambda throws itself and never returns, so every call below ends the parse.
    auto bad = [](const std::string& what) { throw std::runtime_error("platform.json: \"volumes\"" + what); };
    if (!list.is_array()) bad(" must be an array");
    std::vector<platform::VolumeInfo> volumes;
    for (const auto& v : list) {
        if (!v.is_object()) bad(" must hold objects");
        platform::VolumeInfo volume;
        // Unlike the top-level and biometric keys, every volume key is checked, and an unknown one
        // throws. Keys may appear in any order, and missing ones keep the VolumeInfo defaults.
        for (const auto& [key, value] : v.items()) {
            if (key == "mountPoint" || key == "fileSystem" || key == "device") {
                if (!value.is_string()) bad(": \"" + key + "\" must be a text");
                (key == "mountPoint" ? volume.mountPoint : key == "fileSystem" ? volume.fileSystem : volume.device) =
                    value.get<std::string>();
            } else if (key == "totalBytes" || key == "availableBytes") {
                // is_number_unsigned rejects negative numbers and floats, so get<std::uint64_t>
                // never sees a value it would have to wrap.
                if (!value.is_number_unsigned()) bad(": \"" + key + "\" must be a non-negative integer");
                (key == "totalBytes" ? volume.totalBytes : volume.availableBytes) = value.get<std::uint64_t>();
            } else {
                bad(": unknown key \"" + key + "\"");
            }
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

}  // namespace

// runner_ is initialized first, so a bad invocations.json throws before platform.json is opened.
ReplayMachine::ReplayMachine(const std::filesystem::path& dir) : runner_(RecordedToolRunner::load(dir)) {
    const auto platform = read_platform_json(dir);
    if (auto it = platform.find("thermalState"); it != platform.end()) {
        if (!it->is_number_integer()) throw std::runtime_error("platform.json: \"thermalState\" must be an integer");
        // Any integer is passed through as the raw thermal state; no range is checked here.
        thermal_.set(it->get<long>());
    }
    if (auto it = platform.find("biometric"); it != platform.end()) biometric_.set(read_biometric(*it));
    // The two helpers report bad input as std::invalid_argument, which is rethrown as
    // std::runtime_error like every other platform.json error.
    try {
        if (auto it = platform.find("smartDevices"); it != platform.end())
            smart_ = platform::ScriptedSmartServices(platform::smart_devices_from_json(*it));
        if (auto it = platform.find("activeDisplays"); it != platform.end())
            displays_ = platform::ScriptedDisplayServices(platform::displays_from_json(*it));
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("platform.json: " + std::string(e.what()));
    }
    if (auto it = platform.find("volumes"); it != platform.end()) volumes_ = volumes_from_json(*it);

    // Frameworks holds pointers to members of this machine, and the volumes callback captures
    // this. diagnostics_ is declared last and so destroyed first, which keeps both valid for its
    // whole lifetime.
    Frameworks frameworks;
    frameworks.thermal = &thermal_;
    frameworks.biometric = &biometric_;
    frameworks.smart = &smart_;
    frameworks.displays = &displays_;
    // Each call returns a copy of volumes_, which is empty when platform.json has no "volumes"
    // key.
    frameworks.volumes = [this] { return std::optional<std::vector<platform::VolumeInfo>>(volumes_); };
    diagnostics_ = std::make_unique<MacosDiagnostics>(*runner_, frameworks);
}

// Status 2 covers both usage errors and a machine that cannot be built, such as a missing
// directory; status 1 means only a collector's rejection.
int replay_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static const char* kUsage =
        "usage: mv-replay DIR [--peripheral usb|display|sdcard|audio|ethernet|all | --battery | --network]\n";
    // Every accepted form has one to three arguments, so any other count is a usage error at once.
    if (args.empty() || args.size() > 3) {
        err << kUsage;
        return 2;
    }
    std::unique_ptr<ReplayMachine> machine;
    try {
        machine = std::make_unique<ReplayMachine>(args[0]);
    } catch (const std::exception& e) {
        err << "mv-replay: " << e.what() << "\n";
        return 2;
    }
    const auto& macos = machine->diagnostics();

    // This placeholder is always either replaced below or abandoned when the function returns
    // status 2.
    Result<std::string> answer = std::string();
    if (args.size() == 1) {
        answer = hardware_report_json(macos);
    } else if (args[1] == "--peripheral" && args.size() == 3) {
        // A flag with the wrong number of arguments, such as --peripheral without a kind, falls
        // through to the usage branch.
        answer = peripheral_snapshot_json(macos, peripheral_kind_from_argument(args[2]));
    } else if (args[1] == "--battery" && args.size() == 2) {
        answer = battery_status_json(macos);
    } else if (args[1] == "--network" && args.size() == 2) {
        answer = network_status_json(macos);
    } else {
        err << kUsage;
        return 2;
    }
    // A rejection prints only the error code, e.g. COMMAND_FAILED, and it goes to out rather than
    // err.
    if (!answer) {
        out << error_code(answer.error()) << "\n";
        return 1;
    }
    out << *answer << "\n";
    return 0;
}

}  // namespace mv::diagnostics::macos
