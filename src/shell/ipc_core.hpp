#pragma once
// The decisions of the shell that need no display: which file an address of
// the app's scheme serves, how a command request from the page is routed,
// what the shell's own event commands do, how an event reaches the page, and
// which permission requests are granted. The GTK side only carries bytes in
// and out of these functions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "lib/command_outcome.hpp"
#include "lib/dispatcher.hpp"
#include "lib/window_host.hpp"

namespace mv::shell {

// The app's own scheme and origin: the page is served from mv://localhost/.
inline constexpr const char* kAppScheme = "mv";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "mv://localhost";
// Command requests are POSTs to ipc://localhost/<command>.
inline constexpr const char* kIpcHost = "localhost";
// The request header that carries the per-launch invoke key.
inline constexpr const char* kInvokeKeyHeader = "MV-Invoke-Key";
// The script message handler of the fallback channel
// (window.webkit.messageHandlers.mvIpc).
inline constexpr const char* kMessageHandlerName = "mvIpc";
// The shell's internal command with which the page fetches the payload of
// an event too large to pass inline. It carries the invoke key like every
// request but is neither one of the program's commands nor a plugin command.
inline constexpr const char* kFetchChannelDataCommand = "mv-channel|fetch";
// Event payloads longer than this are handed over through the channel store.
inline constexpr std::size_t kInlineEventPayloadLimit = 16 * 1024;
// Text of a request refused for its invoke key.
inline constexpr const char* kInvalidKeyText = "invalid invoke key";
// The largest request body either channel takes, in bytes of UTF-8 as the
// page sends it, and the text of a request refused for its size.
inline constexpr std::size_t kMaxIpcBody = 16u * 1024u * 1024u;
inline constexpr const char* kBodyTooLargeText = "the request body is too large";
// Text of a fallback-channel message that is not of the bridge's form.
inline constexpr const char* kInvalidMessageText = "invalid IPC message";

// ---- Addresses --------------------------------------------------------------

struct SplitUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case, without the port
    std::string path;    // still percent-encoded; "/" when absent
};

// Splits "scheme://host[:port]/path?query#fragment"; nothing for anything
// without an authority.
std::optional<SplitUrl> split_url(std::string_view url);

// Percent-decodes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The address of a page file, e.g. app_url("index.html") ==
// "mv://localhost/index.html".
std::string app_url(std::string_view page);

// True for the app's own origin exactly ("mv://localhost").
bool is_app_origin(std::string_view origin);
// True for any address on the app's own origin.
bool is_app_url(std::string_view url);
// Whether the web view may navigate to `url`: only the app's own pages.
bool navigation_allowed(std::string_view url);

// ---- HTTP replies -----------------------------------------------------------

struct HttpReply {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    const std::string* header(std::string_view name) const;
};

// What the app's scheme answers for a request: an embedded file with its
// type (the HTML with the page's security policy) or 404. The file system is
// never read.
HttpReply serve_asset(const config::AppContext& context, std::string_view host,
                      std::string_view encoded_path);

// Replies on the IPC scheme. Every one carries the CORS headers that let the
// app's origin read it.
HttpReply ipc_reply(const CommandOutcome& outcome);
HttpReply ipc_forbidden_reply();
HttpReply ipc_error_reply(int status, std::string text);
HttpReply ipc_body_too_large_reply();  // 413
HttpReply ipc_preflight_reply();

// ---- Command requests ------------------------------------------------------

// The command name of ipc://localhost/<encoded name>; nothing when the path
// holds no name, more than one segment or a malformed escape.
std::optional<std::string> command_from_ipc_path(std::string_view encoded_path);

// One command request, whichever channel brought it.
struct IpcCall {
    std::string command;
    std::optional<std::string> key;  // as presented by the request
    std::string body;                // JSON text of the arguments; empty means {}
    bool from_app_origin = false;
};

// The POST channel's body as it arrives in pieces. False, with the body left
// as it was, when the piece would take it over kMaxIpcBody: the request is
// then answered ipc_body_too_large_reply() without reading on.
bool append_ipc_body(std::string& body, std::string_view piece);

// The fallback channel's message {"cmd": ..., "key": ..., "body": "..."} as
// the page's value holds it, looked at one field at a time so that nothing
// is converted before its size is known.
class MessageFields {
public:
    struct Field {
        bool present = false;
        bool text = false;
        std::size_t length = 0;  // of a text, in UTF-16 code units
    };
    virtual ~MessageFields() = default;
    virtual Field field(const char* name) = 0;
    // A text field as UTF-8; nothing when it cannot be converted.
    virtual std::optional<std::string> text(const char* name) = 0;
};

