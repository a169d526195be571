/*
 * Collects a full hardware report by running each platform collector on its own thread and storing
 * each outcome in that collector's section, as either a value or an error code. After every thread
 * is joined, derive_capabilities turns the sections that were read into capability names, and
 * unread_capabilities lists the names whose sections could not be read and were not derived
 * anyway. Both lists end up in the report's capabilities, with the unread names after the derived
 * ones. The time since the caller's start point is recorded last.
 */
#include "diagnostics/report.hpp"

#include <algorithm>
#include <functional>
#include <thread>

namespace mv::diagnostics {

namespace {

// Starting from an empty section, a success sets only value and a failure sets only error, the
// error holding the code text.
template <class T>
void set_section(ReportSection<T>& section, Result<T>&& result) {
    if (result) section.value = std::move(result).value();
    else section.error = error_code(result.error());
}

// Battery and events: an answer of "nothing" leaves both fields empty.
template <class T>
void set_section(ReportSection<T>& section, Result<std::optional<T>>&& result) {
    if (result) section.value = std::move(result).value();
    else section.error = error_code(result.error());
}

// Built once; the code does not include the message, so every thrown collector reports the same
// text.
const std::string kPanicked = error_code(DiagnosticsError::command_failed("panicked"));

// Reads only the leading digits: "26.1" against 26 gives 2, then 26, and returns true; "14.5"
// stops at the dot with 14 and returns false; an empty or non-numeric start returns false.
bool leading_number_at_least(const std::string& text, unsigned long long threshold) {
    std::size_t i = 0;
    unsigned long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value >= threshold) return true;  // also keeps long runs from overflowing
        ++i;
    }
    return false;
}

}  // namespace

HardwareReport collect_hardware_report(const PlatformDiagnostics& platform,
                                       std::chrono::steady_clock::time_point start) {
    HardwareReport report;

    // Each job runs one operation and stores its section; a throw becomes
    // "COMMAND_FAILED". Sections are distinct objects, so the threads share
    // nothing.
    auto job = [](auto& section, auto operation) {
        // The section is captured by reference into report, which outlives every thread because
        // all are joined before the report is read again.
        return [&section, operation]() {
            try {
                set_section(section, operation());
            } catch (...) {
                // Clears anything stored before the throw so the section ends up holding only the
                // error.
                section.value.reset();
                section.error = kPanicked;
            }
        };
    };
    const PlatformDiagnostics& p = platform;
    std::vector<std::function<void()>> jobs;
    // Matches the fourteen jobs pushed below.
    jobs.reserve(14);
    jobs.push_back(job(report.identity, [&p] { return p.collect_identity(); }));
    jobs.push_back(job(report.cpu, [&p] { return p.collect_cpu(); }));
    jobs.push_back(job(report.memory, [&p] { return p.collect_memory(); }));
    jobs.push_back(job(report.gpu, [&p] { return p.collect_gpu(); }));
    jobs.push_back(job(report.storage, [&p] { return p.collect_storage(); }));
    jobs.push_back(job(report.battery, [&p] { return p.collect_battery(); }));
    jobs.push_back(job(report.network, [&p] { return p.collect_network(); }));
    jobs.push_back(job(report.displays, [&p] { return p.collect_displays(); }));
    jobs.push_back(job(report.thermal, [&p] { return p.collect_thermal(); }));
    jobs.push_back(job(report.media, [&p] { return p.collect_media(); }));
    jobs.push_back(job(report.input, [&p] { return p.collect_input(); }));
    jobs.push_back(job(report.ports, [&p] { return p.collect_ports(); }));
    jobs.push_back(job(report.biometric, [&p] { return p.collect_biometric(); }));
    jobs.push_back(job(report.events, [&p] { return p.collect_events(); }));

    {
        // Scoped threads: all started before any is joined; if one cannot be
        // started, the ones already running are joined as the vector goes
        // out of scope and the failure propagates.
        std::vector<std::jthread> threads;
        threads.reserve(jobs.size());
        // Each jthread keeps its own copy of the job callable.
        for (auto& j : jobs) threads.emplace_back(j);
        for (auto& t : threads) t.join();
    }

    // Runs only after the join, so every section is final; unread_capabilities calls
    // derive_capabilities again itself to drop names that were derived anyway.
    report.capabilities = derive_capabilities(report);
    report.unreadCapabilities = unread_capabilities(report);
    report.capabilities.insert(report.capabilities.end(), report.unreadCapabilities.begin(),
                               report.unreadCapabilities.end());

    auto elapsed = std::chrono::steady_clock::now() - start;
    // Negative elapsed time, from a start point in the future, is clamped to 0; duration_cast
    // truncates, so 1499.9 ms is stored as 1499.
    report.collectedMs = static_cast<u64>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    return report;
}

