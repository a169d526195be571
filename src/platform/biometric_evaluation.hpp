#pragma once
// Stand-in for LocalAuthentication's policy evaluation (LAContext
// evaluatePolicy:localizedReason:reply:): the system shows its prompt with
// the given reason and later calls the reply, on a queue of its own, with a
// success flag and, on failure, usually an error object whose code is one of
// the framework's LAError codes below.
//
// This platform has no biometric hardware, so the system source answers
// every evaluation with "biometry not available" (-6). Tests script the
// reply with ScriptedBiometricEvaluation.
//
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_authentication.hpp"

namespace mv::platform {

// The error object handed to the reply.
struct AuthenticationError {
    long code = 0;
};

// The reply block: success flag and the error object, if any. The system
// may call it on any thread; it is called at most once per evaluation.
using EvaluationReply = std::function<void(bool success, std::optional<AuthenticationError> error)>;

// One LAContext.
class AuthenticationContext {
public:
    virtual ~AuthenticationContext() = default;
    // Returns at once; the reply comes later. The system keeps the reply
    // until it has called it (or drops it without calling it).
    virtual void evaluate_policy(long policy, const std::string& localized_reason,
                                 EvaluationReply reply) = 0;
};

class BiometricEvaluation {
public:
    virtual ~BiometricEvaluation() = default;
    virtual std::unique_ptr<AuthenticationContext> create_context() const = 0;
};

// The machine's own source: no biometric hardware; the reply (failure,
// code -6) comes on another thread.
const BiometricEvaluation& system_biometric_evaluation();

// A scripted source for tests.
class ScriptedBiometricEvaluation final : public BiometricEvaluation {
public:
    enum class Mode {
        Reply,       // call the reply after `delay` with `success` and `error`
        Hold,        // keep the reply uncalled until deliver_held()
        Drop,        // drop the reply without ever calling it
    };
    struct Script {
        Mode mode = Mode::Reply;
        bool success = false;
        std::optional<AuthenticationError> error;
        std::chrono::milliseconds delay{0};
    };
    // What the evaluations were asked.
    struct Request {
        long policy = 0;
        std::string reason;
    };

    explicit ScriptedBiometricEvaluation(Script script)
        : shared_(std::make_shared<Shared>()) {
        shared_->script = std::move(script);
    }
    ~ScriptedBiometricEvaluation() override;

    std::unique_ptr<AuthenticationContext> create_context() const override;

    std::vector<Request> requests() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->requests;
    }
    // The thread that called the last reply.
    std::optional<std::thread::id> reply_thread() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->reply_thread;
    }
    int contexts_released() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->contexts_released;
    }
    // Calls the held replies (Mode::Hold) now, on the caller's thread, with
    // the scripted success and error. Answers how many were called.
    int deliver_held();

    struct Shared {
        Script script;
        mutable std::mutex mutex;
        std::vector<Request> requests;
        std::vector<EvaluationReply> held;
        std::optional<std::thread::id> reply_thread;
        int contexts_released = 0;
        std::vector<std::thread> repliers;
    };

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace mv::platform
