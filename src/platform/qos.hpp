#pragma once
// Thread scheduling classes and the processor count. macOS has
// quality-of-service classes per thread; this stand-in maps them to nice
// values of the calling thread.
#include <functional>
#include <optional>

namespace mv::platform {

enum class QosClass {
    Utility,  // long-running background work the user knows about
    Default,
};

// The nice value a class maps to here.
int nice_value(QosClass qos);

// Puts the calling thread into the class. False when the system refused
// (for example raising the priority back without the right to do so).
bool set_current_thread_qos(QosClass qos);

// How the tests see (and replace) the class setting of worker threads.
using QosSetter = std::function<bool(QosClass)>;

// Logical processors this process may run on; nothing when unreadable.
std::optional<unsigned> available_processors();

using ProcessorCountSource = std::function<std::optional<unsigned>()>;

}  // namespace mv::platform
