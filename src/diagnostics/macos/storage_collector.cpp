/*
 * Builds the storage section by running system_profiler for the NVMe listing and then the SATA
 * listing. Each entry with a nonzero capacity becomes a DriveInfo, and drives are appended in that
 * order. When neither listing yields a drive but the root volume reports a size, one substitute
 * drive stands in. Health records from the SMART services are then matched to drives by model key,
 * and NVMe records that match no model can land on the substitute. A matched record fills gaps in
 * the drive's figures and merges its verdict into the drive's health, and the root volume's file
 * system and free space are filled in last.
 */
#include "diagnostics/macos/storage_collector.hpp"

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Only ASCII a–z change; every other byte, including UTF-8 sequences, is copied unchanged, so the
// result does not depend on locale.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Prefers the integer size_in_bytes. A negative integer or a non-integer number such as 12.5 falls
// through to the size text, so {"size_in_bytes":-5,"size":"1.5 TB"} yields 1500000000000. With
// neither field usable the result is nothing. A 0 is returned as is and rejected by the caller.
std::optional<u64> entry_capacity(const Json& entry) {
    if (auto it = entry.find("size_in_bytes"); it != entry.end()) {
        if (it->is_number_unsigned()) return it->get<u64>();
        if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<u64>(it->get<std::int64_t>());
    }
    auto size = json_str_field(entry, "size");
    if (!size) return std::nullopt;
    return parse_size_bytes(*size, false);
}

// smart_status is compared case-insensitively, so "FAILING" and "verified" both count. A missing
// field or any other text, such as "Not Supported", is Unknown. The listing alone never produces
// Warning.
DriveHealth listed_health(const Json& entry) {
    auto status = json_str_field(entry, "smart_status");
    if (!status) return DriveHealth::Unknown;
    const std::string lower = ascii_lower(*status);
    if (lower == "verified") return DriveHealth::Verified;
    if (lower == "failing") return DriveHealth::Failing;
    return DriveHealth::Unknown;
}

// The medium text is matched case-sensitively as a substring, so "Solid State" gives SSD but
// "solid state" does not. On NVMe an absent or unrecognised text still gives SSD; on SATA it gives
// nothing.
std::optional<std::string> medium_of(const Json& entry, std::string_view bus) {
    if (auto medium = json_str_field(entry, "spsata_medium_type")) {
        if (contains(*medium, "Solid")) return "SSD";
        if (contains(*medium, "Rotational")) return "HDD";
    }
    if (bus == "NVME") return "SSD";
    return std::nullopt;
}

// Exact comparison, so a flag of "Yes" does not count and such a drive stays internal.
bool is_yes(const Json& entry, std::string_view key) { return json_str_field(entry, key) == "yes"; }

// What a drive's own health record says about it.
DriveHealth record_verdict(const SmartInfo& s) {
    // A missing criticalWarning counts as 0. Bits 0x04, 0x08 or 0x10, or thresholdExceeded set to
    // true, return Failing before any warning test runs. Bits 0x01 and 0x02 only warn, and any
    // other bit is ignored.
    const u32 warning = s.criticalWarning.value_or(0);
    if ((warning & (0x04 | 0x08 | 0x10)) != 0 || s.thresholdExceeded == true) return DriveHealth::Failing;
    // Needs both values and a nonzero threshold. Spare 10 at threshold 10 warns, but 0 at
    // threshold 0, or a spare with no threshold, does not.
    const bool spare_low = s.availableSpare && s.availableSpareThreshold && *s.availableSpareThreshold != 0 &&
                           *s.availableSpare <= *s.availableSpareThreshold;
    auto above_zero = [](const std::optional<u64>& v) { return v && *v > 0; };
    // Any one condition warns: wear of 100 or more (99 does not), a present counter above 0, or an
    // identity mismatch. Counters that are present but 0 stay clean.
    if (spare_low || (warning & (0x01 | 0x02)) != 0 || (s.percentageUsed && *s.percentageUsed >= 100) ||
        above_zero(s.mediaErrors) || above_zero(s.pendingSectors) || above_zero(s.uncorrectableSectors) ||
        above_zero(s.reallocatedSectors) || s.identityMismatch == true)
        return DriveHealth::Warning;
    return DriveHealth::Verified;  // clean
}

