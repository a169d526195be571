#pragma once
// A recorded machine: the real macOS PlatformDiagnostics over a runner that
// answers from DIR/invocations.json, with framework stand-ins scripted by
// an optional DIR/platform.json. The stand-ins answer an empty machine by
// default. platform.json is an object; the keys known so far:
//
//     "thermalState": the raw process thermal state (0 nominal, 1 fair,
//                     2 serious, 3 critical, anything else unknown)
//     "biometric":    the biometric capability check, an object with
//                     "canEvaluate" (flag), "biometryType" (0 none,
//                     1 Touch ID, 2 Face ID) and "errorCode" (the LAError
//                     code, or null); absent: no biometric hardware
//     "smartDevices": the block-storage devices with SMART plug-ins, in
//                     IOKit's order (platform/smart_scripted.hpp), e.g.
//                     [{"nvme": {"model": "APPLE SSD AP0512Z",
//                                "health": {"temperatureKelvin": 306,
//                                           "percentageUsed": 2}}},
//                      {"ata": {"model": "...", "thresholdExceeded": false,
//                               "attributes": [{"id": 5, "current": 100,
//                                               "raw": 0}]}}]
//     "activeDisplays": the active display list (platform/displays.hpp),
//                     e.g. [{"builtin": true, "main": true, "mode":
//                            {"width": 2940, "height": 1912, "refresh": 0}}]
//     "volumes":      the mounted volumes, e.g. [{"mountPoint": "/",
//                     "fileSystem": "apfs", "totalBytes": 494384795648,
//                     "availableBytes": 201234567890}]
//
// A collector that reads another framework adds its key here.
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/macos/macos_diagnostics.hpp"
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "platform/biometric_capability.hpp"
#include "platform/displays.hpp"
#include "platform/smart_scripted.hpp"
#include "platform/thermal_state.hpp"
#include "platform/volumes.hpp"

namespace mv::diagnostics::macos {

class ReplayMachine {
public:
    // Throws std::runtime_error when a file is malformed.
    explicit ReplayMachine(const std::filesystem::path& dir);
    ReplayMachine(const ReplayMachine&) = delete;
    ReplayMachine& operator=(const ReplayMachine&) = delete;

    RecordedToolRunner& runner() { return *runner_; }
    const MacosDiagnostics& diagnostics() const { return *diagnostics_; }

private:
    std::unique_ptr<RecordedToolRunner> runner_;
    platform::ScriptedThermalState thermal_;
    platform::ScriptedBiometricCapability biometric_;
    platform::ScriptedSmartServices smart_;
    platform::ScriptedDisplayServices displays_;
    std::vector<platform::VolumeInfo> volumes_;
    std::unique_ptr<MacosDiagnostics> diagnostics_;
};

// The replay program: `DIR` prints the hardware report; `DIR --peripheral
// KIND`, `DIR --battery` and `DIR --network` print those commands' answers.
// An answer goes to `out` on one line with status 0; a rejection text goes
// to `out` with status 1; a usage or file error goes to `err` with status 2.
int replay_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mv::diagnostics::macos
