#include "lib/thread_pool.hpp"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <thread>

namespace mv {

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t max_threads = 1;
    std::size_t stack_bytes = 0;
    bool stopping = false;
};

namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(10);

void worker_loop(const std::shared_ptr<ThreadPool::State>& s);

}  // namespace

// Outside the anonymous namespace so it can see the private State type.
static void* worker_entry(void* arg) {
    auto* holder = static_cast<std::shared_ptr<ThreadPool::State>*>(arg);
    std::shared_ptr<ThreadPool::State> state = std::move(*holder);
    delete holder;
    worker_loop(state);
    return nullptr;
}

namespace {

void worker_loop(const std::shared_ptr<ThreadPool::State>& s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        if (s->jobs.empty()) {
            if (s->stopping) break;
            ++s->idle;
            bool woke = s->wake.wait_for(lock, kIdleLifetime,
                                         [&] { return !s->jobs.empty() || s->stopping; });
            --s->idle;
            if (!woke) break;  // idle too long
            continue;
        }
        auto job = std::move(s->jobs.front());
        s->jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs report their own failures; a stray exception must not
            // take the worker (and the process) down.
        }
        lock.lock();
    }
    --s->threads;
    s->wake.notify_all();
}

bool start_worker(const std::shared_ptr<ThreadPool::State>& s) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (s->stack_bytes != 0) pthread_attr_setstacksize(&attr, s->stack_bytes);
    auto* holder = new std::shared_ptr<ThreadPool::State>(s);
    pthread_t id;
    int rc = pthread_create(&id, &attr, worker_entry, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        return false;
    }
    return true;
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::size_t stack_bytes)
    : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads == 0 ? 1 : max_threads;
    state_->stack_bytes = stack_bytes;
}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    // Workers are detached and hold the state alive; queued jobs still run.
}

bool ThreadPool::submit(std::function<void()> job) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Start a thread when every running one is busy with earlier jobs.
    if (state_->idle < state_->jobs.size() && state_->threads < state_->max_threads) {
        ++state_->threads;
        if (!start_worker(state_)) {
            --state_->threads;
            if (state_->threads == 0) {
                state_->jobs.pop_back();
                return false;
            }
        }
    }
    state_->wake.notify_one();
    return true;
}

std::size_t ThreadPool::thread_count() const {
    std::unique_lock lock(state_->mutex);
    return state_->threads;
}

CommandRuntime::CommandRuntime()
    : tasks_(std::max(4u, std::thread::hardware_concurrency()) * 4), blocking_(512, 8u << 20) {}

CommandRuntime& CommandRuntime::instance() {
    // Never destroyed: tasks may still be running when the process exits.
    static CommandRuntime* runtime = new CommandRuntime();
    return *runtime;
}

}  // namespace mv
