/*
 * Tests the invoke key helpers: Z85 output against fixed vectors and the multiple-of-4 rule, fifty
 * fresh keys for length, alphabet and distinctness, and a buffer large enough to need several
 * random requests.
 */
#include "lib/invoke_key.hpp"

#include <set>

#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(Z85, KnownVectors) {
    // The reference vector of the Z85 definition.
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(z85_encode(zeros), "00000");
    const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(ones), "%nSc0");
    const std::uint8_t odd[3] = {1, 2, 3};
    // Three bytes are not a whole group, so encoding yields nothing rather than a partial string.
    EXPECT_FALSE(z85_encode(odd).has_value());
}

TEST(InvokeKey, TwentyAlphabetCharactersAndNewEachTime) {
    const std::string alphabet = kZ85Alphabet;
    ASSERT_EQ(alphabet.size(), 85u);
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto key = new_invoke_key();
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->size(), 20u);
        for (char c : *key) EXPECT_NE(alphabet.find(c), std::string::npos) << c;
        seen.insert(*key);
    }
    // Fifty keys of 128 random bits should never repeat, so a duplicate points to the source
    // returning the same bytes.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(InvokeKey, FillsMoreThanOneRequest) {
    // 1000 bytes need four requests of at most 256. The check covers bytes 744 to 999, which only
    // the third and fourth requests write.
    std::vector<std::uint8_t> buffer(1000, 0);
    ASSERT_TRUE(fill_random(buffer));
    // 1000 zero bytes from a working random source is beyond belief.
    EXPECT_GT(std::count_if(buffer.begin() + 744, buffer.end(), [](auto b) { return b != 0; }), 0);
}

}  // namespace
}  // namespace mv
