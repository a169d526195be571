/*
 * Checks the built-in configuration from end to end: identity and window sizes, version parsing,
 * the page policy and the form it is served in, the embedded asset table, the shell-command grant,
 * window patterns and the sized configuration thread. Most tests share one AppContext built from
 * the embedded asset source, so they all read the same values and the build runs only once per
 * process. The asset tests decompress each embedded file and cross-check that the page links or
 * names every asset it ships.
 */
#include "config/app_config.hpp"

#include <functional>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "lib/startup.hpp"

namespace mv::config {
namespace {

// A function-local static, so the context is built on the first call (with thread-safe
// initialisation) and every later test reuses that same object.
const AppContext& context() {
    static const AppContext c = build_app_context(embedded_asset_source());
    return c;
}

TEST(AppConfig, IdentityAndWindow) {
    const auto& c = context();
    EXPECT_EQ(c.product_name, "Merivolta Diagnostics");
    EXPECT_EQ(c.identifier, "vn.merivolta.diagnostics.desktop");
    // Only the description's length is pinned, not its wording.
    EXPECT_EQ(c.package_description.size(), 31u);
    EXPECT_EQ(c.package_version.major, 1u);
    EXPECT_EQ(c.package_version.minor, 0u);
    EXPECT_EQ(c.package_version.patch, 9u);
    EXPECT_TRUE(c.package_version.pre_release.empty());
    // ASSERT ends the test here on a mismatch, so main_window(), which reads windows.front(), is
    // never reached with an empty vector.
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Merivolta Diagnostics");
    EXPECT_EQ(w.width, 1000);
    EXPECT_EQ(w.height, 720);
    // min_width is a std::optional<int>; comparing it with an int fails when the optional is empty
    // as well as when the value differs.
    EXPECT_EQ(w.min_width, 760);
    EXPECT_EQ(w.min_height, 560);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_TRUE(w.resizable);
    EXPECT_FALSE(w.fullscreen);
    // 32 x 32 pixels at 4 bytes of RGBA each gives 4096 bytes.
    EXPECT_EQ(c.default_icon_rgba.size(), 4096u);
    EXPECT_EQ(c.dev_url.port, 1420);
    EXPECT_EQ(c.minimum_macos, "10.13");
}

TEST(AppConfig, SemanticVersions) {
    // Rejected cases give only the text and ok = false; the numeric and text fields keep their
    // defaults and are not read.
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t major = 0, minor = 0, patch = 0;
        const char* pre = "";
        const char* build = "";
    };
    // The rejected forms are too few parts, too many parts, a leading zero, a non-digit part,
    // empty text and an empty pre-release after '-'. '+' starts build metadata, which may follow a
    // pre-release, as in "1.2.3-rc+b7".
    const Case cases[] = {
        {"1.0.9", true, 1, 0, 9, "", ""},
        {"2.10.0-beta.1", true, 2, 10, 0, "beta.1", ""},
        {"1.2.3+abc", true, 1, 2, 3, "", "abc"},
        {"1.2.3-rc+b7", true, 1, 2, 3, "rc", "b7"},
        {"1.2", false}, {"1.2.3.4", false}, {"01.2.3", false}, {"1.x.3", false}, {"", false}, {"1.2.3-", false},
    };
    for (const auto& c : cases) {
        if (!c.ok) {
            // Streaming c.text tags a failure with the input that caused it.
            EXPECT_THROW(parse_semantic_version(c.text), std::invalid_argument) << c.text;
            continue;
        }
        auto v = parse_semantic_version(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.pre_release, c.pre);
        EXPECT_EQ(v.build, c.build);
    }
}

TEST(AppConfig, PolicyText) {
    const auto& c = context();
    EXPECT_EQ(c.content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob:; media-src 'self' blob: mediastream:; "
              "connect-src 'self' ipc: http://ipc.localhost");
    // Pinning the length to 182 makes any added or removed character in the policy fail here, even
    // one the text comparison above would be updated for.
    EXPECT_EQ(c.content_security_policy.size(), 182u);

    // The served document's policy carries the script hash in script-src only.
    std::string served = policy_for_page(c, "/index.html");
    std::smatch m;
    // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters plus one '=' pad. With
    // "sha256-" (7) and the two quotes, the captured token is 7 + 44 + 2 = 53 characters.
    ASSERT_TRUE(std::regex_search(served, m, std::regex("script-src 'self' ('sha256-[A-Za-z0-9+/]{43}=')")));
    EXPECT_EQ(m[1].str().size(), 53u);
    EXPECT_NE(served.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
    // The search starts at the style-src position, so this proves that no hash appears in
    // style-src or in any directive after it.
    EXPECT_EQ(served.find("sha256", served.find("style-src")), std::string::npos);
}

TEST(AssetTable, FiveFilesServedUnchanged) {
    const auto& assets = embedded_asset_source();
    ASSERT_EQ(assets.files.size(), 5u);
    int scripts = 0, styles = 0, images = 0;
    // std::less<> is the transparent comparator.
    std::map<std::string, std::string, std::less<>> served;
    for (const auto& f : assets.files) {
        auto bytes = decompress(f);
        // Stops before *bytes is dereferenced when a stream fails to decode.
        ASSERT_TRUE(bytes.has_value()) << f.path;
        EXPECT_FALSE(bytes->empty()) << f.path;
        if (f.path == "/index.html") {
            EXPECT_EQ(f.mime, "text/html");
            EXPECT_NE(bytes->find("<div id=\"app\"></div>"), std::string::npos);
            EXPECT_NE(bytes->find("<html lang=\"vi\">"), std::string::npos);
        } else {
            // Every file other than the document must sit under "/assets/".
            EXPECT_EQ(f.path.substr(0, 8), "/assets/") << f.path;
        }
        if (f.mime == "text/javascript") ++scripts;
        if (f.mime == "text/css") ++styles;
        if (f.mime == "image/png") {
            ++images;
            // A PNG file's fixed signature has the letters "PNG" at bytes 1 to 3.
            EXPECT_EQ(bytes->substr(1, 3), "PNG") << f.path;
        }
        // The decoded text is moved into served, which the second loop and the reference below
        // use; bytes is not read again.
        served.emplace(f.path, std::move(*bytes));
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(styles, 1);
    EXPECT_EQ(images, 2);
    // The page reaches every asset under the path it is served at: the
    // document links the script and the style sheet, and the images are
    // named in another served file (the script).
    const std::string& document = served.at("/index.html");
    for (const auto& f : assets.files) {
        // Copied into a std::string so it can be joined with the attribute literals and compared
        // with the keys of served.
        const std::string path(f.path);
        if (f.mime == "text/javascript") {
            EXPECT_NE(document.find("src=\"" + path + "\""), std::string::npos) << path;
        } else if (f.mime == "text/css") {
            EXPECT_NE(document.find("href=\"" + path + "\""), std::string::npos) << path;
        } else if (f.mime == "image/png") {
            int named_by = 0;
            for (const auto& [other, text] : served)
                if (other != path && text.find(path) != std::string::npos) ++named_by;
            EXPECT_GE(named_by, 1) << path;
        }
    }
    EXPECT_EQ(assets.find("/nothing.js"), nullptr);
    // Lookup compares whole paths for equality, so a relative form of a served path finds nothing.
    EXPECT_EQ(assets.find("index.html"), nullptr);  // looked up by absolute path only
}

TEST(AssetTable, DamagedStreamGivesNothing) {
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
    // The fields are path, MIME type, compressed data and size, in that order; the junk bytes
    // stand in as the stream.
    EmbeddedFile broken{"/x", "text/plain", junk, sizeof junk};
    EXPECT_FALSE(decompress(broken).has_value());
}

TEST(Permissions, MainWindowGrant) {
    const auto& table = context().permissions;
    struct Case { const char* command; const char* window; bool local; bool allowed; };
    // Only default-set commands for the window labelled exactly "main" from a local origin pass.
    // Commands outside the default sets, other labels, a remote origin, and names missing the
    // "plugin:" prefix or the '|' are refused.
    const Case cases[] = {
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|unlisten", "main", true, true},
        {"plugin:event|emit", "main", true, true},
        {"plugin:window|inner_size", "main", true, true},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:window|set_fullscreen", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:event|listen", "second", true, false},
        {"plugin:event|listen", "mainx", true, false},
        {"plugin:event|listen", "main", false, false},
        {"plugin:fs|read_file", "main", true, false},
        {"plugin:event", "main", true, false},
        {"event|listen", "main", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.allows(c.command, c.window, c.local), c.allowed) << c.command << " " << c.window;
    // One default set for each of the nine plugin groups.
    EXPECT_EQ(shell_default_sets().size(), 9u);
}

TEST(Permissions, WindowPatterns) {
    EXPECT_TRUE(WindowPattern::compile("main").matches("main"));
    EXPECT_FALSE(WindowPattern::compile("main").matches("Main"));
    EXPECT_TRUE(WindowPattern::compile("m*").matches("main"));
    EXPECT_TRUE(WindowPattern::compile("ma?n").matches("main"));
    EXPECT_FALSE(WindowPattern::compile("ma?n").matches("maain"));
    EXPECT_THROW(WindowPattern::compile(""), std::invalid_argument);
}

TEST(Startup, ConfigurationThreadHasExactlyEightMiB) {
    std::size_t stack = 0;
    std::string reason;
    // 8u << 20 is 8 x 1,048,576 = 8,388,608 bytes. The lambda asks pthread_getattr_np, a GNU
    // extension, for the stack size of the thread it actually runs on.
    ASSERT_TRUE(mv::run_on_sized_thread(8u << 20, [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }, reason));
    EXPECT_EQ(stack, 8u << 20);
    // A 1-byte stack request must be refused, and reason must then explain why.
    EXPECT_FALSE(mv::run_on_sized_thread(1, [] {}, reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace mv::config
