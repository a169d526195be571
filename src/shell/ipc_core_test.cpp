/*
 * Tests for the shell's IPC core. They check how a call is routed by invoke key, command name,
 * origin, window label and permission table, and that handle_ipc_call reaches the right handler
 * and answers once or not at all. Other tests cover IPC paths, URLs and navigation targets, the
 * serving of embedded assets with their types and page policy, reply shapes and message reading
 * under a size cap. The rest cover event commands, dispatch scripts backed by a bounded channel
 * store, permission grants and data folders. Most tests share one AppContext built from the
 * embedded assets, and handlers_for wires a Calls recorder so each test can count which handler a
 * call reached.
 */
#include "shell/ipc_core.hpp"

#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "lib/headless_window.hpp"

namespace mv::shell {
namespace {

using nlohmann::json;

// Invoke key used as the launch's key in every test below; the routing cases derive wrong keys
// from it by changing its last character, dropping one character or adding one.
constexpr const char* kKey = "rE7(x]-+0vZ?q/AzbC.%";

// Builds the context once, on first use, as a function-local static and hands out a const
// reference; a test that needs different assets copies it instead of changing it.
const config::AppContext& context() {
    static const config::AppContext c = config::build_app_context(config::embedded_asset_source());
    return c;
}

// ---- Routing -------------------------------------------------------------------

struct RouteCase {
    // Label printed with a failed expectation, so the failing case can be identified inside the
    // table loop.
    const char* what;
    std::optional<std::string> key;
    std::string command;
    // Whether the call came from the app's own origin; a false value turns a permitted shell
    // command into ShellRefused.
    bool from_app_origin;
    // Label of the window the call came from; only "main" is granted shell commands by the
    // permission table.
    std::string label;
    Route expected;
};

// The cases fix the order of checks. A wrong, missing, empty, shortened or lengthened key is
// Forbidden whatever the command. Next the name picks the route: "plugin:" names go to the
// permission table, the channel fetch name goes to ChannelFetch and any other name, even an
// unknown one like "x", goes to AppCommand for the dispatcher to judge. In the table, event
// commands and window queries pass, while setters, close, unknown groups, a name without "|",
// another origin or another window are ShellRefused.
TEST(IpcRouting, KeyThenNameThenPermissionTable) {
    const std::string key = kKey;
    const RouteCase cases[] = {
        {"no key", std::nullopt, "app_info", true, "main", Route::Forbidden},
        {"empty key", "", "app_info", true, "main", Route::Forbidden},
        {"wrong key", "rE7(x]-+0vZ?q/AzbC.$", "app_info", true, "main", Route::Forbidden},
        {"key prefix", key.substr(0, 19), "app_info", true, "main", Route::Forbidden},
        {"key plus one", key + "x", "app_info", true, "main", Route::Forbidden},
        {"wrong key, shell command", "nope", "plugin:event|listen", true, "main", Route::Forbidden},
        {"wrong key, channel", "nope", kFetchChannelDataCommand, true, "main", Route::Forbidden},
        {"program command", key, "app_info", true, "main", Route::AppCommand},
        {"unknown name", key, "x", true, "main", Route::AppCommand},
        {"listen", key, "plugin:event|listen", true, "main", Route::ShellCommand},
        {"unlisten", key, "plugin:event|unlisten", true, "main", Route::ShellCommand},
        {"emit", key, "plugin:event|emit", true, "main", Route::ShellCommand},
        {"window query", key, "plugin:window|inner_size", true, "main", Route::ShellCommand},
        {"window setter", key, "plugin:window|set_size", true, "main", Route::ShellRefused},
        {"close", key, "plugin:window|close", true, "main", Route::ShellRefused},
        {"unknown group", key, "plugin:shell|open", true, "main", Route::ShellRefused},
        {"no command part", key, "plugin:event", true, "main", Route::ShellRefused},
        {"other origin", key, "plugin:event|listen", false, "main", Route::ShellRefused},
        {"other window", key, "plugin:event|listen", true, "second", Route::ShellRefused},
        {"channel fetch", key, kFetchChannelDataCommand, true, "main", Route::ChannelFetch},
    };
    for (const auto& c : cases) {
        // Fields in order are command, key, body and origin flag; the body is left empty because
        // routing never reads it.
        IpcCall call{c.command, c.key, "", c.from_app_origin};
        EXPECT_EQ(route_ipc(key, call, context().permissions, c.label), c.expected) << c.what;
    }
    // With no key set for the launch nothing gets through.
    EXPECT_EQ(route_ipc("", IpcCall{"app_info", std::string(""), "", true}, context().permissions, "main"),
              Route::Forbidden);
}

// A recorder standing in for the dispatcher and the shell's own commands.
struct Calls {
    // One counter per handler kind, so a test can prove that a call reached exactly one handler or
    // none.
    int invoke = 0, shell = 0, channel = 0;
    // Names in order of arrival, shared by the invoke and shell handlers.
    std::vector<std::string> names;
    json last_args;
};

// With recognise false the invoke handler reports the name as unknown by returning false without
// resolving. With answer_later it returns true at once and resolves from a detached thread, which
// exercises answers that arrive after handle_ipc_call has returned.
IpcHandlers handlers_for(Calls& calls, WindowHost& window, bool recognise = true,
                         bool answer_later = false) {
    IpcHandlers h;
    h.invoke_key = kKey;
    h.permissions = &context().permissions;
    h.window = &window;
    h.invoke_handler = [&calls, &window, recognise, answer_later](CommandRequest& request) {
        ++calls.invoke;
        calls.names.push_back(request.name);
        calls.last_args = request.args;
        // Every request must carry the window configured in the handlers.
        EXPECT_EQ(request.window, &window);
        if (!recognise) return false;
        if (answer_later) {
            // The resolve callback is captured by value, so the thread still owns a usable copy
            // after the request is gone. Because the thread is detached, the test that uses this
            // mode has to wait on a future.
            std::thread([resolve = request.resolve] { resolve(CommandOutcome::answer("{\"late\":true}")); })
                .detach();
        } else {
            request.resolve(CommandOutcome::answer("{\"now\":true}"));
        }
        return true;
    };
    // The shell handler answers "null" and the channel handler answers "1", so a test can tell
    // from the payload alone which handler answered.
    h.shell_command = [&calls](const std::string& command, const json&) {
        ++calls.shell;
        calls.names.push_back(command);
        return CommandOutcome::answer("null");
    };
    h.channel_fetch = [&calls](const json&) {
        ++calls.channel;
        return CommandOutcome::answer("1");
    };
    return h;
}

// Counts reply callbacks as well as keeping the last outcome, so a test can check for "never" or
// "exactly once".
struct Answer {
    int count = 0;
    CommandOutcome outcome;
};

// For a missing key and for a wrong key, across an app command, a shell command and the channel
// fetch, handle_ipc_call must return false and never call the reply callback or any handler.
TEST(IpcRouting, RefusedKeyNeverReachesAHandler) {
    HeadlessWindow window;
    Calls calls;
    auto h = handlers_for(calls, window);
    for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>("bad")}) {
        for (std::string command : {std::string("app_info"), std::string("plugin:event|emit"),
                                    std::string(kFetchChannelDataCommand)}) {
            Answer answer;
            bool handled = handle_ipc_call(h, IpcCall{command, key, "{}", true},
                                           [&answer](CommandOutcome o) { ++answer.count; answer.outcome = o; });
            EXPECT_FALSE(handled) << command;
            EXPECT_EQ(answer.count, 0) << command;
        }
    }
    EXPECT_EQ(calls.invoke + calls.shell + calls.channel, 0);
}

