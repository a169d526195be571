// The memory test, the stress run and the storage test as commands.
#include "diagnostics/memory_test.hpp"
#include "diagnostics/storage_io.hpp"
#include "diagnostics/stress_run.hpp"
#include "lib/commands.hpp"

namespace mv::commands {
namespace {

// Writes a stress status as the answer; a status that cannot be written
// rejects the call with the JSON writer's error text.
CommandOutcome reply_stress_status(const diagnostics::StressStatus& status) {
    try {
        return CommandOutcome::answer(diagnostics::serialize_stress_status(status));
    } catch (const nlohmann::json::exception& e) {
        return CommandOutcome::reject(e.what());
    }
}

}  // namespace

CommandOutcome memory_test() {
    // A pass thread that could not start or failed throws; the dispatcher
    // answers "PANICKED".
    auto result = diagnostics::run_memory_test(diagnostics::memory_test_env());
    return CommandOutcome::answer(diagnostics::to_json(result).dump());
}

CommandOutcome stress_start() {
    auto status = diagnostics::stress_start_run();
    if (!status) return CommandOutcome::reject("PANICKED");  // a run thread could not be started
    return reply_stress_status(*status);
}

CommandOutcome stress_status() { return reply_stress_status(diagnostics::stress_status_now()); }

CommandOutcome stress_pause(bool paused) {
    diagnostics::stress_set_paused(paused);
    return CommandOutcome::answer("null");
}

CommandOutcome stress_stop() { return reply_stress_status(diagnostics::finish_stress_run()); }

CommandOutcome storage_io_test() {
    auto result = diagnostics::run_disk_io_test(diagnostics::disk_io_env());
    return CommandOutcome::answer(diagnostics::to_json(result).dump());
}

}  // namespace mv::commands
