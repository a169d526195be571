#include "lib/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>

#include "lib/dispatcher.hpp"
#include "lib/invoke_key.hpp"
#include "lib/shutdown.hpp"

namespace mv {
namespace {

constexpr std::size_t kConfigStackBytes = 8u * 1024u * 1024u;
constexpr int kStartupFailure = 101;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kStartupFailure);
}

}  // namespace

void ignore_window_event(WindowHost&, const shell::WindowEvent&) {}

void run(const shell::RunOptions& options) {
    // 1. The per-launch invoke key.
    auto key = new_invoke_key();
    if (!key) fail("unexpected error: the system's random source gave no bytes");

    // 2. The page's IPC initialisation script.
    auto script = shell::fill_ipc_script("macos", *key);
    if (!script) fail("unexpected error: the IPC initialisation script could not be filled");

    // 3-5. Hooks.
    shell::Builder builder(*key, *script);
    builder.setup(setup_app)
        .on_window_event(ignore_window_event)
        .invoke_handler([](CommandRequest& request) { return invoke_handler(request); })
        .options(options);

    // 6. The configuration, built on a thread of its own.
    std::optional<config::AppContext> context;
    std::string reason;
    bool started = run_on_sized_thread(kConfigStackBytes, [&] {
        try {
            context = config::context_thread_main(config::embedded_asset_source());
        } catch (const std::exception& e) {
            fail(std::string("the generated application context failed during its creation: ") + e.what());
        } catch (...) {
            fail("the generated application context failed during its creation");
        }
    }, reason);
    if (!started) fail("unable to create thread with 8MiB stack: " + reason);

    // 7. The application.
    std::string error;
    auto app = builder.build(std::move(*context), error);
    if (!app) fail("error while running Merivolta Diagnostics: " + error);

    // TERM and INT (a log-out, Ctrl-C) end the loop as closing the window
    // does, once the stress run is stopped and the storage test's file gone.
    EndOnSignals end_on_signals([] { gtk_main_quit(); });

    // 8. The event loop, for the rest of the process's life.
    app->run();
}

}  // namespace mv
