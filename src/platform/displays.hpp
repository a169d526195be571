#pragma once
// Stand-in for CoreGraphics' active display list and display modes. The
// shape follows the framework: a list of display identifiers, per-display
// built-in and main flags, and a copy of the current mode. This machine's
// own source answers no active display (reading the desktop's monitors
// would need a display server connection, which a collector thread must not
// depend on); tests and the replay tool script displays.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::platform {

using DisplayId = std::uint32_t;  // CGDirectDisplayID

// What CGDisplayModeGetPixelWidth, ...GetPixelHeight and ...GetRefreshRate answer.
struct DisplayMode {
    std::uint64_t pixelWidth = 0;
    std::uint64_t pixelHeight = 0;
    double refreshRate = 0;  // Hz; 0 for some built-in panels
};

class DisplayServices {
public:
    virtual ~DisplayServices() = default;
    // CGGetActiveDisplayList with room for `max` identifiers; nothing when
    // the call fails.
    virtual std::optional<std::vector<DisplayId>> active_display_list(std::uint32_t max) const = 0;
    virtual bool is_builtin(DisplayId id) const = 0;  // CGDisplayIsBuiltin
    virtual bool is_main(DisplayId id) const = 0;     // CGDisplayIsMain
    // CGDisplayCopyDisplayMode (released by the caller's copy going away);
    // nothing when the display has no current mode.
    virtual std::optional<DisplayMode> copy_display_mode(DisplayId id) const = 0;
};

// The machine's own displays: none here.
const DisplayServices& system_display_services();

struct ScriptedDisplay {
    DisplayId id = 1;
    bool builtin = false;
    bool main = false;
    std::optional<DisplayMode> mode;
};

class ScriptedDisplayServices final : public DisplayServices {
public:
    ScriptedDisplayServices() = default;
    explicit ScriptedDisplayServices(std::vector<ScriptedDisplay> displays, bool listFails = false)
        : displays_(std::move(displays)), listFails_(listFails) {}

    std::optional<std::vector<DisplayId>> active_display_list(std::uint32_t max) const override;
    bool is_builtin(DisplayId id) const override;
    bool is_main(DisplayId id) const override;
    std::optional<DisplayMode> copy_display_mode(DisplayId id) const override;

private:
    const ScriptedDisplay* find(DisplayId id) const;
    std::vector<ScriptedDisplay> displays_;
    bool listFails_ = false;
};

// Displays from the replay tool's settings: a JSON array of objects with
// "builtin", "main" (flags, default false) and "mode" (an object with
// "width", "height" and "refresh", or null for no mode). Identifiers are
// given in order from 1. Throws std::invalid_argument on a malformed entry.
std::vector<ScriptedDisplay> displays_from_json(const nlohmann::json& displays);

}  // namespace mv::platform
