// The GTK 3 + WebKitGTK side of the shell: one window with one web view,
// the app's scheme, the IPC scheme and message handler, events to the page,
// and the policies of the web view (navigation, new windows, permissions,
// storage, sandbox, automation).
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/ipc_core.hpp"
#include "platform/gdk_input.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

using nlohmann::json;

// How long on_main waits from another thread for the main loop to answer before giving up with
// nothing.
constexpr auto kMainThreadWait = std::chrono::seconds(2);
// crash_reloads only ever goes up, so this caps the reloads for the whole run: the fourth crash
// leaves the page unloaded.
constexpr int kMaxCrashReloads = 3;

// Each note is flushed at once, so a std::_Exit that follows cannot lose it.
void note(const std::string& text) {
    std::fprintf(stderr, "merivolta-diagnostics: %s\n", text.c_str());
    std::fflush(stderr);
}

struct Shell;

// Implements WindowHost for the single GTK window by reading and changing the Shell it points to.
// Methods that touch widgets go through on_main, which runs the work on the thread that owns the
// GTK loop.
class GtkWindowHost final : public WindowHost {
public:
    explicit GtkWindowHost(Shell& shell) : shell_(shell) {}

    std::string label() const override;
    bool post_main(std::function<void()> work) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    std::optional<std::string> set_fullscreen(bool on) override;
    std::optional<std::pair<double, double>> inner_position() override;
    std::optional<double> scale_factor() override;
    bool warp_pointer_global(double x, double y) override;
    bool open_uri(const std::string& uri) override;

private:
    // Runs `work` on the main thread and waits for its answer (at most 2 s
    // when called from another thread).
    template <class T>
    std::optional<T> on_main(std::function<std::optional<T>()> work);

    Shell& shell_;
};

// The state of the one window and its web view, passed as user data to every GTK and WebKit
// callback below. ShellApplication owns it, and its run never returns, so it is never destroyed
// while callbacks can still fire.
struct Shell {
    config::AppContext context;
    std::string invoke_key;
    std::string ipc_script;
    SetupHook setup;
    std::vector<WindowEventListener> window_listeners;
    InvokeHandler invoke_handler;
    RunOptions options;

    // Set by build. post_main and on_main compare against it to decide whether to run work inline.
    std::thread::id main_thread;
    std::atomic<bool> ended{false};
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWindowHost host{*this};
    EventRegistry events;
    ChannelStore channels;
    // window_created makes creation happen once, however it is asked for; window_alive turns false
    // on destroy, and every main-thread action checks it before it touches the window.
    bool window_created = false;
    bool window_alive = false;
    // No real configure event matches these starting values, so the first one reports both Moved
    // and Resized.
    int last_x = INT32_MIN, last_y = INT32_MIN, last_width = -1, last_height = -1;
    int crash_reloads = 0;
    // Tests only: the IPC scheme fails every request so the page must use
    // the message handler.
    bool ipc_scheme_disabled = false;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

    // Every listener runs even when an earlier one throws; failures are only noted.
    void report(WindowEventKind kind) {
        WindowEvent event{kind};
        for (auto& listener : window_listeners) {
            try {
                listener(host, event);
            } catch (const std::exception& e) {
                note(std::string("a window-event listener failed: ") + e.what());
            } catch (...) {
                note("a window-event listener failed");
            }
        }
    }

    // The origin of the page that is calling: the view shows only the app's
    // own pages, but check rather than assume.
    bool view_on_app_origin() const {
        if (!view) return false;
        const char* uri = webkit_web_view_get_uri(view);
        return uri && is_app_url(uri);
    }

    // The lambdas capture this and rely on the Shell living as long as any IPC call, which its
    // ownership by ShellApplication gives.
    IpcHandlers handlers() {
        IpcHandlers h;
        h.invoke_key = invoke_key;
        h.permissions = &context.permissions;
        h.window = &host;
        h.invoke_handler = invoke_handler;
        h.shell_command = [this](const std::string& command, const json& args) {
            return run_shell_command(command, args, events, host, context);
        };
        h.channel_fetch = [this](const json& args) { return fetch_channel_data(args, channels); };
        return h;
    }

