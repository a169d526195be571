/*
 * Table-driven GoogleTest cases for the readers: JSON acceptance and the depth bound, field
 * lookups, ioreg lines, printable text, size parsing, plain integers, lossy UTF-8 and trimming.
 * Each case prints its input on failure, so a failing row can be identified.
 */
#include "diagnostics/macos/readers.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mv::diagnostics::macos {
namespace {

// Empty text, whitespace alone, trailing text and a second document must all fail with a
// ParseFailed error that carries a non-empty detail.
TEST(ParseToolJson, AcceptsOneDocumentOnly) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"{\"a\":1}", true},
        {"  [1, 2]\n", true},
        {"", false},
        {"   ", false},
        {"not json", false},
        {"{\"a\":1} trailing", false},
        {"{\"a\":1}{}", false},
        {"{\"a\":", false},
    };
    for (const auto& c : cases) {
        auto doc = parse_tool_json(c.text);
        EXPECT_EQ(doc.ok(), c.ok) << "'" << c.text << "'";
        if (!doc.ok()) {
            EXPECT_EQ(doc.error().kind(), DiagnosticsError::Kind::ParseFailed);
            EXPECT_EQ(error_code(doc.error()), "PARSE_FAILED");
            EXPECT_FALSE(doc.error().detail().empty());
        }
    }
}

TEST(ParseToolJson, BoundsNestingDepth) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The exact limit passes and one level more fails, which pins the comparison to `>` rather
    // than `>=`.
    EXPECT_TRUE(parse_tool_json(nested(kMaxJsonDepth)).ok());
    auto deep = parse_tool_json(nested(kMaxJsonDepth + 1));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind(), DiagnosticsError::Kind::ParseFailed);
    // A hostile document far deeper than any stack could walk fails cleanly.
    EXPECT_FALSE(parse_tool_json(std::string(1'000'000, '[')).ok());
    EXPECT_FALSE(parse_tool_json(std::string(500'000, '{')).ok());
    // Brackets inside strings are not nesting.
    std::string in_string = "{\"k\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}";
    auto doc = parse_tool_json(in_string);
    ASSERT_TRUE(doc.ok()) << doc.error().detail();
    EXPECT_EQ((*doc)["k"].get<std::string>().size(), 2001u);
}

TEST(JsonFields, ArrayAndTextReaders) {
    auto doc = parse_tool_json(R"({"list":[1,"two"],"obj":{"x":1},"blank":"  ","num":42,
                                   "text":"  padded  ","flag":true})")
                   .value();
    EXPECT_EQ(json_array_field(doc, "list").size(), 2u);
    EXPECT_TRUE(json_array_field(doc, "obj").empty());
    EXPECT_TRUE(json_array_field(doc, "missing").empty());
    // The top-level value is an array rather than an object, so the lookup answers empty.
    EXPECT_TRUE(json_array_field(Json::array({1, 2}), "list").empty());

    EXPECT_EQ(json_str_field(doc, "text"), "padded");
    EXPECT_EQ(json_str_field(doc, "blank"), std::nullopt);
    EXPECT_EQ(json_str_field(doc, "num"), std::nullopt);
    EXPECT_EQ(json_str_field(doc, "flag"), std::nullopt);
    EXPECT_EQ(json_str_field(doc, "missing"), std::nullopt);
    // A bare string value is not an object, even when its text equals the key.
    EXPECT_EQ(json_str_field(Json("text"), "text"), std::nullopt);
    EXPECT_EQ(json_str_field(doc, "Text"), std::nullopt);  // keys are case-sensitive
}

// Each ioreg line exercises one rule: a duplicate key whose first value is negative, a missing
// space around '=', an empty value, 2^32 and 2^32 − 1, a leading '+', a word, a nested dictionary
// and a missing key.
TEST(IoregValues, U32AndText) {
    const std::string out =
        "+-o AppleSmartBattery  <class AppleSmartBattery>\n"
        "    {\n"
        "      \"CycleCount\" = -1\n"
        "      \"CycleCount\" = 7\n"
        "      \"DesignCapacity\" = 312\n"
        "      \"Tight\"=5\n"
        "      \"Empty\" = \n"
        "      \"Big\" = 4294967296\n"
        "      \"Max\" = 4294967295\n"
        "      \"Plus\" = +12\n"
        "      \"Word\" = Yes\n"
        "      \"Nested\" = {\"Watts\"=61}\n"
        "      \"Name\" = \"bq20z451\"\n"
        "    }\n";
    struct Case {
        const char* key;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"CycleCount", 7u},  {"DesignCapacity", 312u}, {"Tight", std::nullopt}, {"Empty", std::nullopt},
        {"Big", std::nullopt}, {"Max", 4294967295u},  {"Plus", 12u},           {"Word", std::nullopt},
        {"Nested", std::nullopt}, {"Missing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ioreg_u32_value(out, c.key), c.expected) << c.key;

    EXPECT_EQ(ioreg_text_value(out, "Name"), "\"bq20z451\"");
    EXPECT_EQ(ioreg_text_value(out, "Nested"), "{\"Watts\"=61}");
    EXPECT_EQ(ioreg_text_value(out, "CycleCount"), "-1");  // the first line, whatever it holds
    // Trimming removes the space after '=', so the line no longer carries the full prefix.
    EXPECT_EQ(ioreg_text_value(out, "Empty"), std::nullopt);
    EXPECT_EQ(ioreg_text_value(out, "Tight"), std::nullopt);
}

// Hex escapes are split into adjacent literals because "\x7FA" would otherwise read 'A' as another
// hex digit.
TEST(PrintableText, DropsControlsTrimsAndLimits) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"Mac\nBook", 40, "MacBook"},
        {"  \tApple M2 \r\n", 40, "Apple M2"},
        {std::string(100, 'a'), 40, std::string(40, 'a')},
        {"\x7F" "A\xC2\x85" "B\xC2\x9F", 40, "AB"},            // DEL and C1 controls
        {"Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", 40, "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"},  // kept
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},    // counts characters, not bytes
        {" \n x", 1, "x"},                                       // the limit counts after trimming
        {"A\xFF" "B", 40, "A\xEF\xBF\xBD" "B"},
        {"", 20, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.text, c.limit), c.expected) << c.text;
}

