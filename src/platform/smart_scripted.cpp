/*
 * Provides scripted SMART services and the helpers that build their data.
 * ScriptedSmartServices::match_block_storage returns an iterator over the scripted devices. The
 * iterator hands out services, and each service opens NVMe or ATA interfaces that answer from the
 * device's script. Every one of these objects holds a LiveToken on the shared counts, so tests can
 * see what is still alive. The objects keep references into the ScriptedSmartServices' device
 * list, so that list must outlive them. The JSON half validates the replay settings and turns them
 * into devices, through nvme_health_log, ata_smart_data and the identify builders.
 */
#include "platform/smart_scripted.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace mv::platform {

namespace {

// Counts an object as live for as long as it exists.
class LiveToken {
public:
    // Holds the counts through a shared_ptr, so the counts outlive the ScriptedSmartServices that
    // created them and the decrement in the destructor stays valid.
    explicit LiveToken(std::shared_ptr<SmartServiceCounts> counts) : counts_(std::move(counts)) {
        ++counts_->liveObjects;
    }
    ~LiveToken() { --counts_->liveObjects; }
    LiveToken(const LiveToken&) = delete;
    LiveToken& operator=(const LiveToken&) = delete;
    const std::shared_ptr<SmartServiceCounts>& counts() const { return counts_; }

private:
    std::shared_ptr<SmartServiceCounts> counts_;
};

class ScriptedNvmeInterface final : public NvmeSmartInterface {
public:
    ScriptedNvmeInterface(const ScriptedNvmeSmart& script, std::shared_ptr<SmartServiceCounts> counts)
        : script_(script), live_(std::move(counts)) {}
    // When the script says the call fails, `out` is left untouched; otherwise it receives a copy
    // of the scripted log page.
    bool smart_read_data(SmartDataBuffer& out) override {
        if (!script_.readOk) return false;
        out = script_.log;
        return true;
    }
    bool get_identify_data(NvmeIdentifyBuffer& out, std::uint32_t) override {
        if (!script_.identifyOk) return false;
        out = script_.identify;
        return true;
    }

private:
    // Refers to the ScriptedNvmeSmart inside the device list; nothing is copied.
    const ScriptedNvmeSmart& script_;
    LiveToken live_;
};

class ScriptedAtaInterface final : public AtaSmartInterface {
public:
    ScriptedAtaInterface(const ScriptedAtaSmart& script, std::shared_ptr<SmartServiceCounts> counts)
        : script_(script), live_(std::move(counts)) {}
    bool smart_return_status(bool& threshold_exceeded) override {
        // An empty optional makes the status call fail; a present value is reported as it stands.
        if (!script_.thresholdExceeded) return false;
        threshold_exceeded = *script_.thresholdExceeded;
        return true;
    }
    bool smart_read_data(SmartDataBuffer& out) override {
        if (!script_.readOk) return false;
        out = script_.data;
        return true;
    }
    bool get_ata_identify_data(AtaIdentifyBuffer& out) override {
        if (!script_.identifyOk) return false;
        out = script_.identify;
        return true;
    }

private:
    const ScriptedAtaSmart& script_;
    LiveToken live_;
};

class ScriptedService final : public BlockStorageService {
public:
    ScriptedService(const ScriptedSmartDevice& device, std::shared_ptr<SmartServiceCounts> counts)
        : device_(device), live_(std::move(counts)) {}
    std::unique_ptr<NvmeSmartInterface> open_nvme_smart() override {
        // Answers nothing when the device has no NVMe entry or its opens flag is false. nvmeOpened
        // counts only interfaces actually handed out.
        if (!device_.nvme || !device_.nvme->opens) return nullptr;
        ++live_.counts()->nvmeOpened;
        return std::make_unique<ScriptedNvmeInterface>(*device_.nvme, live_.counts());
    }
    std::unique_ptr<AtaSmartInterface> open_ata_smart() override {
        if (!device_.ata || !device_.ata->opens) return nullptr;
        ++live_.counts()->ataOpened;
        return std::make_unique<ScriptedAtaInterface>(*device_.ata, live_.counts());
    }

private:
    const ScriptedSmartDevice& device_;
    LiveToken live_;
};

class ScriptedIterator final : public BlockStorageIterator {
public:
    ScriptedIterator(const std::vector<ScriptedSmartDevice>& devices,
                     std::shared_ptr<SmartServiceCounts> counts)
        : devices_(devices), live_(std::move(counts)) {}
    // Walks the devices in list order. The index advances only when a service is returned, and
    // servicesTaken counts each one.
    std::unique_ptr<BlockStorageService> next() override {
        if (index_ >= devices_.size()) return nullptr;
        ++live_.counts()->servicesTaken;
        return std::make_unique<ScriptedService>(devices_[index_++], live_.counts());
    }

private:
    const std::vector<ScriptedSmartDevice>& devices_;
    std::size_t index_ = 0;
    LiveToken live_;
};

}  // namespace

// Each call starts a fresh iterator at the first device; all iterators share the same counts.
std::unique_ptr<BlockStorageIterator> ScriptedSmartServices::match_block_storage() const {
    if (matchFails_) return nullptr;
    return std::make_unique<ScriptedIterator>(devices_, counts_);
}