    void deliver_event(const std::string& event, const std::string& payload_json) {
        // Events for a closed window, or for a name the page has no listener for, are dropped
        // before any script is built.
        if (!window_alive || !view || !events.has_listeners(event)) return;
        auto script = event_dispatch_script(event, payload_json, channels);
        if (!script) {
            note("event " + event + " dropped: invalid name or payload");
            return;
        }
        // No callback is given, so the script's result and any error it raises are ignored.
        webkit_web_view_evaluate_javascript(view, script->c_str(), static_cast<gssize>(script->size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// ---- Main-thread queue --------------------------------------------------------

gboolean run_posted(gpointer data) {
    // Takes ownership of the std::function that post_main put on the heap, runs it, notes any
    // exception and deletes it; G_SOURCE_REMOVE makes the idle run only once.
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (const std::exception& e) {
        note(std::string("work queued for the main thread failed: ") + e.what());
    } catch (...) {
        note("work queued for the main thread failed");
    }
    delete work;
    return G_SOURCE_REMOVE;
}

std::string GtkWindowHost::label() const { return shell_.context.main_window().label; }

bool GtkWindowHost::post_main(std::function<void()> work) {
    if (!work) return false;
    // On the main thread the work runs synchronously, before post_main returns.
    if (shell_.on_main_thread()) {
        work();
        return true;
    }
    // Once the loop has ended no idle would ever run, so the work is refused.
    if (shell_.ended.load()) return false;
    // g_idle_add always hands the work to the default context's owner, the
    // main loop; g_main_context_invoke could run it right here on a worker.
    g_idle_add(run_posted, new std::function<void()>(std::move(work)));
    return true;
}

void GtkWindowHost::emit(const std::string& event, const std::string& payload_json) {
    // Copies of both strings go into the closure, since the caller's may be gone by the time the
    // idle runs.
    Shell* shell = &shell_;
    post_main([shell, event, payload_json] { shell->deliver_event(event, payload_json); });
}

template <class T>
std::optional<T> GtkWindowHost::on_main(std::function<std::optional<T>()> work) {
    // Here the work runs inline: waiting on an idle from the main thread would block the very loop
    // that has to run it.
    if (shell_.on_main_thread()) return work();
    // The promise is shared, so an answer that comes after the timeout still has somewhere to go
    // once this call has returned.
    auto done = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = done->get_future();
    if (!post_main([done, work] { done->set_value(work()); })) return std::nullopt;
    if (answer.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

std::optional<std::string> GtkWindowHost::set_fullscreen(bool on) {
    Shell* shell = &shell_;
    auto result = on_main<std::string>([shell, on]() -> std::optional<std::string> {
        // The inner string carries the outcome: empty means done, any text is the reason for
        // refusing.
        if (!shell->window_alive) return std::string("the window is closed");
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(shell->window));
        else
            gtk_window_unfullscreen(GTK_WINDOW(shell->window));
        return std::string();
    });
    // An outer nothing means the main loop did not answer within 2 s; that and a refusal are both
    // returned as text, and success as nothing.
    if (!result) return std::string("the window did not answer");
    if (result->empty()) return std::nullopt;
    return result;
}

std::optional<std::pair<double, double>> GtkWindowHost::inner_position() {
    Shell* shell = &shell_;
    return on_main<std::pair<double, double>>([shell]() -> std::optional<std::pair<double, double>> {
        if (!shell->window_alive) return std::nullopt;
        // The view's GdkWindow origin is multiplied by the view's scale factor; for example an
        // origin of (100, 50) at scale 2 gives (200, 100).
        GdkWindow* content = gtk_widget_get_window(GTK_WIDGET(shell->view));
        if (!content) return std::nullopt;
        int x = 0, y = 0;
        gdk_window_get_origin(content, &x, &y);
        double scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell->view));
        return std::pair{x * scale, y * scale};
    });
}

std::optional<double> GtkWindowHost::scale_factor() {
    Shell* shell = &shell_;
    return on_main<double>([shell]() -> std::optional<double> {
        if (!shell->window_alive) return std::nullopt;
        return static_cast<double>(gtk_widget_get_scale_factor(shell->window));
    });
}

bool GtkWindowHost::warp_pointer_global(double x, double y) {
    // NaN and infinite coordinates are refused before they reach std::lround.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    Shell* shell = &shell_;
    auto moved = on_main<bool>([shell, x, y]() -> std::optional<bool> {
        if (!shell->window_alive) return false;
        GdkDisplay* display = gtk_widget_get_display(shell->window);
        // Only X11 lets a program move the pointer; Wayland refuses.
        if (!GDK_IS_X11_DISPLAY(display)) return false;
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return false;
        gdk_device_warp(pointer, gdk_display_get_default_screen(display),
                        static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        gdk_display_flush(display);
        return true;
    });
    // A closed window, a missing pointer, a display other than X11 and a timeout all count as not
    // moved.
    return moved.value_or(false);
}

bool GtkWindowHost::open_uri(const std::string& uri) {
    // The desktop's default handler for the address, never a command line.
    if (uri.empty() || !g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error) {
        note(std::string("could not open a link: ") + error->message);
        g_error_free(error);
    }
    // Any error is noted and freed, and only the launch's own result is returned.
    return ok;
}

// ---- Replies to WebKit requests --------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, const HttpReply& reply) {
    // g_bytes_new copies the body, so the reply may be destroyed once this returns; the local
    // references are dropped after the request is finished.
    GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    if (!reply.content_type.empty())
        webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The type goes into the headers too: once headers are given, WebKit
    // takes the type from them (a style sheet without it is refused).
    if (!reply.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto split = uri ? split_url(uri) : std::nullopt;
    if (!split) {
        // An address that cannot be split is still answered by serve_asset with an empty host and
        // path, so every request gets finished.
        finish_request(request, serve_asset(shell->context, "", ""));
        return;
    }
    finish_request(request, serve_asset(shell->context, split->host, split->path));
}

// One IPC request while its body is read.
struct PendingIpc {
    // Lives on the heap until finish_pending or run_ipc deletes it, carrying the request's
    // reference across the asynchronous reads of its body.
    Shell* shell;
    WebKitURISchemeRequest* request;  // referenced
    IpcCall call;
    GInputStream* body = nullptr;     // referenced
};

// Finishes with the reply, then releases both references and deletes the PendingIpc, which must
// not be used afterwards.
void finish_pending(PendingIpc* pending, const HttpReply& reply) {
    finish_request(pending->request, reply);
    g_object_unref(pending->request);
    if (pending->body) g_object_unref(pending->body);
    delete pending;
}

// Moves the call and the request's reference out of pending and deletes it; the reference then
// belongs to the resolver, or is released here when handle_ipc_call refuses the call.
void run_ipc(PendingIpc* pending) {
    Shell* shell = pending->shell;
    WebKitURISchemeRequest* request = pending->request;  // our reference goes to the resolver
    IpcCall call = std::move(pending->call);
    if (pending->body) g_object_unref(pending->body);
    delete pending;

    // The answer may come from any thread; the request is finished on the
    // main thread, holding its reference until then.
    Resolver resolve = [shell, request](CommandOutcome outcome) {
        // The reply is built on whatever thread resolves and shared into the idle, which finishes
        // the request and drops the last reference on the main thread.
        auto reply = std::make_shared<HttpReply>(ipc_reply(outcome));
        bool queued = shell->host.post_main([request, reply] {
            finish_request(request, *reply);
            g_object_unref(request);
        });
        if (!queued) note("an answer came after the window closed");
    };
    // On false the resolver is never used, so the request is answered and released here.
    if (!handle_ipc_call(shell->handlers(), std::move(call), resolve)) {
        finish_request(request, ipc_forbidden_reply());
        g_object_unref(request);
    }
}

void read_ipc_body(PendingIpc* pending);

void on_ipc_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingIpc*>(data);
    GError* error = nullptr;
    // A null chunk means an error; an empty chunk, checked below, means the end of the stream.
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!chunk) {
        std::string text = std::string("the request body could not be read: ") +
                           (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        finish_pending(pending, ipc_error_reply(400, text));
        return;
    }
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    // End of the body: the call runs with what has been gathered.
    if (size == 0) {
        g_bytes_unref(chunk);
        run_ipc(pending);
        return;
    }
    // When append_ipc_body refuses the chunk, the request is answered at once and no more is read.
    bool fits = append_ipc_body(pending->call.body, std::string_view(bytes, size));
    g_bytes_unref(chunk);
    if (!fits) {
        finish_pending(pending, ipc_body_too_large_reply());
        return;
    }
    // Reads go on one chunk of at most 64 KiB at a time until the end of the stream or an error.
    read_ipc_body(pending);
}

void read_ipc_body(PendingIpc* pending) {
    g_input_stream_read_bytes_async(pending->body, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
                                    on_ipc_body_read, pending);
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->ipc_scheme_disabled) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                                            "the IPC scheme is switched off");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string verb = method ? method : "GET";
    // CORS preflights are answered before the key check, since a browser sends them without the
    // page's custom headers.
    if (verb == "OPTIONS") {
        finish_request(request, ipc_preflight_reply());
        return;
    }
    if (verb != "POST") {
        finish_request(request, ipc_error_reply(405, "commands are sent with POST"));
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto split = uri ? split_url(uri) : std::nullopt;
    // Only the IPC host carries commands; any other host, or a path without a command, is answered
    // 404.
    auto command = split && split->host == kIpcHost ? command_from_ipc_path(split->path) : std::nullopt;
    if (!command) {
        finish_request(request, ipc_error_reply(404, "no command in the address"));
        return;
    }

    IpcCall call;
    call.command = *command;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers) {
        if (const char* key = soup_message_headers_get_one(headers, kInvokeKeyHeader)) call.key = key;
    }
    // A request without the launch's key is refused before its body is
    // even read.
    if (!invoke_key_matches(shell->invoke_key, call.key)) {
        finish_request(request, ipc_forbidden_reply());
        return;
    }
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // The Origin header decides when it is present; otherwise the page the view currently shows is
    // checked.
    call.from_app_origin = origin ? is_app_origin(origin) : shell->view_on_app_origin();

    // The extra reference keeps the request alive across the asynchronous body reads and the
    // command's run.
    auto* pending = new PendingIpc{shell, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(call)};
    pending->body = webkit_uri_scheme_request_get_http_body(request);  // transfer full
    // Without a body the call runs at once with an empty one.
    if (!pending->body) {
        run_ipc(pending);
        return;
    }
    read_ipc_body(pending);
}

// ---- Fallback channel: script messages with a reply ------------------------------

// The page's message as WebKit hands it over, read field by field: a text's
// length is a property lookup, while turning it into UTF-8 costs about a
// second per 16 MiB on the main thread, so nothing is converted (and the
// message is never written out as JSON) before its size is known.
class JscMessageFields final : public MessageFields {
public:
    explicit JscMessageFields(JSCValue* message) : message_(message) {}

