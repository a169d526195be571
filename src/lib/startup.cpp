#include "lib/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>

#include "lib/dispatcher.hpp"
#include "lib/invoke_key.hpp"
#include "lib/shutdown.hpp"
#include "lib/single_copy.hpp"

namespace mv {
namespace {

constexpr std::size_t kConfigStackBytes = 8u * 1024u * 1024u;
constexpr int kStartupFailure = 101;
// How long a second copy tries to reach the first before it ends anyway.
constexpr auto kForwardPatience = std::chrono::milliseconds(1000);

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

    // One copy per data folder: two would keep the check in one local
    // storage and overwrite each other's results. The first copy holds the
    // folder's lock for the rest of its life; a later one asks it to bring
    // its window forward and ends before it opens a window of its own. When
    // the lock cannot be tried at all, this copy runs as before.
    std::unique_ptr<shell::Application> app;
    std::optional<FolderLock> lock;
    std::optional<ForwardListener> forward;
    if (auto folder = shell::user_data_folder(context->identifier)) {
        lock.emplace(*folder);
        if (lock->state() == FolderLock::State::TakenElsewhere) {
            std::fprintf(stderr, "Merivolta Diagnostics is already running\n");
            std::fflush(stderr);
            request_forward(*folder, kForwardPatience);
            std::_Exit(0);
        }
        if (lock->state() == FolderLock::State::Held) {
            forward.emplace(*folder, [&app] {
                if (app) app->present();
            });
            if (!forward->listening())
                std::fprintf(stderr, "merivolta-diagnostics: another copy cannot reach this one: %s\n",
                             forward->error().c_str());
        } else {
            std::fprintf(stderr, "merivolta-diagnostics: the data folder is not locked: %s\n",
                         lock->error().c_str());
        }
    }

    // 7. The application.
    std::string error;
    app = builder.build(std::move(*context), error);
    if (!app) fail("error while running Merivolta Diagnostics: " + error);

    // TERM and INT (a log-out, Ctrl-C) end the loop as closing the window
    // does, once the stress run is stopped and the storage test's file gone.
    EndOnSignals end_on_signals([] { gtk_main_quit(); });

    // 8. The event loop, for the rest of the process's life. The shell ends
    // the process when its loop ends; the compiler cannot see that through
    // the virtual call, so end it here too should the loop ever come back.
    app->run();
    std::_Exit(0);
}

}  // namespace mv
