#pragma once
// The shell's own commands that the main window may call. The program's 23
// commands are not in here: they need only the per-launch invoke key.
#include <string>
#include <string_view>
#include <vector>

namespace mv::config {

// A compiled window-label wildcard pattern ('*' any run, '?' one character).
class WindowPattern {
public:
    static WindowPattern compile(std::string_view pattern);  // throws on an empty pattern
    bool matches(std::string_view label) const;
    const std::string& text() const { return pattern_; }

private:
    std::string pattern_;
};

struct PermissionEntry {
    std::string group;    // one of the shell's nine plugin groups
    std::string command;  // the command inside the group
    WindowPattern window;
    bool local_origin_only = true;
};

class PermissionTable {
public:
    void add(PermissionEntry entry) { entries_.push_back(std::move(entry)); }

    // A shell command is written "plugin:<group>|<command>".
    bool allows(std::string_view shell_command, std::string_view window_label,
                bool from_local_origin) const;
    const std::vector<PermissionEntry>& entries() const { return entries_; }

private:
    std::vector<PermissionEntry> entries_;
};

// The nine groups with the commands of their default sets.
struct DefaultSet {
    std::string_view group;
    std::vector<std::string_view> commands;
};
const std::vector<DefaultSet>& shell_default_sets();

// The grant to the window "main": every group's default set, the app's own
// page only.
PermissionTable resolve_main_window_grant();

// The text a refused shell command answers.
std::string not_allowed_text(std::string_view shell_command);

}  // namespace mv::config
