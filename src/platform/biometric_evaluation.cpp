/*
 * Provides the system evaluation, whose contexts always fail with "biometry not available", and a
 * scripted one for tests. The scripted source and every context it creates share one Shared block
 * through shared_ptr, which holds the script, the recorded requests, held replies, replier threads
 * and a release count. In Reply mode a context starts a replier thread per evaluation, and the
 * source's destructor joins these threads.
 */
#include "platform/biometric_evaluation.hpp"

#include <system_error>

namespace mv::platform {

namespace {

// Answers on a thread of its own, as the system answers on its own queue.
// When no thread can be started the reply is called here instead; the
// caller must cope with either.
void reply_elsewhere(EvaluationReply reply, bool success, std::optional<AuthenticationError> error) {
    // Thread creation reports failure by throwing std::system_error, which the catch below turns
    // into an inline reply.
    try {
        std::thread([reply, success, error] { reply(success, error); }).detach();
    } catch (const std::system_error&) {
        reply(success, error);
    }
}

class NoBiometryContext final : public AuthenticationContext {
public:
    void evaluate_policy(long, const std::string&, EvaluationReply reply) override {
        reply_elsewhere(std::move(reply), false, AuthenticationError{kLAErrorBiometryNotAvailable});
    }
};

class SystemBiometricEvaluation final : public BiometricEvaluation {
public:
    std::unique_ptr<AuthenticationContext> create_context() const override {
        return std::make_unique<NoBiometryContext>();
    }
};

class ScriptedContext final : public AuthenticationContext {
public:
    explicit ScriptedContext(std::shared_ptr<ScriptedBiometricEvaluation::Shared> shared)
        : shared_(std::move(shared)) {}
    // The context may outlive the source, since shared_ keeps the block alive.
    ~ScriptedContext() override {
        std::lock_guard lock(shared_->mutex);
        ++shared_->contexts_released;
    }

    void evaluate_policy(long policy, const std::string& reason, EvaluationReply reply) override {
        using Mode = ScriptedBiometricEvaluation::Mode;
        std::lock_guard lock(shared_->mutex);
        shared_->requests.push_back({policy, reason});
        const auto& script = shared_->script;
        switch (script.mode) {
            case Mode::Hold:
                shared_->held.push_back(std::move(reply));
                return;
            case Mode::Drop:
                return;  // the reply goes out of scope uncalled
            case Mode::Reply:
                // The lambda holds its own copy of the shared pointer, so the block stays valid
                // while the thread sleeps.
                shared_->repliers.emplace_back([shared = shared_, reply = std::move(reply)] {
                    std::this_thread::sleep_for(shared->script.delay);
                    {
                        std::lock_guard inner(shared->mutex);
                        shared->reply_thread = std::this_thread::get_id();
                    }
                    // Called after the inner lock is released, so a reply that calls back into
                    // this source does not deadlock on the mutex.
                    reply(shared->script.success, shared->script.error);
                });
                return;
        }
    }

private:
    std::shared_ptr<ScriptedBiometricEvaluation::Shared> shared_;
};

}  // namespace

const BiometricEvaluation& system_biometric_evaluation() {
    static const SystemBiometricEvaluation source;
    return source;
}

ScriptedBiometricEvaluation::~ScriptedBiometricEvaluation() {
    // Swaps the threads out under the lock and joins them after it is released, because each
    // replier locks the mutex to record its thread. Clearing `held` drops uncalled replies.
    std::vector<std::thread> repliers;
    {
        std::lock_guard lock(shared_->mutex);
        repliers.swap(shared_->repliers);
        shared_->held.clear();
    }
    for (auto& t : repliers) t.join();
}

std::unique_ptr<AuthenticationContext> ScriptedBiometricEvaluation::create_context() const {
    return std::make_unique<ScriptedContext>(shared_);
}

int ScriptedBiometricEvaluation::deliver_held() {
    std::vector<EvaluationReply> held;
    Script script;
    {
        std::lock_guard lock(shared_->mutex);
        // Replies are taken out and the script copied under the lock, then called unlocked, so a
        // reply may evaluate again. reply_thread is set even when nothing was held.
        held.swap(shared_->held);
        script = shared_->script;
        shared_->reply_thread = std::this_thread::get_id();
    }
    for (auto& reply : held) reply(script.success, script.error);
    return static_cast<int>(held.size());
}

}  // namespace mv::platform
