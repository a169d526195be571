#pragma once
// Stand-in for IOKit's block-storage SMART plug-ins. On macOS a drive's own
// health data is reached by matching the "IOBlockStorageDevice" services and
// asking each, through the CFPlugIn mechanism, for the NVMe or the ATA SMART
// interface. This layer keeps that shape (matching, an iterator of services,
// one interface per kind, released when dropped) so the reading code is the
// same whatever answers it. This machine has no such plug-ins: its system
// source matches no device. Tests and the replay tool script devices.
#include <array>
#include <cstdint>
#include <memory>

namespace mv::platform {

// IOKit's published identifiers of the SMART user clients and interfaces
// (the bytes of the UUIDs as CFUUIDGetConstantUUIDWithBytes takes them).
using PlugInUuid = std::array<std::uint8_t, 16>;
// AA0FA6F9-C2D6-457F-B10B-59A13253292F
inline constexpr PlugInUuid kIONVMeSMARTUserClientTypeID = {
    0xAA, 0x0F, 0xA6, 0xF9, 0xC2, 0xD6, 0x45, 0x7F, 0xB1, 0x0B, 0x59, 0xA1, 0x32, 0x53, 0x29, 0x2F};
// CCD1DB19-FD9A-4DAF-BF95-12454B230AB6
inline constexpr PlugInUuid kIONVMeSMARTInterfaceID = {
    0xCC, 0xD1, 0xDB, 0x19, 0xFD, 0x9A, 0x4D, 0xAF, 0xBF, 0x95, 0x12, 0x45, 0x4B, 0x23, 0x0A, 0xB6};
// 24514B7A-2804-11D6-8A02-003065704866
inline constexpr PlugInUuid kIOATASMARTUserClientTypeID = {
    0x24, 0x51, 0x4B, 0x7A, 0x28, 0x04, 0x11, 0xD6, 0x8A, 0x02, 0x00, 0x30, 0x65, 0x70, 0x48, 0x66};
// 08ABE21C-20D4-11D6-8DF6-0003935A76B2
inline constexpr PlugInUuid kIOATASMARTInterfaceID = {
    0x08, 0xAB, 0xE2, 0x1C, 0x20, 0xD4, 0x11, 0xD6, 0x8D, 0xF6, 0x00, 0x03, 0x93, 0x5A, 0x76, 0xB2};
// C244E858-109C-11D4-91D4-0050E4C6426F
inline constexpr PlugInUuid kIOCFPlugInInterfaceID = {
    0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4, 0x00, 0x50, 0xE4, 0xC6, 0x42, 0x6F};

using SmartDataBuffer = std::array<std::uint8_t, 512>;        // NVMe log page or ATA SMART data
using NvmeIdentifyBuffer = std::array<std::uint8_t, 4096>;    // NVMe identify controller data
using AtaIdentifyBuffer = std::array<std::uint8_t, 512>;      // ATA IDENTIFY DEVICE data

// kIONVMeSMARTInterfaceID. Dropping it releases the interface and destroys
// its plug-in. Each call answers whether it succeeded; on failure the
// buffer's content is unspecified.
class NvmeSmartInterface {
public:
    virtual ~NvmeSmartInterface() = default;
    // The SMART / Health Information log page.
    virtual bool smart_read_data(SmartDataBuffer& out) = 0;
    virtual bool get_identify_data(NvmeIdentifyBuffer& out, std::uint32_t namespace_id) = 0;
};

// kIOATASMARTInterfaceID. Dropping it releases the interface and plug-in.
class AtaSmartInterface {
public:
    virtual ~AtaSmartInterface() = default;
    // SMART RETURN STATUS: `threshold_exceeded` is set when the call succeeds.
    virtual bool smart_return_status(bool& threshold_exceeded) = 0;
    virtual bool smart_read_data(SmartDataBuffer& out) = 0;
    virtual bool get_ata_identify_data(AtaIdentifyBuffer& out) = 0;
};

// One matched "IOBlockStorageDevice" service; dropping it releases it.
class BlockStorageService {
public:
    virtual ~BlockStorageService() = default;
    // Creates the plug-in for the user-client type and queries it for the
    // interface; nothing when either step fails.
    virtual std::unique_ptr<NvmeSmartInterface> open_nvme_smart() = 0;
    virtual std::unique_ptr<AtaSmartInterface> open_ata_smart() = 0;
};

// The matching's iterator; dropping it releases it.
class BlockStorageIterator {
public:
    virtual ~BlockStorageIterator() = default;
    // The next service in IOKit's order, or nothing at the end.
    virtual std::unique_ptr<BlockStorageService> next() = 0;
};

class SmartServices {
public:
    virtual ~SmartServices() = default;
    // Matches the block-storage services; nothing when matching fails.
    virtual std::unique_ptr<BlockStorageIterator> match_block_storage() const = 0;
};

// The machine's own services: here there are no SMART plug-ins, so the
// matching finds no device.
const SmartServices& system_smart_services();

}  // namespace mv::platform