// Expected result of one handled call: whether the outcome is ok, its exact payload and how often
// each handler ran.
struct HandleCase {
    const char* what;
    std::string command;
    std::string body;
    bool recognise;
    bool ok;
    std::string payload;
    int invoke, shell, channel;
};

// The cases pin down several rules. An empty body is read as {}. A body that is not JSON, or is
// JSON but not an object, is rejected before the invoke handler runs, so invoke stays 0. An
// unrecognised name reaches the invoke handler once and is answered "Command <name> not found"
// with the name exactly as sent; "App_info" shows that names are case-sensitive. Window setters
// are refused without calling the shell handler.
TEST(IpcRouting, AnswersOfEachRoute) {
    const HandleCase cases[] = {
        {"program command", "app_info", "{\"a\":1}", true, true, "{\"now\":true}", 1, 0, 0},
        {"empty body means {}", "app_info", "", true, true, "{\"now\":true}", 1, 0, 0},
        {"unknown name", "x", "{}", false, false, "Command x not found", 1, 0, 0},
        {"case differs", "App_info", "{}", false, false, "Command App_info not found", 1, 0, 0},
        {"shell command", "plugin:event|listen", "{}", true, true, "null", 0, 1, 0},
        {"window setter", "plugin:window|set_size", "{}", true, false,
         "plugin:window|set_size not allowed", 0, 0, 0},
        {"fullscreen setter", "plugin:window|set_fullscreen", "{}", true, false,
         "plugin:window|set_fullscreen not allowed", 0, 0, 0},
        {"channel fetch", kFetchChannelDataCommand, "{\"id\":1}", true, true, "1", 0, 0, 1},
        {"arguments not JSON", "app_info", "{", true, false,
         "invalid args for command `app_info`: the arguments must be a JSON object", 0, 0, 0},
        {"arguments an array", "app_info", "[1]", true, false,
         "invalid args for command `app_info`: the arguments must be a JSON object", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh window and recorder per case, so the counters start at zero for each case.
        HeadlessWindow window;
        Calls calls;
        auto h = handlers_for(calls, window, c.recognise);
        Answer answer;
        // The key is right in every case, so handled is expected to be true even when the outcome
        // is a refusal.
        bool handled = handle_ipc_call(h, IpcCall{c.command, std::string(kKey), c.body, true},
                                       [&answer](CommandOutcome o) { ++answer.count; answer.outcome = o; });
        EXPECT_TRUE(handled) << c.what;
        EXPECT_EQ(answer.count, 1) << c.what;
        EXPECT_EQ(answer.outcome.ok, c.ok) << c.what;
        EXPECT_EQ(answer.outcome.payload, c.payload) << c.what;
        EXPECT_EQ(calls.invoke, c.invoke) << c.what;
        EXPECT_EQ(calls.shell, c.shell) << c.what;
        EXPECT_EQ(calls.channel, c.channel) << c.what;
    }
}

TEST(IpcRouting, ArgumentsReachTheHandlerAndLateAnswersArriveOnce) {
    HeadlessWindow window;
    Calls calls;
    auto h = handlers_for(calls, window, true, true);
    // The promise and counter live in shared_ptrs copied into the callback, because the callback
    // runs on the detached thread and may outlive this scope.
    auto done = std::make_shared<std::promise<CommandOutcome>>();
    auto future = done->get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(handle_ipc_call(h, IpcCall{"memory_test", std::string(kKey), "{\"x\":[1,\"two\"]}", true},
                                [done, count](CommandOutcome o) {
                                    // Only the first delivery sets the promise; setting it a
                                    // second time would throw, so this guard is what lets count
                                    // show a second delivery.
                                    if (count->fetch_add(1) == 0) done->set_value(o);
                                }));
    // Waits at most five seconds for the answer from the other thread, so a lost answer fails the
    // test instead of hanging it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get().payload, "{\"late\":true}");
    // The arguments arrive parsed, with the nested array and its mixed element types unchanged.
    EXPECT_EQ(calls.last_args, json::parse("{\"x\":[1,\"two\"]}"));
    // Leaves 20 ms for any second delivery to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count->load(), 1);
}

// Uses the program's real dispatcher rather than the recorder. The assertions read got right after
// each call returns, so these two commands must be answered before handle_ipc_call returns.
TEST(IpcRouting, RealDispatcherUnknownNameAndAppInfo) {
    HeadlessWindow window;
    IpcHandlers h;
    h.invoke_key = kKey;
    h.permissions = &context().permissions;
    h.window = &window;
    h.invoke_handler = [](CommandRequest& r) { return invoke_handler(r); };
    CommandOutcome got;
    ASSERT_TRUE(handle_ipc_call(h, IpcCall{"app_info ", std::string(kKey), "{}", true},
                                [&got](CommandOutcome o) { got = o; }));
    // The name is not trimmed: "app_info " with its trailing space is unknown, and the message
    // shows the two spaces.
    EXPECT_EQ(got.payload, "Command app_info  not found");
    ASSERT_TRUE(handle_ipc_call(h, IpcCall{"app_info", std::string(kKey), "{}", true},
                                [&got](CommandOutcome o) { got = o; }));
    EXPECT_TRUE(got.ok);
    // app_info answers a JSON object whose "version" field this test expects to be "1.0.9".
    EXPECT_EQ(json::parse(got.payload).at("version"), "1.0.9");
}

// Only an exact, full-length match counts. An empty launch key matches nothing, not even an empty
// given key, and a prefix or extension of the key fails.
TEST(IpcRouting, KeyComparison) {
    EXPECT_TRUE(invoke_key_matches(kKey, std::string(kKey)));
    EXPECT_FALSE(invoke_key_matches(kKey, std::nullopt));
    EXPECT_FALSE(invoke_key_matches(kKey, std::string()));
    EXPECT_FALSE(invoke_key_matches("", std::string()));
    // Built with an explicit length, so the string holds four bytes including the NUL; the
    // embedded NUL makes it differ from "abc".
    EXPECT_FALSE(invoke_key_matches("abc", std::string("abc\0", 4)));
    EXPECT_FALSE(invoke_key_matches("abcd", std::string("abc")));
}

// ---- Addresses and the IPC path ---------------------------------------------------

TEST(IpcPath, CommandNames) {
    // A path must start with "/" and hold exactly one non-empty segment, which is percent-decoded:
    // "%3A" becomes ":" and "%7C" becomes "|", while raw ":" and "|" are also accepted. A bad
    // escape ("%zz"), a cut-off escape ("%4") or an escape that decodes to NUL yields no name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/app_info", "app_info"},
        {"/plugin%3Aevent%7Clisten", "plugin:event|listen"},
        {"/plugin:event|listen", "plugin:event|listen"},
        {"/mv-channel%7Cfetch", "mv-channel|fetch"},
        {"/app_info%20", "app_info "},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"app_info", std::nullopt},
        {"/a/b", std::nullopt},
        {"/%zz", std::nullopt},
        {"/%4", std::nullopt},
        {"/a%00b", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(command_from_ipc_path(path), expected) << path;
}

TEST(IpcPath, SplitUrl) {
    // Query and fragment are split off, and the path is returned still percent-encoded.
    auto u = split_url("ipc://localhost/plugin%3Aevent%7Clisten?x=1#f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "ipc");
    EXPECT_EQ(u->host, "localhost");
    EXPECT_EQ(u->path, "/plugin%3Aevent%7Clisten");
    // Scheme and host come back lower-cased, the port is dropped and a missing path becomes "/".
    u = split_url("MV://LocalHost:8080");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "mv");
    EXPECT_EQ(u->host, "localhost");
    EXPECT_EQ(u->path, "/");
    // A URL without "//" after the scheme, one with an empty scheme and one with user info in the
    // authority all fail to split.
    EXPECT_FALSE(split_url("about:blank"));
    EXPECT_FALSE(split_url("://x/"));
    EXPECT_FALSE(split_url("mv://user@localhost/"));
}

TEST(Navigation, OnlyTheAppsOwnPages) {
    // Only the mv scheme on host localhost, with no port and no user info, is allowed; any path,
    // query or fragment may follow. Other schemes are refused even on localhost, as are look-alike
    // hosts, files and the IPC address itself.
    const std::pair<const char*, bool> cases[] = {
        {"mv://localhost/index.html", true},
        {"mv://localhost/", true},
        {"mv://localhost", true},
        {"mv://localhost/index.html?x#y", true},
        {"mv://localhost:1/index.html", false},
        {"mv://localhost.evil/", false},
        {"mv://evil/index.html", false},
        {"mv://user@localhost/", false},
        {"file:///etc/hostname", false},
        {"file:///home/user/Downloads/report.pdf", false},
        {"https://localhost/index.html", false},
        {"http://ipc.localhost/", false},
        {"ipc://localhost/app_info", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(navigation_allowed(url), allowed) << url;
    // app_url puts exactly one "/" between host and path, whether or not the path starts with one.
    EXPECT_EQ(app_url("index.html"), "mv://localhost/index.html");
    EXPECT_EQ(app_url("/index.html"), "mv://localhost/index.html");
    // The origin must match exactly, with no trailing slash; the opaque origin "null" does not
    // count as the app's.
    EXPECT_TRUE(is_app_origin("mv://localhost"));
    EXPECT_FALSE(is_app_origin("mv://localhost/"));
    EXPECT_FALSE(is_app_origin("null"));
}

// ---- Assets ----------------------------------------------------------------------------

TEST(Assets, EveryEmbeddedFileWithItsTypeAndThePolicyOnHtmlOnly) {
    // Every embedded file is served with status 200, its own MIME type and its decompressed bytes.
    // Only text/html replies carry Content-Security-Policy, and that value equals policy_for_page
    // for the same path.
    const auto& ctx = context();
    ASSERT_GE(ctx.assets->files.size(), 3u);
    for (const auto& file : ctx.assets->files) {
        auto reply = serve_asset(ctx, "localhost", file.path);
        EXPECT_EQ(reply.status, 200) << file.path;
        EXPECT_EQ(reply.content_type, file.mime) << file.path;
        EXPECT_EQ(reply.body, config::decompress(file).value()) << file.path;
        const std::string* csp = reply.header("Content-Security-Policy");
        if (file.mime == "text/html") {
            ASSERT_NE(csp, nullptr) << file.path;
            EXPECT_EQ(*csp, config::policy_for_page(ctx, std::string(file.path)));
        } else {
            EXPECT_EQ(csp, nullptr) << file.path;
        }
    }
    auto index = serve_asset(ctx, "localhost", "/index.html");
    EXPECT_EQ(index.content_type, "text/html");
    EXPECT_NE(index.body.find("<div id=\"app\"></div>"), std::string::npos);
    // Header lookup ignores case: the lower-case name finds the same header.
    ASSERT_NE(index.header("content-security-policy"), nullptr);
    EXPECT_NE(index.header("content-security-policy")->find("connect-src 'self' ipc: http://ipc.localhost"),
              std::string::npos);
    // Scripts are limited to the page's own origin plus hash sources.
    EXPECT_NE(index.header("content-security-policy")->find("script-src 'self' 'sha256-"), std::string::npos);
    // The script module is served as JavaScript: WebKit refuses a module of
    // any other type.
    bool script_seen = false;
    for (const auto& file : ctx.assets->files)
        if (file.path.ends_with(".js")) {
            script_seen = true;
            EXPECT_EQ(file.mime, "text/javascript");
        }
    EXPECT_TRUE(script_seen);
}

TEST(Assets, AnythingElseIs404AndTheDiskIsNeverRead) {
    const auto& ctx = context();
    // Lookup is an exact match on the embedded paths for host localhost. Nothing is normalised: a
    // trailing slash, "..", a different case or a wrong extension all miss, as do paths of files
    // that are not embedded and any other or empty host. None of these 404 replies carries a
    // policy header.
    const std::pair<const char*, const char*> cases[] = {
        {"localhost", "/"},
        {"localhost", ""},
        {"localhost", "/index.htm"},
        {"localhost", "/INDEX.HTML"},
        {"localhost", "/index.html/"},
        {"localhost", "/assets/"},
        {"localhost", "/assets/../index.html"},
        {"localhost", "/etc/passwd"},
        {"localhost", "/%2e%2e/%2e%2e/etc/passwd"},
        {"localhost", "/index.html%00"},
        {"localhost", "/icons/32x32.png"},
        {"localhost", "/CMakeLists.txt"},
        {"evil", "/index.html"},
        {"", "/index.html"},
    };
    for (const auto& [host, path] : cases) {
        auto reply = serve_asset(ctx, host, path);
        EXPECT_EQ(reply.status, 404) << host << path;
        EXPECT_EQ(reply.header("Content-Security-Policy"), nullptr) << host << path;
    }
    // Percent-escapes are decoded before lookup, so "%2E" becomes "." and the page is found. The
    // "%2e%2e" case above decodes to a path that is not embedded, so it still misses.
    EXPECT_EQ(serve_asset(ctx, "localhost", "/index%2Ehtml").status, 200);
}

TEST(Assets, DamagedFileAnswers500) {
    // Five bytes that decompress cannot accept.
    static const unsigned char junk[] = {1, 2, 3, 4, 5};
    static const config::EmbeddedFile files[] = {{"/index.html", "text/html", junk, sizeof junk}};
    config::AssetSource source{std::span<const config::EmbeddedFile>(files), {}, {}};
    // A copy of the shared context, so swapping its assets leaves the other tests untouched.
    config::AppContext ctx = context();
    ctx.assets = &source;
    auto reply = serve_asset(ctx, "localhost", "/index.html");
    // A file that fails to decompress gets status 500, and like the 404 replies it carries no
    // policy header.
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.header("Content-Security-Policy"), nullptr);
}

// ---- IPC replies -------------------------------------------------------------------------

TEST(IpcReplies, StatusTypeAndCorsOnEveryReply) {
    // Expected status, content type and body for one reply builder.
    struct Case {
        HttpReply reply;
        int status;
        const char* type;
        const char* body;
    };
    // An answer becomes 200 with JSON, a rejection 400 with plain text, a bad key 403 and an
    // oversized body 413; the preflight is 204 with an empty body.
    const Case cases[] = {
        {ipc_reply(CommandOutcome::answer("{\"a\":1}")), 200, "application/json", "{\"a\":1}"},
        {ipc_reply(CommandOutcome::reject("Command x not found")), 400, "text/plain", "Command x not found"},
        {ipc_forbidden_reply(), 403, "text/plain", kInvalidKeyText},
        {ipc_error_reply(405, "commands are sent with POST"), 405, "text/plain", "commands are sent with POST"},
        {ipc_body_too_large_reply(), 413, "text/plain", "the request body is too large"},
        {ipc_preflight_reply(), 204, "text/plain", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, c.status);
        EXPECT_EQ(c.reply.content_type, c.type);
        EXPECT_EQ(c.reply.body, c.body);
        // Every reply, errors and preflight included, names the app origin as allowed and lists
        // the invoke key header among the allowed headers.
        ASSERT_NE(c.reply.header("Access-Control-Allow-Origin"), nullptr) << c.status;
        EXPECT_EQ(*c.reply.header("Access-Control-Allow-Origin"), "mv://localhost");
        ASSERT_NE(c.reply.header("Access-Control-Allow-Headers"), nullptr);
        EXPECT_NE(c.reply.header("Access-Control-Allow-Headers")->find(kInvokeKeyHeader), std::string::npos);
    }
}

// The page's message as the shell sees it. Fields come from JSON (ASCII
// texts, whose length is their size) or are given with a length of their
// own; every conversion to UTF-8 is counted.
struct FakeMessage final : MessageFields {
    // A field's description (present, text, length in UTF-16 units) together with the UTF-8 that
    // converting it yields; an empty utf8 means the conversion fails.
    struct Entry {
        Field field;
        std::optional<std::string> utf8;
    };
    std::map<std::string, Entry> entries;
    // Conversions counted per field name, so a test can prove that a field was never converted.
    std::map<std::string, int> converted;

    static FakeMessage from_json(std::string_view text) {
        FakeMessage m;
        // Parsing is told not to throw; bad JSON, like a value that is not an object, gives a
        // message with no fields at all.
        json value = json::parse(text, nullptr, false);
        if (value.is_discarded() || !value.is_object()) return m;
        for (auto& [name, v] : value.items()) {
            Entry e;
            e.field.present = true;
            // A field that is not a string stays present but is not text; this is how "key": 5
            // ends up read as having no key.
            if (v.is_string()) {
                e.utf8 = v.get<std::string>();
                e.field.text = true;
                e.field.length = e.utf8->size();
            }
            m.entries[name] = e;
        }
        return m;
    }
    // Replaces one field with an explicit length in units and an explicit conversion result, so
    // lengths and contents can disagree on purpose.
    FakeMessage& with(const std::string& name, std::size_t units, std::optional<std::string> utf8) {
        entries[name] = Entry{Field{true, true, units}, std::move(utf8)};
        return *this;
    }

    Field field(const char* name) override {
        auto it = entries.find(name);
        return it == entries.end() ? Field{} : it->second.field;
    }
    // The conversion is counted even when the field is absent, so any attempt to read a field
    // shows up in conversions().
    std::optional<std::string> text(const char* name) override {
        ++converted[name];
        auto it = entries.find(name);
        return it == entries.end() ? std::nullopt : it->second.utf8;
    }
    int conversions() const {
        int n = 0;
        for (const auto& [name, count] : converted) n += count;
        return n;
    }
};

// cmd must be a non-empty string, and body, when present, must be a string. A key that is not a
// string is read as no key rather than refused, and a missing body reads as empty.
TEST(IpcMessages, FormOfTheFallbackMessage) {
    auto message = FakeMessage::from_json(R"({"cmd":"app_info","key":"k","body":"{\"a\":1}"})");
    auto read = read_ipc_message(message);
    ASSERT_EQ(read.status, MessageStatus::Ok);
    EXPECT_EQ(read.call.command, "app_info");
    EXPECT_EQ(read.call.key, "k");
    EXPECT_EQ(read.call.body, "{\"a\":1}");
    EXPECT_FALSE(read.call.from_app_origin);  // set by the shell from the view, never by the page
    message = FakeMessage::from_json(R"({"cmd":"app_info","key":5})");
    read = read_ipc_message(message);
    ASSERT_EQ(read.status, MessageStatus::Ok);
    EXPECT_FALSE(read.call.key.has_value());
    EXPECT_TRUE(read.call.body.empty());
    for (const char* bad : {"", "[]", "\"x\"", "{}", R"({"cmd":""})", R"({"cmd":5})",
                            R"({"cmd":"a","body":{}})", R"({"cmd":"a","body":null})", "{"}) {
        message = FakeMessage::from_json(bad);
        EXPECT_EQ(read_ipc_message(message).status, MessageStatus::Invalid) << bad;
    }
}

// The cap is checked twice. Lengths in UTF-16 units are checked first, so a field over the cap is
// refused with zero conversions. The converted bytes are checked after conversion, because "é" is
// one unit but two bytes: kMaxIpcBody/2 + 1 units of the two-byte text plus "x" come to
// kMaxIpcBody + 1 bytes and are refused. The cases also require the converted text to account for
// every unit: "x" plus an emoji is 1 + 2 = 3 units and passes, while "app_info" is 8 units against
// a claimed 9 and is refused.
TEST(IpcMessages, SizeIsKnownBeforeAnythingIsConverted) {
    const std::string at_cap(kMaxIpcBody, 'x');
    // 'é' is one UTF-16 unit and two bytes of UTF-8.
    std::string e_acute_at_cap;
    // kMaxIpcBody/2 two-byte characters, which is exactly kMaxIpcBody bytes.
    for (std::size_t i = 0; i < kMaxIpcBody / 2; ++i) e_acute_at_cap += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string field;
        std::size_t units;
        std::optional<std::string> utf8;
        MessageStatus status;
        int conversions;  // -1: whatever it took
    };
    const Case cases[] = {
        // Over the cap in units: refused from the lengths, nothing converted.
        {"body one unit over", "body", kMaxIpcBody + 1, std::nullopt, MessageStatus::TooLarge, 0},
        {"body of 64 MiB", "body", 4 * kMaxIpcBody, std::nullopt, MessageStatus::TooLarge, 0},
        {"name over", "cmd", kMaxIpcBody + 1, std::nullopt, MessageStatus::TooLarge, 0},
        {"key over", "key", kMaxIpcBody + 1, std::nullopt, MessageStatus::TooLarge, 0},
        // Within the cap in units but over it in bytes once converted.
        {"two-byte body over", "body", kMaxIpcBody / 2 + 1, e_acute_at_cap + "x", MessageStatus::TooLarge, -1},
        {"at the cap in units, a byte over", "body", kMaxIpcBody, std::string(kMaxIpcBody - 1, 'x') + "\xC3\xA9",
         MessageStatus::TooLarge, -1},
        // Exactly at the cap.
        {"ASCII body at the cap", "body", kMaxIpcBody, at_cap, MessageStatus::Ok, -1},
        {"two-byte body at the cap", "body", kMaxIpcBody / 2, e_acute_at_cap, MessageStatus::Ok, -1},
        // Texts that do not convert whole: a lone surrogate ends the conversion.
        {"name cut short", "cmd", 9, std::string("app_info"), MessageStatus::Invalid, -1},
        {"key cut short", "key", 3, std::string("ke"), MessageStatus::Invalid, -1},
        {"body cut short", "body", 3, std::string("{}"), MessageStatus::Invalid, -1},
        {"body not converted", "body", 2, std::nullopt, MessageStatus::Invalid, -1},
        // A character beyond the first 65,536 is two units.
        {"name with an emoji", "cmd", 3, std::string("x\xF0\x9F\x98\x80"), MessageStatus::Ok, -1},
    };
    for (const auto& c : cases) {
        // Starts from a valid message so that only the field replaced on the next line decides the
        // result.
        auto message = FakeMessage::from_json(R"({"cmd":"app_info","key":"k","body":"{}"})");
        message.with(c.field, c.units, c.utf8);
        auto read = read_ipc_message(message);
        EXPECT_EQ(read.status, c.status) << c.what;
        if (c.conversions >= 0) {
            EXPECT_EQ(message.conversions(), c.conversions) << c.what;
        }
        if (c.status == MessageStatus::Ok) {
            // The cases that succeed change either body or cmd, so only those two results need
            // comparing.
            const std::string& got = c.field == "body" ? read.call.body : read.call.command;
            EXPECT_TRUE(got == *c.utf8) << c.what;  // no 16 MiB dump on failure
        }
    }
}

// append_ipc_body appends only when the result stays within kMaxIpcBody; otherwise it returns
// false and leaves the body unchanged. For example, a body of kMaxIpcBody - 3 bytes refuses
// "abcd", which would make kMaxIpcBody + 1, but accepts "abc" to land exactly on the cap.
TEST(IpcMessages, PostBodyUpToTheCap) {
    std::string body;
    const std::string piece(64 * 1024, 'x');
    while (body.size() < kMaxIpcBody) ASSERT_TRUE(append_ipc_body(body, piece));
    EXPECT_EQ(body.size(), kMaxIpcBody);
    // Appending nothing at the cap still succeeds.
    EXPECT_TRUE(append_ipc_body(body, ""));
    EXPECT_FALSE(append_ipc_body(body, "x"));
    EXPECT_EQ(body.size(), kMaxIpcBody);  // left as it was
    body.resize(kMaxIpcBody - 3);
    EXPECT_FALSE(append_ipc_body(body, "abcd"));
    EXPECT_TRUE(append_ipc_body(body, "abc"));
    EXPECT_EQ(body.size(), kMaxIpcBody);
}

// An answer's payload is embedded as the JSON value rather than as a string, a rejection becomes
// the error text, and an answer whose payload does not parse is turned into a fixed ok:false
// error.
TEST(IpcMessages, Envelopes) {
    auto envelope = [](CommandOutcome o) { return json::parse(message_reply_envelope(o)); };
    EXPECT_EQ(envelope(CommandOutcome::answer("{\"v\":[1]}")), json::parse(R"({"ok":true,"value":{"v":[1]}})"));
    EXPECT_EQ(envelope(CommandOutcome::answer("null")), json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(envelope(CommandOutcome::reject("Command x not found")),
              json::parse(R"({"ok":false,"error":"Command x not found"})"));
    EXPECT_EQ(envelope(CommandOutcome::answer("{broken")),
              json::parse(R"({"ok":false,"error":"the command's answer is not JSON"})"));
}

// ---- Events ------------------------------------------------------------------------------

TEST(Events, ShellEventCommands) {
    HeadlessWindow window;
    EventRegistry events;
    const auto& ctx = context();
    auto run = [&](const std::string& cmd, const char* args) {
        return run_shell_command(cmd, json::parse(args), events, window, ctx);
    };
    // listen answers with the handler number it was given, as JSON.
    auto listened = run("plugin:event|listen", R"({"event":"mv-top-key","handler":7})");
    EXPECT_TRUE(listened.ok);
    EXPECT_EQ(listened.payload, "7");
    EXPECT_TRUE(events.has_listeners("mv-top-key"));
    EXPECT_FALSE(events.has_listeners("mv-fn-key"));

    EXPECT_TRUE(run("plugin:event|emit", R"({"event":"mv-top-key","payload":{"key":"F1","down":true}})").ok);
    // emit_to delivers only to a Window target whose label is "main". The string target "other" is
    // accepted but sends nothing, which is why window.events() below holds three entries with no
    // "b".
    EXPECT_TRUE(run("plugin:event|emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"a","payload":1})").ok);
    EXPECT_TRUE(run("plugin:event|emit_to", R"({"target":"other","event":"b","payload":2})").ok);
    EXPECT_TRUE(run("plugin:event|emit", R"({"event":"c"})").ok);
    auto sent = window.events();
    ASSERT_EQ(sent.size(), 3u);
    // The payload is re-serialised before sending: whitespace is gone and the keys come out
    // sorted, "down" before "key".
    EXPECT_EQ(sent[0], (std::pair<std::string, std::string>{"mv-top-key", R"({"down":true,"key":"F1"})"}));
    EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"a", "1"}));
    // An emit with no payload sends "null".
    EXPECT_EQ(sent[2], (std::pair<std::string, std::string>{"c", "null"}));

    // unlisten needs both the event name and the eventId that listen returned.
    EXPECT_TRUE(run("plugin:event|unlisten", R"({"event":"mv-top-key","eventId":7})").ok);
    EXPECT_FALSE(events.has_listeners("mv-top-key"));

    // Refused forms include a missing or invalid event name, a handler that is negative,
    // fractional or a string, unlisten without eventId, emit without event and emit_to without
    // target. inner_size is routed as a shell command but is not provided by this runner, and
    // set_size is refused here too.
    const std::pair<const char*, const char*> refused[] = {
        {"plugin:event|listen", R"({"handler":1})"},
        {"plugin:event|listen", R"({"event":"bad name","handler":1})"},
        {"plugin:event|listen", R"({"event":"a\"); alert(1); (\"","handler":1})"},
        {"plugin:event|listen", R"({"event":"a","handler":-1})"},
        {"plugin:event|listen", R"({"event":"a","handler":1.5})"},
        {"plugin:event|listen", R"({"event":"a","handler":"1"})"},
        {"plugin:event|unlisten", R"({"event":"a"})"},
        {"plugin:event|emit", R"({"payload":1})"},
        {"plugin:event|emit_to", R"({"event":"a"})"},
        {"plugin:window|inner_size", "{}"},
        {"plugin:window|set_size", "{}"},
    };
    for (const auto& [cmd, args] : refused) EXPECT_FALSE(run(cmd, args).ok) << cmd << " " << args;
    // None of the refused commands sent an event.
    EXPECT_EQ(window.events().size(), 3u);
    EXPECT_EQ(run("plugin:window|inner_size", "{}").payload,
              "plugin:window|inner_size is not available in this shell");
    // Answers are JSON, so the version comes back as a quoted string.
    EXPECT_EQ(run("plugin:app|version", "{}").payload, "\"1.0.9\"");
    EXPECT_EQ(json::parse(run("plugin:window|inner_position", "{}").payload), json::parse(R"({"x":0.0,"y":0.0})"));
    EXPECT_EQ(json::parse(run("plugin:window|scale_factor", "{}").payload), 1.0);
}

