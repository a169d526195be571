/*
 * Keeps one running copy per data folder and lets a later copy hand off to it. FolderLock takes a
 * non-blocking exclusive flock on a lock file in the folder and holds it while the object lives.
 * The lock holder runs a ForwardListener on a Unix socket in the same folder. It reads each
 * same-user connection asynchronously on the GLib loop and calls on_request once the full fixed
 * request has arrived. A copy that cannot take the lock calls request_forward, which retries
 * connecting and sending that request until its deadline.
 */
#include "lib/single_copy.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

namespace mv {
namespace {

// A connection that has not delivered the whole request within this many seconds is cancelled.
constexpr unsigned kSilentConnectionSeconds = 2;
// Pause between connection attempts while no listener is up yet.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// Avoids a doubled slash: "/a/" and "/a" both give "/a/name". An empty folder gives "/name".
std::string in_folder(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A socket address holds a path of at most 107 bytes.
bool fits_socket_address(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

}  // namespace

// ---- The lock ------------------------------------------------------------------------

FolderLock::FolderLock(const std::string& folder) {
    // Creates the folder and any missing parents with owner-only access. On failure only error_ is
    // set, and no file is opened.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        error_ = errno_text(("the data folder " + folder + " cannot be made").c_str(), errno);
        return;
    }
    std::string path = in_folder(folder, kLockFileName);
    // O_CLOEXEC keeps the descriptor, and with it the lock, from passing into programs this
    // process executes.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = errno_text(("the lock file " + path + " cannot be opened").c_str(), errno);
        return;
    }
    int taken;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. An
        // interrupted call is retried.
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        state_ = State::Held;
    } else if (errno == EWOULDBLOCK) {
        // Another process holds the lock; this is reported through the state, not as an error.
        state_ = State::TakenElsewhere;
    } else {
        error_ = errno_text(("the lock file " + path + " cannot be locked").c_str(), errno);
    }
    // The descriptor is kept only while the lock is held, since closing it releases the lock.
    if (state_ != State::Held) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

// ---- The listening side --------------------------------------------------------------

// What the connections still being read share with the listener; it outlives
// the listener until the last of them is done.
struct ForwardShared {
    // Called once for each connection that delivers the complete request.
    std::function<void()> on_request;
    // Set by the listener's destructor, so reads finishing later neither start work nor call
    // on_request.
    bool stopped = false;
    // Cancellables of connections still being read, so the destructor can cancel each one.
    std::set<GCancellable*> reading;
};

namespace {

// One accepted connection whose request is being read.
struct Reading {
    // Keeps the shared state alive after the listener is gone.
    std::shared_ptr<ForwardShared> shared;
    GSocketConnection* connection = nullptr;
    GCancellable* cancellable = nullptr;
    // Timeout source id, or 0 once it has fired.
    guint timer = 0;
    // Exactly the request's length, with no terminator.
    char request[kForwardRequest.size()] = {};
    // How many leading bytes of the request have matched so far.
    std::size_t have = 0;

    // Each exit of on_read either deletes the Reading or starts another read. This runs once per
    // accepted connection and tears down its timer, its set entry and the connection.
    ~Reading() {
        if (timer) g_source_remove(timer);
        shared->reading.erase(cancellable);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
        g_object_unref(cancellable);
    }
};

gboolean on_silent_too_long(gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    // Cleared first because returning G_SOURCE_REMOVE drops the source, and the destructor must
    // not remove it again.
    reading->timer = 0;
    g_cancellable_cancel(reading->cancellable);  // the read then ends the connection
    return G_SOURCE_REMOVE;
}

void read_more(Reading* reading);

// Each completion compares only the newly read bytes with the same span of kForwardRequest. For
// example, with have at 5 and 3 bytes read, bytes 5 to 7 are compared. A wrong byte ends the
// connection at once.
void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (got <= 0 || reading->shared->stopped) {  // closed early, failed, timed out or stopped
        delete reading;
        return;
    }
    std::size_t end = reading->have + static_cast<std::size_t>(got);
    if (std::string_view(reading->request + reading->have, static_cast<std::size_t>(got)) !=
        kForwardRequest.substr(reading->have, static_cast<std::size_t>(got))) {
        delete reading;  // not the request: read no further
        return;
    }
    reading->have = end;
    if (reading->have < kForwardRequest.size()) {
        read_more(reading);
        return;
    }
    // Copied out before delete so the state stays valid through on_request even if the listener is
    // already gone. The connection is closed before the call.
    auto shared = reading->shared;
    delete reading;
    if (shared->on_request) shared->on_request();
}

void read_more(Reading* reading) {
    // The cancellable ties this read to both the silence timer and the listener's destructor.
    GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection));
    // Never more than the rest of the request.
    g_input_stream_read_async(input, reading->request + reading->have, kForwardRequest.size() - reading->have,
                              G_PRIORITY_DEFAULT, reading->cancellable, on_read, reading);
}

// Compares the peer's Unix user id with this process's effective user id. If the credentials
// cannot be read, the connection is refused.
bool from_this_user(GSocketConnection* connection) {
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    if (!credentials) return false;
    uid_t uid = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return uid == ::geteuid();
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto& shared = *static_cast<std::shared_ptr<ForwardShared>*>(data);
    if (shared->stopped || !from_this_user(connection)) return TRUE;  // the service closes it
    // Owned by its own callback chain and freed in on_read on every outcome, including
    // cancellation by the timer or the destructor.
    auto* reading = new Reading;
    reading->shared = shared;
    reading->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    reading->cancellable = g_cancellable_new();
    // Registered so the listener's destructor can cancel this read.
    shared->reading.insert(reading->cancellable);
    reading->timer = g_timeout_add_seconds(kSilentConnectionSeconds, on_silent_too_long, reading);
    read_more(reading);
    return TRUE;
}

}  // namespace

