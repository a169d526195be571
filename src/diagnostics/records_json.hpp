#pragma once
// The JSON form of every inventory record: compact, keys in declaration
// order, every key written, null for an absent value. The battery and
// network writers are shared by the report sections and by the commands
// `battery_status` and `network_status`, so both give the same object.
#include <string>
#include <vector>

#include "diagnostics/json_out.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics {

void write_json(JsonOut& out, const IdentityInfo& v);
void write_json(JsonOut& out, const CpuInfo& v);
void write_json(JsonOut& out, const MemoryModule& v);
void write_json(JsonOut& out, const MemoryInfo& v);
void write_json(JsonOut& out, const GpuAdapter& v);
void write_json(JsonOut& out, const SmartInfo& v);
void write_json(JsonOut& out, const DriveInfo& v);
void write_json(JsonOut& out, const StorageInfo& v);
void write_json(JsonOut& out, const BatteryInfo& v);
void write_json(JsonOut& out, const WifiLink& v);
void write_json(JsonOut& out, const WifiInfo& v);
void write_json(JsonOut& out, const EthernetPort& v);
void write_json(JsonOut& out, const BluetoothInfo& v);
void write_json(JsonOut& out, const NetworkInfo& v);
void write_json(JsonOut& out, const DisplayInfo& v);
void write_json(JsonOut& out, const DisplaysInfo& v);
void write_json(JsonOut& out, const ThermalInfo& v);
void write_json(JsonOut& out, const CameraInfo& v);
void write_json(JsonOut& out, const MediaInfo& v);
void write_json(JsonOut& out, const InputInfo& v);
void write_json(JsonOut& out, const PortsInfo& v);
void write_json(JsonOut& out, const BiometricInfo& v);
void write_json(JsonOut& out, const EventsInfo& v);
void write_json(JsonOut& out, const PeripheralSnapshot& v);
void write_json(JsonOut& out, const HardwareReport& v);

// A list of records: a JSON array in the list's order.
template <class T>
void write_json(JsonOut& out, const std::vector<T>& items) {
    out.begin_array();
    for (const auto& item : items) write_json(out, item);
    out.end_array();
}

// {"value":<record or null>,"error":<code or null>}
template <class T>
void write_json(JsonOut& out, const ReportSection<T>& section) {
    out.begin_object();
    out.key("value");
    if (section.value) write_json(out, *section.value);
    else out.null();
    out.key("error");
    if (section.error) out.string(*section.error);
    else out.null();
    out.end_object();
}

template <class T>
std::string to_json(const T& record) {
    JsonOut out;
    write_json(out, record);
    return std::move(out).text();
}

}  // namespace mv::diagnostics
