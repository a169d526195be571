// The window, pointer and link commands with a scripted window: what address
// each link kind opens (and when nothing may open), the pointer bounds and
// the conversion to display points, and the fixed answers.
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "platform/os_version.hpp"

namespace mv {
namespace {

// Stands in for the window: it records every fullscreen request, warp and opened address, and
// answers with the scripted fields below. post_main runs the work at once on the calling thread
// and reports it accepted, so posted work has finished before the posting call returns.
class FakeWindow : public WindowHost {
public:
    std::string label() const override { return "main"; }
    bool post_main(std::function<void()> work) override {
        work();
        return true;
    }
    void emit(const std::string&, const std::string&) override {}
    // A nullopt error means the switch worked; a string is the failure text that SetFullscreen
    // expects back as the rejection payload.
    std::optional<std::string> set_fullscreen(bool on) override {
        fullscreen_calls.push_back(on);
        return fullscreen_error;
    }
    std::optional<std::pair<double, double>> inner_position() override { return inner; }
    std::optional<double> scale_factor() override { return scale; }
    // Each attempt is recorded, refused ones included, so PointerWarpFailures can tell a refused
    // warp (one entry) from a command that stopped before warping (none).
    bool warp_pointer_global(double x, double y) override {
        warps.emplace_back(x, y);
        return warp_succeeds;
    }
    // The address is recorded before the answer, so it counts as opened even when
    // launcher_succeeds is false.
    bool open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return launcher_succeeds;
    }

    bool launcher_succeeds = true;
    std::vector<std::string> opened;
    std::optional<std::string> fullscreen_error;
    std::vector<bool> fullscreen_calls;
    // By default the content area sits at the screen origin with scale 1; tests that check the
    // point conversion override both.
    std::optional<std::pair<double, double>> inner = std::pair{0.0, 0.0};
    std::optional<double> scale = 1.0;
    bool warp_succeeds = true;
    std::vector<std::pair<double, double>> warps;
};

// Expected addresses are built from the build's own base URL, so the tests hold whatever base the
// build uses.
const std::string kBase = build::kApiBaseUrl;

// The whole payload is compared as text, so key order, every flag and the version string must
// match exactly; an added key fails the test.
TEST(FrameCommands, AppInfoIsExact) {
    auto outcome = commands::app_info();
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.payload, R"({"apiBase":")" + kBase +
                                   R"(","autopilot":false,"autopilotBle":false,"debug":false,"version":"1.0.9"})");
}

struct LinkCase {
    const char* kind;
    std::optional<std::string> locale;
    std::optional<std::string> token;
    // nullopt for locale or token models an argument that was left out.
    std::optional<std::string> opens;  // nullopt: answers false, nothing opened
};

