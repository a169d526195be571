#pragma once
// Scripted SMART services for tests and the replay tool: a list of devices,
// each answering through the NVMe interface, the ATA interface, both or
// neither, with chosen data and chosen failures. It counts what was opened
// and released so tests can see that nothing is left behind.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/smart_services.hpp"

namespace mv::platform {

struct ScriptedNvmeSmart {
    bool opens = true;  // plug-in created and interface found
    bool readOk = true;
    SmartDataBuffer log{};
    bool identifyOk = true;
    NvmeIdentifyBuffer identify{};
};

struct ScriptedAtaSmart {
    bool opens = true;
    std::optional<bool> thresholdExceeded = false;  // nothing: the status call fails
    bool readOk = true;
    SmartDataBuffer data{};
    bool identifyOk = true;
    AtaIdentifyBuffer identify{};
};

struct ScriptedSmartDevice {
    std::optional<ScriptedNvmeSmart> nvme;  // nothing: no NVMe plug-in for it
    std::optional<ScriptedAtaSmart> ata;
};

// What the code under test did with the services.
struct SmartServiceCounts {
    std::atomic<int> servicesTaken{0};
    std::atomic<int> liveObjects{0};  // iterators, services and interfaces not yet released
    std::atomic<int> nvmeOpened{0};
    std::atomic<int> ataOpened{0};
};

class ScriptedSmartServices final : public SmartServices {
public:
    ScriptedSmartServices() = default;
    explicit ScriptedSmartServices(std::vector<ScriptedSmartDevice> devices, bool matchFails = false)
        : devices_(std::move(devices)), matchFails_(matchFails) {}

    std::unique_ptr<BlockStorageIterator> match_block_storage() const override;

    const SmartServiceCounts& counts() const { return *counts_; }
    const std::vector<ScriptedSmartDevice>& devices() const { return devices_; }

private:
    std::vector<ScriptedSmartDevice> devices_;
    bool matchFails_ = false;
    std::shared_ptr<SmartServiceCounts> counts_ = std::make_shared<SmartServiceCounts>();
};

// ---- Building device data -------------------------------------------------

// The fields of an NVMe SMART / Health Information log page that matter
// here; counters are written as the low 64 bits of their 16-byte fields.
struct NvmeHealthFields {
    std::uint8_t criticalWarning = 0;
    std::uint16_t temperatureKelvin = 0;
    std::uint8_t availableSpare = 100;
    std::uint8_t availableSpareThreshold = 10;
    std::uint8_t percentageUsed = 0;
    std::uint64_t dataUnitsRead = 0;
    std::uint64_t dataUnitsWritten = 0;
    std::uint64_t powerCycles = 0;
    std::uint64_t powerOnHours = 0;
    std::uint64_t unsafeShutdowns = 0;
    std::uint64_t mediaErrors = 0;
    std::uint64_t errorLogEntries = 0;
};
SmartDataBuffer nvme_health_log(const NvmeHealthFields& fields);

// A little-endian counter of up to 128 bits at `offset` of a log page.
void put_le(SmartDataBuffer& buffer, std::size_t offset, std::size_t width, unsigned __int128 value);

struct AtaAttributeEntry {
    std::uint8_t id = 0;
    std::uint8_t current = 100;
    std::uint64_t raw = 0;  // low 48 bits are kept
};
// SMART READ DATA with these entries from the start of the attribute table
// (at most 30; the rest stay empty).
SmartDataBuffer ata_smart_data(const std::vector<AtaAttributeEntry>& entries);

// Identify data holding `model` in the model-number field: bytes 24 to 63
// for NVMe, blank-padded; words 27 to 46 for ATA, blank-padded, each word
// with its two bytes swapped as ATA stores them.
NvmeIdentifyBuffer nvme_identify_with_model(std::string_view model);
AtaIdentifyBuffer ata_identify_with_model(std::string_view model);

// Devices from the replay tool's settings: a JSON array whose items hold
// "nvme" and/or "ata" objects (see tools/README or the fixture notes).
// Throws std::invalid_argument with a readable message on a malformed entry.
std::vector<ScriptedSmartDevice> smart_devices_from_json(const nlohmann::json& devices);

}  // namespace mv::platform
