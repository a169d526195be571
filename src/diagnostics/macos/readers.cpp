/*
 * Reads and cleans the text that command-line tools print, as lenient UTF-8, JSON, ioreg property
 * lines and sizes such as "16 GB". Byte-level decoding in `decode_at` feeds every Unicode-aware
 * helper: `utf8_lossy` copies the bytes, while `trim`, `printable_text` and `first_word` work on
 * decoded code points and, except `first_word`, re-encode them with `append_utf8`.
 * `parse_tool_json` checks nesting depth with a flat scan before handing the text to
 * nlohmann::json. The ioreg readers split the text into lines, trim each one and match an exact
 * `"key" = ` prefix. No state is shared between calls apart from the empty vector that
 * `json_array_field` returns.
 */
#include "diagnostics/macos/readers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace mv::diagnostics::macos {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Expects a scalar value no higher than 0x10FFFF. The values passed here all come from
// `decode_at`, which never produces more, so the four-byte branch is the largest case.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at `i`. On an invalid sequence answers U+FFFD and
// advances past the maximal invalid subpart (at least one byte).
char32_t decode_at(std::string_view s, std::size_t& i) {
    // Precondition: `i < s.size()`. Each caller's loop guarantees this.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0, C1 and F5 to FF never start a sequence, and neither does a bare continuation byte. They
    // fall to the one-byte replacement below.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Narrowing the second byte's range rejects overlong forms after E0 and F0, UTF-16
        // surrogates after ED and values above U+10FFFF after F4. For example, ED A0 fails here,
        // and A0 and 80 then each become their own U+FFFD.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return 0xFFFD;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            // A truncated sequence becomes a single U+FFFD covering everything up to the end of
            // the text.
            i = k;
            return 0xFFFD;
        }
        unsigned char b = byte(k);
        unsigned char l = n == 0 ? lo : 0x80, h = n == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            i = k;  // the failing byte starts the next sequence
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = k;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Reserving `text.size()` is enough because each code point consumes at least one byte.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> cps;
    cps.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) cps.push_back(decode_at(text, i));
    return cps;
}

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
std::optional<T> parse_plain(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!is_digit(c)) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Optional sign, digits, optional fraction, optional exponent.
bool is_decimal_number(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

// Counts brackets outside JSON strings, with backslash escapes honoured. The scan is iterative, so
// a million opening brackets are counted without recursion. A surplus closer never takes the depth
// below zero.
std::size_t max_nesting(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t start = i;
        char32_t cp = decode_at(bytes, i);
        // `decode_at` also returns 0xFFFD for a genuine, well-formed EF BF BD. Checking that
        // exactly those three bytes were consumed keeps a real U+FFFD from being treated as an
        // error.
        if (cp == 0xFFFD && !(i - start == 3 && bytes.substr(start, 3) == kReplacement)) {
            out += kReplacement;
        } else {
            // Valid sequences are copied verbatim from the input rather than re-encoded.
            out.append(bytes.data() + start, i - start);
        }
    }
    return out;
}

// Because of the decode and re-encode round trip, invalid bytes anywhere in the text come out as
// U+FFFD, not only those at the ends.
std::string trim(std::string_view text) {
    auto cps = code_points(text);
    std::size_t from = 0, to = cps.size();
    while (from < to && is_unicode_space(cps[from])) ++from;
    while (to > from && is_unicode_space(cps[to - 1])) --to;
    return encode(cps, from, to);
}

// Returns a view into `text`, so the caller must keep `text` alive. Invalid bytes count as
// non-space.
std::string_view first_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (is_unicode_space(decode_at(text, i))) return text.substr(0, start);
    }
    return text;
}

// Bytes 0x80 and above are untouched, which leaves UTF-8 sequences intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Result<Json> parse_tool_json(std::string_view text) {
    // Rejecting deep documents before parsing means the recursive parser never sees them.
    if (max_nesting(text) > kMaxJsonDepth) {
        return DiagnosticsError::parse_failed("JSON nested deeper than " +
                                              std::to_string(kMaxJsonDepth) + " levels");
    }
    try {
        // Parsing the whole range makes trailing text, or a second document, an error.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return DiagnosticsError::parse_failed(e.what());
    }
}

const std::vector<Json>& json_array_field(const Json& value, std::string_view key) {
    // The returned reference points either into `value` or at this function-local static, so it
    // stays valid only as long as `value` does.
    static const std::vector<Json> kEmpty;
    if (!value.is_object()) return kEmpty;
    auto it = value.find(key);
    if (it == value.end() || !it->is_array()) return kEmpty;
    return it->get_ref<const Json::array_t&>();
}

