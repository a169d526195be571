#pragma once
// Facts the system tools cannot report reliably, derived from the model
// identifier (such as MacBookPro16,1) and the marketing name by fixed rules
// per model family.
#include <array>
#include <optional>
#include <string_view>

#include "diagnostics/macos/tool_runner.hpp"

namespace mv::diagnostics::macos {

struct ModelTraits {
    bool portable = false;
    bool true_tone = false;
    bool force_touch = false;
    bool keyboard_backlight = false;
    bool touch_bar = false;
    bool touch_id = false;

    bool operator==(const ModelTraits&) const = default;
};

inline constexpr std::array<std::string_view, 14> kTouchBarModels = {
    "MacBookPro13,2", "MacBookPro13,3", "MacBookPro14,2", "MacBookPro14,3", "MacBookPro15,1",
    "MacBookPro15,2", "MacBookPro15,3", "MacBookPro15,4", "MacBookPro16,1", "MacBookPro16,2",
    "MacBookPro16,3", "MacBookPro16,4", "MacBookPro17,1", "Mac14,7",
};

// Pure: the rules applied to an identifier and an optional machine name.
ModelTraits traits_from_model_identifier(std::string_view model,
                                         std::optional<std::string_view> machine_name);

// Reads the machine (hardware overview, then "hw.model") and applies the
// rules. Never fails: what cannot be read gives the default row.
ModelTraits model_traits(ToolRunner& runner);

}  // namespace mv::diagnostics::macos
