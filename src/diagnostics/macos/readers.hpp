#pragma once
// Readers of tool output and the text clean-up that every collector shares.
// Only `parse_tool_json` can fail; the others answer absent, empty or false.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics_error.hpp"

namespace mv::diagnostics::macos {

using Json = nlohmann::json;

// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD (one per
// maximal invalid subpart). Never fails.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode white space at both ends.
std::string trim(std::string_view text);

// The text before its first Unicode white-space character (all of it when
// there is none).
std::string_view first_word(std::string_view text);

// ASCII letters to lower case; everything else unchanged.
std::string ascii_lower(std::string_view text);

// Deepest nesting of arrays and objects that `parse_tool_json` accepts.
// system_profiler's deepest documents (USB trees) stay far below it; the
// limit keeps a hostile or broken document from exhausting the stack of
// the code that walks or frees it.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The whole text as one JSON document: empty text, text that is not JSON,
// JSON followed by other text and nesting beyond kMaxJsonDepth answer
// ParseFailed (with the reader's description).
Result<Json> parse_tool_json(std::string_view text);

// The items of the array under `key`; empty when `value` is not an object,
// the key is missing or its value is not an array.
const std::vector<Json>& json_array_field(const Json& value, std::string_view key);

// The text under `key`, trimmed; absent when `value` is not an object, the
// key is missing, its value is not a text or the trimmed text is empty.
std::optional<std::string> json_str_field(const Json& value, std::string_view key);

// ioreg lines `"<key>" = <value>`: the first line (trimmed) that starts
// with the prefix and whose rest reads as an unsigned 32-bit number.
std::optional<std::uint32_t> ioreg_u32_value(std::string_view text, std::string_view key);
// The rest (trimmed, quotes kept) of the first line that starts with the prefix.
std::optional<std::string> ioreg_text_value(std::string_view text, std::string_view key);

// Drops control characters (below 32, 127, 128 to 159), trims, and keeps at
// most `max_chars` characters (code points).
std::string printable_text(std::string_view text, std::size_t max_chars);

// "16 GB", "500,28 gb", "8GB": KB, MB, GB or TB (any case) with base 1024
// or 1000; rounded half away from zero, saturated to the u64 range.
std::optional<std::uint64_t> parse_size_bytes(std::string_view text, bool base_1024);

bool starts_with_digit(std::string_view text);

// A plain unsigned decimal: one optional leading "+", then digits only, no
// overflow. Used for sysctl values and tool text fields.
std::optional<std::uint32_t> parse_plain_u32(std::string_view text);
std::optional<std::uint64_t> parse_plain_u64(std::string_view text);

// Splits at line feeds (a trailing "\r" stays on its line).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace mv::diagnostics::macos
