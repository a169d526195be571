// The Bluetooth scan and fingerprint commands through the dispatcher, as the
// page calls them, on this machine (no Bluetooth, no biometric hardware).
#include <future>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "lib/headless_window.hpp"

namespace mv {
namespace {

using nlohmann::json;

// Drives one command through invoke_handler with a headless window. The promise is shared because
// asynchronous commands resolve from a pool task after invoke_handler has returned.
CommandOutcome call(const std::string& name, json args) {
    HeadlessWindow window;
    auto done = std::make_shared<std::promise<CommandOutcome>>();
    auto answer = done->get_future();
    CommandRequest request{name, std::move(args), &window,
                           [done](CommandOutcome o) { done->set_value(std::move(o)); }};
    // invoke_handler returns true only for a name in the command list.
    EXPECT_TRUE(invoke_handler(request)) << name;
    // A timeout only records a failure; answer.get() below still blocks until the command
    // resolves.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    return answer.get();
}

TEST(DeviceCommands, BluetoothScanAnswersTheScanRecord) {
    // Extra arguments are ignored.
    for (const json& args : {json::object(), json{{"seconds", 3}}}) {
        auto outcome = call("bluetooth_scan", args);
        ASSERT_TRUE(outcome.ok) << outcome.payload;
        auto record = json::parse(outcome.payload);
        std::vector<std::string> keys;
        // Iterating the parsed object counts its keys. The order checks below run on the raw
        // payload text instead.
        for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
        // json sorts keys; the text keeps the written order.
        EXPECT_EQ(outcome.payload.find("{\"supported\":"), 0u) << outcome.payload;
        EXPECT_LT(outcome.payload.find("\"devicesFound\""), outcome.payload.find("\"durationMs\""));
        EXPECT_LT(outcome.payload.find("\"durationMs\""), outcome.payload.find("\"error\""));
        EXPECT_EQ(keys.size(), 4u);
        EXPECT_EQ(record["supported"], false);
        EXPECT_EQ(record["devicesFound"], 0);
        EXPECT_TRUE(record["durationMs"].is_number_unsigned());
        EXPECT_EQ(record["error"], "UNSUPPORTED");
    }
}

struct BiometricCase {
    json args;
    bool ok;
    const char* payload;
};

TEST(DeviceCommands, AuthenticateBiometric) {
    // Any string locale, even an empty one, reaches the command, which answers the quoted string
    // "UNAVAILABLE" here. A missing, null or numeric locale is rejected by the argument reader
    // before any work starts, and null counts as a wrong type, not a missing key.
    const BiometricCase cases[] = {
        {{{"locale", "en"}}, true, "\"UNAVAILABLE\""},
        {{{"locale", "vi"}}, true, "\"UNAVAILABLE\""},
        {{{"locale", ""}, {"extra", 1}}, true, "\"UNAVAILABLE\""},
        {json::object(), false,
         "invalid args `locale` for command `authenticate_biometric`: command authenticate_biometric "
         "missing required key locale"},
        {{{"locale", nullptr}}, false,
         "invalid args `locale` for command `authenticate_biometric`: invalid type: null, expected a string"},
        {{{"locale", 1}}, false,
         "invalid args `locale` for command `authenticate_biometric`: invalid type: integer `1`, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        auto outcome = call("authenticate_biometric", c.args);
        EXPECT_EQ(outcome.ok, c.ok) << c.args.dump();
        EXPECT_EQ(outcome.payload, c.payload) << c.args.dump();
    }
}

}  // namespace
}  // namespace mv
