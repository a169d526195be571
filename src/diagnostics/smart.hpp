#pragma once
// A drive's own health data: the NVMe SMART / Health Information log page,
// or the ATA SMART attribute table and status, turned into `SmartInfo`
// records for the storage collector. The decoding works on plain byte
// buffers; `read_smart_records` asks the block-storage SMART services for
// them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/records.hpp"
#include "platform/smart_services.hpp"

namespace mv::diagnostics {

inline constexpr std::size_t kMaxSmartRecords = 8;

// One record with what only the storage collector uses: the model text the
// drive reports (nothing when it reported none) and whether the record came
// through the NVMe interface.
struct SmartRecord {
    SmartInfo info;
    std::optional<std::string> model;
    bool nvme = false;
};

// ---- NVMe ---------------------------------------------------------------

// The 512-byte SMART / Health Information log page.
SmartInfo decode_nvme_health_log(std::span<const std::uint8_t, 512> log);

// The model number of identify-controller data (bytes 24 to 63), cleaned;
// nothing when it is empty.
std::optional<std::string> nvme_identify_model(std::span<const std::uint8_t, 4096> identify);

// ---- ATA ----------------------------------------------------------------

struct AtaAttribute {
    std::uint8_t id = 0;
    std::uint8_t current = 0;  // the normalized current value
    std::uint64_t raw = 0;     // the 48-bit raw value
};

// The attribute table of SMART READ DATA: 30 entries of 12 bytes from byte 2;
// empty entries (identifier 0) are left out, the order is kept.
std::vector<AtaAttribute> parse_ata_attributes(std::span<const std::uint8_t, 512> data);

// ATA identify text: the words from `first_word` to `last_word`, each with
// its two bytes swapped, read as UTF-8 (invalid sequences replaced).
std::string ata_identify_text(std::span<const std::uint8_t, 512> identify, std::size_t first_word,
                              std::size_t last_word);

// The model number of ATA identify data (words 27 to 46), cleaned; nothing
// when it is empty.
std::optional<std::string> ata_identify_model(std::span<const std::uint8_t, 512> identify);

// The record of an ATA drive from its attribute table, the model it reports
// and the answer of SMART RETURN STATUS (nothing when that call failed).
SmartInfo decode_ata_smart(const std::vector<AtaAttribute>& attributes,
                           const std::optional<std::string>& model,
                           std::optional<bool> threshold_exceeded);

// ---- Reading the machine ---------------------------------------------------

// Every block-storage device in the services' order, NVMe interface first,
// then ATA; at most kMaxSmartRecords records. Never fails: a device that
// cannot be read only gives no record.
std::vector<SmartRecord> read_smart_records(const platform::SmartServices& services);

}  // namespace mv::diagnostics
