/*
 * The records that every collect operation of PlatformDiagnostics answers, one struct per report
 * section, with nested records for memory modules, drives and their SMART data, Wi-Fi links,
 * Ethernet ports, displays and media devices. The four enumerations reach the JSON only as the
 * texts from their to_text functions. ReportSection wraps each section's record so that it can
 * carry an error text instead, and HardwareReport holds one section per collect operation in the
 * interface's operation order, then the capability lists and the collection time.
 */
#pragma once
// The records of the hardware inventory. Field names are the JSON keys and
// the declaration order is the order in which they are written
// (records_json.hpp). An optional field is written as null when unset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::diagnostics {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using f32 = float;

// ---- Enumerated texts --------------------------------------------------

enum class ActivationLock { Enabled, Disabled, NotApplicable };
std::string_view to_text(ActivationLock v);  // "ENABLED", "DISABLED", "NOT_APPLICABLE"

enum class DriveHealth { Verified, Warning, Failing, Unknown };
std::string_view to_text(DriveHealth v);  // "VERIFIED", "WARNING", "FAILING", "UNKNOWN"

enum class BatteryCondition { Normal, Service, Unknown };
std::string_view to_text(BatteryCondition v);  // "NORMAL", "SERVICE", "UNKNOWN"

enum class ThermalState { Nominal, Fair, Serious, Critical, Unknown };
std::string_view to_text(ThermalState v);  // "NOMINAL", "FAIR", "SERIOUS", "CRITICAL", "UNKNOWN"

// ---- Section records ---------------------------------------------------

struct IdentityInfo {
    // A default-constructed record already carries these fixed texts, as do osName below, so a
    // collector only has to fill the fields it reads.
    std::string platform = "MACOS";
    std::string manufacturer = "Apple";
    std::string modelIdentifier;
    std::optional<std::string> productFamily;
    std::optional<std::string> serialNumber;
    std::string osName = "macOS";
    std::string osVersion;
    std::string architecture;
    std::optional<std::string> firmwareVersion;
    std::optional<std::string> boardProduct;
    std::optional<std::string> boardManufacturer;
    std::optional<std::string> osRelease;
    // Unset is written as null, meaning the lock state was not read; NotApplicable is a read
    // answer and is written as "NOT_APPLICABLE".
    std::optional<ActivationLock> activationLock;
    std::optional<bool> mdmEnrolled;
    std::optional<bool> depEnrolled;
    bool portable = false;
};

struct CpuInfo {
    std::string brand;
    std::string architecture;
    // Only physicalCores is optional; logicalCores is a plain count, so a record whose logical
    // count was never set is written with 0 rather than null.
    std::optional<u32> physicalCores;
    u32 logicalCores = 0;
    std::optional<u32> maxClockMhz;
    bool appleSilicon = false;
    // Both splits stay null unless set, whatever appleSilicon says; nothing in the record ties
    // them to that flag.
    std::optional<u32> performanceCores;
    std::optional<u32> efficiencyCores;
};

struct MemoryModule {
    std::optional<std::string> slot;
    u64 sizeBytes = 0;
    std::optional<std::string> kind;
    std::optional<u32> speedMhz;
    std::optional<std::string> manufacturer;
    std::optional<std::string> partNumber;
};

struct MemoryInfo {
    // Kept apart from the modules list, which may be empty while this total is set.
    u64 totalBytes = 0;
    std::vector<MemoryModule> modules;
    std::optional<u32> slotsTotal;
    std::optional<bool> upgradeable;
};

struct GpuAdapter {
    std::string name;
    std::optional<std::string> vendor;
    std::optional<u64> vramBytes;
    std::optional<std::string> bus;
    std::optional<std::string> driverVersion;
    std::optional<std::string> status;
    std::optional<u32> cores;
    std::optional<std::string> metal;
};

// A drive without SMART data leaves DriveInfo::smart unset, so the whole object is written as
// null, not as an object of nulls.
struct SmartInfo {
    std::string source;
    std::optional<u32> percentageUsed;
    std::optional<u32> availableSpare;
    std::optional<u32> availableSpareThreshold;
    std::optional<u32> criticalWarning;
    std::optional<u64> mediaErrors;
    std::optional<u64> errorLogEntries;
    std::optional<u64> unsafeShutdowns;
    std::optional<u64> powerCycles;
    std::optional<u64> powerOnHours;
    std::optional<u64> dataWrittenGb;
    std::optional<u64> dataReadGb;
    std::optional<i32> temperatureC;
    std::optional<u64> reallocatedSectors;
    std::optional<u64> pendingSectors;
    std::optional<u64> uncorrectableSectors;
    std::optional<bool> thresholdExceeded;
    std::optional<bool> identityMismatch;
};

