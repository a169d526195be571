/*
 * Turns SPD manufacturer text into a display name. The text is trimmed, stripped of repeated
 * "0x"/"0X" prefixes and of Unicode white space, then read as hex bytes. The module and chip byte
 * pairs are looked up in the bank and code table. Text that is not hex passes through as the
 * trimmed original. Every result goes through printable_text with a 30-character limit.
 */
#include "diagnostics/jedec.hpp"

#include <vector>

#include "diagnostics/macos/readers.hpp"

namespace mv::diagnostics {

namespace {

constexpr std::size_t kManufacturerChars = 30;

// The bank is the low seven bits of the first byte plus one, so 0x80 gives bank 1, 0x01 bank 2 and
// 0x85 bank 6. Rows are scanned in table order and the first match wins.
std::optional<std::string_view> lookup_once(std::uint8_t first, std::uint8_t second) {
    const unsigned bank = (first & 0x7Fu) + 1u;
    for (const auto& row : jedec_manufacturers)
        if (row.bank == bank && row.code == second) return row.name;
    return std::nullopt;
}

// Length in bytes of the Unicode white-space character that starts at `i`,
// or 0 when none starts there.
std::size_t space_length(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned b0 = at(i);
    // ASCII space and the control characters tab through carriage return.
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    // The UTF-8 forms of U+0085 and U+00A0.
    if (b0 == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;
    if (b0 == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && at(i + 1) == 0x80) {
        unsigned b2 = at(i + 2);
        // U+2000 to U+200A, U+2028, U+2029 and U+202F.
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
    }
    if (b0 == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string without_spaces(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // Skips a whole multi-byte space, so no stray lead or continuation byte is copied.
        if (std::size_t n = space_length(s, i)) {
            i += n;
        } else {
            out += s[i++];
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view compact) {
    // Requires at least two bytes and whole digit pairs, so "0x80A" stays text.
    if (compact.size() < 4 || compact.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < compact.size(); i += 2) {
        int hi = hex_value(compact[i]), lo = hex_value(compact[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "AD" gives 10 * 16 + 13 = 173.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

std::string jedec_code_text(std::uint8_t a, std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "JEDEC ";
    for (std::uint8_t v : {a, b}) {
        // High nibble, then low: (0x7F, 0x7F) gives "JEDEC 7F7F".
        out += kDigits[v >> 4];
        out += kDigits[v & 0x0F];
    }
    return out;
}

}  // namespace

std::optional<std::string_view> jedec_lookup(std::uint8_t first, std::uint8_t second) {
    // The swapped order is tried only when the given order names nobody; (0xAD, 0x80) is found as
    // (0x80, 0xAD).
    if (auto name = lookup_once(first, second)) return name;
    return lookup_once(second, first);
}

std::optional<std::string> decode_jedec_manufacturer(std::string_view text) {
    using macos::printable_text;
    const std::string trimmed = macos::trim(text);
    if (trimmed.empty()) return std::nullopt;

    std::string_view rest = trimmed;
    while (rest.substr(0, 2) == "0x") rest.remove_prefix(2);
    while (rest.substr(0, 2) == "0X") rest.remove_prefix(2);
    const std::string compact = without_spaces(rest);

    auto bytes = hex_bytes(compact);
    // Not hex (wrong length, odd digit count or a non-hex character), so the trimmed original is
    // shown, as with "Empty".
    if (!bytes) return printable_text(trimmed, kManufacturerChars);

    bool all_zero = true;
    for (auto b : *bytes) all_zero = all_zero && b == 0;
    // An all-zero code means no manufacturer at all, rather than "JEDEC 0000".
    if (all_zero) return std::nullopt;

    const auto& v = *bytes;
    const auto module = jedec_lookup(v[0], v[1]);
    std::string result;
    // Fewer than six bytes, such as "80CE00", carry no chip pair, so only the module pair is used.
    if (v.size() < 6) {
        result = module ? std::string(*module) : jedec_code_text(v[0], v[1]);
    } else {
        // Bytes 3 and 4 (the module's own continuation data) are not read.
        const auto chip = jedec_lookup(v[4], v[5]);
        // For "7F7F000080CE", the module pair (7F, 7F) is unknown and the chip pair (80, CE) is
        // known, which gives the "JEDEC 7F7F (chip ...)" form.
        if (!module && !chip) {
            result = jedec_code_text(v[0], v[1]);
        } else if (module && !chip) {
            result = std::string(*module);
        } else if (!module) {
            result = jedec_code_text(v[0], v[1]) + " (chip " + std::string(*chip) + ")";
        } else if (*module == *chip) {
            result = std::string(*module);
        } else {
            result = std::string(*module) + " (chip " + std::string(*chip) + ")";
        }
    }
    // Applied after combining the names, so a long combination is cut mid-name at 30 characters.
    return printable_text(result, kManufacturerChars);
}

}  // namespace mv::diagnostics
