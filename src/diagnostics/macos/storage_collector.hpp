#pragma once
// The storage section: the drives on the NVMe and SATA buses with their own
// health data, and the file system and free space of the system volume.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"
#include "diagnostics/smart.hpp"
#include "platform/smart_services.hpp"
#include "platform/volumes.hpp"

namespace mv::diagnostics::macos {

struct VendorPrefix {
    std::string_view prefix;  // upper case, matched at the start of the upper-cased model
    std::string_view brand;
};

// Tried in this order; the first prefix that starts the model wins.
inline constexpr std::array<VendorPrefix, 41> vendor_prefixes = {{
    {"APPLE", "Apple"},          {"SAMSUNG", "Samsung"},        {"MZ", "Samsung"},
    {"SK HYNIX", "SK hynix"},    {"SKHYNIX", "SK hynix"},       {"HFS", "SK hynix"},
    {"WDC", "Western Digital"},  {"WD ", "Western Digital"},    {"WD_", "Western Digital"},
    {"WDS", "Western Digital"},  {"SANDISK", "SanDisk"},        {"KINGSTON", "Kingston"},
    {"CRUCIAL", "Crucial"},      {"MICRON", "Micron"},          {"MTFD", "Micron"},
    {"INTEL", "Intel"},          {"SSDPE", "Intel"},            {"KIOXIA", "Kioxia"},
    {"KBG", "Kioxia"},           {"KXG", "Kioxia"},             {"TOSHIBA", "Toshiba"},
    {"SEAGATE", "Seagate"},      {"HGST", "HGST"},              {"HITACHI", "Hitachi"},
    {"ADATA", "ADATA"},          {"LEXAR", "Lexar"},            {"TRANSCEND", "Transcend"},
    {"PHISON", "Phison"},        {"SSSTC", "SSSTC"},            {"LITEON", "Lite-On"},
    {"LITE-ON", "Lite-On"},      {"TEAM", "Team Group"},        {"PNY", "PNY"},
    {"GIGABYTE", "Gigabyte"},    {"HP SSD", "HP"},              {"FORESEE", "Foresee"},
    {"NETAC", "Netac"},          {"KINGSPEC", "KingSpec"},      {"YMTC", "YMTC"},
    {"BIWIN", "Biwin"},          {"LONGSYS", "Longsys"},
}};

// The model of the drive that stands in when no listing names a drive.
inline constexpr std::string_view kSubstituteDriveModel = "Apple internal storage";

// The drives of one listing ("SPNVMeDataType" with bus "NVME", or
// "SPSerialATADataType" with bus "SATA"); ParseFailed when it is not JSON.
Result<std::vector<DriveInfo>> parse_storage_item(std::string_view text, std::string_view key,
                                                  std::string_view bus);

// The brand a model name starts with, or nothing.
std::optional<std::string> drive_brand(std::string_view model);

// ASCII letters and digits only, in lower case: how a drive's listed model
// and the model its health data reports are compared.
std::string model_match_key(std::string_view text);

// Gives each health record to the drive it belongs to and derives the
// drive's health from it; records that match no drive are dropped.
void attach_smart(std::vector<DriveInfo>& drives, std::vector<SmartRecord> records);

// What the storage collector reads besides its tools.
struct StorageSources {
    platform::VolumeListSource volumes;           // empty: the system's volume list
    const platform::SmartServices* smart = nullptr;  // nothing: the system's SMART services
};

// Fails only when a listing answers text that is not JSON.
Result<StorageInfo> collect_storage(ToolRunner& runner, const StorageSources& sources);

}  // namespace mv::diagnostics::macos