// Worked examples: "500,28 gb" with base 1000 is 500.28 × 10⁹ = 500280000000, and "1536 MB" with
// base 1024 is 1536 × 1048576 = 1610612736.
TEST(ParseSizeBytes, Table) {
    struct Case {
        const char* text;
        bool base_1024;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"16 GB", true, 17179869184ull},
        {"500,28 gb", false, 500280000000ull},
        {"8GB", true, 8ull * 1024 * 1024 * 1024},
        {"1536 MB", true, 1610612736ull},
        {"1.5 TB", false, 1500000000000ull},
        {"2 KB", false, 2000ull},
        {"  4 kb  ", true, 4096ull},
        {"1e3 MB", false, std::nullopt},  // the "e" is the first letter, so the unit is "e3 MB"
        {"0.00048828125 KB", true, 1ull},  // exactly 0.5 bytes: halves round away from zero
        {"0.00048828125 KB", false, 0ull},
        {"-3 GB", false, 0ull},
        {"99999999999 TB", true, 18446744073709551615ull},
        {"16 GiB", true, std::nullopt},
        {"GB", true, std::nullopt},
        {"16 B", true, std::nullopt},
        {"16 BYTES", true, std::nullopt},
        {"16", true, std::nullopt},
        {"x16 GB", true, std::nullopt},
        {"1.2.3 GB", true, std::nullopt},
        {"inf GB", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_size_bytes(c.text, c.base_1024), c.expected) << c.text;
}

TEST(SmallReaders, DigitsAndPlainNumbers) {
    EXPECT_FALSE(starts_with_digit(""));
    EXPECT_TRUE(starts_with_digit("2 TB"));
    EXPECT_FALSE(starts_with_digit(" 2"));
    EXPECT_FALSE(starts_with_digit("Apple"));

    struct Case {
        const char* text;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"42", 42u}, {"+42", 42u}, {"+", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"1 2", std::nullopt},
        {"12a", std::nullopt}, {"++1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_plain_u32(c.text), c.expected) << c.text;
    EXPECT_EQ(parse_plain_u64("17179869184"), 17179869184ull);
}

TEST(Utf8Lossy, ReplacesEachInvalidSubpart) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                     // a real U+FFFD stays one
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // four-byte character
        {"\xE2\x82", "\xEF\xBF\xBD"},                         // truncated sequence: one replacement
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.expected);
}

TEST(Trim, UnicodeWhiteSpace) {
    EXPECT_EQ(trim("  a b \n"), "a b");
    // E2 80 83 is U+2003 EM SPACE and C2 A0 is U+00A0 NO-BREAK SPACE, both trimmed as white space.
    EXPECT_EQ(trim("\xE2\x80\x83x\xC2\xA0"), "x");
    EXPECT_EQ(trim(" \t\r\n"), "");
    EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace mv::diagnostics::macos
