/*
 * Tests the pure rules over a table of identifiers and names, then model_traits with a
 * RecordedToolRunner to check which source wins. The flags helper builds a ModelTraits
 * positionally in field order.
 */
#include "diagnostics/macos/model_traits.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {
namespace {

// Flags in order: portable, true_tone, force_touch, keyboard_backlight,
// touch_bar, touch_id.
ModelTraits flags(bool p, bool tt, bool ft, bool kb, bool bar, bool id) { return {p, tt, ft, kb, bar, id}; }

// Cases probe each threshold. MacBookPro13,2 gets Touch Bar and Touch ID only from the list. 11,4
// and 11,5 get Force Touch by exact match. MacBookAir8,2 alone in its generation gets True Tone. A
// lowercase identifier falls out of its family. "Mac" prefixes depend on the name. Empty input
// stays all false unless named as a MacBook.
TEST(ModelTraits, Rules) {
    struct Case {
        const char* model;
        std::optional<std::string_view> name;
        ModelTraits expected;
    } cases[] = {
        {"MacBookPro16,1", "MacBook Pro", flags(1, 1, 1, 1, 1, 1)},
        {"MacBookPro14,1", std::nullopt, flags(1, 0, 1, 1, 0, 0)},
        {"MacBookPro18,3", std::nullopt, flags(1, 1, 1, 1, 0, 1)},
        {"MacBookPro13,1", std::nullopt, flags(1, 0, 1, 1, 0, 0)},
        {"MacBookPro13,2", std::nullopt, flags(1, 0, 1, 1, 1, 1)},
        {"MacBookPro11,4", std::nullopt, flags(1, 0, 1, 1, 0, 0)},
        {"MacBookPro11,5", std::nullopt, flags(1, 0, 1, 1, 0, 0)},
        {"MacBookPro11,3", std::nullopt, flags(1, 0, 0, 1, 0, 0)},
        {"MacBookPro1x,2", std::nullopt, flags(1, 0, 0, 1, 0, 0)},
        {"macbookpro16,1", "MacBook Pro", flags(1, 0, 0, 0, 0, 0)},  // not the family, not listed
        {"MacBookAir8,1", std::nullopt, flags(1, 0, 1, 1, 0, 1)},
        {"MacBookAir8,2", std::nullopt, flags(1, 1, 1, 1, 0, 1)},
        {"MacBookAir10,1", std::nullopt, flags(1, 1, 1, 1, 0, 1)},
        {"MacBookAir3,1", std::nullopt, flags(1, 0, 0, 0, 0, 0)},
        {"MacBook10,1", std::nullopt, flags(1, 0, 1, 1, 0, 0)},
        {"MacBook7,1", std::nullopt, flags(1, 0, 0, 0, 0, 0)},
        {"iMac21,1", "iMac", flags(0, 1, 0, 0, 0, 0)},
        {"iMac19,1", "iMac", flags(0, 0, 0, 0, 0, 0)},
        {"Mac14,7", "MacBook Pro", flags(1, 1, 1, 1, 1, 1)},
        {"Mac14,2", "MacBook Air", flags(1, 1, 1, 1, 0, 1)},
        {"Mac15,4", "iMac", flags(0, 1, 0, 0, 0, 0)},
        {"Mac14,3", "Mac mini", flags(0, 0, 0, 0, 0, 0)},
        {"Mac14,3", std::nullopt, flags(0, 0, 0, 0, 0, 0)},
        {"Macmini9,1", "Mac mini", flags(0, 0, 0, 0, 0, 0)},
        {"MacPro7,1", "Mac Pro", flags(0, 0, 0, 0, 0, 0)},
        {"iMacPro1,1", "iMac Pro", flags(0, 0, 0, 0, 0, 0)},
        {"Mac", "MacBook Air", flags(1, 1, 1, 1, 0, 1)},
        {"VirtualMac2,1", "MacBook Pro", flags(1, 0, 0, 0, 0, 0)},
        {"", std::nullopt, flags(0, 0, 0, 0, 0, 0)},
        {"", "MacBook", flags(1, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(traits_from_model_identifier(c.model, c.name), c.expected)
            << c.model << " / " << (c.name ? *c.name : "(no name)");
    }
}

TEST(ModelTraits, ReadsTheOverviewThenHwModel) {
    {
        RecordedToolRunner runner;
        runner.output(invocations::system_profiler("SPHardwareDataType"),
                      R"({"SPHardwareDataType":[{"machine_model":"MacBookPro16,1","machine_name":"MacBook Pro"}]})");
        // The overview supplies the identifier, so hw.model is never called.
        EXPECT_EQ(model_traits(runner), flags(1, 1, 1, 1, 1, 1));
        EXPECT_FALSE(runner.was_called(invocations::sysctl("hw.model")));
    }
    {
        // The overview fails to run: "hw.model" decides, without a name.
        RecordedToolRunner runner;
        runner.timeout(invocations::system_profiler("SPHardwareDataType"));
        runner.output(invocations::sysctl("hw.model"), "MacBookAir8,2\n");
        // Without a name, MacBookAir8,2 is still decided by its own family rules.
        EXPECT_EQ(model_traits(runner), flags(1, 1, 1, 1, 0, 1));
    }
    {
        // The overview names the machine but not its model.
        RecordedToolRunner runner;
        runner.output(invocations::system_profiler("SPHardwareDataType"),
                      R"({"SPHardwareDataType":[{"machine_name":"MacBook Air"}]})");
        runner.output(invocations::sysctl("hw.model"), "Mac14,2\n");
        // The "Mac" prefix from hw.model combines with the overview's name to give the notebook
        // flags.
        EXPECT_EQ(model_traits(runner), flags(1, 1, 1, 1, 0, 1));
    }
    {
        // Nothing readable: the default row.
        RecordedToolRunner runner;
        // Nothing is scripted: the result is the default row, and hw.model was still tried after
        // the overview.
        EXPECT_EQ(model_traits(runner), flags(0, 0, 0, 0, 0, 0));
        EXPECT_TRUE(runner.was_called(invocations::sysctl("hw.model")));
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
