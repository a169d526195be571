/*
 * Implements both the recording side and the answering side of RecordedToolRunner. add is reached
 * through output, exit and timeout, and stores one Entry per program and argument list under
 * mutex_. run_tool and run_tool_exit check the product allow list, log the call through note, and
 * copy the matching Entry under the lock; they then sleep the configured delay and turn the
 * Entry's kind into an outcome outside the lock. load builds a runner from DIR/invocations.json by
 * calling those same output, exit and timeout methods. calls and call_count read the log that note
 * keeps.
 */
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "diagnostics/macos/readers.hpp"

namespace mv::diagnostics::macos {

// Matching ignores the invocation's limit, so two invocations that differ only in limit share one
// entry. Returns *this so that recordings can be chained.
RecordedToolRunner& RecordedToolRunner::add(const ToolInvocation& invocation, Kind kind,
                                            std::string text, int status) {
    std::lock_guard lock(mutex_);
    // A later recording of the same invocation replaces the earlier one.
    std::erase_if(entries_, [&](const Entry& e) {
        return e.program == invocation.program && e.args == invocation.args;
    });
    entries_.push_back(Entry{invocation.program, invocation.args, kind, std::move(text), status});
    return *this;
}

RecordedToolRunner& RecordedToolRunner::output(const ToolInvocation& invocation, std::string stdout_text) {
    // An Output entry always carries status 0; run_tool never reads the status of an Output entry.
    return add(invocation, Kind::Output, std::move(stdout_text), 0);
}

RecordedToolRunner& RecordedToolRunner::exit(const ToolInvocation& invocation, int status) {
    return add(invocation, Kind::Exit, {}, status);
}

RecordedToolRunner& RecordedToolRunner::timeout(const ToolInvocation& invocation) {
    return add(invocation, Kind::Timeout, {}, 0);
}

// Returns the first entry with equal program and args, or null. It takes no lock itself because
// every caller already holds mutex_. The pointer is only good while that lock is held, since add
// may erase from entries_ or reallocate it.
const RecordedToolRunner::Entry* RecordedToolRunner::find(const ToolInvocation& invocation) const {
    for (const auto& e : entries_)
        if (e.program == invocation.program && e.args == invocation.args) return &e;
    return nullptr;
}

// Logs every allowed call, recorded or not, together with the calling thread, so tests can check
// how often a tool was asked for and from which thread.
void RecordedToolRunner::note(const ToolInvocation& invocation) {
    std::lock_guard lock(mutex_);
    calls_.push_back(RecordedCall{invocation, std::this_thread::get_id()});
}

ToolOutcome RecordedToolRunner::run_tool(const ToolInvocation& invocation) {
    // A disallowed program is refused before note, so it never shows up in calls().
    if (!lookup_allowed(product_allowed_tools(), invocation.program)) return DiagnosticsError::not_allowed();
    note(invocation);
    // The entry is copied out under the lock so that a concurrent add cannot invalidate it while
    // the delay runs and the answer is built.
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        const Entry* found = find(invocation);
        // An unrecorded invocation fails like spawning a missing executable, e.g. "spawn
        // /usr/sbin/sysctl: No such file or directory".
        if (!found) {
            return DiagnosticsError::command_failed("spawn " + invocation.program + ": " +
                                                    std::generic_category().message(ENOENT));
        }
        entry = *found;
    }
    // Only answered runs sleep; refused and unrecorded lookups have already returned above.
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    switch (entry.kind) {
        case Kind::Output: return utf8_lossy(entry.text);
        case Kind::Exit:
            // For example, a recorded exit status of 1 for /usr/sbin/nvram gives "/usr/sbin/nvram
            // exited with exit status: 1".
            return DiagnosticsError::command_failed(invocation.program + " exited with exit status: " +
                                                    std::to_string(entry.status));
        case Kind::Timeout: return DiagnosticsError::timeout();
    }
    // Reached only if kind holds a value outside the three enumerators.
    return DiagnosticsError::command_failed("unknown recording");
}

