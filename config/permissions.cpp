/*
 * Decides whether a window may call a shell command. Window labels are matched against wildcard
 * patterns, and a table of group and command entries is searched on every call.
 * resolve_main_window_grant fills that table from the nine built-in default sets, each entry for
 * the label "main" and local origins only. allows splits "plugin:<group>|<command>" into its two
 * parts and accepts only when one entry matches the group, the command, the window and the origin
 * rule together.
 */
#include "config/permissions.hpp"

#include <stdexcept>

namespace mv::config {
namespace {

// A greedy glob with backtracking. On a mismatch it returns to the last '*' and lets it take one
// more character of s. Trace for "m*" against "main": 'm' matches, '*' records star = 1 and mark =
// 1, and each later mismatch with the pattern at its end restarts at mark + 1 until s runs out.
// For "ma?n" against "maain", '?' takes the second 'a', then 'n' meets 'i' with no star recorded,
// so the match fails.
bool glob_match(std::string_view p, std::string_view s) {
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi, ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

WindowPattern WindowPattern::compile(std::string_view pattern) {
    // An empty pattern is rejected, so every compiled pattern holds text.
    if (pattern.empty()) throw std::invalid_argument("empty window pattern");
    WindowPattern p;
    p.pattern_ = std::string(pattern);
    return p;
}

bool WindowPattern::matches(std::string_view label) const { return glob_match(pattern_, label); }

bool PermissionTable::allows(std::string_view shell_command, std::string_view window_label,
                             bool from_local_origin) const {
    constexpr std::string_view prefix = "plugin:";
    // substr clamps to the string's length, so a name shorter than the prefix simply compares
    // unequal.
    if (shell_command.substr(0, prefix.size()) != prefix) return false;
    auto rest = shell_command.substr(prefix.size());
    auto bar = rest.find('|');
    // "plugin:event" has no '|' and is refused before the table is searched.
    if (bar == std::string_view::npos) return false;
    auto group = rest.substr(0, bar);
    auto command = rest.substr(bar + 1);
    for (const auto& e : entries_) {
        // Group and command must match exactly. An entry marked local_origin_only accepts only
        // callers from a local origin.
        if (e.group == group && e.command == command && e.window.matches(window_label) &&
            (from_local_origin || !e.local_origin_only))
            return true;
    }
    return false;
}

const std::vector<DefaultSet>& shell_default_sets() {
    // Built once on first use; the string_views point at string literals, which live for the whole
    // program.
    static const std::vector<DefaultSet> sets = {
        {"app", {"name", "version", "identifier", "bundle_type", "supports_multiple_windows",
                 "shell_version", "register_listener", "remove_listener"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
                  "popup", "create_default", "set_as_app_menu", "set_as_window_menu",
                  "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp", "text",
                  "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked",
                  "set_checked", "set_icon"}},
        {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                  "basename", "is_absolute"}},
        {"resources", {"close"}},
        {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                  "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                  "set_show_menu_on_left_click"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size",
                     "internal_toggle_devtools"}},
        {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position",
                    "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
                    "is_focused", "is_decorated", "is_resizable", "is_maximizable",
                    "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
                    "current_monitor", "primary_monitor", "monitor_from_point",
                    "available_monitors", "cursor_position", "theme",
                    "is_always_on_top", "internal_toggle_maximize"}},
    };
    return sets;
}

PermissionTable resolve_main_window_grant() {
    PermissionTable table;
    // Without wildcards this pattern matches only the exact label "main".
    const auto main = WindowPattern::compile("main");
    for (const auto& set : shell_default_sets())
        for (auto command : set.commands)
            table.add({std::string(set.group), std::string(command), main, true});
    return table;
}

std::string not_allowed_text(std::string_view shell_command) {
    // For example, "plugin:fs|read_file" gives "plugin:fs|read_file not allowed".
    return std::string(shell_command) + " not allowed";
}

}  // namespace mv::config
