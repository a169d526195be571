/*
 * Checks the argument mapping and the command wrappers on a machine that has none of the macOS
 * tools: the hardware report still resolves with an error per tool-reading section, the battery,
 * network and usb, sdcard and audio readings reject with COMMAND_FAILED, and the all, ethernet and
 * display snapshots count zero.
 */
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
    // The message prints the argument, or (none) for the empty optional, to name the failing row.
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
    // The thermal section still carries a value, with state UNKNOWN, while identity carries only
    // its error.
    EXPECT_EQ(report["thermal"]["value"]["state"], "UNKNOWN");
    // Events has neither a value nor an error, matching collect_events answering nothing.
    EXPECT_TRUE(report["events"]["value"].is_null());
    EXPECT_TRUE(report["events"]["error"].is_null());
}

TEST(InventoryCommands, QuickReadingsRejectWithTheErrorCode) {
    for (auto outcome : {commands::battery_status(), commands::network_status(),
                         commands::peripheral_snapshot("usb"), commands::peripheral_snapshot("sdcard"),
                         commands::peripheral_snapshot("audio")}) {
        EXPECT_FALSE(outcome.ok);
        // On rejection the payload carries the bare error code rather than JSON.
        EXPECT_EQ(outcome.payload, "COMMAND_FAILED");
    }
}

// Probing everything never fails: each source that cannot be read counts 0.
TEST(InventoryCommands, PeripheralSnapshotOfEverythingCountsZeroWithoutTools) {
    // The empty argument maps to All; ethernet and display answer zeros here too, unlike usb,
    // sdcard and audio in the previous test.
    for (auto kind : {std::optional<std::string>(), std::optional<std::string>("ethernet"),
                      std::optional<std::string>("display")}) {
        auto outcome = commands::peripheral_snapshot(kind);
        ASSERT_TRUE(outcome.ok) << outcome.payload;
        EXPECT_EQ(outcome.payload,
                  R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})");
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
