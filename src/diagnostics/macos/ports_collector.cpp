/*
 * Reports the machine's port kinds from three system_profiler listings run in turn: Thunderbolt,
 * card reader, then Ethernet. A listing that fails leaves its field as PortsInfo sets it, so the
 * result is never an error. USB follows from model_traits not marking the machine portable, and
 * display out and the audio jack are always set.
 */
#include "diagnostics/macos/ports_collector.hpp"

#include "diagnostics/macos/model_traits.hpp"
#include "diagnostics/macos/network_collector.hpp"
#include "diagnostics/macos/peripheral_probe.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

u32 count_thunderbolt_receptacles(std::string_view thunderbolt_output) {
    auto doc = parse_tool_json(thunderbolt_output);
    if (!doc) return 0;
    constexpr std::string_view kPrefix = "receptacle_";
    u32 count = 0;
    for (const auto& item : json_array_field(*doc, "SPThunderboltDataType")) {
        if (!item.is_object()) continue;
        for (const auto& [key, value] : item.items()) {
            // Only top-level keys of each object count, so two receptacle_ keys on one controller
            // give 2; the count stops at UINT32_MAX rather than wrap.
            if (key.size() >= 11 && std::string_view(key).starts_with(kPrefix) && count < UINT32_MAX)
                ++count;
        }
    }
    return count;
}

Result<PortsInfo> collect_ports(ToolRunner& runner) {
    PortsInfo info;

    auto thunderbolt = runner.run_tool(invocations::system_profiler("SPThunderboltDataType"));
    if (thunderbolt) info.thunderboltPorts = count_thunderbolt_receptacles(*thunderbolt);

    auto card_reader = runner.run_tool(invocations::system_profiler("SPCardReaderDataType"));
    if (card_reader) info.sdCard = parse_card_reader(*card_reader).present;

    auto ethernet = runner.run_tool(invocations::system_profiler("SPEthernetDataType"));
    if (ethernet) info.ethernet = !parse_ethernet_items(*ethernet).empty();

    info.usb = !model_traits(runner).portable;
    info.displayOut = true;
    info.audioJack = true;
    return info;
}

}  // namespace mv::diagnostics::macos