TEST(Events, DispatchScriptInlineOrThroughTheChannel) {
    ChannelStore channels;
    // 64 is the inline size limit for this call; the later calls use the default limit.
    auto small = event_dispatch_script("mv-media-key", R"({"key": 16, "down": true})", channels, 64);
    ASSERT_TRUE(small);
    // The payload fits, so it is re-serialised with sorted keys and no whitespace and placed
    // straight into the script.
    EXPECT_EQ(*small,
              R"(globalThis.__MV_IPC__&&globalThis.__MV_IPC__.__dispatch("mv-media-key",{"down":true,"key":16});)");
    EXPECT_EQ(channels.size(), 0u);

    // 102 bytes of JSON, over the 64-byte limit, so the payload goes into the channel store under
    // id 1 and the script only names that id.
    std::string big = "\"" + std::string(100, 'x') + "\"";
    auto large = event_dispatch_script("mv-big", big, channels, 64);
    ASSERT_TRUE(large);
    EXPECT_EQ(*large, R"(globalThis.__MV_IPC__&&globalThis.__MV_IPC__.__dispatchChannel("mv-big",1);)");
    auto fetched = fetch_channel_data(json{{"id", 1}}, channels);
    EXPECT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.payload, big);
    // Fetching removes the data, so asking a second time for the same id fails.
    EXPECT_FALSE(fetch_channel_data(json{{"id", 1}}, channels).ok);  // once only
    // The id must be a JSON number; the same id given as a string is refused.
    EXPECT_FALSE(fetch_channel_data(json{{"id", "1"}}, channels).ok);

    // Only JSON and valid names reach the page's script.
    EXPECT_FALSE(event_dispatch_script("e", "1);alert(1", channels));
    EXPECT_FALSE(event_dispatch_script("e", "", channels));
    EXPECT_FALSE(event_dispatch_script("e\");x(\"", "1", channels));
    auto text = event_dispatch_script("e", R"("a\u2028b</script>")", channels);
    ASSERT_TRUE(text);
    // This check covers only that no newline character ends up in the script.
    EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(Events, ChannelStoreKeepsABoundedNumber) {
    ChannelStore channels;
    std::uint64_t first = channels.put("1");
    // Stores kMaxPending + 5 entries in all, so five are evicted; the oldest goes first, starting
    // with the entry for first.
    for (std::size_t i = 1; i < ChannelStore::kMaxPending + 5; ++i) channels.put(std::to_string(i + 1));
    EXPECT_EQ(channels.size(), ChannelStore::kMaxPending);
    EXPECT_FALSE(channels.take(first));  // the oldest went first
    channels.clear();
    EXPECT_EQ(channels.size(), 0u);
}

