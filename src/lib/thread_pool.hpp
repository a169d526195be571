#pragma once
// A small growing thread pool: a new thread is started when every worker is
// busy (up to a cap); idle workers end after a while. The command runtime
// uses two of them: one for command tasks and one for blocking work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace mv {

class ThreadPool {
public:
    ThreadPool(std::size_t max_threads, std::size_t stack_bytes = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job. False when no thread could take it (none running and
    // none could be started); the job is then dropped.
    bool submit(std::function<void()> job);

    std::size_t thread_count() const;

    struct State;  // shared with the (detached) worker threads

private:
    std::shared_ptr<State> state_;
};

// The command runtime: started on first use and kept for the rest of the
// process's life.
class CommandRuntime {
public:
    static CommandRuntime& instance();

    bool spawn(std::function<void()> task) { return tasks_.submit(std::move(task)); }

    // Runs `work` on the blocking pool; the future carries its result or the
    // exception it threw. A refused submit gives a broken promise.
    template <class F>
    auto spawn_blocking(F work) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        auto future = task->get_future();
        blocking_.submit([task] { (*task)(); });
        return future;
    }

private:
    CommandRuntime();
    ThreadPool tasks_;
    ThreadPool blocking_;
};

}  // namespace mv
