/*
 * Reads the camera and audio listings of system_profiler into a MediaInfo record. parse_cameras
 * marks each camera as built-in, from another device, or neither by substring tests on its name
 * and model id; parse_audio_devices files each audio entry under inputs, outputs or both by its
 * channel counts. collect_media runs the camera listing, then the audio listing, and keeps
 * whichever succeeds: it fails only when both fail, and then with the camera error.
 */
#include "diagnostics/macos/media_collector.hpp"

#include <limits>

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

// printable_text caps every device name at this many characters.
constexpr std::size_t kNameChars = 60;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A channel count: a JSON integer above 0. Text or 0 does not count.
bool has_channels(const Json& device, std::string_view key) {
    // Non-object entries, missing keys, strings such as "2" and non-integer numbers all count as
    // no channels; unsigned values are read as u64, so large counts never pass through a signed
    // type.
    if (!device.is_object()) return false;
    auto it = device.find(key);
    if (it == device.end()) return false;
    if (it->is_number_unsigned()) return it->get<u64>() > 0;
    if (it->is_number_integer()) return it->get<std::int64_t>() > 0;
    return false;
}

}  // namespace

Result<std::vector<CameraInfo>> parse_cameras(std::string_view camera_output) {
    auto doc = parse_tool_json(camera_output);
    if (!doc) return doc.error();
    std::vector<CameraInfo> cameras;
    for (const auto& item : json_array_field(*doc, "SPCameraDataType")) {
        std::string name = json_str_field(item, "_name").value_or("Camera");
        std::string model = json_str_field(item, "spcamera_model-id").value_or("");
        CameraInfo camera;
        camera.name = printable_text(name, kNameChars);
        // Cameras of another device: a phone used as a webcam and its Desk
        // View picture. They are not part of this machine.
        if (contains(name, "iPhone") || contains(model, "iPhone") || contains(name, "Desk View") ||
            contains(model, "Continuity")) {
            camera.continuity = true;
            camera.builtIn = false;
        } else {
            camera.continuity = false;
            // Only the built-in word ignores case, through ascii_lower; the other words must match
            // exactly.
            camera.builtIn = contains(model, "VendorID_1452") || contains(name, "FaceTime") ||
                             contains(ascii_lower(name), "built-in");
        }
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

Result<AudioDevices> parse_audio_devices(std::string_view audio_output) {
    auto doc = parse_tool_json(audio_output);
    if (!doc) return doc.error();
    AudioDevices devices;
    for (const auto& item : json_array_field(*doc, "SPAudioDataType")) {
        for (const auto& entry : json_array_field(item, "_items")) {
            CameraInfo device;
            device.name = printable_text(json_str_field(entry, "_name").value_or("Audio"), kNameChars);
            // A missing transport compares as an empty optional, so that device is not built-in.
            device.builtIn = json_str_field(entry, "coreaudio_device_transport") ==
                             std::optional<std::string>("coreaudio_device_type_builtin");
            device.continuity = false;
            if (has_channels(entry, "coreaudio_device_input")) devices.inputs.push_back(device);
            if (has_channels(entry, "coreaudio_device_output")) devices.outputs.push_back(device);
        }
    }
    return devices;
}

Result<MediaInfo> collect_media(ToolRunner& runner) {
    MediaInfo info;

    // Only the camera error is kept as a value, since it is the one returned when both listings
    // fail; audio failure is just a flag.
    std::optional<DiagnosticsError> camera_error;
    auto camera_output = runner.run_tool(invocations::system_profiler("SPCameraDataType"));
    if (!camera_output) {
        camera_error = camera_output.error();
    } else if (auto cameras = parse_cameras(*camera_output); !cameras) {
        camera_error = cameras.error();
    } else {
        info.cameras = std::move(cameras.value());
    }

    bool audio_failed = false;
    auto audio_output = runner.run_tool(invocations::system_profiler("SPAudioDataType"));
    if (!audio_output) {
        audio_failed = true;
    } else if (auto audio = parse_audio_devices(*audio_output); !audio) {
        audio_failed = true;
    } else {
        info.audioInputs = std::move(audio->inputs);
        info.audioOutputs = std::move(audio->outputs);
    }

    if (camera_error && audio_failed) return *camera_error;
    // With one listing read the record is ok, and the unread flags tell which list is empty
    // through failure rather than absence.
    info.camerasUnread = camera_error.has_value();
    info.audioUnread = audio_failed;
    return info;
}

}  // namespace mv::diagnostics::macos