    // Reports whether the property is defined and, for strings, their JavaScript length without
    // converting them; a missing or non-numeric length leaves text false.
    Field field(const char* name) override {
        Field f;
        JSCValue* value = property(name);
        if (!value) return f;
        f.present = !jsc_value_is_undefined(value);
        if (jsc_value_is_string(value)) {
            JSCValue* length = jsc_value_object_get_property(value, "length");
            // -1 marks a length that cannot be had.
            double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
            if (length) g_object_unref(length);
            if (units >= 0) {
                f.text = true;
                f.length = static_cast<std::size_t>(units);
            }
        }
        g_object_unref(value);
        return f;
    }

    // Converts a string property to UTF-8 bytes; missing properties and values that are not
    // strings give nothing.
    std::optional<std::string> text(const char* name) override {
        JSCValue* value = property(name);
        if (!value) return std::nullopt;
        GBytes* utf8 = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
        g_object_unref(value);
        if (!utf8) return std::nullopt;
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(utf8, &size));
        // The bytes are copied with their size, so embedded NUL characters are kept.
        std::string out(bytes ? bytes : "", size);
        g_bytes_unref(utf8);
        return out;
    }

private:
    JSCValue* property(const char* name) {
        // A message that is not an object, or lacks the property, answers null, which both callers
        // treat as absent.
        if (!jsc_value_is_object(message_) || !jsc_value_object_has_property(message_, name)) return nullptr;
        return jsc_value_object_get_property(message_, name);
    }