enum class MessageStatus { Ok, Invalid, TooLarge };

struct MessageCall {
    MessageStatus status = MessageStatus::Invalid;
    IpcCall call;  // filled when Ok
};

// Reads the three fields. Invalid: no text "cmd" or an empty one, a "body"
// that is not a text, or a text that does not convert whole (a lone
// surrogate); a "key" that is not a text counts as no key. TooLarge: any
// text over kMaxIpcBody UTF-16 units, known from the lengths alone before
// anything is converted, or a body over kMaxIpcBody bytes once converted
// (a UTF-16 unit becomes 1 to 3 bytes).
MessageCall read_ipc_message(MessageFields& fields);

// The reply of the fallback channel: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
std::string message_reply_envelope(const CommandOutcome& outcome);

// Constant-time comparison of the presented key with the launch's key.
bool invoke_key_matches(std::string_view expected, const std::optional<std::string>& presented);

enum class Route {
    Forbidden,     // missing or wrong key: answered 403, nothing runs
    ChannelFetch,  // the shell's channel-data fetch
    ShellCommand,  // "plugin:..." allowed by the permission table
    ShellRefused,  // "plugin:..." not in the table for this window and origin
    AppCommand,    // anything else: the invoke handler
};

Route route_ipc(std::string_view invoke_key, const IpcCall& call,
                const config::PermissionTable& permissions, std::string_view window_label);

// What handles each route.
struct IpcHandlers {
    std::string_view invoke_key;
    const config::PermissionTable* permissions = nullptr;
    WindowHost* window = nullptr;
    std::function<bool(CommandRequest&)> invoke_handler;
    std::function<CommandOutcome(const std::string& command, const nlohmann::json& args)> shell_command;
    std::function<CommandOutcome(const nlohmann::json& args)> channel_fetch;
};

// Runs one request. False when it was refused for its key: the resolver is
// untouched and nothing else ran. Otherwise the resolver is called exactly
// once, now or later (from any thread).
bool handle_ipc_call(const IpcHandlers& handlers, IpcCall call, Resolver resolve);

// ---- Events ------------------------------------------------------------------

// Event names: letters, digits, '-', '/', ':' and '_'; 1 to 200 characters.
bool valid_event_name(std::string_view name);

// The page's event subscriptions (main thread only).
class EventRegistry {
public:
    void listen(const std::string& event, std::uint64_t handler) { listeners_[event].insert(handler); }
    bool unlisten(const std::string& event, std::uint64_t handler);
    bool has_listeners(const std::string& event) const;
    void clear() { listeners_.clear(); }

private:
    std::map<std::string, std::set<std::uint64_t>> listeners_;
};

// Payloads of large events waiting to be fetched by the page; any thread.
class ChannelStore {
public:
    static constexpr std::size_t kMaxPending = 64;
    std::uint64_t put(std::string payload_json);
    std::optional<std::string> take(std::uint64_t id);
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::string> pending_;
};

// The script that hands one event to the page's listeners: the payload
// inline, or a channel id the page fetches when the payload is large.
// Nothing when the event name is invalid or the payload is not JSON.
std::optional<std::string> event_dispatch_script(const std::string& event,
                                                 const std::string& payload_json,
                                                 ChannelStore& channels,
                                                 std::size_t inline_limit = kInlineEventPayloadLimit);

// The shell's own commands that the permission table let through:
// "plugin:event|listen", "|unlisten", "|emit", "|emit_to", the window's
// inner position and scale factor and the application's name, version and
// identifier. Others answer that the shell does not offer them.
CommandOutcome run_shell_command(const std::string& command, const nlohmann::json& args,
                                 EventRegistry& events, WindowHost& window,
                                 const config::AppContext& context);

// The channel-data fetch: {"id": n} answers the stored payload once.
CommandOutcome fetch_channel_data(const nlohmann::json& args, ChannelStore& channels);

// ---- Permissions and storage ------------------------------------------------

enum class PermissionKind { Camera, Microphone, DeviceInfo, DisplayCapture, Other };

// Camera, microphone and the device list go to the app's own page only;
// everything else is refused.
bool grant_permission(PermissionKind kind, bool from_app_origin);

// Where the web view keeps local storage: $XDG_DATA_HOME/<identifier>, else
// ~/.local/share/<identifier>; a relative XDG directory is ignored. Nothing
// when neither gives an absolute directory.
std::optional<std::string> data_directory(const char* xdg_data_home, const char* home,
                                          const std::string& identifier);
// Its cache: $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>.
std::optional<std::string> cache_directory(const char* xdg_cache_home, const char* home,
                                           const std::string& identifier);

}  // namespace mv::shell
