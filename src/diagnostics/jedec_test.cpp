#include "diagnostics/jedec.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace mv::diagnostics {
namespace {

TEST(Jedec, TableHasTwentyNineDistinctRows) {
    EXPECT_EQ(jedec_manufacturers.size(), 29u);
    std::set<std::pair<int, int>> keys;
    for (const auto& row : jedec_manufacturers) {
        EXPECT_GE(row.bank, 1);
        EXPECT_LE(row.bank, 6);
        keys.insert({row.bank, row.code});
    }
    EXPECT_EQ(keys.size(), 29u);
}

TEST(Jedec, LookupByBankAndCodeThenReversed) {
    struct Case {
        std::uint8_t first, second;
        const char* name;  // nullptr: nobody
    } cases[] = {
        {0x80, 0xAD, "SK hynix"},  // parity bit set, no continuation codes: bank 1
        {0x00, 0xCE, "Samsung"},
        {0x01, 0x98, "Kingston"},  // one continuation code: bank 2 (0x98 in bank 1 is Toshiba)
        {0x80, 0x98, "Toshiba"},
        {0xAD, 0x80, "SK hynix"},  // swapped pair
        {0x85, 0x9B, "Crucial"},   // bank 6
        {0x02, 0xFE, "Elpida"},
        {0x7F, 0x7F, nullptr},
        {0x00, 0x00, nullptr},
    };
    for (const auto& c : cases) {
        auto name = jedec_lookup(c.first, c.second);
        if (c.name) {
            ASSERT_TRUE(name.has_value()) << int(c.first) << " " << int(c.second);
            EXPECT_EQ(*name, c.name);
        } else {
            EXPECT_FALSE(name.has_value()) << int(c.first) << " " << int(c.second);
        }
    }
}

TEST(Jedec, DecodeManufacturerTexts) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: null manufacturer
    } cases[] = {
        {"0x80AD000080AD", "SK hynix"},
        {"0x80CE000080AD", "Samsung (chip SK hynix)"},
        {"0x0000000000000000", nullptr},
        {"0x7F7F", "JEDEC 7F7F"},
        {"Micron", "Micron"},
        {"0x80A", "0x80A"},            // odd number of digits: kept as text
        {"  0x80 AD  ", "SK hynix"},   // blanks inside the code are ignored
        {"0x0x80ad", "SK hynix"},      // repeated prefix, lower-case digits
        {"0X80CE", "Samsung"},
        {"AD80", "SK hynix"},          // reversed pair
        {"0198", "Kingston"},
        {"7F7F00007F7F", "JEDEC 7F7F"},  // neither module nor chip known
        {"7F7F000080CE", "JEDEC 7F7F (chip Samsung)"},
        {"80CE000080CE", "Samsung"},     // same maker for module and chip
        {"80CE00", "Samsung"},           // fewer than six bytes: no chip part
        {"   ", nullptr},
        {"", nullptr},
        {"CAFE", "JEDEC CAFE"},
        {"Empty", "Empty"},              // not hexadecimal
        {"A Very Long Manufacturer Name Incorporated", "A Very Long Manufacturer Name "},
    };
    for (const auto& c : cases) {
        auto decoded = decode_jedec_manufacturer(c.text);
        if (c.expected) {
            ASSERT_TRUE(decoded.has_value()) << c.text;
            EXPECT_EQ(*decoded, std::string(c.expected).substr(0, 30)) << c.text;
        } else {
            EXPECT_FALSE(decoded.has_value()) << c.text << " -> " << decoded.value_or("");
        }
    }
}

TEST(Jedec, LongCombinedNameIsCutAtThirtyCharacters) {
    // "JEDEC 7F7F (chip Smart Modular)" is 31 characters.
    auto decoded = decode_jedec_manufacturer("7F7F00000194");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, "JEDEC 7F7F (chip Smart Modular");
    EXPECT_EQ(decoded->size(), 30u);
}

}  // namespace
}  // namespace mv::diagnostics
