#pragma once
// The application's built-in configuration: identity, the one window, the
// page's security policy and files, icons and the shell-command grant.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_source.hpp"
#include "config/permissions.hpp"

namespace mv::config {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build;
};

// "1.2.3", "1.2.3-beta.1", "1.2.3+abc"; throws std::invalid_argument.
SemanticVersion parse_semantic_version(const std::string& text);

struct ParsedUrl {
    std::string scheme, host;
    std::uint16_t port = 0;
    std::string path;
};
// http(s)://host[:port][/path]; throws std::invalid_argument.
ParsedUrl parse_url(const std::string& text);

struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title;
    int width = 1000, height = 720;
    std::optional<int> min_width, min_height;
    std::optional<int> max_width, max_height;
    bool centered = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool visible = true, focused = true, decorated = true, fullscreen = false, maximized = false;
    bool file_drop = true;
    std::string additional_browser_args;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    SemanticVersion package_version;
    std::string package_authors;
    std::string package_description;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    const AssetSource* assets = nullptr;
    std::vector<std::string> icon_files;
    std::vector<std::uint8_t> default_icon_rgba;  // 32 x 32, RGBA
    int default_icon_size = 32;
    std::string minimum_macos;
    ParsedUrl dev_url;
    std::string frontend_dist;
    PermissionTable permissions;

    const WindowConfig& main_window() const { return windows.front(); }
};

// The shell's IPC sources that the policy lets the page connect to.
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcOrigin = "http://ipc.localhost";

AppContext build_app_context(const AssetSource& assets);

// Body of the configuration thread.
AppContext context_thread_main(const AssetSource& assets);

// The policy served with a page: the configured policy with the asset
// source's script hashes added to script-src (styles keep 'unsafe-inline').
std::string policy_for_page(const AppContext& context, const std::string& path);

// The built-in 32 x 32 window icon as RGBA pixels.
const std::vector<std::uint8_t>& default_window_icon();

}  // namespace mv::config
