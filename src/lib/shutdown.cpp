#include "lib/shutdown.hpp"

#include <glib-unix.h>
#include <signal.h>

#include "diagnostics/storage_io.hpp"
#include "diagnostics/stress_run.hpp"

namespace mv {

void end_background_work() {
    diagnostics::finish_stress_run();
    diagnostics::remove_disk_test_file();
}

EndOnSignals::EndOnSignals(std::function<void()> quit_loop) : quit_loop_(std::move(quit_loop)) {
    term_source_ = g_unix_signal_add(SIGTERM, &EndOnSignals::on_signal, this);
    int_source_ = g_unix_signal_add(SIGINT, &EndOnSignals::on_signal, this);
}

EndOnSignals::~EndOnSignals() {
    // With its last source gone GLib restores the signal's default action.
    if (term_source_) g_source_remove(term_source_);
    if (int_source_) g_source_remove(int_source_);
}

int EndOnSignals::on_signal(void* self) {
    auto* ending = static_cast<EndOnSignals*>(self);
    if (!ending->ended_) {
        ending->ended_ = true;
        end_background_work();
        if (ending->quit_loop_) ending->quit_loop_();
    }
    return G_SOURCE_CONTINUE;  // a second signal while ending changes nothing
}

}  // namespace mv
