/*
 * Implements the display-free parts of a web-view shell: it checks app-scheme addresses, serves
 * embedded files, builds the replies of the IPC scheme, reads command requests from a POST body or
 * a script message, and checks, routes and runs them. Each request becomes an IpcCall that
 * handle_ipc_call passes to route_ipc (key first, then channel fetch, plugin or app command),
 * parses as a JSON object and hands to one handler, whose outcome becomes ipc_reply or
 * message_reply_envelope. Events reach the page as scripts from event_dispatch_script; payloads
 * too large to inline wait in a ChannelStore until fetch_channel_data takes them once.
 * EventRegistry holds the page's subscriptions, which the listen and unlisten shell commands
 * change.
 */
#include "shell/ipc_core.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

namespace mv::shell {
namespace {

using nlohmann::json;

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 out of the negative
// range that std::tolower does not accept.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives 0 to 15 for a hex digit of either case, e.g. 'B' gives 11, and -1 for anything else, which
// percent_decode treats as a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the app's origin may read the reply. The invoke-key header must be listed, or the page's
// preflight for a request carrying it would fail; no-store keeps replies from being cached.
void add_cors_headers(HttpReply& reply) {
    reply.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
    reply.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers",
                               std::string("Content-Type, ") + kInvokeKeyHeader);
    reply.headers.emplace_back("Cache-Control", "no-store");
}

// How many UTF-16 code units the (valid) UTF-8 text holds: one per
// character, two for a character beyond the first 65,536.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        auto byte = static_cast<unsigned char>(c);
        // Counts only lead bytes, skipping continuation bytes of the form 10xxxxxx. For example,
        // "a€" followed by a four-byte emoji is 1+3+4 bytes with lead bytes 'a', 0xE2 and 0xF0,
        // which gives 1+1+2 = 4 units.
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// A handler id or channel id from the page: a whole number that a double
// holds exactly.
std::optional<std::uint64_t> read_id(const json& args, const char* key) {
    // Accepts a JSON unsigned, a non-negative signed integer, or a float with no fraction. For
    // example, 7, 7.0 and 7e0 give 7, while -1, 7.5, "7" and a missing key give nothing.
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        if (v < 0) return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Non-finite values are rejected first, so NaN never reaches the other tests. The cap
        // 9007199254740991 is 2^53−1, the largest value below which every whole double is exact,
        // and it also keeps the cast to uint64 defined.
        if (!std::isfinite(d) || d < 0 || d > 9007199254740991.0 || std::floor(d) != d)
            return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

// Yields the name only when it is a string that valid_event_name accepts, so every shell event
// command works with names of the restricted character set.
std::optional<std::string> read_event(const json& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("event");
    if (it == args.end() || !it->is_string()) return std::nullopt;
    auto name = it->get<std::string>();
    if (!valid_event_name(name)) return std::nullopt;
    return name;
}

// A missing payload becomes the JSON text null. The replace handler substitutes invalid UTF-8 in
// strings instead of throwing while dumping.
std::string payload_of(const json& args) {
    auto it = args.find("payload");
    if (it == args.end()) return "null";
    return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// "main", {"kind": "Window", "label": "main"} or {"label": "main"}: the
// label an emit_to aims at.
std::optional<std::string> target_label(const json& target) {
    // "kind" is ignored. For example, {"kind":"Window","label":"main"} and "main" both give
    // "main", while 5 or {"label":3} give nothing.
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object()) {
        auto it = target.find("label");
        if (it != target.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> xdg_directory(const char* xdg_home, const char* home,
                                         const char* home_suffix, const std::string& identifier) {
    // Refuses an identifier that could name the base itself, its parent or a deeper path, so the
    // result is always one directory directly under the base.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string::npos)
        return std::nullopt;
    std::string base;
    // The XDG variable counts only when it is absolute; otherwise HOME plus the suffix is used,
    // and HOME must be absolute too.
    if (xdg_home && xdg_home[0] == '/') {
        base = xdg_home;
    } else if (home && home[0] == '/') {
        base = std::string(home) + home_suffix;
    } else {
        return std::nullopt;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") return "/" + identifier;
    return base + "/" + identifier;
}

}  // namespace

// ---- Addresses --------------------------------------------------------------

std::optional<SplitUrl> split_url(std::string_view url) {
    // A URL with no "://", or with it at the start (an empty scheme), has no authority to split.
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    SplitUrl out;
    out.scheme = lower(url.substr(0, sep));
    for (char c : out.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    auto rest = url.substr(sep + 3);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    // Any '@' in the authority rejects the URL, so a user-info part can never disguise the host.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    // The port is cut at the last ':' only when there is no ']', which leaves a bracketed
    // address's colons alone.
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
        authority = authority.substr(0, colon);
    out.host = lower(authority);
    if (end == std::string_view::npos || rest[end] != '/') {
        out.path = "/";
    } else {
        auto path = rest.substr(end);
        path = path.substr(0, path.find_first_of("?#"));
        out.path = std::string(path);
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both hex digits must exist. For example, "%4" at the end has i+2 equal to the size
            // and fails, while "a%2Fb" gives "a/b".
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            char decoded = static_cast<char>(hi * 16 + lo);
            // Both an encoded "%00" and a raw NUL are refused, so decoded text never holds a NUL
            // byte.
            if (decoded == '\0') return std::nullopt;
            out.push_back(decoded);
            i += 2;
        } else {
            if (c == '\0') return std::nullopt;
            out.push_back(c);
        }
    }
    return out;
}

std::string app_url(std::string_view page) {
    std::string url = std::string(kAppOrigin) + "/";
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return url + std::string(page);
}

bool is_app_origin(std::string_view origin) { return origin == kAppOrigin; }

bool is_app_url(std::string_view url) {
    auto split = split_url(url);
    if (!split) return false;
    // The authority must be exactly the app's host, without a port or user.
    std::string_view rest = url.substr(url.find("://") + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return split->scheme == kAppScheme && authority == kAppHost;
}

bool navigation_allowed(std::string_view url) { return is_app_url(url); }

// ---- HTTP replies -----------------------------------------------------------

const std::string* HttpReply::header(std::string_view name) const {
    // Names are compared case-insensitively and the first match wins. The pointer goes into
    // headers and must not be kept across changes to it.
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return &v;
    return nullptr;
}

HttpReply serve_asset(const config::AppContext& context, std::string_view host,
                      std::string_view encoded_path) {
    HttpReply reply;
    auto not_found = [] {
        HttpReply r;
        r.status = 404;
        r.content_type = "text/plain";
        r.body = "not found";
        return r;
    };
    // Another host, an undecodable path and an unknown file all get the same 404, and the embedded
    // table is looked up only by the decoded path.
    if (host != kAppHost || !context.assets) return not_found();
    auto path = percent_decode(encoded_path);
    if (!path) return not_found();
    const config::EmbeddedFile* file = context.assets->find(*path);
    if (!file) return not_found();
    // A file that is found but does not decompress gets a 500, not a 404.
    auto bytes = config::decompress(*file);
    if (!bytes) {
        reply.status = 500;
        reply.content_type = "text/plain";
        reply.body = "the embedded file is damaged";
        return reply;
    }
    reply.status = 200;
    reply.content_type = std::string(file->mime);
    reply.body = std::move(*bytes);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Only HTML pages carry a security policy, chosen for the decoded path of the page.
    if (file->mime == "text/html")
        reply.headers.emplace_back("Content-Security-Policy",
                                   config::policy_for_page(context, *path));
    return reply;
}

HttpReply ipc_reply(const CommandOutcome& outcome) {
    HttpReply reply;
    // The body is the outcome's payload either way: JSON text on success, error text on failure.
    if (outcome.ok) {
        reply.status = 200;
        reply.content_type = "application/json";
    } else {
        reply.status = 400;
        reply.content_type = "text/plain";
    }
    reply.body = outcome.payload;
    add_cors_headers(reply);
    return reply;
}

HttpReply ipc_forbidden_reply() { return ipc_error_reply(403, kInvalidKeyText); }

HttpReply ipc_error_reply(int status, std::string text) {
    HttpReply reply;
    reply.status = status;
    reply.content_type = "text/plain";
    reply.body = std::move(text);
    add_cors_headers(reply);
    return reply;
}

HttpReply ipc_body_too_large_reply() { return ipc_error_reply(413, kBodyTooLargeText); }

HttpReply ipc_preflight_reply() {
    HttpReply reply;
    reply.status = 204;
    reply.content_type = "text/plain";
    add_cors_headers(reply);
    // Lets the browser reuse the preflight answer for 600 seconds.
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
    return reply;
}

// ---- Command requests ------------------------------------------------------

std::optional<std::string> command_from_ipc_path(std::string_view encoded_path) {
    // "/" alone and "/a/b" give nothing. For example, "/plugin%3Aevent%7Clisten" gives
    // "plugin:event|listen".
    if (encoded_path.size() < 2 || encoded_path.front() != '/') return std::nullopt;
    auto segment = encoded_path.substr(1);
    if (segment.find('/') != std::string_view::npos) return std::nullopt;
    auto name = percent_decode(segment);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

bool append_ipc_body(std::string& body, std::string_view piece) {
    // Compares against the remaining room rather than adding the sizes, so nothing can overflow,
    // provided the body has only grown through here. For example, a body 10 bytes short of the cap
    // refuses an 11-byte piece and keeps its old content.
    if (piece.size() > kMaxIpcBody - body.size()) return false;
    body.append(piece);
    return true;
}

MessageCall read_ipc_message(MessageFields& fields) {
    MessageCall out;
    const auto cmd = fields.field("cmd");
    const auto key = fields.field("key");
    const auto body = fields.field("body");
    // The status is still Invalid here. A "key" that is not text leaves call.key empty, which the
    // key check later refuses.
    if (!cmd.text || cmd.length == 0 || (body.present && !body.text)) return out;
    // Sizes first, from the lengths alone: a UTF-16 unit is at least one
    // byte, so a text longer than the cap in units is over it in bytes.
    for (const auto* f : {&cmd, &key, &body})
        if (f->text && f->length > kMaxIpcBody) {
            out.status = MessageStatus::TooLarge;
            return out;
        }
    // A text that does not come back whole (a lone surrogate is dropped in
    // the conversion) would name another command or carry other arguments.
    auto whole = [&fields](const char* name, const MessageFields::Field& f) -> std::optional<std::string> {
        auto text = fields.text(name);
        // The length in UTF-16 units reported before conversion must equal the units the UTF-8
        // result holds. If a lone surrogate is dropped, the counts differ and the field is
        // refused.
        if (!text || utf16_length(*text) != f.length) return std::nullopt;
        return text;
    };
    auto name = whole("cmd", cmd);
    if (!name) return out;
    out.call.command = std::move(*name);
    if (key.text) {
        out.call.key = whole("key", key);
        if (!out.call.key) return out;
    }
    if (body.text) {
        auto text = whole("body", body);
        if (!text) return out;
        // One unit can become up to three bytes, so a body under the cap in units can exceed it in
        // bytes. For example, 6 million three-byte characters are 18 million bytes, over the
        // 16,777,216-byte cap.
        if (text->size() > kMaxIpcBody) {
            out.status = MessageStatus::TooLarge;
            return out;
        }
        out.call.body = std::move(*text);
    }
    out.status = MessageStatus::Ok;
    return out;
}

std::string message_reply_envelope(const CommandOutcome& outcome) {
    json envelope = json::object();
    if (outcome.ok) {
        // A successful payload is embedded as parsed JSON. For example, "42" gives
        // {"ok":true,"value":42}, while text that does not parse is reported as an error.
        json value = json::parse(outcome.payload, nullptr, false);
        if (value.is_discarded()) {
            envelope["ok"] = false;
            envelope["error"] = "the command's answer is not JSON";
        } else {
            envelope["ok"] = true;
            envelope["value"] = std::move(value);
        }
    } else {
        envelope["ok"] = false;
        envelope["error"] = outcome.payload;
    }
    return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool invoke_key_matches(std::string_view expected, const std::optional<std::string>& presented) {
    // An absent key never matches, and neither does anything when the expected key is empty.
    if (!presented || expected.empty()) return false;
    const std::string& got = *presented;
    // Look at every byte whatever the first difference, so the time taken
    // says nothing about how much of the key was right.
    unsigned diff = got.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(expected[i]);
        unsigned char b = i < got.size() ? static_cast<unsigned char>(got[i]) : 0u;
        diff |= static_cast<unsigned>(a ^ b);
    }
    return diff == 0;
}

Route route_ipc(std::string_view invoke_key, const IpcCall& call,
                const config::PermissionTable& permissions, std::string_view window_label) {
    // The key is checked before anything else, so a request with a wrong key learns no route.
    if (!invoke_key_matches(invoke_key, call.key)) return Route::Forbidden;
    // The fetch command is tested before the "plugin:" prefix. rfind with position 0 tests for
    // that prefix only.
    if (call.command == kFetchChannelDataCommand) return Route::ChannelFetch;
    if (call.command.rfind("plugin:", 0) == 0)
        return permissions.allows(call.command, window_label, call.from_app_origin)
                   ? Route::ShellCommand
                   : Route::ShellRefused;
    return Route::AppCommand;
}

bool handle_ipc_call(const IpcHandlers& handlers, IpcCall call, Resolver resolve) {
    static const config::PermissionTable kNoPermissions;
    // Without a window, the label passed to the permission table is empty.
    const auto& permissions = handlers.permissions ? *handlers.permissions : kNoPermissions;
    std::string label = handlers.window ? handlers.window->label() : std::string();
    Route route = route_ipc(handlers.invoke_key, call, permissions, label);
    if (route == Route::Forbidden) return false;
    if (route == Route::ShellRefused) {
        // A refused plugin command is answered before its arguments are parsed, so malformed
        // arguments still get the not-allowed text.
        resolve(CommandOutcome::reject(config::not_allowed_text(call.command)));
        return true;
    }

    // An empty body means {}. Parsing does not throw, so bad JSON arrives as a discarded value,
    // and arrays or numbers are refused like bad JSON.
    json args = call.body.empty() ? json::object() : json::parse(call.body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        resolve(CommandOutcome::reject("invalid args for command `" + call.command +
                                       "`: the arguments must be a JSON object"));
        return true;
    }

    // Forbidden and ShellRefused have returned already, so only AppCommand falls through to the
    // code below.
    switch (route) {
        case Route::ChannelFetch:
            resolve(handlers.channel_fetch ? handlers.channel_fetch(args)
                                           : CommandOutcome::reject("no event channel"));
            return true;
        case Route::ShellCommand:
            resolve(handlers.shell_command ? handlers.shell_command(call.command, args)
                                           : CommandOutcome::reject(config::not_allowed_text(call.command)));
            return true;
        default:
            break;
    }

    // The program's commands. The handler owns the resolver once it has
    // recognised the name; otherwise the call is answered here. The resolver
    // answers once whatever happens below.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by every copy of answer_once the handler keeps. exchange lets the first
    // call from any thread through and drops the rest.
    Resolver answer_once = [once, resolve = std::move(resolve)](CommandOutcome outcome) {
        if (!once->exchange(true)) resolve(std::move(outcome));
    };
    CommandRequest request{call.command, std::move(args), handlers.window, answer_once};
    bool recognised = false;
    try {
        // A missing invoke handler counts as an unrecognised command.
        recognised = handlers.invoke_handler && handlers.invoke_handler(request);
    } catch (...) {
        // If the handler answered before throwing, this rejection is dropped by answer_once.
        answer_once(CommandOutcome::reject("PANICKED"));
        return true;
    }
    if (!recognised) answer_once(CommandOutcome::reject(command_not_found(call.command)));
    return true;
}

// ---- Events ------------------------------------------------------------------

bool valid_event_name(std::string_view name) {
    // The length is counted in bytes. The allowed set has no quotes, backslashes or spaces.
    if (name.empty() || name.size() > 200) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' &&
            c != '_')
            return false;
    return true;
}

bool EventRegistry::unlisten(const std::string& event, std::uint64_t handler) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return false;
    bool removed = it->second.erase(handler) > 0;
    // Empty sets are erased, so the map holds only events with at least one listener. The result
    // tells whether that handler id was registered.
    if (it->second.empty()) listeners_.erase(it);
    return removed;
}

bool EventRegistry::has_listeners(const std::string& event) const {
    auto it = listeners_.find(event);
    return it != listeners_.end() && !it->second.empty();
}

std::uint64_t ChannelStore::put(std::string payload_json) {
    std::lock_guard lock(mutex_);
    // A page that never fetches must not make the store grow without end:
    // the oldest payload goes first.
    while (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
    // Ids start at 1 and are never reused, even after clear(), so a stale id cannot fetch a newer
    // payload.
    auto id = next_++;
    pending_.emplace(id, std::move(payload_json));
    return id;
}

std::optional<std::string> ChannelStore::take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return std::nullopt;
    // The entry is removed, so a second take of the same id gives nothing.
    auto payload = std::move(it->second);
    pending_.erase(it);
    return payload;
}

void ChannelStore::clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

std::size_t ChannelStore::size() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::optional<std::string> event_dispatch_script(const std::string& event,
                                                 const std::string& payload_json,
                                                 ChannelStore& channels, std::size_t inline_limit) {
    if (!valid_event_name(event)) return std::nullopt;
    json payload = json::parse(payload_json, nullptr, false);
    if (payload.is_discarded()) return std::nullopt;
    // Written anew so that only plain JSON reaches the page's script, never
    // text taken over from the caller.
    std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    // The name is written as a JSON string literal rather than pasted in raw.
    std::string name = json(event).dump();
    // The limit is in bytes of the rewritten text. With the default limit, 16,384 bytes go inline
    // and 16,385 go to the store. The && guard means the script does nothing if the page has no
    // bridge object.
    if (text.size() <= inline_limit)
        return "globalThis.__MV_IPC__&&globalThis.__MV_IPC__.__dispatch(" + name + "," + text + ");";
    auto id = channels.put(std::move(text));
    return "globalThis.__MV_IPC__&&globalThis.__MV_IPC__.__dispatchChannel(" + name + "," +
           std::to_string(id) + ");";
}

CommandOutcome run_shell_command(const std::string& command, const json& args, EventRegistry& events,
                                 WindowHost& window, const config::AppContext& context) {
    const std::string invalid = "invalid args for command `" + command + "`: ";
    if (command == "plugin:event|listen") {
        auto event = read_event(args);
        if (!event) return CommandOutcome::reject(invalid + "`event` must be a valid event name");
        auto handler = read_id(args, "handler");
        if (!handler) return CommandOutcome::reject(invalid + "`handler` must be a whole number");
        events.listen(*event, *handler);
        // The answer is the handler id itself, as a JSON number.
        return CommandOutcome::answer(std::to_string(*handler));
    }
    if (command == "plugin:event|unlisten") {
        auto event = read_event(args);
        if (!event) return CommandOutcome::reject(invalid + "`event` must be a valid event name");
        auto id = read_id(args, "eventId");
        if (!id) return CommandOutcome::reject(invalid + "`eventId` must be a whole number");
        // Unlisten answers null whether or not the handler was registered.
        events.unlisten(*event, *id);
        return CommandOutcome::answer("null");
    }
    if (command == "plugin:event|emit") {
        auto event = read_event(args);
        if (!event) return CommandOutcome::reject(invalid + "`event` must be a valid event name");
        window.emit(*event, payload_of(args));
        return CommandOutcome::answer("null");
    }
    if (command == "plugin:event|emit_to") {
        auto event = read_event(args);
        if (!event) return CommandOutcome::reject(invalid + "`event` must be a valid event name");
        auto target = args.find("target");
        if (target == args.end()) return CommandOutcome::reject(invalid + "`target` is missing");
        auto label = target_label(*target);
        if (!label) return CommandOutcome::reject(invalid + "`target` must name a window");
        // There is one window; an event for another label reaches no one.
        if (*label == window.label()) window.emit(*event, payload_of(args));
        return CommandOutcome::answer("null");
    }
    if (command == "plugin:window|inner_position") {
        auto position = window.inner_position();
        if (!position) return CommandOutcome::reject("the window's position is not known");
        // The position is answered as {"x":…,"y":…}, built from the pair's first and second
        // values.
        return CommandOutcome::answer(json{{"x", position->first}, {"y", position->second}}.dump());
    }
    if (command == "plugin:window|scale_factor") {
        auto scale = window.scale_factor();
        if (!scale) return CommandOutcome::reject("the window's scale factor is not known");
        return CommandOutcome::answer(json(*scale).dump());
    }
    if (command == "plugin:app|name") return CommandOutcome::answer(json(context.product_name).dump());
    if (command == "plugin:app|version") return CommandOutcome::answer(json(context.version).dump());
    if (command == "plugin:app|identifier")
        return CommandOutcome::answer(json(context.identifier).dump());
    // Any other command, including a plugin command the permission table allowed, is rejected
    // here.
    return CommandOutcome::reject(command + " is not available in this shell");
}

CommandOutcome fetch_channel_data(const json& args, ChannelStore& channels) {
    auto id = read_id(args, "id");
    // The id must pass the same whole-number test as handler ids. An id already taken, or evicted
    // by put, gives "no event data".
    if (!id) return CommandOutcome::reject("invalid args for the channel fetch: `id` must be a whole number");
    auto payload = channels.take(*id);
    if (!payload) return CommandOutcome::reject("no event data under this id");
    return CommandOutcome::answer(std::move(*payload));
}

// ---- Permissions and storage ------------------------------------------------

bool grant_permission(PermissionKind kind, bool from_app_origin) {
    // Camera, microphone and device information depend on the page's origin; display capture and
    // anything else are refused. The final return covers a value outside the listed kinds.
    switch (kind) {
        case PermissionKind::Camera:
        case PermissionKind::Microphone:
        case PermissionKind::DeviceInfo:
            return from_app_origin;
        case PermissionKind::DisplayCapture:
        case PermissionKind::Other:
            return false;
    }
    return false;
}

std::optional<std::string> data_directory(const char* xdg_data_home, const char* home,
                                          const std::string& identifier) {
    // For example, with no XDG_DATA_HOME, HOME "/home/u" and identifier "app", the result is
    // "/home/u/.local/share/app".
    return xdg_directory(xdg_data_home, home, "/.local/share", identifier);
}

std::optional<std::string> cache_directory(const char* xdg_cache_home, const char* home,
                                           const std::string& identifier) {
    // Follows the same rules as data_directory, with ".cache" as the fallback under HOME.
    return xdg_directory(xdg_cache_home, home, "/.cache", identifier);
}

}  // namespace mv::shell