    JSCValue* message_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    JSCContext* js = jsc_value_get_context(value);
    JscMessageFields fields(value);
    MessageCall message = read_ipc_message(fields);

    // Turns the JSON envelope back into a JavaScript value in the message's own context; an
    // envelope that does not parse is sent as an error message instead.
    auto answer = [js](WebKitScriptMessageReply* to, const std::string& envelope) {
        JSCValue* result = jsc_value_new_from_json(js, envelope.c_str());
        if (result) {
            webkit_script_message_reply_return_value(to, result);
            g_object_unref(result);
        } else {
            webkit_script_message_reply_return_error_message(to, "the shell's answer could not be read");
        }
    };
    // A malformed or oversized message is rejected right away; TRUE tells WebKit that the reply is
    // taken care of.
    if (message.status != MessageStatus::Ok) {
        const char* why = message.status == MessageStatus::TooLarge ? kBodyTooLargeText : kInvalidMessageText;
        answer(reply, message_reply_envelope(CommandOutcome::reject(why)));
        return TRUE;
    }
    IpcCall& call = message.call;
    call.from_app_origin = shell->view_on_app_origin();

    // The reply and the context are both held until the resolver's idle, or the refusal below,
    // releases them.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    Resolver resolve = [shell, reply, js, answer](CommandOutcome outcome) {
        auto envelope = std::make_shared<std::string>(message_reply_envelope(outcome));
        // The envelope is built where the outcome arrives; the reply and the JavaScript context
        // are used only in the idle on the main thread.
        bool queued = shell->host.post_main([reply, js, answer, envelope] {
            answer(reply, *envelope);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
        if (!queued) note("an answer came after the window closed");
    };
    // A refused call is answered synchronously with the key error, and both references are
    // released here because the resolver will not run.
    if (!handle_ipc_call(shell->handlers(), std::move(call), resolve)) {
        answer(reply, message_reply_envelope(CommandOutcome::reject(kInvalidKeyText)));
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
    return TRUE;
}

// ---- Web view policies ----------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // Navigations are checked with navigation_allowed and new windows are always ignored; any
    // other decision type falls to WebKit's default because FALSE is returned.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (uri && navigation_allowed(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                // A file dropped on the window, a link to the web: the view
                // stays on the app's page.
                note(std::string("navigation refused: ") + (uri ? uri : "(no address)"));
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// Returning null creates no new view, so requests for a new window open nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // A request matching none of the checks stays Other; grant_permission decides with the kind
    // and whether the view shows an app page.
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Display capture is tested first and video before audio, so a request for both camera and
        // microphone counts as Camera.
        if (webkit_user_media_permission_is_for_display_device(media))
            kind = PermissionKind::DisplayCapture;
        else if (webkit_user_media_permission_is_for_video_device(media))
            kind = PermissionKind::Camera;
        else if (webkit_user_media_permission_is_for_audio_device(media))
            kind = PermissionKind::Microphone;
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::DeviceInfo;
    }
    if (grant_permission(kind, shell->view_on_app_origin()))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // A new document starts without listeners; events for the old one are
    // gone with it.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        // Clearing on both start and commit drops listeners and channels of the old document
        // before the new one can register any.
        shell->events.clear();
        shell->channels.clear();
    }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    note(reason == WEBKIT_WEB_PROCESS_CRASHED ? "the page's process crashed"
                                              : "the page's process was ended");
    // With a limit of 3, the first three ends of the page's process each reload the main window's
    // page; after that the view is left as it is.
    if (shell->crash_reloads < kMaxCrashReloads) {
        ++shell->crash_reloads;
        webkit_web_view_load_uri(view, app_url(shell->context.main_window().page).c_str());
    }
}