struct DriveInfo {
    std::string model;
    u64 capacityBytes = 0;
    std::optional<std::string> medium;
    std::optional<std::string> bus;
    // Defaults differ on purpose of reading: a drive counts as internal and of Unknown health,
    // written as "UNKNOWN", until a collector says otherwise.
    bool internal = true;
    DriveHealth health = DriveHealth::Unknown;
    std::optional<u32> wearPercent;
    std::optional<i32> temperatureC;
    std::optional<u64> powerOnHours;
    std::optional<u64> readErrors;
    std::optional<u64> writeErrors;
    std::optional<SmartInfo> smart;
    std::optional<std::string> brand;
    std::optional<std::string> firmware;
};

struct StorageInfo {
    std::vector<DriveInfo> drives;
    std::optional<std::string> systemFileSystem;
    std::optional<u64> systemFreeBytes;
};

struct BatteryInfo {
    std::optional<f32> levelPercent;
    std::optional<bool> charging;
    std::optional<bool> acConnected;
    std::optional<u32> cycleCount;
    std::optional<u32> designCapacity;
    std::optional<u32> fullChargeCapacity;
    std::optional<std::string> capacityUnit;
    std::optional<f32> estimatedHealthPercent;
    std::optional<f32> osMaxCapacityPercent;
    BatteryCondition condition = BatteryCondition::Unknown;
    std::optional<std::string> manufacturer;
    std::optional<u32> currentCapacity;
    std::optional<u32> designCycleCount;
    std::optional<f32> temperatureC;
    std::optional<u32> voltageMv;
    // Signed, unlike voltageMv, so a negative current can be stored; the sign is kept as read.
    std::optional<i32> amperageMa;
    std::optional<u32> adapterWatts;
    std::optional<u32> timeRemainingMin;
    std::optional<bool> permanentFailure;
    std::optional<u32> operatingHours;
    std::optional<std::string> manufactureDate;
    std::optional<u64> manufactureDateRaw;
    std::optional<std::string> osConditionText;
};

struct WifiLink {
    std::optional<std::string> phyMode;
    std::optional<std::string> channel;
    // Signed because dBm readings are usually below zero.
    std::optional<i32> signalDbm;
    std::optional<i32> noiseDbm;
    std::optional<u32> txRateMbps;
};

struct WifiInfo {
    // Wi-Fi is assumed present by default, whereas BluetoothInfo::present starts false; a
    // collector must clear this field when no Wi-Fi hardware is found.
    bool present = true;
    bool connected = false;
    // Null when no link data is read, which can happen even when connected is true.
    std::optional<WifiLink> link;
    std::optional<std::string> supportedPhyModes;
};

struct EthernetPort {
    bool linkUp = false;
    std::optional<u32> maxSpeedMbps;
};

struct BluetoothInfo {
    bool present = false;
    bool poweredOn = false;
    std::optional<std::string> chipset;
    u32 connectedKeyboards = 0;
    u32 connectedPointers = 0;
    u32 connectedTrackpads = 0;
    u32 connectedOther = 0;
};

struct NetworkInfo {
    // An unset wifi or bluetooth record is written as null, which differs from a record whose
    // present field is false.
    std::optional<WifiInfo> wifi;
    // One entry per port, possibly none.
    std::vector<EthernetPort> ethernet;
    std::optional<BluetoothInfo> bluetooth;
};

struct DisplayInfo {
    bool internal = false;
    bool main = false;
    std::optional<u32> widthPx;
    std::optional<u32> heightPx;
    std::optional<u32> refreshHz;
    std::optional<std::string> kind;
    std::optional<f32> diagonalInches;
};

struct DisplaysInfo {
    std::vector<DisplayInfo> displays;
    // A plain flag, so false stands for both "none" and "not read"; trueTone, being optional,
    // keeps those apart.
    bool touchscreen = false;
    std::optional<bool> trueTone;
};

