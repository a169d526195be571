/*
 * These tests drive the dispatcher through `call`, which turns the resolver into a promise and
 * waits on its future. They cover exact-name recognition, the exact rejection texts for bad
 * arguments, and the answers of several commands. They also time `keyboard_capture` against a
 * main-thread queue that runs work and one that parks it, and check that concurrent asynchronous
 * requests each resolve once. `HeadlessWindow` stands in for the web view's window; it runs posted
 * work only on the thread that constructed it, which here is the test thread.
 */
#include "lib/dispatcher.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/headless_window.hpp"

namespace mv {
namespace {

using nlohmann::json;

// Runs one request to its answer; nullopt when the name was not recognised.
std::optional<CommandOutcome> call(const std::string& name, json args, WindowHost* window) {
    // The promise is shared with the resolver, so it stays alive for as long as the dispatcher
    // holds any copy of the resolver, whichever thread finally calls it.
    auto done = std::make_shared<std::promise<CommandOutcome>>();
    auto answer = done->get_future();
    int calls = 0;
    CommandRequest request{name, std::move(args), window, [done, &calls](CommandOutcome o) {
                               ++calls;
                               done->set_value(std::move(o));
                           }};
    // An unrecognised name leaves the resolver untouched, so the future would never become ready;
    // returning before the wait keeps the test from blocking.
    if (!invoke_handler(request)) return std::nullopt;
    // The bounded wait makes a command that never answers fail with its name. The `get` below
    // still blocks until an answer arrives.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return answer.get();
}

// One candidate name and whether `is_command_name` and `invoke_handler` must both accept it.
struct NameCase {
    const char* name;
    bool recognised;
};

// Matching is exact and case-sensitive. Leading or trailing spaces, prefixes of a real name, case
// changes, the empty string and a plugin-style name are all unrecognised.
TEST(Dispatcher, RecognisesOnlyExactNames) {
    const NameCase cases[] = {
        {"app_info", true},        {"App_info", false},        {"app_info ", false},
        {" app_info", false},      {"app_inf", false},         {"app", false},
        {"", false},               {"api_request", true},      {"API_REQUEST", false},
        {"authenticate_biometric", true}, {"authenticate_biometri", false},
        {"plugin:event|listen", false},   {"touchpad_poll", true},
    };
    HeadlessWindow window;
    for (const auto& c : cases) {
        EXPECT_EQ(is_command_name(c.name), c.recognised) << c.name;
        // An empty arguments object is enough here: a recognised name must still be answered, even
        // if only with a rejection, so `has_value` tracks recognition.
        auto outcome = call(c.name, json::object(), &window);
        EXPECT_EQ(outcome.has_value(), c.recognised) << c.name;
    }
    // The name goes into the text verbatim, so the trailing space shows as two spaces before "not
    // found".
    EXPECT_EQ(command_not_found("app_info "), "Command app_info  not found");
}

// One argument set for one command, with the exact rejection text it must produce.
struct ArgCase {
    const char* command;
    json args;
    const char* rejection;  // nullptr: the arguments are accepted
};

// Each rejection reads "invalid args `key` for command `cmd`: " plus either "command cmd missing
// required key key" or "invalid type: " naming the JSON kind and value. Arrays are named
// "sequence", objects "map", and the expected type is a string, f64 or a boolean. Optional keys
// may be absent or null, and extra keys are ignored.
TEST(Dispatcher, ArgumentTexts) {
    const ArgCase cases[] = {
        {"open_link", json::object(),
         "invalid args `kind` for command `open_link`: command open_link missing required key kind"},
        {"open_link", {{"kind", 5}},
         "invalid args `kind` for command `open_link`: invalid type: integer `5`, expected a string"},
        {"open_link", {{"kind", "zalo"}, {"locale", true}},
         "invalid args `locale` for command `open_link`: invalid type: boolean `true`, expected a string"},
        {"pointer_warp", {{"x", "10"}, {"y", 5}},
         "invalid args `x` for command `pointer_warp`: invalid type: string \"10\", expected f64"},
        {"pointer_warp", {{"x", 1}},
         "invalid args `y` for command `pointer_warp`: command pointer_warp missing required key y"},
        {"pointer_warp", {{"x", nullptr}, {"y", 1}},
         "invalid args `x` for command `pointer_warp`: invalid type: null, expected f64"},
        {"set_fullscreen", {{"on", 1}},
         "invalid args `on` for command `set_fullscreen`: invalid type: integer `1`, expected a boolean"},
        {"stress_pause", {{"paused", "true"}},
         "invalid args `paused` for command `stress_pause`: invalid type: string \"true\", expected a boolean"},
        {"pointer_confine", {{"on", true}, {"x", "1"}},
         "invalid args `x` for command `pointer_confine`: invalid type: string \"1\", expected f64"},
        {"pointer_confine", {{"on", false}, {"w", json::array()}},
         "invalid args `w` for command `pointer_confine`: invalid type: sequence, expected f64"},
        {"autopilot_report", {{"line", "x"}, {"finished", json::object()}},
         "invalid args `finished` for command `autopilot_report`: invalid type: map, expected a boolean"},
        {"api_request", {{"method", "GET"}},
         "invalid args `path` for command `api_request`: command api_request missing required key path"},
        {"api_request", {{"method", "GET"}, {"path", "/api/health/live"}, {"token", 1.5}},
         "invalid args `token` for command `api_request`: invalid type: floating point `1.5`, expected a string"},
        {"authenticate_biometric", {{"locale", nullptr}},
         "invalid args `locale` for command `authenticate_biometric`: invalid type: null, expected a string"},
        {"peripheral_snapshot", {{"kind", -3}},
         "invalid args `kind` for command `peripheral_snapshot`: invalid type: integer `-3`, expected a string"},
        // Accepted: optional arguments absent or null, extra keys ignored.
        {"pointer_confine", {{"on", false}}, nullptr},
        {"pointer_confine", {{"on", true}, {"x", nullptr}, {"y", 2}, {"extra", "x"}}, nullptr},
        {"autopilot_report", {{"line", "x"}, {"finished", true}}, nullptr},
    };
    HeadlessWindow window;
    for (const auto& c : cases) {
        // `c` is const, so its arguments are copied into the request.
        auto outcome = call(c.command, c.args, &window);
        ASSERT_TRUE(outcome.has_value()) << c.command;
        // A null `rejection` means the arguments must be accepted; on failure the payload is
        // printed to show the unexpected rejection.
        if (c.rejection) {
            EXPECT_FALSE(outcome->ok) << c.command << " " << c.args.dump();
            EXPECT_EQ(outcome->payload, c.rejection);
        } else {
            EXPECT_TRUE(outcome->ok) << c.command << " " << c.args.dump() << ": " << outcome->payload;
        }
    }
}

// Payloads are serialized JSON texts. `pointer_confine` answers the string "WARP" when on and
// "NONE" when off, and `autopilot_report` answers null.
TEST(Dispatcher, AnswersOfTheFrameCommands) {
    HeadlessWindow window;
    auto confine_on = call("pointer_confine", {{"on", true}}, &window);
    EXPECT_EQ(confine_on->payload, "\"WARP\"");
    auto confine_off = call("pointer_confine", {{"on", false}}, &window);
    EXPECT_EQ(confine_off->payload, "\"NONE\"");
    auto report = call("autopilot_report", {{"line", "l"}, {"finished", false}}, &window);
    EXPECT_EQ(report->payload, "null");
    auto info = call("app_info", json::object(), &window);
    ASSERT_TRUE(info->ok);
    auto parsed = json::parse(info->payload);
    // nlohmann::json's default object keeps keys sorted, so this loop yields them alphabetically
    // and the check pins the exact key set of `app_info`.
    std::vector<std::string> keys;
    for (auto& [k, v] : parsed.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"apiBase", "autopilot", "autopilotBle", "debug", "version"}));
    EXPECT_EQ(parsed["version"], "1.0.9");
    EXPECT_EQ(parsed["autopilot"], false);
}

