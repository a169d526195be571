/*
 * Runs a callable on a new pthread with a chosen stack size and blocks until it finishes. A
 * failure to prepare or create the thread returns false, with the strerror text in `reason`.
 */
#include <cstring>
#include <functional>
#include <pthread.h>
#include <string>

#include "lib/startup.hpp"

namespace mv {
namespace {

// Points at the caller's function, which stays alive because the caller joins before returning.
struct ThreadBody {
    const std::function<void()>* body;
};

void* thread_entry(void* arg) {
    auto* b = static_cast<ThreadBody*>(arg);
    (*b->body)();
    return nullptr;
}

}  // namespace

bool run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body,
                         std::string& reason) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        reason = std::strerror(rc);
        return false;
    }
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    ThreadBody b{&body};
    // A rejected stack size skips creation and is reported like a creation failure.
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, &b);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        reason = std::strerror(rc);
        return false;
    }
    pthread_setname_np(thread, "mv-context");
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace mv
