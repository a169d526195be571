#pragma once
// One running copy of the application per data folder. The copy that starts
// first holds an advisory lock on a file in the folder for its whole life
// (the kernel drops it when the process ends, however it ends) and listens
// on a socket beside it; a copy started later finds the lock taken, asks the
// first copy through that socket to bring its window forward, and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mv {

// The lock file and the socket, inside the data folder.
inline constexpr const char* kLockFileName = "instance.lock";
inline constexpr const char* kForwardSocketName = "instance.sock";

// The only request the socket knows: bring the window forward.
inline constexpr std::string_view kForwardRequest = "present\n";

class FolderLock {
public:
    enum class State { Held, TakenElsewhere, Failed };

    // Creates the folder (for the owner only) when it is missing, opens its
    // lock file and tries once to take the lock. Held until destroyed or the
    // process ends; programs the process starts do not inherit it.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    // Why the lock could not be taken (Failed only).
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Failed;
    std::string error_;
};

// The folder's socket, served on the default GLib main context (the GTK
// loop). Each connection from a process of this user that sends exactly
// the forward request calls `on_request` on that context; anything else is
// read no further and closed, and a connection that stays silent is dropped
// after two seconds. Only the holder of the folder's lock may create it: it
// replaces whatever socket file an earlier copy left behind.
class ForwardListener {
public:
    ForwardListener(const std::string& folder, std::function<void()> on_request);
    ~ForwardListener();
    ForwardListener(const ForwardListener&) = delete;
    ForwardListener& operator=(const ForwardListener&) = delete;

    bool listening() const;
    // Why it does not listen.
    const std::string& error() const { return error_; }

private:
    struct Service;
    std::unique_ptr<Service> service_;
    std::string path_;
    std::string error_;
};

// Asks the copy that holds the folder's lock to bring its window forward:
// connects to the folder's socket (when it is a socket of this user's,
// served by a process of this user's) and sends the request, retrying while
// nobody listens yet (that copy may be starting) until `patience` has
// passed. True when the request was handed over.
bool request_forward(const std::string& folder, std::chrono::milliseconds patience);

}  // namespace mv
