#pragma once
// Counts, at one moment, the peripherals the port tests watch: external USB
// devices, external displays, inserted memory cards, headphones and live
// Ethernet links. Only the kind asked for is measured, so a port page that
// polls runs only the tools of its own kind. The page judges a rise over a
// baseline, never an absolute count.
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"
#include "platform/displays.hpp"

namespace mv::diagnostics::macos {

// Kind usb fails only when both USB listings fail, kinds sdcard and audio
// when their listing's run fails (with the tool's error); kind all, display
// and ethernet never fail: a failed source counts 0.
// External displays are the entries of the active display list that are
// not built in.
Result<PeripheralSnapshot> probe_peripherals(ToolRunner& runner, const platform::DisplayServices& displays,
                                             PeripheralKind kind);

// USB devices that are not built in, in one USB listing (either data type);
// unparsable output counts 0. Buses are never counted; a hub with a product
// id counts, and so does every device behind it.
u32 count_usb_devices(std::string_view usb_output);
// Adds the counted children of `node` (and their children) to `count`.
void walk_usb_items(const Json& node, u32& count);

struct CardReaderReading {
    bool present = false;  // the listing has at least one reader
    u32 media = 0;         // media entries under all readers
};
CardReaderReading parse_card_reader(std::string_view card_reader_output);

// Built-in audio outputs plus those of them that show headphones.
u32 headphones_connected(std::string_view audio_output);

}  // namespace mv::diagnostics::macos
