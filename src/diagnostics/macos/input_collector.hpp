#pragma once
// Keyboards, trackpads and mice, and the built-in keyboard's features. The
// SPI listing names the built-in keyboard and trackpad; Bluetooth counts
// the paired ones; the model traits say what the model is built with, so a
// notebook whose listing cannot be read still reports its own keyboard.
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/model_traits.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// Never fails; failed listings fall back to false or 0.
Result<InputInfo> collect_input(ToolRunner& runner);

// The record from the SPI output (nothing when the run failed), the
// Bluetooth controller (nothing when unread) and the traits.
InputInfo input_from_readings(std::optional<std::string_view> spi_output,
                              const std::optional<BluetoothInfo>& bluetooth, const ModelTraits& traits);

}  // namespace mv::diagnostics::macos