struct ThermalInfo {
    ThermalState state = ThermalState::Unknown;
    std::optional<u32> cpuSpeedLimitPercent;
    // Lists that are not optional: an empty list is the only way to report that no sensor or fan
    // was read; source names where the readings came from.
    std::vector<f32> temperaturesC;
    std::vector<u32> fanRpm;
    std::string source;
};

// Serves for cameras and for audio inputs and outputs alike.
struct CameraInfo {
    std::string name;
    bool builtIn = false;
    bool continuity = false;
};

// An empty device list can mean none found or not read; the matching unread flag tells which,
// since it is set apart from the lists.
struct MediaInfo {
    std::vector<CameraInfo> cameras;
    std::vector<CameraInfo> audioInputs;
    std::vector<CameraInfo> audioOutputs;
    bool camerasUnread = false;
    bool audioUnread = false;
};

struct InputInfo {
    bool builtinKeyboard = false;
    u32 externalKeyboards = 0;
    bool builtinTrackpad = false;
    u32 externalTrackpads = 0;
    u32 mice = 0;
    std::optional<bool> forceTouchTrackpad;
    std::optional<bool> keyboardBacklight;
    std::optional<bool> touchBar;
};

struct PortsInfo {
    bool usb = false;
    bool displayOut = false;
    bool sdCard = false;
    bool audioJack = false;
    bool ethernet = false;
    // A count, while the other ports are yes-or-no flags.
    u32 thunderboltPorts = 0;
};

struct BiometricInfo {
    // available and expected both start false, so an unfilled record says no sensor and none
    // expected.
    bool available = false;
    std::optional<std::string> kind;
    std::optional<bool> enrolled;
    std::optional<std::string> reason;
    bool expected = false;
};

// Shared with the page; no macOS operation fills it.
struct EventsInfo {
    // Every count starts at 0, so an unfilled record reads as a clean window of zero days.
    u32 windowDays = 0;
    u32 wheaMemoryCorrected = 0;
    u32 wheaCpuCorrected = 0;
    u32 wheaPcieCorrected = 0;
    u32 wheaFatal = 0;
    u32 gpuDriverResets = 0;
    u32 diskBadBlocks = 0;
    u32 diskPagingErrors = 0;
    u32 diskIoRetries = 0;
    u32 ntfsCorruption = 0;
    u32 storageControllerErrors = 0;
    u32 unexpectedShutdowns = 0;
    u32 memoryDiagnosticClean = 0;
    u32 memoryDiagnosticErrors = 0;
};

// The answer of `peripheral_snapshot`; a count the kind does not ask for is 0.
struct PeripheralSnapshot {
    u32 usbDevices = 0;
    u32 externalDisplays = 0;
    u32 sdMedia = 0;
    u32 headphones = 0;
    u32 ethernetLinksUp = 0;
};

// What `peripheral_snapshot` probes.
enum class PeripheralKind { All = 0, Usb = 1, Display = 2, SdCard = 3, Audio = 4, Ethernet = 5 };

// ---- The report --------------------------------------------------------

// At most one of the two is set; both are unset for the battery section of
// a machine without a battery and for the events section.
template <class T>
struct ReportSection {
    // Nothing in the type keeps value and error exclusive; whoever fills a section must set at
    // most one of them.
    std::optional<T> value;
    std::optional<std::string> error;
};

// The section order follows the operation order of PlatformDiagnostics, operations 1 to 13 then
// 17; the two operations that only re-read or probe have no section of their own.
struct HardwareReport {
    ReportSection<IdentityInfo> identity;
    ReportSection<CpuInfo> cpu;
    ReportSection<MemoryInfo> memory;
    ReportSection<std::vector<GpuAdapter>> gpu;
    ReportSection<StorageInfo> storage;
    ReportSection<BatteryInfo> battery;
    ReportSection<NetworkInfo> network;
    ReportSection<DisplaysInfo> displays;
    ReportSection<ThermalInfo> thermal;
    ReportSection<MediaInfo> media;
    ReportSection<InputInfo> input;
    ReportSection<PortsInfo> ports;
    ReportSection<BiometricInfo> biometric;
    ReportSection<EventsInfo> events;
    // Plain text lists kept beside the sections; their order follows the operation order, as the
    // interface's comment requires.
    std::vector<std::string> capabilities;
    std::vector<std::string> unreadCapabilities;
    // Starts at 0, so a report that never got its collection time written shows 0.
    u64 collectedMs = 0;
};

}  // namespace mv::diagnostics