// Worst of the two, except that Unknown is never returned. Unknown or Verified on both sides gives
// Verified, so a clean record turns an Unknown listing into Verified.
DriveHealth combine(DriveHealth listed, DriveHealth record) {
    if (listed == DriveHealth::Failing || record == DriveHealth::Failing) return DriveHealth::Failing;
    if (listed == DriveHealth::Warning || record == DriveHealth::Warning) return DriveHealth::Warning;
    return DriveHealth::Verified;
}

// Values already on the drive win. Wear, power-on hours and temperature are copied from the record
// only where the drive has none. The verdict is taken from the record after the HDD wear reset,
// and the record is moved into the drive last, so the stored copy carries no wear for a hard disk.
void give_record(DriveInfo& drive, SmartRecord record) {
    SmartInfo& s = record.info;
    // A spinning disk has no wear to report; a percentage is a misreading.
    if (drive.medium == "HDD") s.percentageUsed.reset();
    if (!drive.wearPercent) drive.wearPercent = s.percentageUsed;
    if (!drive.powerOnHours) drive.powerOnHours = s.powerOnHours;
    if (!drive.temperatureC) drive.temperatureC = s.temperatureC;
    drive.health = combine(drive.health, record_verdict(s));
    drive.smart = std::move(s);
}

// The volume mounted at "/", or nothing when the list cannot be read or
// has none. Of the machine's own mounts only the root is examined.
std::optional<platform::VolumeInfo> root_volume(const StorageSources& sources) {
    // An empty volumes source falls back to the system list, asked only for the volume holding
    // "/". An injected list may hold other mounts, and the loop skips them.
    auto volumes = sources.volumes ? sources.volumes() : platform::list_volumes_holding({"/"});
    if (!volumes) return std::nullopt;
    for (auto& v : *volumes)
        if (v.mountPoint == "/") return v;
    return std::nullopt;
}

}  // namespace

// Upper-cases the model and strips any run of leading "NVME " (the space is required, so
// "NVMEKINGSTON" is kept whole), then trims. Table prefixes are tried in order. Only if none
// starts the text are "CT" and "ST" accepted, and only when a digit follows: "CT500MX500SSD1" is
// Crucial, while "STORAGE" and a bare "CT" give nothing.
std::optional<std::string> drive_brand(std::string_view model) {
    std::string text = ascii_upper(model);
    std::string_view rest = text;
    while (rest.substr(0, 5) == "NVME ") rest.remove_prefix(5);
    const std::string trimmed = trim(rest);
    for (const auto& row : vendor_prefixes)
        if (trimmed.rfind(row.prefix, 0) == 0) return std::string(row.brand);
    auto digit_after = [&](std::string_view two) {
        return trimmed.size() > 2 && trimmed.rfind(two, 0) == 0 && trimmed[2] >= '0' && trimmed[2] <= '9';
    };
    if (digit_after("CT")) return "Crucial";
    if (digit_after("ST")) return "Seagate";
    return std::nullopt;
}