// ---- Building device data ---------------------------------------------------

void put_le(SmartDataBuffer& buffer, std::size_t offset, std::size_t width, unsigned __int128 value) {
    // Writes the low byte first. Writing stops at `width` bytes or at the end of the buffer,
    // whichever comes first. For example, 308 (0x0134) at offset 1 with width 2 gives byte 1 =
    // 0x34 and byte 2 = 0x01.
    for (std::size_t i = 0; i < width && offset + i < buffer.size(); ++i) {
        buffer[offset + i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// The counters occupy 16-byte fields but come from 64-bit values, so the upper 8 bytes of each
// stay zero.
SmartDataBuffer nvme_health_log(const NvmeHealthFields& f) {
    SmartDataBuffer log{};
    log[0] = f.criticalWarning;
    put_le(log, 1, 2, f.temperatureKelvin);
    log[3] = f.availableSpare;
    log[4] = f.availableSpareThreshold;
    log[5] = f.percentageUsed;
    put_le(log, 32, 16, f.dataUnitsRead);
    put_le(log, 48, 16, f.dataUnitsWritten);
    put_le(log, 112, 16, f.powerCycles);
    put_le(log, 128, 16, f.powerOnHours);
    put_le(log, 144, 16, f.unsafeShutdowns);
    put_le(log, 160, 16, f.mediaErrors);
    put_le(log, 176, 16, f.errorLogEntries);
    return log;
}

// Entry i starts at byte 2 + 12 * i: id at +0, the flag bytes +1 and +2 left zero, current at +3,
// worst (equal to current) at +4, and raw in the six bytes +5 to +10. Entry 29 starts at byte 350
// and ends at byte 361.
SmartDataBuffer ata_smart_data(const std::vector<AtaAttributeEntry>& entries) {
    SmartDataBuffer data{};
    data[0] = 0x10;  // data structure revision
    for (std::size_t i = 0; i < entries.size() && i < 30; ++i) {
        const std::size_t base = 2 + i * 12;
        data[base] = entries[i].id;
        data[base + 3] = entries[i].current;
        data[base + 4] = entries[i].current;  // worst
        put_le(data, base + 5, 6, entries[i].raw);
    }
    return data;
}

NvmeIdentifyBuffer nvme_identify_with_model(std::string_view model) {
    NvmeIdentifyBuffer id{};
    // A model longer than 40 characters is cut off; a shorter one is padded with blanks.
    for (std::size_t i = 0; i < 40; ++i) id[24 + i] = i < model.size() ? model[i] : ' ';
    return id;
}

AtaIdentifyBuffer ata_identify_with_model(std::string_view model) {
    AtaIdentifyBuffer id{};
    for (std::size_t i = 0; i < 40; ++i) {
        const std::uint8_t c = i < model.size() ? static_cast<std::uint8_t>(model[i]) : ' ';
        // XOR with 1 swaps each byte pair. For the model "AB", 'A' goes to byte 55 and 'B' to byte
        // 54, matching words 27 to 46 at bytes 54 to 93.
        id[54 + (i ^ 1)] = c;  // the first character of each word is its high byte
    }
    return id;
}

// ---- Settings ------------------------------------------------------------------

namespace {

using nlohmann::json;

// The message starts with the path of the offending value, for example
// "smartDevices[0].nvme.health.percentageUsed: must be at most 255".
[[noreturn]] void bad(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// Missing keys pass this check; only keys outside the list, or a value that is not an object, are
// rejected.
void only_keys(const json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) bad(where, "must be an object");
    for (const auto& [key, value] : object.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) bad(where, "unknown key \"" + key + "\"");
}

// An absent key gives the fallback; a present key must hold a JSON boolean.
bool flag(const json& object, const char* key, bool fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) bad(where + "." + key, "must be true or false");
    return it->get<bool>();
}

std::uint64_t number(const json& object, const char* key, std::uint64_t fallback, std::uint64_t max,
                     const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    // Accepts unsigned numbers and signed integers that are not negative. Floating-point values
    // such as 3.0 and negative values are rejected before the range check.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
        bad(where + "." + key, "must be a non-negative integer");
    const auto v = it->get<std::uint64_t>();
    if (v > max) bad(where + "." + key, "must be at most " + std::to_string(max));
    return v;
}

// An absent model yields an empty text, which fills the model field with blanks.
std::string model_text(const json& object, const std::string& where) {
    auto it = object.find("model");
    if (it == object.end()) return {};
    if (!it->is_string()) bad(where + ".model", "must be a text");
    return it->get<std::string>();
}

ScriptedNvmeSmart nvme_from_json(const json& j, const std::string& where) {
    only_keys(j, where, {"opens", "readOk", "identifyOk", "model", "health"});
    ScriptedNvmeSmart nvme;
    nvme.opens = flag(j, "opens", true, where);
    nvme.readOk = flag(j, "readOk", true, where);
    nvme.identifyOk = flag(j, "identifyOk", true, where);
    nvme.identify = nvme_identify_with_model(model_text(j, where));
    NvmeHealthFields f;
    // When "health" is present but a field is missing, that field takes the same default as
    // NvmeHealthFields: 100 for available spare, 10 for its threshold, and 0 for everything else.
    if (auto it = j.find("health"); it != j.end()) {
        const std::string w = where + ".health";
        only_keys(*it, w,
                  {"criticalWarning", "temperatureKelvin", "availableSpare", "availableSpareThreshold",
                   "percentageUsed", "dataUnitsRead", "dataUnitsWritten", "powerCycles", "powerOnHours",
                   "unsafeShutdowns", "mediaErrors", "errorLogEntries"});
        // With the type's own maximum as the limit, the counters need no range check beyond the
        // integer test.
        constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
        f.criticalWarning = static_cast<std::uint8_t>(number(*it, "criticalWarning", 0, 255, w));
        f.temperatureKelvin = static_cast<std::uint16_t>(number(*it, "temperatureKelvin", 0, 65535, w));
        f.availableSpare = static_cast<std::uint8_t>(number(*it, "availableSpare", 100, 255, w));
        f.availableSpareThreshold =
            static_cast<std::uint8_t>(number(*it, "availableSpareThreshold", 10, 255, w));
        f.percentageUsed = static_cast<std::uint8_t>(number(*it, "percentageUsed", 0, 255, w));
        f.dataUnitsRead = number(*it, "dataUnitsRead", 0, u64max, w);
        f.dataUnitsWritten = number(*it, "dataUnitsWritten", 0, u64max, w);
        f.powerCycles = number(*it, "powerCycles", 0, u64max, w);
        f.powerOnHours = number(*it, "powerOnHours", 0, u64max, w);
        f.unsafeShutdowns = number(*it, "unsafeShutdowns", 0, u64max, w);
        f.mediaErrors = number(*it, "mediaErrors", 0, u64max, w);
        f.errorLogEntries = number(*it, "errorLogEntries", 0, u64max, w);
        nvme.log = nvme_health_log(f);
    }
    // Without "health" the log page stays all zero, which reads as no data.
    return nvme;
}

ScriptedAtaSmart ata_from_json(const json& j, const std::string& where) {
    only_keys(j, where, {"opens", "readOk", "identifyOk", "model", "thresholdExceeded", "attributes"});
    ScriptedAtaSmart ata;
    ata.opens = flag(j, "opens", true, where);
    ata.readOk = flag(j, "readOk", true, where);
    ata.identifyOk = flag(j, "identifyOk", true, where);
    ata.identify = ata_identify_with_model(model_text(j, where));
    // An absent key keeps the default false, so the status call succeeds. Null clears the value,
    // so the call fails.
    if (auto it = j.find("thresholdExceeded"); it != j.end()) {
        if (it->is_null()) ata.thresholdExceeded.reset();
        else if (it->is_boolean()) ata.thresholdExceeded = it->get<bool>();
        else bad(where + ".thresholdExceeded", "must be true, false or null (the call fails)");
    }
    std::vector<AtaAttributeEntry> entries;
    if (auto it = j.find("attributes"); it != j.end()) {
        if (!it->is_array()) bad(where + ".attributes", "must be an array");
        // More than 30 entries is an error here, whereas ata_smart_data would drop the extra
        // entries silently.
        if (it->size() > 30) bad(where + ".attributes", "holds at most 30 entries");
        for (std::size_t i = 0; i < it->size(); ++i) {
            const std::string w = where + ".attributes[" + std::to_string(i) + "]";
            const json& a = (*it)[i];
            only_keys(a, w, {"id", "current", "raw"});
            // Only "id" is required. current defaults to 100, and raw must fit in 48 bits, at most
            // 0xFFFFFFFFFFFF = 281474976710655.
            if (!a.contains("id")) bad(w, "needs an \"id\"");
            AtaAttributeEntry e;
            e.id = static_cast<std::uint8_t>(number(a, "id", 0, 255, w));
            e.current = static_cast<std::uint8_t>(number(a, "current", 100, 255, w));
            e.raw = number(a, "raw", 0, 0xFFFFFFFFFFFFull, w);
            entries.push_back(e);
        }
    }
    ata.data = ata_smart_data(entries);
    return ata;
}

}  // namespace

// Each array item is an object with optional "nvme" and "ata" keys. An empty object yields a
// device that answers through neither interface. Error messages use indexed paths such as
// "smartDevices[2].ata".
std::vector<ScriptedSmartDevice> smart_devices_from_json(const json& devices) {
    if (!devices.is_array()) bad("smartDevices", "must be an array");
    std::vector<ScriptedSmartDevice> out;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string where = "smartDevices[" + std::to_string(i) + "]";
        only_keys(devices[i], where, {"nvme", "ata"});
        ScriptedSmartDevice device;
        if (auto it = devices[i].find("nvme"); it != devices[i].end()) device.nvme = nvme_from_json(*it, where + ".nvme");
        if (auto it = devices[i].find("ata"); it != devices[i].end()) device.ata = ata_from_json(*it, where + ".ata");
        out.push_back(std::move(device));
    }
    return out;
}

}  // namespace mv::platform
