/*
 * Turns a drive's own health data into SmartInfo records. NVMe data is decoded from fixed offsets
 * in the 512-byte health log page. ATA data is first parsed into an attribute table, then looked
 * up by identifier, and model-name rules decide how wear and vendor consistency are judged.
 * read_smart_records walks the block-storage services, tries each device's NVMe interface before
 * its ATA one, and stops after kMaxSmartRecords records.
 */
#include "diagnostics/smart.hpp"

#include <algorithm>
#include <limits>

#include "diagnostics/macos/readers.hpp"

namespace mv::diagnostics {

namespace {

// The longest model text kept; it is passed as the limit to printable_text.
constexpr std::size_t kModelChars = 60;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

using u128 = unsigned __int128;

// A 16-byte little-endian NVMe counter; beyond 64 bits it saturates.
std::uint64_t nvme_counter(std::span<const std::uint8_t, 512> log, std::size_t offset) {
    // Byte offset+15 is folded in first and ends up most significant. For example, bytes 0x10 0x27
    // followed by zeros give 0x2710, which is 10000.
    u128 value = 0;
    for (std::size_t i = 16; i-- > 0;) value = (value << 8) | log[offset + i];
    return value > kU64Max ? kU64Max : static_cast<std::uint64_t>(value);
}

// Data units are thousands of 512-byte blocks; the product is taken in 128
// bits so that no count can overflow it.
std::uint64_t data_units_to_gb(std::uint64_t units) {
    // 2,000,000 units times 512,000 bytes is 1.024e12 bytes, which gives 1024 GB. Division
    // truncates, so 1000 units (0.512 GB) give 0.
    return static_cast<std::uint64_t>(static_cast<u128>(units) * 512000u / 1000000000u);
}

std::optional<std::string> clean_model(std::string_view bytes) {
    std::string text = macos::printable_text(macos::utf8_lossy(bytes), kModelChars);
    // Model text that is empty after cleaning is reported as no model at all.
    if (text.empty()) return std::nullopt;
    return text;
}

// Linear search that returns the first entry with this identifier, or null when there is none.
const AtaAttribute* find_attribute(const std::vector<AtaAttribute>& table, std::uint8_t id) {
    for (const auto& a : table)
        if (a.id == id) return &a;
    return nullptr;
}

// The attribute's counter as these records keep it: the low 32 bits of the
// raw value. Vendors pack other data (minutes, maxima, flags) into the upper
// raw bytes of several attributes, so those bytes are not part of the count.
std::optional<std::uint64_t> attribute_count(const std::vector<AtaAttribute>& table, std::uint8_t id) {
    // For example, a raw value of 0x0000_0012_0000_0005 gives a count of 5.
    if (const auto* a = find_attribute(table, id)) return a->raw & 0xFFFFFFFFull;
    return std::nullopt;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

SmartInfo decode_nvme_health_log(std::span<const std::uint8_t, 512> log) {
    SmartInfo info;
    info.source = "NVME_HEALTH_LOG";
    // Kept as the raw bit field, not interpreted here.
    info.criticalWarning = log[0];
    // Bytes 1 and 2 form a little-endian kelvin value. Only 253 to 393 K, which is -20 to 120 °C,
    // is kept; for example, 0x0134 is 308 K and gives 35 °C.
    const unsigned kelvin = log[1] | (static_cast<unsigned>(log[2]) << 8);
    if (kelvin >= 253 && kelvin <= 393) info.temperatureC = static_cast<i32>(kelvin) - 273;
    // Spare and threshold are percentages, so bytes above 100 are left unset. percentageUsed is
    // stored as it is, with no such limit.
    if (log[3] <= 100) info.availableSpare = log[3];
    if (log[4] <= 100) info.availableSpareThreshold = log[4];
    info.percentageUsed = log[5];
    // Each counter takes 16 bytes at its offset, read by nvme_counter.
    info.dataReadGb = data_units_to_gb(nvme_counter(log, 32));
    info.dataWrittenGb = data_units_to_gb(nvme_counter(log, 48));
    info.powerCycles = nvme_counter(log, 112);
    info.powerOnHours = nvme_counter(log, 128);
    info.unsafeShutdowns = nvme_counter(log, 144);
    info.mediaErrors = nvme_counter(log, 160);
    info.errorLogEntries = nvme_counter(log, 176);
    return info;
}

std::optional<std::string> nvme_identify_model(std::span<const std::uint8_t, 4096> identify) {
    // The 40 bytes from offset 24, which is bytes 24 to 63.
    return clean_model(std::string_view(reinterpret_cast<const char*>(identify.data()) + 24, 40));
}

std::vector<AtaAttribute> parse_ata_attributes(std::span<const std::uint8_t, 512> data) {
    std::vector<AtaAttribute> table;
    for (std::size_t i = 0; i < 30; ++i) {
        // Entries start at bytes 2, 14, 26 and so on, up to 350, so the table ends at byte 362.
        const std::size_t base = 2 + i * 12;
        if (data[base] == 0) continue;
        AtaAttribute a;
        a.id = data[base];
        a.current = data[base + 3];
        // The six raw bytes at base+5 to base+10, little-endian, with base+10 the most
        // significant.
        for (std::size_t k = 6; k-- > 0;) a.raw = (a.raw << 8) | data[base + 5 + k];
        table.push_back(a);
    }
    return table;
}

std::string ata_identify_text(std::span<const std::uint8_t, 512> identify, std::size_t first_word,
                              std::size_t last_word) {
    std::string bytes;
    // The bound stops at word 255, the last whole word in 512 bytes. Model words 27 to 46 give 40
    // characters.
    for (std::size_t w = first_word; w <= last_word && 2 * w + 1 < identify.size(); ++w) {
        // Each word stores its first character in the high byte, so bytes 'P','A' come out as
        // "AP".
        bytes += static_cast<char>(identify[2 * w + 1]);
        bytes += static_cast<char>(identify[2 * w]);
    }
    return macos::utf8_lossy(bytes);
}

std::optional<std::string> ata_identify_model(std::span<const std::uint8_t, 512> identify) {
    return clean_model(ata_identify_text(identify, 27, 46));
}

SmartInfo decode_ata_smart(const std::vector<AtaAttribute>& table, const std::optional<std::string>& model,
                           std::optional<bool> threshold_exceeded) {
    SmartInfo info;
    info.source = "ATA_SMART";
    info.thresholdExceeded = threshold_exceeded;

    // Attribute 192 is preferred; 174 is read only when 192 is missing.
    info.unsafeShutdowns = attribute_count(table, 192);
    if (!info.unsafeShutdowns) info.unsafeShutdowns = attribute_count(table, 174);
    info.powerCycles = attribute_count(table, 12);
    info.powerOnHours = attribute_count(table, 9);
    info.reallocatedSectors = attribute_count(table, 5);
    info.pendingSectors = attribute_count(table, 197);
    info.uncorrectableSectors = attribute_count(table, 198);

    // Attribute 194 is preferred over 190. Only the low raw byte is used, as degrees Celsius, and
    // 0 or anything above 120 leaves the temperature unset.
    const AtaAttribute* temperature = find_attribute(table, 194);
    if (!temperature) temperature = find_attribute(table, 190);
    if (temperature) {
        const unsigned c = static_cast<unsigned>(temperature->raw & 0xFF);
        if (c >= 1 && c <= 120) info.temperatureC = static_cast<i32>(c);
    }

    // With no model, the string is empty, so the drive is neither ssd nor samsung. That gives no
    // wear figure and no mismatch.
    const std::string lower = macos::ascii_lower(model.value_or(""));
    const bool ssd = contains(lower, "ssd");
    const bool samsung = contains(lower, "samsung");
    int vendor_specific = 0;  // distinct identifiers 160 to 168 in the table
    for (std::uint8_t id = 160; id <= 168; ++id)
        if (find_attribute(table, id)) ++vendor_specific;

    std::optional<unsigned> wear;
    bool mismatch = false;
    if (ssd) {
        // More than three identifiers between 160 and 168 selects the low raw byte of 169 as the
        // wear figure; otherwise the normalized values below are used.
        if (vendor_specific > 3) {
            if (const auto* a = find_attribute(table, 169)) {
                const unsigned low = static_cast<unsigned>(a->raw & 0xFF);
                if (low <= 100) wear = low;
            }
        } else {
            // Tried in this order. An entry whose current value is above 100 is skipped and the
            // next identifier is tried; for example, 177 with current 97 gives a percentageUsed of
            // 3.
            for (std::uint8_t id : {177, 231, 233, 202}) {
                auto it = std::find_if(table.begin(), table.end(),
                                       [&](const AtaAttribute& a) { return a.id == id && a.current <= 100; });
                if (it != table.end()) {
                    wear = it->current;
                    break;
                }
            }
        }
        // Samsung's own drives carry 177 (wear levelling) and 179 or 235; a
        // drive that calls itself a Samsung SSD without them, or with another
        // controller's vendor attributes, is not what it claims to be.
        if (samsung) {
            mismatch = vendor_specific > 3 || !find_attribute(table, 177) ||
                       (!find_attribute(table, 179) && !find_attribute(table, 235));
        }
    }
    info.identityMismatch = mismatch;
    // wear is a remaining share, so the share used is 100 minus it.
    if (wear) info.percentageUsed = 100u - *wear;

    if (samsung && !mismatch) {
        // Dividing by 1953125 equals multiplying by 512 and dividing by 1e9. This uses the full
        // 48-bit raw value, so 3,906,250,000 gives 2000 GB.
        if (const auto* a = find_attribute(table, 241)) info.dataWrittenGb = a->raw / 1953125u;
    }
    return info;
}

std::vector<SmartRecord> read_smart_records(const platform::SmartServices& services) {
    std::vector<SmartRecord> records;
    // No matching iterator means no records, not an error.
    auto iterator = services.match_block_storage();
    if (!iterator) return records;

    while (records.size() < kMaxSmartRecords) {
        auto service = iterator->next();
        if (!service) break;

        if (auto nvme = service->open_nvme_smart()) {
            platform::SmartDataBuffer log{};
            // A log that reads successfully but is all zeros is treated like a failed read, so the
            // same device is then tried through ATA.
            const bool read = nvme->smart_read_data(log);
            const bool empty = std::all_of(log.begin(), log.end(), [](std::uint8_t b) { return b == 0; });
            if (read && !empty) {
                SmartRecord record;
                platform::NvmeIdentifyBuffer identify{};
                // If identify fails, the record is kept without a model.
                if (nvme->get_identify_data(identify, 0)) record.model = nvme_identify_model(identify);
                record.info = decode_nvme_health_log(log);
                record.nvme = true;
                records.push_back(std::move(record));
                continue;  // the interface is released here
            }
        }

        auto ata = service->open_ata_smart();
        if (!ata) continue;
        SmartRecord record;
        platform::AtaIdentifyBuffer identify{};
        if (ata->get_ata_identify_data(identify)) record.model = ata_identify_model(identify);
        std::optional<bool> threshold_exceeded;
        // Status stays unset when the call fails, and is the reported flag when it succeeds.
        if (bool exceeded = false; ata->smart_return_status(exceeded)) threshold_exceeded = exceeded;
        platform::SmartDataBuffer data{};
        // A failed data read, or a table with no entries, gives no record for this device, even
        // when its identify data was read.
        if (!ata->smart_read_data(data)) continue;
        const auto table = parse_ata_attributes(data);
        if (table.empty()) continue;
        record.info = decode_ata_smart(table, record.model, threshold_exceeded);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace mv::diagnostics