void on_view_close(WebKitWebView*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // The window is destroyed only while alive, and its destroy handler then ends the application.
    if (shell->window_alive) gtk_widget_destroy(shell->window);
}

// ---- Window events ----------------------------------------------------------------------

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // For example, a drag from (10, 10) to (20, 10) at the same size reports only Moved.
    bool moved = event->x != shell->last_x || event->y != shell->last_y;
    bool resized = event->width != shell->last_width || event->height != shell->last_height;
    shell->last_x = event->x;
    shell->last_y = event->y;
    shell->last_width = event->width;
    shell->last_height = event->height;
    if (moved) shell->report(WindowEventKind::Moved);
    if (resized) shell->report(WindowEventKind::Resized);
    // FALSE lets GTK go on handling the event.
    return FALSE;
}

// Keys reach the application-wide key monitor before the page; only the
// registered F11 hot key keeps a key from the page.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer) {
    bool pass_on = platform::deliver_gdk_key(e->keyval, e->hardware_keycode, e->state, e->time,
                                             e->type == GDK_KEY_PRESS);
    // When deliver_gdk_key answers false, TRUE stops the event here and the page never sees the
    // key.
    return pass_on ? FALSE : TRUE;
}

// Touchpad pinches and swipes feed the gesture monitor; the web view may see
// them first, and copies are dropped there.
gboolean on_touchpad_gesture(GtkWidget*, GdkEvent* e, gpointer) {
    if (e->type == GDK_TOUCHPAD_PINCH) {
        const auto& p = e->touchpad_pinch;
        platform::deliver_gdk_touchpad_pinch(p.phase, p.n_fingers, p.scale, p.angle_delta, p.time);
    } else if (e->type == GDK_TOUCHPAD_SWIPE) {
        const auto& w = e->touchpad_swipe;
        platform::deliver_gdk_touchpad_swipe(w.phase, w.n_fingers, w.dx, w.dy, w.time);
    }
    // Always FALSE, so the gesture still reaches the widget after the monitor.
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Shell*>(data)->report(WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Shell*>(data)->report(WindowEventKind::Unfocused);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Shell*>(data)->report(WindowEventKind::CloseRequested);
    return FALSE;  // the window closes
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<Shell*>(data)->report(WindowEventKind::ScaleChanged);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // window_alive drops before listeners run, so they and any work posted later see the window as
    // closed.
    shell->window_alive = false;
    shell->report(WindowEventKind::Destroyed);
    // Closing the only window ends the application.
    shell->ended.store(true);
    gtk_main_quit();
}

// ---- Automation (tests) -------------------------------------------------------------------

void create_main_window(Shell* shell);

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // The driver may ask before the loop's first turn created the window.
    if (!shell->window_created) create_main_window(shell);
    if (!shell->window_alive) {
        note("automation asked for a web view after the window closed");
        return nullptr;
    }
    return shell->view;
}