// Punctuation, spaces and non-ASCII bytes are dropped, so "SAMSUNG-SSD-860-EVO-500GB" and "Samsung
// SSD 860 EVO 500GB" share the key "samsungssd860evo500gb". A name made only of punctuation gives
// an empty key.
std::string model_match_key(std::string_view text) {
    std::string key;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

// Walks doc[key][*]._items[*]. As the tests show, a wrong key or an object where the list should
// be yields no drives rather than an error. Only text that is not JSON fails.
Result<std::vector<DriveInfo>> parse_storage_item(std::string_view text, std::string_view key,
                                                  std::string_view bus) {
    auto doc = parse_tool_json(text);
    if (!doc) return doc.error();
    std::vector<DriveInfo> drives;
    for (const Json& item : json_array_field(*doc, key)) {
        for (const Json& entry : json_array_field(item, "_items")) {
            const auto capacity = entry_capacity(entry);
            // Entries whose capacity is missing, unparseable or 0 are skipped. This is why a
            // DriveInfo from a listing never has zero capacity.
            if (!capacity || *capacity == 0) continue;

            DriveInfo drive;
            auto model = json_str_field(entry, "device_model");
            // device_model is preferred over _name. The tests show a blank device_model falling
            // back to _name, "Drive" when neither field is present, and control characters removed
            // ("C\tD" becomes "CD").
            if (!model) model = json_str_field(entry, "_name");
            drive.model = printable_text(model.value_or("Drive"), 60);
            drive.capacityBytes = *capacity;
            drive.medium = medium_of(entry, bus);
            drive.bus = std::string(bus);
            // The drive is internal unless either flag is exactly "yes".
            drive.internal = !(is_yes(entry, "detachable_drive") || is_yes(entry, "removable_media"));
            drive.health = listed_health(entry);
            drive.brand = drive_brand(drive.model);
            // Firmware is cut to 20 printable characters; a 23-character revision keeps its first
            // 20.
            if (auto firmware = json_str_field(entry, "device_revision")) drive.firmware = printable_text(*firmware, 20);
            drives.push_back(std::move(drive));
        }
    }
    return drives;
}

// Greedy and in record order. Each record takes the first untaken drive whose key contains the
// record's key or is contained in it, so two identical drives get consecutive records in turn. An
// NVMe record that finds no match, including one without a model, falls back to the first untaken
// substitute drive. A drive receives at most one record, and leftover records are dropped.
void attach_smart(std::vector<DriveInfo>& drives, std::vector<SmartRecord> records) {
    std::vector<bool> taken(drives.size(), false);
    for (auto& record : records) {
        std::optional<std::size_t> target;
        if (record.model) {
            const std::string record_key = model_match_key(*record.model);
            // An empty record key would be contained in every drive key, so it is not allowed to
            // match anything.
            for (std::size_t i = 0; i < drives.size() && !record_key.empty(); ++i) {
                if (taken[i]) continue;
                const std::string drive_key = model_match_key(drives[i].model);
                // For the same reason, an empty drive key, such as one from a model of "!!!",
                // never matches.
                if (drive_key.empty()) continue;
                if (contains(drive_key, record_key) || contains(record_key, drive_key)) {
                    target = i;
                    break;
                }
            }
        }
        if (!target && record.nvme) {
            for (std::size_t i = 0; i < drives.size(); ++i) {
                if (!taken[i] && drives[i].model == kSubstituteDriveModel) {
                    target = i;
                    break;
                }
            }
        }
        if (!target) continue;  // no drive of ours: dropped
        taken[*target] = true;
        give_record(drives[*target], std::move(record));
    }
}

Result<StorageInfo> collect_storage(ToolRunner& runner, const StorageSources& sources) {
    StorageInfo info;
    struct Listing {
        std::string_view key;
        std::string_view bus;
    };
    // NVMe is run before SATA, which fixes the drive order. A tool that exits nonzero or times out
    // is skipped. Output that is not JSON returns the error at once, so the SATA tool is never run
    // after a bad NVMe listing.
    for (const Listing listing : {Listing{"SPNVMeDataType", "NVME"}, Listing{"SPSerialATADataType", "SATA"}}) {
        auto output = runner.run_tool(invocations::system_profiler(listing.key));
        if (!output) continue;  // a listing that cannot be had contributes no drives
        auto drives = parse_storage_item(*output, listing.key, listing.bus);
        if (!drives) return drives.error();
        for (auto& d : *drives) info.drives.push_back(std::move(d));
    }

    // Read once and used twice: for the substitute drive and for the system file system fields.
    const auto root = root_volume(sources);
    // A drive's capacity is never 0: a root volume that reports no size
    // gives no substitute drive.
    if (info.drives.empty() && root && root->totalBytes > 0) {
        DriveInfo substitute;
        substitute.model = std::string(kSubstituteDriveModel);
        substitute.capacityBytes = root->totalBytes;
        substitute.medium = "SSD";
        substitute.bus = "OTHER";
        substitute.internal = true;
        substitute.health = DriveHealth::Unknown;
        info.drives.push_back(std::move(substitute));
    }

    // An injected SmartServices is used when given, otherwise the system's. Records are attached
    // only after the substitute exists, so an NVMe record can land on it.
    const auto& smart = sources.smart ? *sources.smart : platform::system_smart_services();
    attach_smart(info.drives, read_smart_records(smart));

    if (root) {
        // Upper-cased, so "apfs" becomes "APFS". With no root volume both fields stay empty and
        // serialise as null.
        info.systemFileSystem = ascii_upper(utf8_lossy(root->fileSystem));
        info.systemFreeBytes = root->availableBytes;
    }
    return info;
}

}  // namespace mv::diagnostics::macos