// Letters, "-", "_", "/" and ":" are accepted. An empty name, a space, a quote, a semicolon, a
// name of 201 characters or a non-ASCII character is refused.
TEST(Events, Names) {
    for (const char* ok : {"mv-top-key", "mv-fn-key", "a", "mv://x", "a_b/c:d"})
        EXPECT_TRUE(valid_event_name(ok)) << ok;
    for (std::string bad : {std::string(), std::string("a b"), std::string("a\"b"), std::string("a;b"),
                            std::string(201, 'a'), std::string("é")})
        EXPECT_FALSE(valid_event_name(bad)) << bad;
}

// ---- Permissions and storage -------------------------------------------------------------

TEST(Permissions, CameraAndMicrophoneForTheAppOnly) {
    // Camera, microphone and device info are granted only to the app's own page; display capture
    // and other kinds are refused even to the app.
    const std::tuple<PermissionKind, bool, bool> cases[] = {
        {PermissionKind::Camera, true, true},          {PermissionKind::Camera, false, false},
        {PermissionKind::Microphone, true, true},      {PermissionKind::Microphone, false, false},
        {PermissionKind::DeviceInfo, true, true},      {PermissionKind::DeviceInfo, false, false},
        {PermissionKind::DisplayCapture, true, false}, {PermissionKind::Other, true, false},
    };
    for (const auto& [kind, app, granted] : cases)
        EXPECT_EQ(grant_permission(kind, app), granted) << static_cast<int>(kind) << app;
}

