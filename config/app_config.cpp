/*
 * Builds the desktop app's fixed context: product and package names, its one main window, the base
 * content security policy, icons and the development URL. Versions and URLs are parsed strictly,
 * and any malformed input throws std::invalid_argument. The context keeps a pointer to the asset
 * source, which must outlive it, because policy_for_page later reads that source's script hashes
 * to widen the script-src directive for one page.
 */
#include "config/app_config.hpp"

#include <charconv>
#include <stdexcept>

#include "default_icon.hpp"

namespace mv::config {
namespace {

// Accepts only a non-empty run of decimal digits with no leading zero: "0" and "12" pass; "",
// "01", "+1", "1a" and values above 2^64-1 throw.
std::uint64_t parse_number(const std::string& s) {
    std::uint64_t v = 0;
    if (s.empty() || (s.size() > 1 && s[0] == '0')) throw std::invalid_argument("bad version number");
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) throw std::invalid_argument("bad version number");
    return v;
}

}  // namespace

// The build part is cut at the first '+' before the pre-release is cut at the first '-' of what is
// left, so "1.2.3-rc.1+b-5" gives build "b-5", pre-release "rc.1" and core "1.2.3". Neither part
// is checked beyond being non-empty.
SemanticVersion parse_semantic_version(const std::string& text) {
    SemanticVersion v;
    std::string core = text;
    if (auto plus = core.find('+'); plus != std::string::npos) {
        v.build = core.substr(plus + 1);
        core.resize(plus);
        if (v.build.empty()) throw std::invalid_argument("empty build metadata");
    }
    if (auto dash = core.find('-'); dash != std::string::npos) {
        v.pre_release = core.substr(dash + 1);
        core.resize(dash);
        if (v.pre_release.empty()) throw std::invalid_argument("empty pre-release");
    }
    auto d1 = core.find('.');
    auto d2 = d1 == std::string::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string::npos || core.find('.', d2 + 1) != std::string::npos)
        throw std::invalid_argument("version needs three numbers");
    v.major = parse_number(core.substr(0, d1));
    v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
    v.patch = parse_number(core.substr(d2 + 1));
    return v;
}

ParsedUrl parse_url(const std::string& text) {
    ParsedUrl u;
    auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0) throw std::invalid_argument("not a URL");
    u.scheme = text.substr(0, sep);
    if (u.scheme != "http" && u.scheme != "https") throw std::invalid_argument("unsupported scheme");
    std::string rest = text.substr(sep + 3);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    u.path = slash == std::string::npos ? "/" : rest.substr(slash);
    auto colon = authority.rfind(':');
    u.port = u.scheme == "https" ? 443 : 80;
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc() || p != port.data() + port.size() || value > 65535)
            throw std::invalid_argument("bad port");
        u.port = static_cast<std::uint16_t>(value);
        authority.resize(colon);
    }
    if (authority.empty()) throw std::invalid_argument("no host");
    u.host = authority;
    return u;
}

AppContext build_app_context(const AssetSource& assets) {
    AppContext c;
    c.product_name = "Merivolta Diagnostics";
    c.version = "1.0.9";
    c.identifier = "vn.merivolta.diagnostics.desktop";
    c.package_name = "merivolta-diagnostics";
    // Parsed from the version string above, so a malformed version makes building the context
    // throw.
    c.package_version = parse_semantic_version(c.version);
    c.package_authors = "";
    c.package_description = "Merivolta Diagnostics (desktop)";

    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = c.product_name;
    main.width = 1000;
    main.height = 720;
    main.min_width = 760;
    main.min_height = 560;
    // Read only by the web view of another platform.
    main.additional_browser_args =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --enable-features=RawDrawing";
    c.windows.push_back(main);

    c.content_security_policy =
        std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "img-src 'self' data: blob:; media-src 'self' blob: mediastream:; "
                    "connect-src 'self'") +
        " " + kIpcScheme + ": " + kIpcOrigin;
    // Only the address is kept; the asset source must outlive the context.
    c.assets = &assets;
    c.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
    c.default_icon_rgba = default_window_icon();
    c.minimum_macos = "10.13";
    c.dev_url = parse_url("http://localhost:1420");
    c.frontend_dist = "../dist";
    c.permissions = resolve_main_window_grant();
    return c;
}

AppContext context_thread_main(const AssetSource& assets) { return build_app_context(assets); }

// Collects the global hashes, then those of every entry whose page equals path exactly. With no
// hashes the base policy is returned unchanged.
std::string policy_for_page(const AppContext& context, const std::string& path) {
    std::vector<std::string> hashes;
    if (context.assets) {
        hashes = context.assets->global_script_hashes;
        for (const auto& [page, extra] : context.assets->page_script_hashes)
            if (page == path) hashes.insert(hashes.end(), extra.begin(), extra.end());
    }
    std::string policy = context.content_security_policy;
    if (hashes.empty()) return policy;
    const std::string directive = "script-src 'self'";
    auto at = policy.find(directive);
    std::string extra;
    for (const auto& h : hashes) extra += " " + h;
    if (at == std::string::npos) return policy + "; script-src 'self'" + extra;
    // Hashes go right after the first "script-src 'self'"; with hash 'sha256-A' it becomes
    // "script-src 'self' 'sha256-A'; style-src ...". If that directive were absent, a new one is
    // appended instead.
    policy.insert(at + directive.size(), extra);
    return policy;
}

const std::vector<std::uint8_t>& default_window_icon() {
    // A function-local static: copied from kDefaultIconRgba once, on the first call, and the same
    // vector is returned by every call.
    static const std::vector<std::uint8_t> icon(std::begin(kDefaultIconRgba), std::end(kDefaultIconRgba));
    return icon;
}

}  // namespace mv::config