// Reports the package's name and version to the automation driver and answers its requests for a
// web view with the one view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context.package_name.c_str());
    const auto& v = shell->context.package_version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

// ---- Window creation ------------------------------------------------------------------------

void set_icon(Shell* shell) {
    const auto& rgba = shell->context.default_icon_rgba;
    int size = shell->context.default_icon_size;
    // Only a square RGBA image of exactly size*size*4 bytes is used, for example 4096 bytes for
    // size 32; anything else leaves the window's default icon.
    if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) return;
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    // 8 bits per channel with alpha, rows of size*4 bytes with no padding.
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    gtk_window_set_icon(GTK_WINDOW(shell->window), icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
}

WebKitSettings* make_settings(const RunOptions& options) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    // Pages loaded from files get no access to other files or origins, and scripts cannot open
    // windows on their own.
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    // Page console output and policy violations on stdout while tested.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    return settings;
}

void create_main_window(Shell* shell) {
    // Runs once, whichever asks first: the loop's first idle or an automation request.
    if (shell->window_created) return;
    shell->window_created = true;
    const config::WindowConfig& cfg = shell->context.main_window();
    shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell->window);
    gtk_window_set_title(window, cfg.title.c_str());
    gtk_window_set_default_size(window, cfg.width, cfg.height);
    GdkGeometry hints{};
    int mask = 0;
    // A minimum or maximum hint is set only when one of its sides is configured; the other side
    // then defaults to 0 or G_MAXINT.
    if (cfg.min_width || cfg.min_height) {
        hints.min_width = cfg.min_width.value_or(0);
        hints.min_height = cfg.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (cfg.max_width || cfg.max_height) {
        hints.max_width = cfg.max_width.value_or(G_MAXINT);
        hints.max_height = cfg.max_height.value_or(G_MAXINT);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(window, cfg.resizable);
    gtk_window_set_decorated(window, cfg.decorated);
    gtk_window_set_deletable(window, cfg.closable);
    if (cfg.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_icon(shell);

    WebKitSettings* settings = make_settings(shell->options);
    shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                               "web-context", shell->web_context,
                                               "user-content-manager", shell->content_manager,
                                               "settings", settings,
                                               "is-controlled-by-automation", shell->options.automation ? TRUE : FALSE,
                                               nullptr));
    g_object_unref(settings);
    g_object_ref(shell->view);  // kept until the process ends

    g_signal_connect(shell->view, "decide-policy", G_CALLBACK(on_decide_policy), shell);
    g_signal_connect(shell->view, "create", G_CALLBACK(on_create), shell);
    g_signal_connect(shell->view, "permission-request", G_CALLBACK(on_permission_request), shell);
    g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_load_changed), shell);
    g_signal_connect(shell->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
    g_signal_connect(shell->view, "close", G_CALLBACK(on_view_close), shell);

    g_signal_connect(shell->window, "configure-event", G_CALLBACK(on_configure), shell);
    g_signal_connect(shell->window, "focus-in-event", G_CALLBACK(on_focus_in), shell);
    g_signal_connect(shell->window, "focus-out-event", G_CALLBACK(on_focus_out), shell);
    g_signal_connect(shell->window, "delete-event", G_CALLBACK(on_delete), shell);
    g_signal_connect(shell->window, "notify::scale-factor", G_CALLBACK(on_scale_changed), shell);
    g_signal_connect(shell->window, "destroy", G_CALLBACK(on_destroy), shell);
    // The key and gesture handlers need no Shell, so they get no user data.
    g_signal_connect(shell->window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(shell->window, "key-release-event", G_CALLBACK(on_key), nullptr);
    gtk_widget_add_events(shell->window, GDK_TOUCHPAD_GESTURE_MASK);
    g_signal_connect(shell->window, "event", G_CALLBACK(on_touchpad_gesture), nullptr);
    g_signal_connect(shell->view, "event", G_CALLBACK(on_touchpad_gesture), nullptr);

    gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
    // Set before the load starts, so events and host calls that the load triggers see a live
    // window.
    shell->window_alive = true;
    webkit_web_view_load_uri(shell->view, app_url(cfg.page).c_str());
    // An invisible window is still created and its page loaded.
    if (cfg.visible) gtk_widget_show_all(shell->window);
    if (cfg.fullscreen) gtk_window_fullscreen(window);
    if (cfg.maximized) gtk_window_maximize(window);
}

// Runs once on the loop's first idle; failing to create the window or running a setup hook that
// throws ends the process with status 1.
gboolean on_loop_ready(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    try {
        create_main_window(shell);
        if (shell->setup) shell->setup(shell->host);
    } catch (const std::exception& e) {
        note(std::string("Failed to setup app: ") + e.what());
        // std::_Exit skips destructors and atexit handlers, so nothing tied to the half-built
        // window runs.
        std::_Exit(1);
    } catch (...) {
        note("Failed to setup app: unknown error");
        std::_Exit(1);
    }
    return G_SOURCE_REMOVE;
}

// ---- Sandbox ---------------------------------------------------------------------------------

// Whether bubblewrap can create the namespaces the web processes' sandbox
// needs. WebKit aborts the whole application when it cannot, so ask first.
bool bubblewrap_works(std::string& why) {
    gchar* path = g_find_program_in_path("bwrap");
    if (!path) {
        why = "bubblewrap (bwrap) is not installed";
        return false;
    }
    // A trial run: unshare every namespace, bind the root read-only and run /bin/true; an
    // unsuccessful exit means the namespaces are refused here.
    const gchar* argv[] = {path, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                           "/bin/true", nullptr};
    gint status = 0;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, nullptr, &status, &error);
    // The path is freed whether or not the spawn worked.
    g_free(path);
    if (!ran) {
        why = std::string("bubblewrap could not be started: ") + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return false;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) {
        why = "bubblewrap cannot create namespaces here";
        return false;
    }
    return true;
}