// An absolute base folder is used with the identifier appended and any trailing slash dropped. A
// missing, empty or relative base falls back to .local/share under home. Without an absolute home,
// or with an identifier containing "..", there is no folder.
TEST(Storage, PerUserDataFolderNamedByTheIdentifier) {
    const std::string id = "vn.merivolta.diagnostics.desktop";
    EXPECT_EQ(data_directory("/x/data", "/home/u", id), "/x/data/" + id);
    EXPECT_EQ(data_directory("/x/data/", "/home/u", id), "/x/data/" + id);
    EXPECT_EQ(data_directory(nullptr, "/home/u", id), "/home/u/.local/share/" + id);
    EXPECT_EQ(data_directory("", "/home/u", id), "/home/u/.local/share/" + id);
    EXPECT_EQ(data_directory("relative", "/home/u", id), "/home/u/.local/share/" + id);
    EXPECT_EQ(data_directory(nullptr, "relative", id), std::nullopt);
    EXPECT_EQ(data_directory(nullptr, nullptr, id), std::nullopt);
    EXPECT_EQ(data_directory("/x", "/home/u", "../evil"), std::nullopt);
    // The cache folder follows the same rules, with .cache under home as the fallback.
    EXPECT_EQ(cache_directory(nullptr, "/home/u", id), "/home/u/.cache/" + id);
    EXPECT_EQ(cache_directory("/c", "/home/u", id), "/c/" + id);
}

}  // namespace
}  // namespace mv::shell
