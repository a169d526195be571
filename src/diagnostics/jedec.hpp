#pragma once
// JEDEC memory manufacturer codes. A memory module's SPD data names its maker
// (and often the DRAM chips' maker) by a bank number and a one-byte code;
// system_profiler passes those bytes on as hexadecimal text on many Macs
// with socketed memory, and as a plain name on others.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::diagnostics {

struct JedecManufacturer {
    std::uint8_t bank;  // 1 to 6
    std::uint8_t code;  // as the module's data holds it, parity bit included
    std::string_view name;
};

// Looked up in this order; the first row that matches wins.
inline constexpr std::array<JedecManufacturer, 29> jedec_manufacturers = {{
    {1, 0x01, "AMD"},         {1, 0x04, "Fujitsu"},       {1, 0x07, "Hitachi"},
    {1, 0x10, "NEC"},         {1, 0x1C, "Mitsubishi"},    {1, 0x2C, "Micron"},
    {1, 0x89, "Intel"},       {1, 0x98, "Toshiba"},       {1, 0xAD, "SK hynix"},
    {1, 0xC1, "Infineon"},    {1, 0xCE, "Samsung"},       {1, 0xDA, "Winbond"},
    {2, 0x40, "Viking"},      {2, 0x4F, "Transcend"},     {2, 0x7A, "Apacer"},
    {2, 0x94, "Smart Modular"}, {2, 0x98, "Kingston"},    {2, 0xBA, "PNY"},
    {3, 0x9E, "Corsair"},     {3, 0xFE, "Elpida"},
    {4, 0x0B, "Nanya"},       {4, 0x25, "Kingmax"},
    {5, 0x43, "Ramaxel"},     {5, 0xCB, "ADATA"},         {5, 0xCD, "G.Skill"},
    {5, 0xEF, "Team Group"},
    {6, 0x02, "Patriot"},     {6, 0x51, "Qimonda"},       {6, 0x9B, "Crucial"},
}};

// The manufacturer a pair of SPD bytes names. The first byte counts the
// continuation codes before the maker's bank (top bit is parity), the second
// is the code in that bank. Some firmware hands the pair over swapped, so
// when the pair names nobody it is tried the other way round.
std::optional<std::string_view> jedec_lookup(std::uint8_t first, std::uint8_t second);

// The display form of a module's "dimm_manufacturer" text: a plain name
// passes through, a hexadecimal JEDEC code becomes the maker's name (with
// the chip maker's when it differs), an unknown code "JEDEC XXYY", and an
// empty text or an all-zero code nothing. At most 30 characters.
std::optional<std::string> decode_jedec_manufacturer(std::string_view text);

}  // namespace mv::diagnostics
