#include "platform/qos.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mv::platform {

int nice_value(QosClass qos) {
    switch (qos) {
        case QosClass::Utility: return 10;
        case QosClass::Default: return 0;
    }
    return 0;
}

bool set_current_thread_qos(QosClass qos) {
    // On Linux a thread's nice value is per thread: PRIO_PROCESS with the
    // thread id changes only the calling thread.
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, nice_value(qos)) == 0;
}

std::optional<unsigned> available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<unsigned>(online);
    return std::nullopt;
}

}  // namespace mv::platform