void choose_sandbox(WebKitWebContext* context) {
    const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    // Any non-empty value other than "0" counts as set, and the context is left as created.
    if (off && *off && std::string(off) != "0") {
        note("the web content sandbox is off (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set)");
        return;
    }
    std::string why;
    if (bubblewrap_works(why)) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        return;
    }
    // When bubblewrap fails, the context is left as created and only the reason is noted.
    note("the web content sandbox is off: " + why);
}

// ---- Application -------------------------------------------------------------------------------

class ShellApplication final : public Application {
public:
    explicit ShellApplication(std::unique_ptr<Shell> shell) : shell_(std::move(shell)) {}

    [[noreturn]] void run() override {
        // The window is built on the loop's first turn, once gtk_main is running.
        g_idle_add(on_loop_ready, shell_.get());
        gtk_main();
        // Marked ended so that post_main refuses work that worker threads post from now on.
        shell_->ended.store(true);
        // std::_Exit does not flush stdio buffers, so both streams are flushed first.
        std::fflush(stdout);
        std::fflush(stderr);
        // Commands may still run on worker threads (a stress run); they end
        // with the process rather than hold it.
        std::_Exit(0);
    }

    void present() override {
        if (!shell_->window_alive) return;
        // Asked by another process, not by a user action in this one: with
        // this process's last user time X would ignore the focus change, so
        // take the server's current time.
        guint32 time = GDK_CURRENT_TIME;
        GdkWindow* gdk_window = gtk_widget_get_window(shell_->window);
        // Outside X11 GDK_CURRENT_TIME is used as it is.
        if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
        gtk_window_present_with_time(GTK_WINDOW(shell_->window), time);
    }

private:
    std::unique_ptr<Shell> shell_;
};

}  // namespace