// The table pins the rules. Only the exact locale "en" is kept; other case, a region, a space, an
// empty string or no locale all fall back to "vi". A token needs 10 to 64 characters from letters,
// digits, '-' and '_' (9 and 65 fail, as do '.', '/', '?', a space and non-ASCII). The kind must
// match exactly, and "zalo" ignores locale and token and opens the contact link.
TEST(FrameCommands, OpenLinkBuildsTheAddress) {
    const std::string t10 = "AB-cd_1234";
    // t64 sits on the upper length bound, and t10 sits on the lower one while using every allowed
    // character class.
    const std::string t64(64, 'z');
    const LinkCase cases[] = {
        {"certificate", "en", t10, kBase + "/en/diagnostics/verify/" + t10},
        {"certificate", "vi", t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"certificate", "EN", t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"certificate", "en-US", t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"certificate", " en", t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"certificate", "", t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"certificate", std::nullopt, t10, kBase + "/vi/diagnostics/verify/" + t10},
        {"tracking", "en", t64, kBase + "/en/sell/request/" + t64},
        {"tracking", "fr", t10, kBase + "/vi/sell/request/" + t10},
        {"tracking", "en", std::string(9, 'a'), std::nullopt},
        {"tracking", "en", std::string(65, 'a'), std::nullopt},
        {"tracking", "en", "abcde.fghij", std::nullopt},
        {"tracking", "en", std::nullopt, std::nullopt},
        {"tracking", "en", "", std::nullopt},
        {"certificate", "en", "../../../etc", std::nullopt},
        {"certificate", "en", "abcdef/ghij", std::nullopt},
        {"certificate", "en", "abcdefghij?x=1", std::nullopt},
        {"certificate", "en", "abcdefghi\xC3\xA9", std::nullopt},
        {"certificate", "en", "abcde fghij", std::nullopt},
        {"zalo", std::nullopt, std::nullopt, std::string(build::kContactLink)},
        {"zalo", "en", "not a token", std::string(build::kContactLink)},
        {"Zalo", std::nullopt, std::nullopt, std::nullopt},
        {"certificate ", "en", t10, std::nullopt},
        {"", "en", t10, std::nullopt},
        {"https://example.com", "en", t10, std::nullopt},
    };
    // Each case runs with the launcher both working and failing. A valid address answers with the
    // launcher's result. Invalid input answers "false" without calling the launcher, and ok stays
    // true either way.
    for (const bool launcher_succeeds : {true, false}) {
        for (const auto& c : cases) {
            // A fresh window per case keeps `opened` limited to this one call.
            FakeWindow window;
            window.launcher_succeeds = launcher_succeeds;
            auto outcome = commands::open_link(window, c.kind, c.locale, c.token);
            ASSERT_TRUE(outcome.ok) << c.kind;  // never a rejection
            if (c.opens) {
                EXPECT_EQ(window.opened, std::vector<std::string>{*c.opens}) << c.kind;
                EXPECT_EQ(outcome.payload, launcher_succeeds ? "true" : "false") << c.kind;
            } else {
                EXPECT_TRUE(window.opened.empty()) << c.kind << " " << c.token.value_or("(none)");
                EXPECT_EQ(outcome.payload, "false") << c.kind;
            }
        }
    }
}

// Runs the same command by name with JSON arguments; the reply callback fills the promise.
TEST(FrameCommands, OpenLinkThroughTheDispatcher) {
    // Locale and token may be left out; a null means the same.
    const nlohmann::json cases[] = {
        {{"kind", "zalo"}},
        {{"kind", "zalo"}, {"locale", nullptr}, {"token", nullptr}},
    };
    for (const auto& args : cases) {
        FakeWindow window;
        std::promise<CommandOutcome> done;
        CommandRequest request{"open_link", args, &window,
                               [&done](CommandOutcome o) { done.set_value(std::move(o)); }};
        // Returns whether a handler exists for the name; the outcome arrives only through the
        // callback.
        ASSERT_TRUE(invoke_handler(request));
        // Blocks until the callback has set the outcome.
        auto outcome = done.get_future().get();
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.payload, "true");
        EXPECT_EQ(window.opened, std::vector<std::string>{build::kContactLink});
    }
}

struct VersionCase {
    platform::OperatingSystemVersion version;
    const char* pane;
};

// Major version 13 and later get the Touch ID pane, and 12 and earlier the password pane. Minor
// and patch numbers play no part, as 12.7.6 and 13.0.0 show. The pane is opened whether or not the
// launcher succeeds.
TEST(FrameCommands, BiometricSettingsPaneFollowsTheSystemVersion) {
    const char* touch_id = "x-apple.systempreferences:com.apple.Touch-ID-Settings.extension";
    const char* password = "x-apple.systempreferences:com.apple.preferences.password";
    const VersionCase cases[] = {
        {{10, 15, 7}, password}, {{11, 0, 0}, password}, {{12, 7, 6}, password},
        {{13, 0, 0}, touch_id},  {{14, 5, 0}, touch_id}, {{26, 0, 1}, touch_id},
    };
    for (const auto& c : cases) {
        platform::ScopedOperatingSystemVersion scripted(c.version);
        for (const bool launcher_succeeds : {true, false}) {
            FakeWindow window;
            window.launcher_succeeds = launcher_succeeds;
            auto outcome = commands::open_biometric_settings(window);
            ASSERT_TRUE(outcome.ok);
            EXPECT_EQ(outcome.payload, launcher_succeeds ? "true" : "false");
            EXPECT_EQ(window.opened, std::vector<std::string>{c.pane}) << c.version.major;
        }
    }
}

