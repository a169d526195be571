#pragma once
// Cameras and audio devices. The two listings are read separately: either
// may fail without failing the other, and the record says which one could
// not be read. Only when both fail does the operation fail.
//
// Device names come from the system and from attached devices (a phone, a
// USB camera or headset can name itself), so the page must insert them as
// text, never as markup.
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

Result<MediaInfo> collect_media(ToolRunner& runner);

// The cameras of the SPCameraDataType listing, or ParseFailed.
Result<std::vector<CameraInfo>> parse_cameras(std::string_view camera_output);

struct AudioDevices {
    std::vector<CameraInfo> inputs;
    std::vector<CameraInfo> outputs;
};
// The audio devices of the SPAudioDataType listing, or ParseFailed.
Result<AudioDevices> parse_audio_devices(std::string_view audio_output);

}  // namespace mv::diagnostics::macos