std::optional<std::string> user_data_folder(const std::string& identifier) {
    // Both XDG_DATA_HOME and the home directory are handed to data_directory; nothing comes back
    // when neither gives a folder.
    return data_directory(std::getenv("XDG_DATA_HOME"), g_get_home_dir(), identifier);
}

Builder::Builder(std::string invoke_key, std::string ipc_script)
    : invoke_key_(std::move(invoke_key)), ipc_script_(std::move(ipc_script)) {}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
    window_listeners_.push_back(std::move(listener));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::options(RunOptions options) {
    options_ = options;
    return *this;
}

// Checks the configuration, initialises GTK, then builds the web context, the two schemes, the
// injected script and the message handler; any failure sets error and returns null, and the partly
// built Shell is discarded.
std::unique_ptr<Application> Builder::build(config::AppContext context, std::string& error) {
    if (context.windows.empty()) {
        error = "the configuration names no window";
        return nullptr;
    }
    if (!context.assets) {
        error = "the configuration has no page files";
        return nullptr;
    }
    if (invoke_key_.empty() || ipc_script_.empty()) {
        error = "the IPC initialisation is missing";
        return nullptr;
    }
    // Must come before any GTK or WebKit object is made; without a display the error names
    // DISPLAY's value or says that it is unset.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        error = std::string("failed to initialize GTK: cannot open display ") +
                (display && *display ? display : "(DISPLAY is not set)");
        return nullptr;
    }

    auto shell = std::make_unique<Shell>();
    shell->context = std::move(context);
    shell->invoke_key = invoke_key_;
    shell->ipc_script = ipc_script_;
    shell->setup = setup_;
    shell->window_listeners = window_listeners_;
    shell->invoke_handler = invoke_handler_;
    shell->options = options_;
    shell->main_thread = std::this_thread::get_id();
    if (options_.automation) {
        const char* transport = std::getenv("MV_TEST_IPC_TRANSPORT");
        // Only in automation can MV_TEST_IPC_TRANSPORT=message switch the IPC scheme off.
        shell->ipc_scheme_disabled = transport && std::string(transport) == "message";
    }

    // Local storage lives in a per-user folder named by the identifier.
    auto data_dir = user_data_folder(shell->context.identifier);
    auto cache_dir = cache_directory(std::getenv("XDG_CACHE_HOME"), g_get_home_dir(), shell->context.identifier);
    if (!data_dir || !cache_dir) {
        error = "no per-user data directory (neither XDG_DATA_HOME nor HOME is an absolute path)";
        return nullptr;
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr);
    shell->web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!shell->web_context) {
        error = "the web context could not be created";
        return nullptr;
    }
    webkit_web_context_set_cache_model(shell->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    choose_sandbox(shell->web_context);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->web_context);
    // Both schemes are registered as secure and CORS-enabled, so app pages can send POST requests
    // with the key header to the IPC scheme.
    for (const char* scheme : {kAppScheme, config::kIpcScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // Both handlers get the Shell as user data, with no destroy notify.
    webkit_web_context_register_uri_scheme(shell->web_context, kAppScheme, on_app_scheme, shell.get(), nullptr);
    webkit_web_context_register_uri_scheme(shell->web_context, config::kIpcScheme, on_ipc_scheme, shell.get(),
                                           nullptr);

    shell->content_manager = webkit_user_content_manager_new();
    // The IPC script is injected into the top frame only, before any of the page's own scripts
    // run.
    WebKitUserScript* script = webkit_user_script_new(
        shell->ipc_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell->content_manager, script);
    webkit_user_script_unref(script);
    std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
    // The detailed signal fires only for messages sent to this handler name.
    g_signal_connect(shell->content_manager, signal.c_str(), G_CALLBACK(on_script_message), shell.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(shell->content_manager,
                                                                                 kMessageHandlerName, nullptr)) {
        error = "the IPC message handler could not be registered";
        return nullptr;
    }

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(shell->web_context, TRUE);
        g_signal_connect(shell->web_context, "automation-started", G_CALLBACK(on_automation_started),
                         shell.get());
    }
    return std::make_unique<ShellApplication>(std::move(shell));
}

}  // namespace mv::shell
