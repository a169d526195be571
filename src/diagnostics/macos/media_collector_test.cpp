/*
 * Exercises collect_media and parse_cameras with recorded listings: how each listed camera and
 * audio device is classified, the case rules of the camera tests, the unread flags when one
 * listing fails, the error answered when both fail, and how names are cleaned.
 */
#include "diagnostics/macos/media_collector.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

// Rows in order: built-in by vendor marker and name, a phone camera by name, its desk view picture
// by name, a continuity model id, a third-party USB camera matching nothing, built-in by the
// case-blind word, and an unnamed entry that becomes Camera.
const char* kCameras = R"({"SPCameraDataType":[
  {"_name":"FaceTime HD Camera","spcamera_model-id":"UVC Camera VendorID_1452 ProductID_34068","spcamera_unique-id":"0x1"},
  {"_name":"Anna's iPhone Camera","spcamera_model-id":"iPhone15,2"},
  {"_name":"Anna's iPhone Desk View Camera","spcamera_model-id":"Desk View Camera"},
  {"_name":"Studio Display Camera","spcamera_model-id":"Continuity Camera"},
  {"_name":"Logitech BRIO","spcamera_model-id":"UVC Camera VendorID_1133 ProductID_2142"},
  {"_name":"Built-In Camera"},
  {"spcamera_model-id":"something"}
]})";

// The Zero channels entry lands in neither list, its input being 0 and its output a string; the
// unnamed USB output becomes Audio and is not built-in; the second item has no _items and adds
// nothing.
const char* kAudio = R"({"SPAudioDataType":[{"_name":"coreaudio_device","_items":[
  {"_name":"MacBook Pro Microphone","coreaudio_device_input":1,"coreaudio_device_manufacturer":"Apple Inc.",
   "coreaudio_device_srate":48000,"coreaudio_device_transport":"coreaudio_device_type_builtin","coreaudio_input_source":"MacBook Pro Microphone"},
  {"_name":"MacBook Pro Speakers","coreaudio_default_audio_output_device":"spaudio_yes","coreaudio_device_output":2,
   "coreaudio_device_transport":"coreaudio_device_type_builtin","coreaudio_output_source":"MacBook Pro Speakers"},
  {"_name":"Built-in Audio","coreaudio_device_input":2,"coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin"},
  {"_name":"AirPods Pro","coreaudio_device_input":1,"coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_bluetooth"},
  {"_name":"Zero channels","coreaudio_device_input":0,"coreaudio_device_output":"2"},
  {"coreaudio_device_output":1,"coreaudio_device_transport":"coreaudio_device_type_usb"}
]},{"_name":"no items"}]})";

TEST(MediaCollector, CamerasAndAudioDevices) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPCameraDataType"), kCameras);
    runner.output(invocations::system_profiler("SPAudioDataType"), kAudio);
    auto media = collect_media(runner);
    ASSERT_TRUE(media.ok());
    EXPECT_EQ(to_json(*media),
              R"({"cameras":[{"name":"FaceTime HD Camera","builtIn":true,"continuity":false},)"
              R"({"name":"Anna's iPhone Camera","builtIn":false,"continuity":true},)"
              R"({"name":"Anna's iPhone Desk View Camera","builtIn":false,"continuity":true},)"
              R"({"name":"Studio Display Camera","builtIn":false,"continuity":true},)"
              R"({"name":"Logitech BRIO","builtIn":false,"continuity":false},)"
              R"({"name":"Built-In Camera","builtIn":true,"continuity":false},)"
              R"({"name":"Camera","builtIn":false,"continuity":false}],)"
              R"("audioInputs":[{"name":"MacBook Pro Microphone","builtIn":true,"continuity":false},)"
              R"({"name":"Built-in Audio","builtIn":true,"continuity":false},)"
              R"({"name":"AirPods Pro","builtIn":false,"continuity":false}],)"
              R"("audioOutputs":[{"name":"MacBook Pro Speakers","builtIn":true,"continuity":false},)"
              R"({"name":"Built-in Audio","builtIn":true,"continuity":false},)"
              R"({"name":"AirPods Pro","builtIn":false,"continuity":false},)"
              R"({"name":"Audio","builtIn":false,"continuity":false}],)"
              R"("camerasUnread":false,"audioUnread":false})");
    // Exactly two calls: the media record needs no hardware overview.
    auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].invocation, invocations::system_profiler("SPCameraDataType"));
    EXPECT_EQ(calls[1].invocation, invocations::system_profiler("SPAudioDataType"));
}