std::optional<std::string> json_str_field(const Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    std::string text = trim(it->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

// Empty text gives one empty line, and a trailing '\n' gives a final empty line. The views point
// into `text`.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

namespace {
// The prefix requires exactly one space on each side of '='. So `"Tight"=5` never matches, and
// neither does `"Empty" =` once trimming has removed its trailing space.
std::string ioreg_prefix(std::string_view key) {
    std::string prefix = "\"";
    prefix += key;
    prefix += "\" = ";
    return prefix;
}
}  // namespace

std::optional<std::uint32_t> ioreg_u32_value(std::string_view text, std::string_view key) {
    const std::string prefix = ioreg_prefix(key);
    for (auto raw : split_lines(text)) {
        std::string line = trim(raw);
        // A matching line whose value does not parse is skipped, and the search continues. With
        // `"CycleCount" = -1` followed by `= 7`, the answer is 7.
        if (line.rfind(prefix, 0) != 0) continue;
        if (auto v = parse_plain_u32(trim(std::string_view(line).substr(prefix.size())))) return v;
    }
    return std::nullopt;
}

std::optional<std::string> ioreg_text_value(std::string_view text, std::string_view key) {
    const std::string prefix = ioreg_prefix(key);
    for (auto raw : split_lines(text)) {
        std::string line = trim(raw);
        // Unlike the numeric reader, this returns the first matching line whatever its value
        // holds.
        if (line.rfind(prefix, 0) == 0) return trim(std::string_view(line).substr(prefix.size()));
    }
    return std::nullopt;
}

std::string printable_text(std::string_view text, std::size_t max_chars) {
    std::vector<char32_t> kept;
    for (char32_t c : code_points(text)) {
        // Controls are dropped before trimming, so an embedded newline joins its neighbours:
        // "Mac\nBook" becomes "MacBook".
        if (c < 32 || c == 127 || (c >= 128 && c <= 159)) continue;
        kept.push_back(c);
    }
    std::size_t from = 0, to = kept.size();
    while (from < to && is_unicode_space(kept[from])) ++from;
    while (to > from && is_unicode_space(kept[to - 1])) --to;
    // The limit counts code points after trimming, so a multi-byte character is never cut in half.
    if (to - from > max_chars) to = from + max_chars;
    return encode(kept, from, to);
}

std::optional<std::uint64_t> parse_size_bytes(std::string_view text, bool base_1024) {
    std::string t = trim(text);
    for (auto& c : t)
        if (c == ',') c = '.';
    std::size_t letter = 0;
    while (letter < t.size() && !is_ascii_letter(t[letter])) ++letter;
    if (letter == t.size()) return std::nullopt;

    std::string number = trim(std::string_view(t).substr(0, letter));
    // This validation runs before from_chars, which rules out forms such as "inf" or "nan" that
    // from_chars would otherwise accept. Those strings start with a letter anyway, leaving an
    // empty number.
    if (!is_decimal_number(number)) return std::nullopt;
    std::string_view digits = number;
    // from_chars accepts a leading '-' but not a '+', so the '+' is stripped here.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double amount = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: saturate below.
        amount = (!digits.empty() && digits.front() == '-') ? -std::numeric_limits<double>::infinity()
                                                             : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }

    std::string unit;
    for (char c : trim(std::string_view(t).substr(letter)))
        unit += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    int power = 0;
    if (unit == "KB") power = 1;
    else if (unit == "MB") power = 2;
    else if (unit == "GB") power = 3;
    else if (unit == "TB") power = 4;
    else return std::nullopt;

    double base = base_1024 ? 1024.0 : 1000.0;
    // Example: "16 GB" with base 1024 gives 16 × 1024³ = 17179869184. "0.00048828125 KB" gives
    // exactly 0.5 with base 1024, which rounds to 1, but 0.48828125 with base 1000, which rounds
    // to 0.
    double bytes = std::round(amount * std::pow(base, power));  // halves away from zero
    // Negative sizes and NaN answer 0 rather than absent.
    if (std::isnan(bytes) || bytes <= 0) return 0;
    // The constant is 2^64. Comparing first keeps the cast below within the range of uint64_t.
    if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

bool starts_with_digit(std::string_view text) { return !text.empty() && is_digit(text.front()); }

std::optional<std::uint32_t> parse_plain_u32(std::string_view text) {
    return parse_plain<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_plain_u64(std::string_view text) {
    return parse_plain<std::uint64_t>(text);
}

}  // namespace mv::diagnostics::macos
