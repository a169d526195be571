/*
 * Turns the diagnostics records into compact JSON, one object per record, with every member
 * written as a key in a fixed order. Each record writer opens an object and passes each member to
 * field, which writes the key and hands the value to an overloaded value writer. That writer picks
 * a JsonOut call for scalars, a text spelling for the enumerations, null for an unset optional and
 * an array for a vector, and it recurses into write_json for nested records and report sections.
 * Output goes to one JsonOut in call order, so the order of the writer calls is the order of the
 * keys.
 */
#include "diagnostics/records_json.hpp"

#include <optional>
#include <string_view>

namespace mv::diagnostics {

// Each enumerator maps to one fixed upper-case spelling; the return after the switch covers a
// value outside the enumerators, for example one made by a cast, which is then written as
// NOT_APPLICABLE.
std::string_view to_text(ActivationLock v) {
    switch (v) {
        case ActivationLock::Enabled: return "ENABLED";
        case ActivationLock::Disabled: return "DISABLED";
        case ActivationLock::NotApplicable: return "NOT_APPLICABLE";
    }
    return "NOT_APPLICABLE";
}

// Same pattern: a value outside the enumerators falls through the switch and is written as
// UNKNOWN.
std::string_view to_text(DriveHealth v) {
    switch (v) {
        case DriveHealth::Verified: return "VERIFIED";
        case DriveHealth::Warning: return "WARNING";
        case DriveHealth::Failing: return "FAILING";
        case DriveHealth::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

std::string_view to_text(BatteryCondition v) {
    switch (v) {
        case BatteryCondition::Normal: return "NORMAL";
        case BatteryCondition::Service: return "SERVICE";
        case BatteryCondition::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

// The spellings here are what the thermal "state" key carries, e.g. ThermalState::Serious becomes
// "SERIOUS".
std::string_view to_text(ThermalState v) {
    switch (v) {
        case ThermalState::Nominal: return "NOMINAL";
        case ThermalState::Fair: return "FAIR";
        case ThermalState::Serious: return "SERIOUS";
        case ThermalState::Critical: return "CRITICAL";
        case ThermalState::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

namespace {

// One writer per value type; every field goes through `field`, which
// writes the key and then the value (null when an optional is unset).
void value(JsonOut& o, bool v) { o.boolean(v); }
// Both unsigned widths go through unsigned_integer, so a u64 is written in full digits; the tests
// check that 2^53 + 1 and 18446744073709551615 come out exact, not rounded as a double would be.
void value(JsonOut& o, u32 v) { o.unsigned_integer(v); }
void value(JsonOut& o, u64 v) { o.unsigned_integer(v); }
// Signed values keep their sign, so an amperage of -1234 is written as -1234.
void value(JsonOut& o, i32 v) { o.signed_integer(v); }
// float32 writes NaN and infinity as null, so a reading that is present but not finite looks the
// same as an absent one.
void value(JsonOut& o, f32 v) { o.float32(v); }
void value(JsonOut& o, const std::string& v) { o.string(v); }
// Enumerations are written as JSON strings with the to_text spellings, e.g.
// BatteryCondition::Service becomes "SERVICE".
void value(JsonOut& o, ActivationLock v) { o.string(to_text(v)); }
void value(JsonOut& o, DriveHealth v) { o.string(to_text(v)); }
void value(JsonOut& o, BatteryCondition v) { o.string(to_text(v)); }
void value(JsonOut& o, ThermalState v) { o.string(to_text(v)); }

// Takes part in overload resolution only when a write_json overload accepts T, because the
// trailing decltype fails otherwise; nested records and ReportSection members reach their writers
// this way.
template <class T>
auto value(JsonOut& o, const T& v) -> decltype(write_json(o, v)) {
    write_json(o, v);
}

// Unwraps to the value writer for T, so an optional record is written as its full object and an
// unset one as a bare null.
template <class T>
void value(JsonOut& o, const std::optional<T>& v) {
    if (v) value(o, *v);
    else o.null();
}

// Sends each element through value rather than write_json, so element types without a record
// writer also work: a vector of f32 readings writes NaN as null in its place, and string lists are
// written as strings.
template <class T>
void value(JsonOut& o, const std::vector<T>& items) {
    o.begin_array();
    for (const auto& item : items) value(o, item);
    o.end_array();
}

// The only path for a member: the key comes first, so a value writer must write exactly one JSON
// value after it.
template <class T>
void field(JsonOut& o, std::string_view key, const T& v) {
    o.key(key);
    value(o, v);
}

}  // namespace

// #name turns the member name into the key, so renaming a member renames its JSON key, and the
// order of the MV_FIELD lines is the key order the tests check.
#define MV_FIELD(name) field(out, #name, v.name)

// Every member is written even when unset, so a consumer always finds all sixteen keys.
void write_json(JsonOut& out, const IdentityInfo& v) {
    out.begin_object();
    MV_FIELD(platform);
    MV_FIELD(manufacturer);
    MV_FIELD(modelIdentifier);
    MV_FIELD(productFamily);
    MV_FIELD(serialNumber);
    MV_FIELD(osName);
    MV_FIELD(osVersion);
    MV_FIELD(architecture);
    MV_FIELD(firmwareVersion);
    MV_FIELD(boardProduct);
    MV_FIELD(boardManufacturer);
    MV_FIELD(osRelease);
    MV_FIELD(activationLock);
    MV_FIELD(mdmEnrolled);
    MV_FIELD(depEnrolled);
    MV_FIELD(portable);
    out.end_object();
}

void write_json(JsonOut& out, const CpuInfo& v) {
    out.begin_object();
    MV_FIELD(brand);
    MV_FIELD(architecture);
    MV_FIELD(physicalCores);
    MV_FIELD(logicalCores);
    MV_FIELD(maxClockMhz);
    MV_FIELD(appleSilicon);
    MV_FIELD(performanceCores);
    MV_FIELD(efficiencyCores);
    out.end_object();
}

void write_json(JsonOut& out, const MemoryModule& v) {
    out.begin_object();
    MV_FIELD(slot);
    MV_FIELD(sizeBytes);
    MV_FIELD(kind);
    MV_FIELD(speedMhz);
    MV_FIELD(manufacturer);
    MV_FIELD(partNumber);
    out.end_object();
}

// An empty modules vector is written as [] while unset optionals such as slotsTotal become null.
void write_json(JsonOut& out, const MemoryInfo& v) {
    out.begin_object();
    MV_FIELD(totalBytes);
    MV_FIELD(modules);
    MV_FIELD(slotsTotal);
    MV_FIELD(upgradeable);
    out.end_object();
}

void write_json(JsonOut& out, const GpuAdapter& v) {
    out.begin_object();
    MV_FIELD(name);
    MV_FIELD(vendor);
    MV_FIELD(vramBytes);
    MV_FIELD(bus);
    MV_FIELD(driverVersion);
    MV_FIELD(status);
    MV_FIELD(cores);
    MV_FIELD(metal);
    out.end_object();
}

void write_json(JsonOut& out, const SmartInfo& v) {
    out.begin_object();
    MV_FIELD(source);
    MV_FIELD(percentageUsed);
    MV_FIELD(availableSpare);
    MV_FIELD(availableSpareThreshold);
    MV_FIELD(criticalWarning);
    MV_FIELD(mediaErrors);
    MV_FIELD(errorLogEntries);
    MV_FIELD(unsafeShutdowns);
    MV_FIELD(powerCycles);
    MV_FIELD(powerOnHours);
    MV_FIELD(dataWrittenGb);
    MV_FIELD(dataReadGb);
    MV_FIELD(temperatureC);
    MV_FIELD(reallocatedSectors);
    MV_FIELD(pendingSectors);
    MV_FIELD(uncorrectableSectors);
    MV_FIELD(thresholdExceeded);
    MV_FIELD(identityMismatch);
    out.end_object();
}

// smart is written as a nested SmartInfo object, or null when no SMART data was read.
void write_json(JsonOut& out, const DriveInfo& v) {
    out.begin_object();
    MV_FIELD(model);
    MV_FIELD(capacityBytes);
    MV_FIELD(medium);
    MV_FIELD(bus);
    MV_FIELD(internal);
    MV_FIELD(health);
    MV_FIELD(wearPercent);
    MV_FIELD(temperatureC);
    MV_FIELD(powerOnHours);
    MV_FIELD(readErrors);
    MV_FIELD(writeErrors);
    MV_FIELD(smart);
    MV_FIELD(brand);
    MV_FIELD(firmware);
    out.end_object();
}

// drives becomes an array of DriveInfo objects in vector order.
void write_json(JsonOut& out, const StorageInfo& v) {
    out.begin_object();
    MV_FIELD(drives);
    MV_FIELD(systemFileSystem);
    MV_FIELD(systemFreeBytes);
    out.end_object();
}

// The same writer serves the battery report section and the battery_status command, so both
// produce the same keys.
void write_json(JsonOut& out, const BatteryInfo& v) {
    out.begin_object();
    MV_FIELD(levelPercent);
    MV_FIELD(charging);
    MV_FIELD(acConnected);
    MV_FIELD(cycleCount);
    MV_FIELD(designCapacity);
    MV_FIELD(fullChargeCapacity);
    MV_FIELD(capacityUnit);
    MV_FIELD(estimatedHealthPercent);
    MV_FIELD(osMaxCapacityPercent);
    MV_FIELD(condition);
    MV_FIELD(manufacturer);
    MV_FIELD(currentCapacity);
    MV_FIELD(designCycleCount);
    MV_FIELD(temperatureC);
    MV_FIELD(voltageMv);
    MV_FIELD(amperageMa);
    MV_FIELD(adapterWatts);
    MV_FIELD(timeRemainingMin);
    MV_FIELD(permanentFailure);
    MV_FIELD(operatingHours);
    MV_FIELD(manufactureDate);
    MV_FIELD(manufactureDateRaw);
    MV_FIELD(osConditionText);
    out.end_object();
}

void write_json(JsonOut& out, const WifiLink& v) {
    out.begin_object();
    MV_FIELD(phyMode);
    MV_FIELD(channel);
    MV_FIELD(signalDbm);
    MV_FIELD(noiseDbm);
    MV_FIELD(txRateMbps);
    out.end_object();
}

// link nests a WifiLink object or null; the tests show a present but unconnected adapter with
// "link":null.
void write_json(JsonOut& out, const WifiInfo& v) {
    out.begin_object();
    MV_FIELD(present);
    MV_FIELD(connected);
    MV_FIELD(link);
    MV_FIELD(supportedPhyModes);
    out.end_object();
}

void write_json(JsonOut& out, const EthernetPort& v) {
    out.begin_object();
    MV_FIELD(linkUp);
    MV_FIELD(maxSpeedMbps);
    out.end_object();
}

void write_json(JsonOut& out, const BluetoothInfo& v) {
    out.begin_object();
    MV_FIELD(present);
    MV_FIELD(poweredOn);
    MV_FIELD(chipset);
    MV_FIELD(connectedKeyboards);
    MV_FIELD(connectedPointers);
    MV_FIELD(connectedTrackpads);
    MV_FIELD(connectedOther);
    out.end_object();
}

// wifi and bluetooth are objects or null, while ethernet is an array with one object per port.
void write_json(JsonOut& out, const NetworkInfo& v) {
    out.begin_object();
    MV_FIELD(wifi);
    MV_FIELD(ethernet);
    MV_FIELD(bluetooth);
    out.end_object();
}

void write_json(JsonOut& out, const DisplayInfo& v) {
    out.begin_object();
    MV_FIELD(internal);
    MV_FIELD(main);
    MV_FIELD(widthPx);
    MV_FIELD(heightPx);
    MV_FIELD(refreshHz);
    MV_FIELD(kind);
    MV_FIELD(diagonalInches);
    out.end_object();
}

void write_json(JsonOut& out, const DisplaysInfo& v) {
    out.begin_object();
    MV_FIELD(displays);
    MV_FIELD(touchscreen);
    MV_FIELD(trueTone);
    out.end_object();
}

void write_json(JsonOut& out, const ThermalInfo& v) {
    out.begin_object();
    MV_FIELD(state);
    MV_FIELD(cpuSpeedLimitPercent);
    MV_FIELD(temperaturesC);  // a non-finite element keeps its place as null
    MV_FIELD(fanRpm);
    MV_FIELD(source);
    out.end_object();
}

void write_json(JsonOut& out, const CameraInfo& v) {
    out.begin_object();
    MV_FIELD(name);
    MV_FIELD(builtIn);
    MV_FIELD(continuity);
    out.end_object();
}

void write_json(JsonOut& out, const MediaInfo& v) {
    out.begin_object();
    MV_FIELD(cameras);
    MV_FIELD(audioInputs);
    MV_FIELD(audioOutputs);
    MV_FIELD(camerasUnread);
    MV_FIELD(audioUnread);
    out.end_object();
}

void write_json(JsonOut& out, const InputInfo& v) {
    out.begin_object();
    MV_FIELD(builtinKeyboard);
    MV_FIELD(externalKeyboards);
    MV_FIELD(builtinTrackpad);
    MV_FIELD(externalTrackpads);
    MV_FIELD(mice);
    MV_FIELD(forceTouchTrackpad);
    MV_FIELD(keyboardBacklight);
    MV_FIELD(touchBar);
    out.end_object();
}

void write_json(JsonOut& out, const PortsInfo& v) {
    out.begin_object();
    MV_FIELD(usb);
    MV_FIELD(displayOut);
    MV_FIELD(sdCard);
    MV_FIELD(audioJack);
    MV_FIELD(ethernet);
    MV_FIELD(thunderboltPorts);
    out.end_object();
}

void write_json(JsonOut& out, const BiometricInfo& v) {
    out.begin_object();
    MV_FIELD(available);
    MV_FIELD(kind);
    MV_FIELD(enrolled);
    MV_FIELD(reason);
    MV_FIELD(expected);
    out.end_object();
}

void write_json(JsonOut& out, const EventsInfo& v) {
    out.begin_object();
    MV_FIELD(windowDays);
    MV_FIELD(wheaMemoryCorrected);
    MV_FIELD(wheaCpuCorrected);
    MV_FIELD(wheaPcieCorrected);
    MV_FIELD(wheaFatal);
    MV_FIELD(gpuDriverResets);
    MV_FIELD(diskBadBlocks);
    MV_FIELD(diskPagingErrors);
    MV_FIELD(diskIoRetries);
    MV_FIELD(ntfsCorruption);
    MV_FIELD(storageControllerErrors);
    MV_FIELD(unexpectedShutdowns);
    MV_FIELD(memoryDiagnosticClean);
    MV_FIELD(memoryDiagnosticErrors);
    out.end_object();
}

void write_json(JsonOut& out, const PeripheralSnapshot& v) {
    out.begin_object();
    MV_FIELD(usbDevices);
    MV_FIELD(externalDisplays);
    MV_FIELD(sdMedia);
    MV_FIELD(headphones);
    MV_FIELD(ethernetLinksUp);
    out.end_object();
}

// Each section member is written through the header's ReportSection writer as
// {"value":...,"error":...}; capabilities, unreadCapabilities and collectedMs follow the sections.
void write_json(JsonOut& out, const HardwareReport& v) {
    out.begin_object();
    MV_FIELD(identity);
    MV_FIELD(cpu);
    MV_FIELD(memory);
    MV_FIELD(gpu);
    MV_FIELD(storage);
    MV_FIELD(battery);
    MV_FIELD(network);
    MV_FIELD(displays);
    MV_FIELD(thermal);
    MV_FIELD(media);
    MV_FIELD(input);
    MV_FIELD(ports);
    MV_FIELD(biometric);
    MV_FIELD(events);
    MV_FIELD(capabilities);
    MV_FIELD(unreadCapabilities);
    MV_FIELD(collectedMs);
    out.end_object();
}

#undef MV_FIELD

}  // namespace mv::diagnostics