// A successful switch answers JSON null, and the requests reach the window in call order.
TEST(FrameCommands, SetFullscreen) {
    FakeWindow window;
    EXPECT_EQ(commands::set_fullscreen(window, true).payload, "null");
    EXPECT_EQ(commands::set_fullscreen(window, false).payload, "null");
    EXPECT_EQ(window.fullscreen_calls, (std::vector<bool>{true, false}));

    // When the window reports an error, the outcome is not ok and the payload is the window's text
    // unchanged.
    window.fullscreen_error = "the window cannot go full screen";
    auto outcome = commands::set_fullscreen(window, true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.payload, "the window cannot go full screen");
}

struct WarpCase {
    double x, y;
    bool valid;
};

// Both coordinates must lie in [-1, 20000] inclusive: -1 and 20000 pass, while -1.0001, -1.5 and
// 20000.5 fail. NaN and both infinities are refused. A refused point answers "false" with ok still
// true and never reaches the window.
TEST(FrameCommands, PointerWarpBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const WarpCase cases[] = {
        {-1, 20000, true},     {0, 0, true},          {20000, -1, true},  {123.5, 456.25, true},
        {-1.5, 0, false},      {0, 20000.5, false},   {-1.0001, 5, false}, {5, -2, false},
        {20001, 5, false},     {nan, 5, false},       {5, inf, false},    {-inf, 5, false},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        // Example: an origin of (300, 120) in physical pixels at scale 2 is (150, 60) in points,
        // so the point (123.5, 456.25) warps to (273.5, 516.25).
        window.inner = std::pair{300.0, 120.0};
        window.scale = 2.0;
        auto outcome = commands::pointer_warp(window, c.x, c.y);
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.payload, c.valid ? "true" : "false") << c.x << "," << c.y;
        if (c.valid) {
            // Physical pixels of the content area to points, then the offset.
            ASSERT_EQ(window.warps.size(), 1u);
            EXPECT_DOUBLE_EQ(window.warps[0].first, 150.0 + c.x);
            EXPECT_DOUBLE_EQ(window.warps[0].second, 60.0 + c.y);
        } else {
            EXPECT_TRUE(window.warps.empty()) << c.x << "," << c.y;
        }
    }
}

// A missing position or scale, or a zero or negative scale, stops the command before any warp. A
// refused warp is tried once. Every case answers "false" without a rejection.
TEST(FrameCommands, PointerWarpFailures) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> inner;
        std::optional<double> scale;
        bool warp_succeeds;
    };
    const Case cases[] = {
        {"no inner position", std::nullopt, 1.0, true},
        {"no scale factor", std::pair{0.0, 0.0}, std::nullopt, true},
        {"zero scale factor", std::pair{0.0, 0.0}, 0.0, true},
        {"negative scale factor", std::pair{0.0, 0.0}, -2.0, true},
        {"warp refused", std::pair{0.0, 0.0}, 1.0, false},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        window.inner = c.inner;
        window.scale = c.scale;
        window.warp_succeeds = c.warp_succeeds;
        auto outcome = commands::pointer_warp(window, 10, 10);
        ASSERT_TRUE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.payload, "false") << c.name;
        // Only the refused-warp case has warp_succeeds false, so exactly one recorded warp marks
        // it.
        EXPECT_EQ(window.warps.size(), c.warp_succeeds ? 0u : 1u) << c.name;
    }
}

// The answer depends only on `on`: "WARP" when on and "NONE" when off, with or without a
// rectangle. The pointer is never moved.
TEST(FrameCommands, PointerConfineAnswers) {
    struct Case {
        bool on;
        std::optional<double> x, y, w, h;
        const char* answer;
    };
    const Case cases[] = {
        {true, 10, 20, 300, 200, "\"WARP\""},
        {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "\"WARP\""},
        {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "\"NONE\""},
        {false, 10, 20, 300, 200, "\"NONE\""},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        auto outcome = commands::pointer_confine(window, c.on, c.x, c.y, c.w, c.h);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.payload, c.answer);
        EXPECT_TRUE(window.warps.empty());
    }
}

// The report is accepted and answered with JSON null.
TEST(FrameCommands, AutopilotReportAnswersNull) {
    auto outcome = commands::autopilot_report("line", true);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.payload, "null");
}

}  // namespace
}  // namespace mv