// Heap-held so the shared_ptr whose address the signal handler receives never moves.
struct ForwardListener::Service {
    GSocketService* service = nullptr;
    // Handed to the signal handler; lives as long as the service.
    std::shared_ptr<ForwardShared> shared;
};

ForwardListener::ForwardListener(const std::string& folder, std::function<void()> on_request) {
    std::string path = in_folder(folder, kForwardSocketName);
    // Checked before unlinking, so an overlong path changes nothing on disk.
    if (!fits_socket_address(path)) {
        error_ = "the socket path " + path + " is too long";
        return;
    }
    // Left by a copy that ended without removing it; this copy holds the lock
    // now, so nothing listens there any more.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error_ = errno_text(("the old socket " + path + " cannot be removed").c_str(), errno);
        return;
    }
    auto service = std::make_unique<Service>();
    service->shared = std::make_shared<ForwardShared>();
    service->shared->on_request = std::move(on_request);
    service->service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* error = nullptr;
    gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service->service), address,
                                                   G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                                   nullptr, &error);
    g_object_unref(address);
    // On failure service_ stays empty, so listening() reports false and the destructor does
    // nothing.
    if (!added) {
        error_ = "the socket " + path + " cannot be served: " + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_object_unref(service->service);
        return;
    }
    ::chmod(path.c_str(), 0600);
    // The handler gets the address of the shared_ptr inside Service. That address stays valid
    // because Service is moved only as a unique_ptr.
    g_signal_connect(service->service, "incoming", G_CALLBACK(on_incoming), &service->shared);
    g_socket_service_start(service->service);
    // Set only on success, so the destructor removes only a socket this listener served.
    path_ = path;
    service_ = std::move(service);
}

ForwardListener::~ForwardListener() {
    if (!service_) return;
    // Stopping, closing and disconnecting first keeps on_incoming from seeing the Service again.
    g_socket_service_stop(service_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(service_->service));
    g_signal_handlers_disconnect_by_data(service_->service, &service_->shared);
    g_object_unref(service_->service);
    // Marked before the cancels, so reads that complete afterwards are dropped without calling
    // on_request.
    service_->shared->stopped = true;
    // The reads end on the loop, each with its own reference to what they share.
    for (GCancellable* cancellable : service_->shared->reading) g_cancellable_cancel(cancellable);
    ::unlink(path_.c_str());
}

bool ForwardListener::listening() const { return service_ != nullptr; }

// ---- The asking side -------------------------------------------------------------------

namespace {

// Sent: the whole request was written. NotYet: no listener is there yet, so a retry may succeed.
// Refused: give up.
enum class Ask { Sent, NotYet, Refused };

Ask ask_once(const std::string& path, std::chrono::milliseconds patience) {
    struct stat st {};
    // lstat does not follow symlinks, so a symlink fails the socket check below. A missing path
    // means the holder has not started listening.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Ask::NotYet : Ask::Refused;
    // Only a socket owned by this user is tried.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return Ask::Refused;

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Ask::Refused;
    // A listener that is too busy to take the connection keeps the connect
    // and the write waiting, but not longer than this.
    auto ms = patience.count() > 0 ? patience.count() : 1;
    // For example, 1250 ms becomes 1 s and 250000 µs. A used-up or negative patience becomes 1 ms,
    // because a zero send timeout would mean waiting without limit.
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // request_forward has already checked the length, so the path and its terminator fit.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    // Connection refused means the socket file exists but no one accepts on it.
    if (connected != 0) {
        int error = errno;
        ::close(fd);
        // Left by a copy that was killed, or not yet served by the one starting.
        return error == ECONNREFUSED || error == ENOENT ? Ask::NotYet : Ask::Refused;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // The listening process's user is checked as well, since the file owner alone does not show
    // who accepted.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return Ask::Refused;
    }
    std::size_t sent = 0;
    while (sent < kForwardRequest.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end this
        // process.
        ssize_t n = ::send(fd, kForwardRequest.data() + sent, kForwardRequest.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // An error or a zero-byte send stops the loop, and the short total answers Refused.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return sent == kForwardRequest.size() ? Ask::Sent : Ask::Refused;
}

}  // namespace

// Retries only on NotYet, 50 ms apart, until the deadline. For example, with 200 ms patience,
// attempts run at about 0, 50, 100 and 150 ms. After the last one a further pause would reach the
// deadline, so it answers false.
bool request_forward(const std::string& folder, std::chrono::milliseconds patience) {
    std::string path = in_folder(folder, kForwardSocketName);
    // A path that cannot fit a socket address answers false without any attempt.
    if (!fits_socket_address(path)) return false;
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The remaining time shrinks each attempt's send timeout as the deadline nears.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        switch (ask_once(path, left)) {
            case Ask::Sent:
                return true;
            case Ask::Refused:
                return false;
            case Ask::NotYet:
                break;
        }
        if (std::chrono::steady_clock::now() + kRetryPause >= deadline) return false;
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace mv