std::vector<std::string> derive_capabilities(const HardwareReport& r) {
    std::vector<std::string> out;
    auto add = [&](bool rule, const char* name) {
        if (rule) out.emplace_back(name);
    };
    const auto& identity = r.identity.value;
    const auto& network = r.network.value;
    const auto& media = r.media.value;
    const auto& input = r.input.value;
    const auto& displays = r.displays.value;
    // Stays false when the identity section failed, so every rule below that uses it is off in
    // that case.
    const bool portable = identity && identity->portable;

    add(r.battery.value.has_value(), "battery");
    add(network && network->wifi && network->wifi->present, "wifi");
    add(network && network->bluetooth && network->bluetooth->present, "bluetooth");
    add(network && !network->ethernet.empty(), "ethernet");
    // Cameras whose continuity field tests true do not count, so a report listing only such
    // cameras gets no camera.front.
    add(media && std::any_of(media->cameras.begin(), media->cameras.end(),
                             [](const CameraInfo& c) { return !c.continuity; }),
        "camera.front");
    add(media && !media->audioInputs.empty(), "audio.input");
    add(media && !media->audioOutputs.empty(), "audio.output");
    add(input && (input->builtinTrackpad || input->externalTrackpads > 0), "trackpad");
    add(input && input->builtinTrackpad && input->forceTouchTrackpad.value_or(false), "trackpad.force");
    add(input && input->builtinKeyboard && input->keyboardBacklight.value_or(false), "keyboard.backlight");
    // Requires the displays section to be read; then either a display marked internal or a
    // portable identity is enough, so a laptop whose display list lacks an internal entry still
    // counts.
    const bool internal_display =
        displays && (std::any_of(displays->displays.begin(), displays->displays.end(),
                                 [](const DisplayInfo& d) { return d.internal; }) ||
                     portable);
    add(internal_display, "display.internal");
    // internal_display is true only when displays holds a value, which makes the dereference
    // valid.
    add(internal_display && displays->trueTone.value_or(false), "display.truetone");
    // Needs a macOS identity whose OS version starts with a number of at least 26 and a read CPU
    // section reporting Apple silicon; e.g. "26.0" qualifies and "15.4" does not.
    add(identity && identity->platform == "MACOS" && leading_number_at_least(identity->osVersion, 26) &&
            r.cpu.value && r.cpu.value->appleSilicon,
        "parts.history");
    add(r.thermal.value && r.thermal.value->state != ThermalState::Unknown, "thermal");
    const auto& storage = r.storage.value;
    // Only internal drives with a known health count; an external drive, or an internal one with
    // Unknown health, adds nothing.
    add(storage && std::any_of(storage->drives.begin(), storage->drives.end(),
                               [](const DriveInfo& d) { return d.internal && d.health != DriveHealth::Unknown; }),
        "storage.health");
    const auto& ports = r.ports.value;
    add(ports && ports->usb, "port.usb");
    add(ports && ports->displayOut, "port.display");
    add(ports && ports->sdCard, "port.sdcard");
    add(ports && ports->audioJack, "port.audio");
    const auto& bio = r.biometric.value;
    // Any of the three conditions adds the name; enrolled is compared with false directly.
    add(bio && (bio->available || bio->enrolled == false || bio->expected), "biometric");
    add(identity && identity->platform == "MACOS" &&
            (identity->activationLock.has_value() || identity->mdmEnrolled.has_value()),
        "account.lock");
    add(portable, "portable");
    // Appended only when the trackpad rule above did not already add it, so the name never appears
    // twice and lands after "portable".
    if (portable && std::find(out.begin(), out.end(), "trackpad") == out.end()) out.emplace_back("trackpad");
    return out;
}

// Returns names in the order of the take calls below, minus any name derive_capabilities produced.
std::vector<std::string> unread_capabilities(const HardwareReport& r) {
    std::vector<std::string> out;
    auto take = [&](bool unread, std::initializer_list<const char*> names) {
        if (!unread) return;
        for (auto n : names) out.emplace_back(n);
    };
    // A section is unread when its collector answered an error or ended
    // abnormally; a machine without a battery is not a lost reading.
    take(r.battery.error.has_value(), {"battery"});
    // A network error marks all three names, since wifi, bluetooth and ethernet all come from that
    // one section.
    take(r.network.error.has_value(), {"wifi", "bluetooth", "ethernet"});
    take(r.media.error.has_value(), {"camera.front", "audio.input", "audio.output"});
    take(r.input.error.has_value(), {"trackpad", "trackpad.force", "keyboard.backlight"});
    take(r.displays.error.has_value(), {"display.internal", "display.truetone"});
    take(r.thermal.error.has_value(), {"thermal"});
    take(r.storage.error.has_value(), {"storage.health"});
    take(r.ports.error.has_value(), {"port.usb", "port.display", "port.sdcard", "port.audio"});
    take(r.biometric.error.has_value(), {"biometric"});
    take(r.identity.error.has_value(), {"portable", "account.lock"});
    // Covers a media section that was read but reports parts of its data as unread through these
    // two flags.
    if (const auto& media = r.media.value) {
        take(media->camerasUnread, {"camera.front"});
        take(media->audioUnread, {"audio.input", "audio.output"});
    }
    // A name that was derived anyway is not unread; e.g. camerasUnread with a camera that still
    // produced camera.front drops camera.front here.
    const auto derived = derive_capabilities(r);
    std::erase_if(out, [&](const std::string& name) {
        return std::find(derived.begin(), derived.end(), name) != derived.end();
    });
    return out;
}

}  // namespace mv::diagnostics