TEST(MediaCollector, ContinuityTestsAreCaseSensitiveExceptBuiltIn) {
    struct Case {
        const char* name;
        const char* model;
        bool built_in, continuity;
    };
    // Rows trace the rules: every word except built-in must match case exactly, and a phone marker
    // wins over the built-in vendor marker.
    const Case cases[] = {
        {"iphone camera", "", false, false},             // lower-case phone: not matched
        {"Camera", "iPhone16,1", false, true},           // model names the phone
        {"FaceTime HD Camera", "continuity", true, false},
        {"USB BUILT-IN cam", "", true, false},           // the one case-blind test
        {"facetime", "", false, false},
        {"iPhone FaceTime", "VendorID_1452", false, true},  // continuity wins
    };
    for (const auto& c : cases) {
        // Builds a listing with one camera object holding just the row's name and model id.
        nlohmann::json doc = {{"SPCameraDataType", {{{"_name", c.name}, {"spcamera_model-id", c.model}}}}};
        auto cameras = parse_cameras(doc.dump());
        ASSERT_TRUE(cameras.ok());
        ASSERT_EQ(cameras->size(), 1u);
        EXPECT_EQ(cameras->at(0).builtIn, c.built_in) << c.name;
        EXPECT_EQ(cameras->at(0).continuity, c.continuity) << c.name;
    }
}

TEST(MediaCollector, OneListingFailingMarksItUnread) {
    struct Case {
        const char* name;
        bool camera_ok, audio_ok;
        bool camera_timeout, audio_timeout;
        std::string fragment;
    };
    // Camera failures are a timeout or text that is not JSON; audio failures are a timeout or exit
    // 1. Each fragment checks that the other list was still filled or that the right flag is set.
    const Case cases[] = {
        {"camera times out", false, true, true, false,
         R"({"cameras":[],"audioInputs":[{"name":"MacBook Pro Microphone")"},
        {"camera not json", false, true, false, false, R"("camerasUnread":true,"audioUnread":false})"},
        {"audio fails", true, false, false, false,
         R"("audioInputs":[],"audioOutputs":[],"camerasUnread":false,"audioUnread":true})"},
        {"audio times out", true, false, false, true, R"("camerasUnread":false,"audioUnread":true})"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        auto camera = invocations::system_profiler("SPCameraDataType");
        auto audio = invocations::system_profiler("SPAudioDataType");
        if (c.camera_ok) runner.output(camera, kCameras);
        else if (c.camera_timeout) runner.timeout(camera);
        else runner.output(camera, "Camera:\n  FaceTime HD Camera:\n");
        if (c.audio_ok) runner.output(audio, kAudio);
        else if (c.audio_timeout) runner.timeout(audio);
        else runner.exit(audio, 1);
        auto media = collect_media(runner);
        ASSERT_TRUE(media.ok()) << c.name;
        auto json = to_json(*media);
        EXPECT_NE(json.find(c.fragment), std::string::npos) << c.name << "\n" << json;
    }
}

TEST(MediaCollector, BothListingsFailingAnswersTheCameraError) {
    struct Case {
        // Each row records the camera invocation through a captureless lambda, which converts to
        // this function pointer.
        void (*camera)(RecordedToolRunner&, const ToolInvocation&);
        const char* code;
    };
    // The answered code follows the camera failure: a timeout, exit 1, or the truncated JSON [1,
    // which fails to parse.
    const Case cases[] = {
        {[](RecordedToolRunner& r, const ToolInvocation& i) { r.timeout(i); }, "TIMEOUT"},
        {[](RecordedToolRunner& r, const ToolInvocation& i) { r.exit(i, 1); }, "COMMAND_FAILED"},
        {[](RecordedToolRunner& r, const ToolInvocation& i) { r.output(i, "[1,"); }, "PARSE_FAILED"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        c.camera(runner, invocations::system_profiler("SPCameraDataType"));
        // Audio times out in every row, so its error is never the one answered.
        runner.timeout(invocations::system_profiler("SPAudioDataType"));
        auto media = collect_media(runner);
        ASSERT_FALSE(media.ok());
        EXPECT_EQ(error_code(media.error()), c.code);
    }
}

TEST(MediaCollector, NamesAreCleanedButOtherwiseKept) {
    // Names reach the page as they are (it inserts them as text): markup
    // stays literal here, only control characters go and length is capped.
    nlohmann::json doc = {{"SPCameraDataType",
                           {{{"_name", "<img src=x onerror=alert(1)>\x1b[31m" + std::string(80, 'c')}}}}};
    auto cameras = parse_cameras(doc.dump());
    ASSERT_TRUE(cameras.ok());
    ASSERT_EQ(cameras->size(), 1u);
    // Worked example: the 28-character tag plus the four characters left after the escape byte
    // make 32, so 28 of the 80 c characters fit under the 60-character cap.
    EXPECT_EQ(cameras->at(0).name, "<img src=x onerror=alert(1)>[31m" + std::string(28, 'c'));
}

}  // namespace
}  // namespace mv::diagnostics::macos
