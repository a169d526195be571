/*
 * Routes a command request by name to its work and answers it through the request's resolver.
 * Quick commands run inline in invoke_handler after MV_READ reads their arguments. Blocking
 * commands and api_request move the request's arguments and resolver into a CommandRuntime task,
 * which reads the arguments there. All of them except api_request then wait on the blocking pool,
 * so invoke_handler returns before the answer arrives. keyboard_capture posts its work to the
 * window's main-thread queue and waits a bounded time. An unknown name returns false with the
 * resolver uncalled; command_not_found gives the text for that case.
 */
#include "lib/dispatcher.hpp"

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string_view>

#include "lib/args.hpp"
#include "lib/commands.hpp"
#include "lib/thread_pool.hpp"

namespace mv {
namespace {

using nlohmann::json;

// is_command_name checks only this list. A branch added to invoke_handler is unreachable unless
// its name is added here too, and the array's size must equal its entry count.
constexpr std::array<std::string_view, 23> kCommandNames = {
    "app_info",         "open_link",         "open_biometric_settings",
    "set_fullscreen",   "pointer_warp",      "pointer_confine",
    "autopilot_report", "stress_start",      "stress_status",
    "stress_pause",     "keyboard_capture",  "touchpad_start",
    "touchpad_poll",    "hardware_report",   "peripheral_snapshot",
    "battery_status",   "network_status",    "memory_test",
    "stress_stop",      "storage_io_test",   "bluetooth_scan",
    "authenticate_biometric", "api_request",
};

// Once this wait passes, keyboard_capture answers false even if the main thread runs the work
// later. The shared promise keeps the channel alive for that late set_value.
constexpr auto kKeyboardCaptureWait = std::chrono::seconds(2);

// Answers the request once, even if a path below tries twice.
class Reply {
public:
    // A copy of a Reply carries its own copy of the resolver, so "once" holds per Reply object
    // only.
    explicit Reply(Resolver resolve) : resolve_(std::move(resolve)) {}
    void operator()(CommandOutcome outcome) {
        if (resolve_) {
            // The resolver is moved out and cleared before it runs, so a call made from inside it
            // finds nothing left to call.
            auto r = std::move(resolve_);
            resolve_ = nullptr;
            r(std::move(outcome));
        }
    }

private:
    Resolver resolve_;
};

// Runs blocking work on the blocking pool and waits for it inside the
// command's task.
CommandOutcome await_blocking(std::function<CommandOutcome()> work) {
    auto future = CommandRuntime::instance().spawn_blocking(std::move(work));
    try {
        // An exception coming out of get, whether thrown by the work or raised for the pool,
        // answers PANICKED.
        return future.get();
    } catch (...) {
        return CommandOutcome::reject("PANICKED");
    }
}

// Starts an asynchronous command: the task reads its own arguments, then
// does its work. A task that cannot be started still answers.
void spawn_task(CommandRequest& request,
                std::function<CommandOutcome(const json& args, const std::string& name)> body) {
    // The Reply is shared so both the task and the refusal path below can reach it. Arguments and
    // name are captured by value so the task stays valid after invoke_handler returns.
    auto reply = std::make_shared<Reply>(std::move(request.resolve));
    auto task = [reply, body = std::move(body), args = std::move(request.args),
                 name = request.name]() {
        CommandOutcome outcome;
        try {
            outcome = body(args, name);
        } catch (...) {
            // A throw from reading arguments or from the work still resolves the request rather
            // than leaving the page waiting.
            outcome = CommandOutcome::reject("PANICKED");
        }
        (*reply)(std::move(outcome));
    };
    // If the runtime refuses the task, the task never ran, so this Reply is still unused and the
    // rejection below is the only answer.
    if (!CommandRuntime::instance().spawn(std::move(task))) {
        (*reply)(CommandOutcome::reject("PANICKED"));
    }
}

template <class F>
void spawn_blocking_command(CommandRequest& request, F work) {
    // These commands take no arguments, so extra keys in args never cause a rejection.
    spawn_task(request, [work](const json&, const std::string&) {
        return await_blocking(work);
    });
}

CommandOutcome keyboard_capture(WindowHost& host, bool on) {
    auto channel = std::make_shared<std::promise<bool>>();
    auto answer = channel->get_future();
    WindowHost* target = &host;
    // Pointer and promise are captured by value so the job can still complete after this function
    // has timed out and returned.
    bool posted = host.post_main([channel, target, on] {
        bool result = false;
        try {
            result = commands::keyboard_capture_work(*target, on);
        } catch (...) {
            // A throwing job answers false, so the promise is always set once the job runs.
            result = false;
        }
        channel->set_value(result);
    });
    bool value = false;
    // Work that could not be posted, or that did not finish within two seconds, answers false.
    // Either way the result is an answer, never a rejection.
    if (posted && answer.wait_for(kKeyboardCaptureWait) == std::future_status::ready) {
        try {
            value = answer.get();
        } catch (...) {
            value = false;  // the channel closed without an answer
        }
    }
    return CommandOutcome::answer(value ? "true" : "false");
}

// Reads the listed arguments; on the first failure rejects and returns false.
#define MV_READ(var, expr)                                  \
    auto var = (expr);                                      \
    if (args::failed(var)) {                                \
        reply(CommandOutcome::reject(args::error(var)));    \
        return true;                                        \
    }

}  // namespace

// Exact, case-sensitive match against the list.
bool is_command_name(const std::string& name) {
    for (auto n : kCommandNames)
        if (n == name) return true;
    return false;
}

std::string command_not_found(const std::string& name) {
    return "Command " + name + " not found";
}

bool invoke_handler(CommandRequest& request) {
    const std::string& name = request.name;
    if (!is_command_name(name)) return false;

    // This Reply copies the resolver for the inline branches. spawn_task moves the request's own
    // resolver into its task instead, and the inline reply is never called on those branches, so
    // each request is answered once.
    Reply reply(request.resolve);
    const json& a = request.args;
    WindowHost* window = request.window;

    // Calling-window commands take the window first; there is always one
    // with the single main window, but a request without one is refused.
    auto take_window = [&]() -> WindowHost* {
        // take_window rejects through reply itself, so callers just return on null. The order
        // differs by command: set_fullscreen reports a missing window before a bad "on", while
        // open_link and keyboard_capture read their arguments first.
        if (!window) reply(CommandOutcome::reject("the calling web view has no window"));
        return window;
    };

    if (name == "app_info") {
        reply(commands::app_info());
    } else if (name == "open_link") {
        // Each MV_READ stops at the first bad key. With both kind and locale wrong, only kind's
        // error is sent.
        MV_READ(kind, args::text(a, "kind", name));
        MV_READ(locale, args::optional_text(a, "locale", name));
        MV_READ(token, args::optional_text(a, "token", name));
        if (!take_window()) return true;
        reply(commands::open_link(*window, args::value(kind), args::value(locale),
                                  args::value(token)));
    } else if (name == "open_biometric_settings") {
        if (!take_window()) return true;
        reply(commands::open_biometric_settings(*window));
    } else if (name == "set_fullscreen") {
        if (!take_window()) return true;
        MV_READ(on, args::boolean(a, "on", name));
        reply(commands::set_fullscreen(*window, args::value(on)));
    } else if (name == "pointer_warp") {
        if (!take_window()) return true;
        MV_READ(x, args::number(a, "x", name));
        MV_READ(y, args::number(a, "y", name));
        reply(commands::pointer_warp(*window, args::value(x), args::value(y)));
    } else if (name == "pointer_confine") {
        if (!take_window()) return true;
        MV_READ(on, args::boolean(a, "on", name));
        MV_READ(x, args::optional_number(a, "x", name));
        MV_READ(y, args::optional_number(a, "y", name));
        MV_READ(w, args::optional_number(a, "w", name));
        MV_READ(h, args::optional_number(a, "h", name));
        reply(commands::pointer_confine(*window, args::value(on), args::value(x),
                                        args::value(y), args::value(w), args::value(h)));
    } else if (name == "autopilot_report") {
        MV_READ(line, args::text(a, "line", name));
        MV_READ(finished, args::boolean(a, "finished", name));
        reply(commands::autopilot_report(args::value(line), args::value(finished)));
    } else if (name == "stress_start") {
        reply(commands::stress_start());
    } else if (name == "stress_status") {
        reply(commands::stress_status());
    } else if (name == "stress_pause") {
        MV_READ(paused, args::boolean(a, "paused", name));
        reply(commands::stress_pause(args::value(paused)));
    } else if (name == "keyboard_capture") {
        MV_READ(on, args::boolean(a, "on", name));
        if (!take_window()) return true;
        reply(keyboard_capture(*window, args::value(on)));
    } else if (name == "touchpad_start") {
        if (!take_window()) return true;
        reply(commands::touchpad_start(*window));
    } else if (name == "touchpad_poll") {
        reply(commands::touchpad_poll());
    } else if (name == "hardware_report") {
        // The page reads the report first thing: learn now, off the main
        // thread, whether this Mac is a notebook, for the trackpad tests.
        commands::touchpad_prepare();
        // touchpad_prepare returns without waiting, so the report's task is spawned right after
        // it.
        spawn_blocking_command(request, [] { return commands::hardware_report(); });
    } else if (name == "peripheral_snapshot") {
        // The optional kind is read inside the task, so a bad kind is rejected from the task
        // rather than inline.
        spawn_task(request, [](const json& args, const std::string& cmd) {
            auto kind = args::optional_text(args, "kind", cmd);
            if (args::failed(kind)) return CommandOutcome::reject(args::error(kind));
            return await_blocking([k = args::value(kind)] { return commands::peripheral_snapshot(k); });
        });
    } else if (name == "battery_status") {
        spawn_blocking_command(request, [] { return commands::battery_status(); });
    } else if (name == "network_status") {
        spawn_blocking_command(request, [] { return commands::network_status(); });
    } else if (name == "memory_test") {
        spawn_blocking_command(request, [] { return commands::memory_test(); });
    } else if (name == "stress_stop") {
        spawn_blocking_command(request, [] { return commands::stress_stop(); });
    } else if (name == "storage_io_test") {
        spawn_blocking_command(request, [] { return commands::storage_io_test(); });
    } else if (name == "bluetooth_scan") {
        spawn_blocking_command(request, [] { return commands::bluetooth_scan(); });
    } else if (name == "authenticate_biometric") {
        spawn_task(request, [](const json& args, const std::string& cmd) {
            auto locale = args::text(args, "locale", cmd);
            if (args::failed(locale)) return CommandOutcome::reject(args::error(locale));
            return await_blocking([l = args::value(locale)] { return commands::authenticate_biometric(l); });
        });
    } else if (name == "api_request") {
        // The four arguments are read in order: method, path, token, body. The request then runs
        // in the task itself rather than on the blocking pool. Method and path are not judged
        // here; request rejects unknown ones.
        spawn_task(request, [](const json& args, const std::string& cmd) {
            auto method = args::text(args, "method", cmd);
            if (args::failed(method)) return CommandOutcome::reject(args::error(method));
            auto path = args::text(args, "path", cmd);
            if (args::failed(path)) return CommandOutcome::reject(args::error(path));
            auto token = args::optional_text(args, "token", cmd);
            if (args::failed(token)) return CommandOutcome::reject(args::error(token));
            auto body = args::optional_text(args, "body", cmd);
            if (args::failed(body)) return CommandOutcome::reject(args::error(body));
            return commands::api_request(args::value(method), args::value(path),
                                         args::value(token), args::value(body));
        });
    }
    // Every known name returns true, whether it was answered inline, rejected, or handed to a
    // task.
    return true;
}

// Takes the request by value so a temporary can be passed in. spawn_task moves the args and
// resolver out of this copy.
bool invoke_handler_once(CommandRequest request) { return invoke_handler(request); }

}  // namespace mv
