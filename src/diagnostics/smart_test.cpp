/*
 * Checks the SMART decoding and device reading in diagnostics against hand-built byte buffers and
 * scripted devices. The NVMe tests write little-endian fields at fixed health-log offsets and
 * expect decoded, range-checked values. The ATA tests build attribute tables through
 * platform::ata_smart_data, so the real parser runs, and check which attribute wins for each
 * counter and the wear and identity rules. The SmartRead tests give ScriptedSmartServices device
 * lists and check record order, the NVMe-to-ATA fallback and the eight-record cap. They also check
 * that counts().liveObjects is back at zero after every read, and that device lists parsed from
 * JSON reject malformed entries with std::invalid_argument.
 */
#include "diagnostics/smart.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/smart_scripted.hpp"

namespace mv::diagnostics {
namespace {

using platform::AtaAttributeEntry;
using platform::NvmeHealthFields;
using platform::ScriptedAtaSmart;
using platform::ScriptedNvmeSmart;
using platform::ScriptedSmartDevice;
using platform::ScriptedSmartServices;
using platform::SmartDataBuffer;

// Serves both as the ceiling that oversized 16-byte counters saturate to and as an exact boundary
// value that must pass through unchanged.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();

// ---- NVMe health log ------------------------------------------------------

TEST(SmartNvme, DecodesEveryFieldFromItsOffset) {
    SmartDataBuffer log{};
    log[0] = 0x02;                   // critical warning
    // Little-endian 0x0136 is 310 K; the decoder subtracts 273, giving the 37 °C expected below.
    log[1] = 0x36, log[2] = 0x01;    // 310 K
    // Bytes 3, 4 and 5 are available spare, spare threshold and percentage used, read as single
    // bytes.
    log[3] = 95, log[4] = 10, log[5] = 7;
    // Each counter is written little-endian across 16 bytes at its offset, matching the 128-bit
    // width the decoder reads.
    platform::put_le(log, 32, 16, 4'000'000);  // data units read
    platform::put_le(log, 48, 16, 2'000'000);  // data units written
    platform::put_le(log, 112, 16, 1234);      // power cycles
    platform::put_le(log, 128, 16, 5678);      // power-on hours
    platform::put_le(log, 144, 16, 42);        // unsafe shutdowns
    platform::put_le(log, 160, 16, 3);         // media errors
    platform::put_le(log, 176, 16, 9);         // error log entries

    const SmartInfo info = decode_nvme_health_log(log);
    EXPECT_EQ(info.source, "NVME_HEALTH_LOG");
    EXPECT_EQ(info.criticalWarning, 2u);
    EXPECT_EQ(info.temperatureC, 37);
    EXPECT_EQ(info.availableSpare, 95u);
    EXPECT_EQ(info.availableSpareThreshold, 10u);
    EXPECT_EQ(info.percentageUsed, 7u);
    // Division is by 10^9, so these are decimal gigabytes: 4,000,000 × 512,000 = 2.048e12 bytes,
    // which is 2048; 2,000,000 units gives 1024.
    EXPECT_EQ(info.dataReadGb, 2048u);     // 4e6 × 512,000 bytes
    EXPECT_EQ(info.dataWrittenGb, 1024u);
    EXPECT_EQ(info.powerCycles, 1234u);
    EXPECT_EQ(info.powerOnHours, 5678u);
    EXPECT_EQ(info.unsafeShutdowns, 42u);
    EXPECT_EQ(info.mediaErrors, 3u);
    EXPECT_EQ(info.errorLogEntries, 9u);
    // ATA-only fields stay null.
    EXPECT_FALSE(info.reallocatedSectors || info.pendingSectors || info.uncorrectableSectors ||
                 info.thresholdExceeded || info.identityMismatch);
}

// Percentage used may exceed 100 and is kept as is, while spare values above 100 (255 and 101
// here) are dropped to null rather than clamped.
TEST(SmartNvme, PercentageUsedIsNotCappedButSpareOutOfRangeIsNull) {
    NvmeHealthFields f;
    f.percentageUsed = 120;
    f.availableSpare = 255;
    f.availableSpareThreshold = 101;
    const SmartInfo info = decode_nvme_health_log(platform::nvme_health_log(f));
    EXPECT_EQ(info.percentageUsed, 120u);
    EXPECT_FALSE(info.availableSpare.has_value());
    EXPECT_FALSE(info.availableSpareThreshold.has_value());
}

// Accepted readings are 253..393 K, that is −20..120 °C after subtracting 273; 252, 394, zero and
// 0xFFFF fall outside and give null.
TEST(SmartNvme, TemperatureOnlyWithinPlausibleKelvinRange) {
    struct Case {
        std::uint16_t kelvin;
        std::optional<i32> celsius;
    } cases[] = {{310, 37}, {0, std::nullopt}, {252, std::nullopt}, {253, -20},
                 {393, 120}, {394, std::nullopt}, {0xFFFF, std::nullopt}};
    for (const auto& c : cases) {
        NvmeHealthFields f;
        f.temperatureKelvin = c.kelvin;
        EXPECT_EQ(decode_nvme_health_log(platform::nvme_health_log(f)).temperatureC, c.celsius) << c.kelvin;
    }
}

TEST(SmartNvme, CountersBeyondSixtyFourBitsSaturateAndProductsDoNotOverflow) {
    SmartDataBuffer log{};
    // 2^100 + 5 cannot fit in 64 bits, so both counters written with it must come out saturated at
    // kU64Max.
    const unsigned __int128 huge = (static_cast<unsigned __int128>(1) << 100) + 5;
    platform::put_le(log, 48, 16, huge);                 // data units written
    platform::put_le(log, 32, 16, kU64Max);              // data units read: exactly the largest u64
    platform::put_le(log, 128, 16, huge);                // power-on hours
    const SmartInfo info = decode_nvme_health_log(log);
    const std::uint64_t expected_gb =
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(kU64Max) * 512000 / 1000000000);
    EXPECT_EQ(info.dataWrittenGb, expected_gb);
    EXPECT_EQ(info.dataReadGb, expected_gb);
    EXPECT_EQ(info.powerOnHours, kU64Max);
    // A count that would wrap a 64-bit product stays exact.
    EXPECT_GT(expected_gb, kU64Max / 512000);
}

// Integer division truncates: 1953 × 512,000 = 999,936,000 bytes is still 0 GB, and one more unit
// crosses 10^9 and gives 1.
TEST(SmartNvme, DataUnitsRoundDown) {
    NvmeHealthFields f;
    f.dataUnitsWritten = 1953;  // 0.999936 GB
    f.dataUnitsRead = 1954;     // 1.000448 GB
    const SmartInfo info = decode_nvme_health_log(platform::nvme_health_log(f));
    EXPECT_EQ(info.dataWrittenGb, 0u);
    EXPECT_EQ(info.dataReadGb, 1u);
}

// An all-zero identify buffer must give no model, so an empty model string never becomes a
// record's model.
TEST(SmartNvme, IdentifyModelIsCleanedAndEmptyMeansNone) {
    platform::NvmeIdentifyBuffer id{};
    EXPECT_FALSE(nvme_identify_model(id).has_value());
    id = platform::nvme_identify_with_model("APPLE SSD AP0512Q");
    EXPECT_EQ(nvme_identify_model(id), "APPLE SSD AP0512Q");
    // Bytes outside 24..63 are not part of the model.
    id[23] = 'X';
    id[64] = 'Y';
    EXPECT_EQ(nvme_identify_model(id), "APPLE SSD AP0512Q");
    // Invalid UTF-8 is replaced, never an error.
    id = platform::nvme_identify_with_model("Disk\xFF");
    // The single 0xFF byte becomes U+FFFD, whose UTF-8 encoding is EF BF BD.
    EXPECT_EQ(nvme_identify_model(id), "Disk\xEF\xBF\xBD");
}

// ---- ATA ------------------------------------------------------------------

TEST(SmartAta, AttributeTableSkipsEmptyEntriesAndReadsFortyEightBitRaw) {
    // The table starts at offset 2 with 12-byte entries: id at +0, current at +3, a 6-byte
    // little-endian raw value at +5..+10 and a reserved byte at +11.
    SmartDataBuffer data{};
    // Entry 0: id 5, current 100, raw 0x0000AABBCCDD
    data[2] = 5, data[5] = 100;
    data[7] = 0xDD, data[8] = 0xCC, data[9] = 0xBB, data[10] = 0xAA;
    // Entry 1 empty; entry 29 (the last): id 194, current 64, raw 0x010203040506
    const std::size_t last = 2 + 29 * 12;
    data[last] = 194, data[last + 3] = 64;
    // Writes 6, 5, 4, 3, 2, 1 into bytes +5..+10, which read little-endian as 0x010203040506.
    for (int k = 0; k < 6; ++k) data[last + 5 + k] = static_cast<std::uint8_t>(6 - k);
    data[last + 11] = 0xFF;  // the reserved byte is not part of the raw value
    const auto table = parse_ata_attributes(data);
    // Entries whose id byte is zero are skipped, so only two of the thirty slots produce
    // attributes.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].id, 5);
    EXPECT_EQ(table[0].current, 100);
    EXPECT_EQ(table[0].raw, 0xAABBCCDDu);
    EXPECT_EQ(table[1].id, 194);
    EXPECT_EQ(table[1].current, 64);
    EXPECT_EQ(table[1].raw, 0x010203040506u);
}

TEST(SmartAta, IdentifyTextSwapsTheBytesOfEachWord) {
    platform::AtaIdentifyBuffer id{};
    // ATA text stores two characters per 16-bit word with the bytes swapped, and the model field
    // starts at byte 54.
    const char swapped[] = "aSsmnu gSS D";  // "Samsung SSD " as ATA stores it
    for (std::size_t i = 0; i < 12; ++i) id[54 + i] = static_cast<std::uint8_t>(swapped[i]);
    // The rest of the 40-byte field is filled with spaces, which must be trimmed together with the
    // trailing space of "Samsung SSD ".
    for (std::size_t i = 12; i < 40; ++i) id[54 + i] = ' ';
    EXPECT_EQ(ata_identify_model(id), "Samsung SSD");
    EXPECT_EQ(ata_identify_model(platform::ata_identify_with_model("ST1000DM010-2EP102")),
              "ST1000DM010-2EP102");
    EXPECT_FALSE(ata_identify_model(platform::AtaIdentifyBuffer{}).has_value());
}

// Builds a raw data buffer from {id, current, raw} entries and parses it, so the decode tests also
// run through parse_ata_attributes.
std::vector<AtaAttribute> table_of(const std::vector<AtaAttributeEntry>& entries) {
    return parse_ata_attributes(platform::ata_smart_data(entries));
}

TEST(SmartAta, CountersComeFromTheirAttributes) {
    const auto table = table_of({
        {5, 100, 2},
        {9, 90, 0x0000'1234'0000'0010},  // upper bytes carry vendor data
        {12, 99, 321},
        {174, 100, 11},
        {192, 100, 17},
        {197, 100, 3},
        {198, 100, 1},
        {194, 64, 0x0000'0028'0012'0021},  // 33 °C now, vendor min/max above
        {190, 67, 45},
    });
    // The third argument is carried over as thresholdExceeded; false here must come out as false,
    // not null.
    const SmartInfo info = decode_ata_smart(table, std::string("WDC WD10EZEX-08WN4A0"), false);
    EXPECT_EQ(info.source, "ATA_SMART");
    EXPECT_EQ(info.reallocatedSectors, 2u);
    // Raw 0x0000123400000010 has vendor bytes above bit 31; only the low 32 bits, 0x10, count as
    // hours.
    EXPECT_EQ(info.powerOnHours, 0x10u);  // low 32 bits of the raw value
    EXPECT_EQ(info.powerCycles, 321u);
    EXPECT_EQ(info.unsafeShutdowns, 17u);  // 192 before 174
    EXPECT_EQ(info.pendingSectors, 3u);
    EXPECT_EQ(info.uncorrectableSectors, 1u);
    // Attribute 194's low byte 0x21 is 33; the 45 from attribute 190 is ignored because 194 is
    // present.
    EXPECT_EQ(info.temperatureC, 33);      // 194 before 190
    EXPECT_EQ(info.thresholdExceeded, false);
    // A hard disk: no wear value, no identity check.
    EXPECT_FALSE(info.percentageUsed.has_value());
    EXPECT_EQ(info.identityMismatch, false);
    // NVMe-only fields stay null.
    EXPECT_FALSE(info.availableSpare || info.criticalWarning || info.mediaErrors || info.dataReadGb);
}

// Attribute 174 counts shutdowns only when 192 is missing, and 190 gives temperature only when 194
// is missing; a present 194 with an invalid value still blocks 190.
TEST(SmartAta, FallbacksForShutdownsAndTemperature) {
    struct Case {
        std::vector<AtaAttributeEntry> entries;
        std::optional<std::uint64_t> shutdowns;
        std::optional<i32> temperature;
    } cases[] = {
        {{{174, 100, 8}, {190, 60, 40}}, 8, 40},
        {{{194, 100, 0}, {190, 60, 40}}, std::nullopt, std::nullopt},  // 194 present decides
        {{{194, 100, 121}}, std::nullopt, std::nullopt},
        {{{194, 100, 120}}, std::nullopt, 120},
        {{{194, 100, 0x0100}}, std::nullopt, std::nullopt},  // low byte 0
        {{{12, 100, 1}}, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // With no model and a null threshold argument, thresholdExceeded stays null in every case.
        const SmartInfo info = decode_ata_smart(table_of(cases[i].entries), std::nullopt, std::nullopt);
        EXPECT_EQ(info.unsafeShutdowns, cases[i].shutdowns) << i;
        EXPECT_EQ(info.temperatureC, cases[i].temperature) << i;
        EXPECT_FALSE(info.thresholdExceeded.has_value()) << i;
    }
}

// Wear is 100 minus the current value of the first qualifying attribute, and attributes are tried
// by priority, not by table order. "233 then 202" gives 1 from 233 although 202 comes first, and a
// second 177 entry wins over 231.
TEST(SmartAta, WearAndIdentityRules) {
    struct Case {
        const char* name;
        const char* model;  // nullptr: the drive reported none
        std::vector<AtaAttributeEntry> entries;
        std::optional<std::uint32_t> percentageUsed;
        bool mismatch;
        std::optional<std::uint64_t> dataWrittenGb;
    } cases[] = {
        {"wear from 177", "Crucial_CT500MX200SSD1", {{177, 95, 0}}, 5, false, std::nullopt},
        {"177 above 100 skipped, 231 next", "KINGSTON SA400 SSD", {{177, 200, 0}, {231, 90, 0}}, 10, false,
         std::nullopt},
        {"second 177 entry qualifies", "Generic SSD", {{177, 101, 0}, {231, 50, 0}, {177, 80, 0}}, 20, false,
         std::nullopt},
        {"233 then 202", "Intel SSD", {{202, 70, 0}, {233, 99, 0}}, 1, false, std::nullopt},
        {"no wear attribute", "Generic SSD", {{9, 100, 5}}, std::nullopt, false, std::nullopt},
        {"vendor block uses 169", "SomeVendor SSD 256",
         {{160, 100, 0}, {161, 100, 0}, {163, 100, 0}, {164, 100, 0}, {169, 100, 0x0307}},
         93, false, std::nullopt},
        {"169 low byte over 100", "SomeVendor SSD 256",
         {{160, 100, 0}, {161, 100, 0}, {163, 100, 0}, {164, 100, 0}, {169, 100, 0x65}},
         std::nullopt, false, std::nullopt},
        {"exactly three vendor ids still use 177", "SomeVendor SSD",
         {{160, 100, 0}, {161, 100, 0}, {162, 100, 0}, {177, 60, 0}, {169, 100, 9}},
         40, false, std::nullopt},
        {"genuine Samsung SSD", "Samsung SSD 860 EVO 500GB",
         {{177, 98, 12}, {179, 100, 0}, {241, 99, 1953125ull * 500 + 7}}, 2, false, 500},
        {"Samsung with 235 instead of 179", "Samsung SSD 850 PRO",
         {{177, 99, 0}, {235, 99, 0}, {241, 99, 0x0001'0000'0000'0000 - 1}}, 1, false,
         (0x0001'0000'0000'0000ull - 1) / 1953125},
        {"Samsung without 177", "Samsung SSD 870 QVO", {{179, 100, 0}, {241, 99, 1953125}}, std::nullopt, true,
         std::nullopt},
        {"Samsung without 179 and 235", "SAMSUNG SSD", {{177, 90, 0}, {241, 99, 1953125}}, 10, true,
         std::nullopt},
        {"Samsung with a foreign vendor block", "Samsung SSD 860",
         {{160, 100, 0}, {161, 100, 0}, {162, 100, 0}, {163, 100, 0}, {177, 90, 0}, {179, 100, 0},
          {169, 100, 4}},
         96, true, std::nullopt},
        {"Samsung hard disk", "SAMSUNG HD103SJ", {{241, 100, 1953125ull * 3}}, std::nullopt, false, 3},
        {"no model", nullptr, {{177, 50, 0}}, std::nullopt, false, std::nullopt},
    };
    // In the Samsung cases, 241 is divided by 1,953,125 sectors per decimal gigabyte (1,953,125 ×
    // 512 = 10^9), and the remainder of 7 is dropped. A Samsung SSD model without both 177 and 179
    // or 235, or with a foreign vendor block, is flagged as a mismatch and gets no written total.
    // Without any model there is no wear value at all.
    for (const auto& c : cases) {
        std::optional<std::string> model;
        if (c.model) model = c.model;
        const SmartInfo info = decode_ata_smart(table_of(c.entries), model, std::nullopt);
        EXPECT_EQ(info.percentageUsed, c.percentageUsed) << c.name;
        EXPECT_EQ(info.identityMismatch, c.mismatch) << c.name;
        EXPECT_EQ(info.dataWrittenGb, c.dataWrittenGb) << c.name;
    }
}

// ---- Reading the devices -----------------------------------------------------

ScriptedSmartDevice nvme_device(const char* model, std::uint8_t used) {
    // Temperature is fixed at 300 K, which decodes to the 27 °C checked in the service-order test.
    ScriptedNvmeSmart nvme;
    NvmeHealthFields f;
    f.percentageUsed = used;
    f.temperatureKelvin = 300;
    nvme.log = platform::nvme_health_log(f);
    nvme.identify = platform::nvme_identify_with_model(model);
    // The braces fill the NVMe and ATA parts of the device, so this device offers NVMe only;
    // ata_device mirrors it with ATA only.
    return {nvme, std::nullopt};
}

ScriptedSmartDevice ata_device(const char* model, std::vector<AtaAttributeEntry> entries) {
    ScriptedAtaSmart ata;
    ata.data = platform::ata_smart_data(entries);
    ata.identify = platform::ata_identify_with_model(model);
    return {std::nullopt, ata};
}

// Records follow the order of the services. The Samsung ATA drive's 177 at 97 gives a wear of 3,
// the same number as the NVMe drive reports directly.
TEST(SmartRead, NvmeAndAtaDevicesInServiceOrder) {
    ScriptedSmartServices services({
        nvme_device("APPLE SSD AP0512Q", 3),
        ata_device("Samsung SSD 860 EVO 500GB", {{177, 97, 0}, {179, 100, 0}}),
    });
    const auto records = read_smart_records(services);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].nvme);
    EXPECT_EQ(records[0].model, "APPLE SSD AP0512Q");
    EXPECT_EQ(records[0].info.source, "NVME_HEALTH_LOG");
    EXPECT_EQ(records[0].info.percentageUsed, 3u);
    EXPECT_EQ(records[0].info.temperatureC, 27);
    EXPECT_FALSE(records[1].nvme);
    EXPECT_EQ(records[1].model, "Samsung SSD 860 EVO 500GB");
    EXPECT_EQ(records[1].info.source, "ATA_SMART");
    EXPECT_EQ(records[1].info.percentageUsed, 3u);
    EXPECT_EQ(records[1].info.thresholdExceeded, false);
    // A count of zero live objects shows that every object taken from the services was given back.
    EXPECT_EQ(services.counts().liveObjects, 0);
}

// Each case makes the NVMe path fail in a different way: the read fails, the log is all zero, or
// the interface will not open. Each must still yield one ATA record, built from the same device's
// ATA part.
TEST(SmartRead, NvmeThatCannotBeReadIsTriedThroughAta) {
    struct Case {
        const char* name;
        bool readOk;
        bool emptyLog;
        bool opens;
    } cases[] = {
        {"read fails", false, false, true},
        {"log page all zero", true, true, true},
        {"interface missing", true, false, false},
    };
    for (const auto& c : cases) {
        auto device = ata_device("WDC WDS500G2B0A SSD", {{230, 100, 0}, {232, 100, 0}, {233, 88, 0}});
        // Copies the NVMe part of a fresh scripted device so that only the flag under test differs
        // from a working drive.
        ScriptedNvmeSmart nvme = nvme_device("ignored", 1).nvme.value();
        nvme.readOk = c.readOk;
        nvme.opens = c.opens;
        if (c.emptyLog) nvme.log = {};
        device.nvme = nvme;
        ScriptedSmartServices services({device});
        const auto records = read_smart_records(services);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_FALSE(records[0].nvme) << c.name;
        EXPECT_EQ(records[0].info.source, "ATA_SMART") << c.name;
        // Attribute 233 at 88 decides the wear, 100 − 88 = 12, even though 230 and 232 come before
        // it.
        EXPECT_EQ(records[0].info.percentageUsed, 12u) << c.name;
        EXPECT_EQ(services.counts().ataOpened, 1) << c.name;
        EXPECT_EQ(services.counts().liveObjects, 0) << c.name;
    }
}

// Seven devices give four records: the ATA read failure, the empty table and the device with
// neither interface produce nothing. The record without identify keeps its data but has no model.
TEST(SmartRead, FailuresGiveFewerRecordsOrMissingParts) {
    // NVMe identify fails: record without model.
    auto no_identify = nvme_device("APPLE SSD", 1);
    no_identify.nvme->identifyOk = false;
    // ATA status call fails: threshold unknown.
    auto no_status = ata_device("ST1000DM010-2EP102", {{5, 100, 0}});
    no_status.ata->thresholdExceeded.reset();
    // ATA read fails, or the table is empty, or identify fails: as stated.
    auto read_fails = ata_device("ST2000", {{5, 100, 0}});
    read_fails.ata->readOk = false;
    auto empty_table = ata_device("ST3000", {});
    auto ata_no_identify = ata_device("ignored", {{9, 100, 77}});
    ata_no_identify.ata->identifyOk = false;
    auto exceeded = ata_device("ST4000", {{5, 100, 9}});
    exceeded.ata->thresholdExceeded = true;
    // A default-constructed device has neither an NVMe nor an ATA part.
    ScriptedSmartDevice neither;

    ScriptedSmartServices services(
        {no_identify, no_status, read_fails, empty_table, neither, ata_no_identify, exceeded});
    const auto records = read_smart_records(services);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].nvme);
    EXPECT_FALSE(records[0].model.has_value());
    EXPECT_EQ(records[1].model, "ST1000DM010-2EP102");
    EXPECT_FALSE(records[1].info.thresholdExceeded.has_value());
    EXPECT_FALSE(records[2].model.has_value());
    // Attribute 9 still supplies power-on hours when ATA identify fails.
    EXPECT_EQ(records[2].info.powerOnHours, 77u);
    EXPECT_EQ(records[3].info.thresholdExceeded, true);
    // All seven services are taken, including those that yield no record.
    EXPECT_EQ(services.counts().servicesTaken, 7);
    EXPECT_EQ(services.counts().liveObjects, 0);
}

// Only eight services are taken, so reading stops as soon as the eighth record exists, and the
// ninth device is never opened.
TEST(SmartRead, StopsAtEightRecordsAndLeavesTheNinthDeviceUnread) {
    std::vector<ScriptedSmartDevice> devices;
    for (int i = 0; i < 9; ++i) devices.push_back(nvme_device("APPLE SSD", static_cast<std::uint8_t>(i)));
    ScriptedSmartServices services(devices);
    const auto records = read_smart_records(services);
    ASSERT_EQ(records.size(), 8u);
    // Wear 7 on the eighth record shows that records keep device order through the cap.
    EXPECT_EQ(records[7].info.percentageUsed, 7u);
    EXPECT_EQ(services.counts().servicesTaken, 8);
    EXPECT_EQ(services.counts().liveObjects, 0);
}

TEST(SmartRead, DevicesWithoutRecordsDoNotCountTowardsEight) {
    std::vector<ScriptedSmartDevice> devices(3);  // no plug-ins at all
    for (int i = 0; i < 9; ++i) devices.push_back(nvme_device("APPLE SSD", 1));
    ScriptedSmartServices services(devices);
    EXPECT_EQ(read_smart_records(services).size(), 8u);
    // Eleven services are taken: the three empty devices plus the eight NVMe devices needed to
    // reach the cap.
    EXPECT_EQ(services.counts().servicesTaken, 11);
}

TEST(SmartRead, FailedMatchingAndTheSystemServicesGiveNoRecords) {
    // When matching fails, no service is taken at all and the result is empty.
    ScriptedSmartServices failing({nvme_device("APPLE SSD", 1)}, /*matchFails=*/true);
    EXPECT_TRUE(read_smart_records(failing).empty());
    EXPECT_EQ(failing.counts().servicesTaken, 0);
    // The test expects the system services to give no records in this environment.
    EXPECT_TRUE(read_smart_records(platform::system_smart_services()).empty());
}

TEST(SmartRead, DevicesFromSettings) {
    // Fields left out of the JSON keep their defaults, and a null thresholdExceeded becomes an
    // unknown threshold. The third device has a failing NVMe read and no ATA part, so it adds no
    // record.
    const auto devices = platform::smart_devices_from_json(nlohmann::json::parse(R"([
        {"nvme": {"model": "APPLE SSD AP0512Q",
                  "health": {"temperatureKelvin": 310, "percentageUsed": 4, "powerOnHours": 1200,
                             "dataUnitsWritten": 2000000}}},
        {"ata": {"model": "Samsung SSD 860 EVO 500GB", "thresholdExceeded": null,
                 "attributes": [{"id": 177, "current": 99}, {"id": 179}, {"id": 9, "raw": 800}]}},
        {"nvme": {"readOk": false}}
    ])"));
    ScriptedSmartServices services(devices);
    const auto records = read_smart_records(services);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].model, "APPLE SSD AP0512Q");
    EXPECT_EQ(records[0].info.temperatureC, 37);
    EXPECT_EQ(records[0].info.powerOnHours, 1200u);
    // 2,000,000 data units decode to 1024 GB, the same arithmetic as in the health-log decoding
    // test.
    EXPECT_EQ(records[0].info.dataWrittenGb, 1024u);
    // Attribute 177 with current 99 gives a wear of 1, and attribute 9 with raw 800 gives the
    // hours.
    EXPECT_EQ(records[1].info.percentageUsed, 1u);
    EXPECT_EQ(records[1].info.powerOnHours, 800u);
    EXPECT_FALSE(records[1].info.thresholdExceeded.has_value());

    // Each input must be rejected: a top-level object instead of an array, the unknown key
    // "modle", an id above 255, an attribute without an id, and a negative percentage.
    for (const char* bad : {R"({"nvme": {}})", R"([{"nvme": {"modle": "x"}}])",
                            R"([{"ata": {"attributes": [{"id": 300}]}}])",
                            R"([{"ata": {"attributes": [{"current": 1}]}}])",
                            R"([{"nvme": {"health": {"percentageUsed": -1}}}])"}) {
        EXPECT_THROW(platform::smart_devices_from_json(nlohmann::json::parse(bad)), std::invalid_argument)
            << bad;
    }
}

}  // namespace
}  // namespace mv::diagnostics