// Collapses a recording into three outcomes. Output gives Success and a non-zero exit gives
// Failure. A timeout, a missing recording and a refused program all give NotRun.
ToolExit RecordedToolRunner::run_tool_exit(const ToolInvocation& invocation) {
    if (!lookup_allowed(product_allowed_tools(), invocation.program)) return ToolExit::NotRun;
    note(invocation);
    Kind kind;
    {
        std::lock_guard lock(mutex_);
        const Entry* found = find(invocation);
        if (!found) return ToolExit::NotRun;
        kind = found->kind;
    }
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    switch (kind) {
        case Kind::Output: return ToolExit::Success;
        case Kind::Exit: return ToolExit::Failure;
        case Kind::Timeout: return ToolExit::NotRun;
    }
    return ToolExit::NotRun;
}

// Returns a copy, so callers can inspect the log without holding the lock.
std::vector<RecordedCall> RecordedToolRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Counts by program and args only, so calls that differ only in their limits are added together.
std::size_t RecordedToolRunner::call_count(const ToolInvocation& invocation) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& c : calls_)
        if (c.invocation.program == invocation.program && c.invocation.args == invocation.args) ++n;
    return n;
}

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened throws with its path in the
// message.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

// A path that is not a directory throws. A directory without invocations.json yields an empty
// runner, whose every allowed run fails as not started.
std::unique_ptr<RecordedToolRunner> RecordedToolRunner::load(const std::filesystem::path& dir) {
    if (!std::filesystem::is_directory(dir)) throw std::runtime_error(dir.string() + " is not a directory");
    auto runner = std::make_unique<RecordedToolRunner>();
    const auto list_path = dir / "invocations.json";
    if (!std::filesystem::exists(list_path)) return runner;

    nlohmann::json list;
    try {
        // JSON syntax errors are rethrown as std::runtime_error, so load reports all malformed
        // input with one exception type.
        list = nlohmann::json::parse(read_file(list_path));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("invocations.json: " + std::string(e.what()));
    }
    if (!list.is_array()) throw std::runtime_error("invocations.json: expected a list");
    std::size_t index = 0;
    for (const auto& item : list) {
        // index counts items, so each message names the failing entry, e.g. "invocations.json[2]:
        // expected an object".
        const std::string where = "invocations.json[" + std::to_string(index++) + "]: ";
        if (!item.is_object()) throw std::runtime_error(where + "expected an object");
        if (!item.contains("program") || !item["program"].is_string())
            throw std::runtime_error(where + "\"program\" must be a text");
        // The limit is left at 0, since it plays no part in matching.
        ToolInvocation inv{item["program"].get<std::string>(), {}, 0};
        if (!item.contains("args") || !item["args"].is_array())
            throw std::runtime_error(where + "\"args\" must be a list of texts");
        for (const auto& a : item["args"]) {
            if (!a.is_string()) throw std::runtime_error(where + "\"args\" must be a list of texts");
            inv.args.push_back(a.get<std::string>());
        }
        // An item must have exactly one answer key: one with both "exit" and "timeout", or with
        // none at all, is refused.
        const int answers = int(item.contains("stdout")) + int(item.contains("exit")) + int(item.contains("timeout"));
        if (answers != 1) throw std::runtime_error(where + "needs exactly one of \"stdout\", \"exit\", \"timeout\"");
        if (item.contains("stdout")) {
            if (!item["stdout"].is_string()) throw std::runtime_error(where + "\"stdout\" must be a file name");
            std::filesystem::path name = item["stdout"].get<std::string>();
            // Output files live in the machine's own directory.
            if (name.empty() || name.is_absolute() || name.has_parent_path() || name == "." || name == "..")
                throw std::runtime_error(where + "\"stdout\" must name a file in the directory");
            // read_file throws when the named file does not exist, so a dangling file name fails
            // the whole load.
            runner->output(inv, read_file(dir / name));
        } else if (item.contains("exit")) {
            // Only integers from 1 to 255 are accepted; 0 is refused, because a successful run is
            // recorded with "stdout".
            if (!item["exit"].is_number_integer() || item["exit"].get<long long>() < 1 ||
                item["exit"].get<long long>() > 255)
                throw std::runtime_error(where + "\"exit\" must be a non-zero exit status");
            runner->exit(inv, static_cast<int>(item["exit"].get<long long>()));
        } else {
            // Only the literal true passes; false or a string is refused.
            if (item["timeout"] != true) throw std::runtime_error(where + "\"timeout\" must be true");
            runner->timeout(inv);
        }
    }
    // Items are added in file order, so a later item with the same program and args replaces an
    // earlier one.
    return runner;
}

}  // namespace mv::diagnostics::macos
