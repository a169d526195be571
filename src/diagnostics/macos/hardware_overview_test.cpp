/*
 * Checks that the parser reads only the first hardware item, cleans and caps its text fields, and
 * fails only on non-JSON input or an empty item list.
 */
#include "diagnostics/macos/hardware_overview.hpp"

#include <gtest/gtest.h>

namespace mv::diagnostics::macos {
namespace {

TEST(HardwareOverview, ReadsTheFirstItem) {
    const std::string long_name(70, 'x');
    // The second item's model must be ignored, and the 70-character chip type must come back cut
    // to its 60-character cap.
    auto o = parse_hardware_overview(
        R"({"SPHardwareDataType":[{"machine_name":" MacBook\tPro ","machine_model":"MacBookPro16,1",)"
        R"("chip_type":")" + long_name + R"(","cpu_type":"8-Core Intel Core i9","physical_memory":"32 GB",)"
        R"("boot_rom_version":"1968.0.0.0.0","activation_lock_status":"activation_lock_enabled"},)"
        R"({"machine_model":"Ignored1,1"}]})");
    ASSERT_TRUE(o) << o.error().detail();
    // The tab and the outer spaces are removed from the machine name.
    EXPECT_EQ(o->machine_name, "MacBookPro");
    EXPECT_EQ(o->model_identifier, "MacBookPro16,1");
    EXPECT_EQ(o->chip_type, std::string(60, 'x'));
    EXPECT_EQ(o->processor_type, "8-Core Intel Core i9");
    EXPECT_EQ(o->physical_memory_bytes, 34359738368ull);
    EXPECT_EQ(o->boot_rom_version, "1968.0.0.0.0");
    EXPECT_EQ(o->activation_lock, ActivationLockStatus::Enabled);
}

TEST(HardwareOverview, MissingKeysLeaveFieldsAbsent) {
    // A non-numeric memory text and a non-string model leave those fields absent instead of
    // failing the parse.
    auto o = parse_hardware_overview(R"({"SPHardwareDataType":[{"physical_memory":"lots","machine_model":7}]})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->machine_name, std::nullopt);
    EXPECT_EQ(o->model_identifier, std::nullopt);
    EXPECT_EQ(o->physical_memory_bytes, std::nullopt);
    EXPECT_EQ(o->activation_lock, ActivationLockStatus::NotReported);

    auto none = parse_hardware_overview(R"({"SPHardwareDataType":[]})");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().detail(), "no hardware");
    // Empty input is not JSON and fails.
    EXPECT_FALSE(parse_hardware_overview(""));
}

}  // namespace
}  // namespace mv::diagnostics::macos
