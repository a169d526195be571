/*
 * Decides which input devices a Mac has by combining the SPI listing, the Bluetooth controller's
 * connected-device counts and the model traits. collect_input gathers the three readings, and
 * input_from_readings combines them without running any tool.
 */
#include "diagnostics/macos/input_collector.hpp"

#include "diagnostics/macos/network_collector.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

InputInfo input_from_readings(std::optional<std::string_view> spi_output,
                              const std::optional<BluetoothInfo>& bluetooth, const ModelTraits& traits) {
    bool spi_keyboard = false, spi_trackpad = false;
    if (spi_output) {
        // Matching is a case-insensitive substring search over the whole listing, so any mention
        // of keyboard or trackpad counts.
        std::string lower = ascii_lower(*spi_output);
        spi_keyboard = lower.find("keyboard") != std::string::npos;
        spi_trackpad = lower.find("trackpad") != std::string::npos;
    }

    InputInfo info;
    // A portable model reports both built-in devices even when the SPI listing failed or does not
    // name them.
    info.builtinKeyboard = spi_keyboard || traits.portable;
    info.builtinTrackpad = spi_trackpad || traits.portable;
    if (bluetooth) {
        info.externalKeyboards = bluetooth->connectedKeyboards;
        info.externalTrackpads = bluetooth->connectedTrackpads;
        info.mice = bluetooth->connectedPointers;
    }
    // Each feature needs both its built-in device and the trait, so a model with the trait but no
    // built-in keyboard or trackpad reports none.
    info.forceTouchTrackpad = info.builtinTrackpad && traits.force_touch;
    info.keyboardBacklight = info.builtinKeyboard && traits.keyboard_backlight;
    info.touchBar = info.builtinKeyboard && traits.touch_bar;
    return info;
}

Result<InputInfo> collect_input(ToolRunner& runner) {
    auto spi = runner.run_tool(invocations::system_profiler("SPSPIDataType"));
    // Both listings always run and their failures are ignored; when the Bluetooth listing fails,
    // the external counts keep the record's defaults.
    auto bluetooth_output = runner.run_tool(invocations::system_profiler("SPBluetoothDataType"));
    std::optional<BluetoothInfo> bluetooth;
    if (bluetooth_output) bluetooth = parse_bluetooth_controller(*bluetooth_output);

    std::optional<std::string_view> spi_text;
    if (spi) spi_text = *spi;
    return input_from_readings(spi_text, bluetooth, model_traits(runner));
}

}  // namespace mv::diagnostics::macos
