/*
 * Answers display queries from two sources. The system source succeeds with an empty list. The
 * scripted source is backed by a vector of displays and can be told to fail the list call.
 * Scripted lookups scan that vector by identifier, so an unknown identifier reads as not built-in,
 * not main and without a mode. displays_from_json builds the vector from replay settings and
 * throws std::invalid_argument naming the path of the first bad value.
 */
#include "platform/displays.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace mv::platform {

namespace {

class SystemDisplayServices final : public DisplayServices {
public:
    // No CoreGraphics here: the list call succeeds with no display in it.
    std::optional<std::vector<DisplayId>> active_display_list(std::uint32_t) const override {
        // An empty list, not nothing: callers see a successful call that found zero displays,
        // which is distinct from the failing case.
        return std::vector<DisplayId>{};
    }
    bool is_builtin(DisplayId) const override { return false; }
    bool is_main(DisplayId) const override { return false; }
    std::optional<DisplayMode> copy_display_mode(DisplayId) const override { return std::nullopt; }
};

}  // namespace

const DisplayServices& system_display_services() {
    static const SystemDisplayServices services;
    return services;
}

const ScriptedDisplay* ScriptedDisplayServices::find(DisplayId id) const {
    // This is a linear scan; if the script repeats an id, the first display with that id wins.
    for (const auto& d : displays_)
        if (d.id == id) return &d;
    return nullptr;
}

std::optional<std::vector<DisplayId>> ScriptedDisplayServices::active_display_list(std::uint32_t max) const {
    if (listFails_) return std::nullopt;
    std::vector<DisplayId> ids;
    for (const auto& d : displays_) {
        // The list is cut at max in script order. For example, three displays with max 2 give the
        // ids of the first two, and max 0 gives an empty list.
        if (ids.size() >= max) break;
        ids.push_back(d.id);
    }
    return ids;
}

bool ScriptedDisplayServices::is_builtin(DisplayId id) const {
    const auto* d = find(id);
    return d && d->builtin;
}

bool ScriptedDisplayServices::is_main(DisplayId id) const {
    const auto* d = find(id);
    return d && d->main;
}

std::optional<DisplayMode> ScriptedDisplayServices::copy_display_mode(DisplayId id) const {
    const auto* d = find(id);
    if (!d) return std::nullopt;
    return d->mode;
}

std::vector<ScriptedDisplay> displays_from_json(const nlohmann::json& displays) {
    // bad always throws, so parsing stops at the first error. The message gives the path, for
    // example "activeDisplays[2].mode.width: must be a non-negative integer".
    auto bad = [](const std::string& where, const std::string& what) {
        throw std::invalid_argument(where + ": " + what);
    };
    if (!displays.is_array()) bad("activeDisplays", "must be an array");
    std::vector<ScriptedDisplay> out;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const std::string where = "activeDisplays[" + std::to_string(i) + "]";
        const auto& d = displays[i];
        if (!d.is_object()) bad(where, "must be an object");
        ScriptedDisplay display;
        // Ids come from array position starting at 1, so they never repeat. An "id" key in the
        // JSON is rejected as unknown.
        display.id = static_cast<DisplayId>(i + 1);
        for (const auto& [key, value] : d.items()) {
            if (key == "builtin" || key == "main") {
                if (!value.is_boolean()) bad(where + "." + key, "must be true or false");
                (key == "builtin" ? display.builtin : display.main) = value.get<bool>();
            } else if (key == "mode") {
                // A null mode leaves display.mode empty, the same as leaving the key out.
                if (value.is_null()) continue;
                if (!value.is_object()) bad(where + ".mode", "must be an object or null");
                // Keys that are left out keep their zero defaults, so {"width": 1920} gives a mode
                // of 1920 by 0 at 0 Hz.
                DisplayMode mode;
                for (const auto& [mkey, mvalue] : value.items()) {
                    if (mkey == "width" || mkey == "height") {
                        // Only unsigned integers pass; negative numbers and floats such as 1920.5
                        // are refused.
                        if (!mvalue.is_number_unsigned()) bad(where + ".mode." + mkey, "must be a non-negative integer");
                        (mkey == "width" ? mode.pixelWidth : mode.pixelHeight) = mvalue.get<std::uint64_t>();
                    } else if (mkey == "refresh") {
                        // Both integers and floats are accepted for refresh, and either is read as
                        // a double.
                        if (!mvalue.is_number()) bad(where + ".mode.refresh", "must be a number");
                        mode.refreshRate = mvalue.get<double>();
                    } else {
                        bad(where + ".mode", "unknown key \"" + mkey + "\"");
                    }
                }
                display.mode = mode;
            } else {
                bad(where, "unknown key \"" + key + "\"");
            }
        }
        out.push_back(display);
    }
    return out;
}

}  // namespace mv::platform
