#include "diagnostics/macos/inventory_answers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/commands.hpp"

namespace mv::diagnostics::macos {
namespace {

TEST(InventoryCommands, PeripheralKindArgument) {
    struct Case {
        std::optional<std::string> argument;
        PeripheralKind kind;
    } cases[] = {
        {"usb", PeripheralKind::Usb},         {"display", PeripheralKind::Display},
        {"sdcard", PeripheralKind::SdCard},   {"audio", PeripheralKind::Audio},
        {"ethernet", PeripheralKind::Ethernet}, {std::nullopt, PeripheralKind::All},
        {"all", PeripheralKind::All},         {"USB", PeripheralKind::All},
        {"Display", PeripheralKind::All},     {"", PeripheralKind::All},
        {"usb ", PeripheralKind::All},
    };
    for (const auto& c : cases) EXPECT_EQ(peripheral_kind_from_argument(c.argument), c.kind) << c.argument.value_or("(none)");
}

// This machine has none of the macOS tools: the report still resolves, with
// every tool-reading section carrying its error.
TEST(InventoryCommands, HardwareReportResolvesWithoutTools) {
    auto outcome = commands::hardware_report();
    ASSERT_TRUE(outcome.ok) << outcome.payload;
    auto report = nlohmann::json::parse(outcome.payload);
    EXPECT_EQ(report["identity"]["error"], "COMMAND_FAILED");
    EXPECT_TRUE(report["identity"]["value"].is_null());
    EXPECT_EQ(report["thermal"]["value"]["state"], "UNKNOWN");
    EXPECT_TRUE(report["events"]["value"].is_null());
    EXPECT_TRUE(report["events"]["error"].is_null());
}

TEST(InventoryCommands, QuickReadingsRejectWithTheErrorCode) {
    for (auto outcome : {commands::battery_status(), commands::network_status(),
                         commands::peripheral_snapshot(std::nullopt), commands::peripheral_snapshot("usb")}) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.payload, "COMMAND_FAILED");
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