// Here the command is issued from the window's constructing thread, where `post_main` runs work at
// once; it must answer in under three seconds. Either boolean is a valid answer, so only the form
// is checked.
TEST(Dispatcher, KeyboardCaptureAnswersWithinItsWait) {
    HeadlessWindow window;
    auto started = std::chrono::steady_clock::now();
    auto outcome = call("keyboard_capture", {{"on", true}}, &window);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_TRUE(outcome->ok);
    EXPECT_TRUE(outcome->payload == "true" || outcome->payload == "false");
}

// A window whose main-thread queue never runs the work: the command must
// still answer false after its wait.
class StuckWindow : public HeadlessWindow {
public:
    // Reporting success without running the work makes the command wait for a task that never
    // finishes.
    bool post_main(std::function<void()> work) override {
        parked_ = std::move(work);
        return true;
    }
    // Keeping the work stored means it is neither run nor destroyed while the command waits.
    std::function<void()> parked_;
};

// The command must wait about two seconds before answering "false"; 1900 ms leaves room for timer
// granularity.
TEST(Dispatcher, KeyboardCaptureGivesUpAfterTwoSeconds) {
    StuckWindow window;
    auto started = std::chrono::steady_clock::now();
    auto outcome = call("keyboard_capture", {{"on", true}}, &window);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(outcome->payload, "false");
}

// Odd indices send `hardware_report` and even ones `peripheral_snapshot`. Indices 0 and 4 pass
// `kind` as null and the rest pass an empty object, which exercises both accepted forms.
TEST(Dispatcher, ConcurrentAsyncCallsAreEachAnsweredOnce) {
    HeadlessWindow window;
    std::vector<std::future<CommandOutcome>> answers;
    std::atomic<int> resolved{0};
    for (int i = 0; i < 8; ++i) {
        auto done = std::make_shared<std::promise<CommandOutcome>>();
        answers.push_back(done->get_future());
        CommandRequest request{i % 2 ? "hardware_report" : "peripheral_snapshot",
                               i % 4 == 0 ? json{{"kind", nullptr}} : json::object(), &window,
                               [done, &resolved](CommandOutcome o) {
                                   // The counter is atomic because resolvers may run on different
                                   // worker threads at once. A second `set_value` on the same
                                   // promise would throw, so exactly 8 after all futures are ready
                                   // means each request resolved once.
                                   ++resolved;
                                   done->set_value(std::move(o));
                               }};
        // A fresh request is built for each index because `invoke_handler` takes it by reference.
        ASSERT_TRUE(invoke_handler(request));
    }
    for (auto& a : answers) ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(resolved.load(), 8);
}

}  // namespace
}  // namespace mv
