// One running copy per data folder: the folder's lock, and the socket
// through which a later copy asks the first to bring its window forward.
#include "lib/single_copy.hpp"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../tests/native/temp_dir.hpp"

extern char** environ;

namespace mv {
namespace {

using namespace std::chrono_literals;
using State = FolderLock::State;

// Turns the default main context, which the listener serves on, until
// `done` holds; false after 10 s.
bool spin_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// Runs what is ready on the default main context (the ends of reads).
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::string socket_path(const std::filesystem::path& folder) { return (folder / kForwardSocketName).string(); }

// A connection to the folder's socket as any program could make it.
int connect_raw(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed the connection: nothing more to read,
// or a reset when it closed with bytes of ours unread.
bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Leaves a socket file at `path` that nothing serves, as a killed copy does.
void leave_stale_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

// ---- The lock ------------------------------------------------------------------------

TEST(FolderLock, OneHolderPerFolderUntilItLetsGo) {
    testing::TempDir dir("mv-lock");
    auto folder = dir.path() / "data" / "vn.example";
    std::optional<FolderLock> first(std::in_place, folder.string());
    ASSERT_EQ(first->state(), State::Held) << first->error();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another lock on the same folder, even in this process, and through a
    // path that is spelt differently.
    EXPECT_EQ(FolderLock(folder.string()).state(), State::TakenElsewhere);
    EXPECT_EQ(FolderLock(folder.string() + "/").state(), State::TakenElsewhere);
    EXPECT_EQ(FolderLock((dir.path() / "other").string()).state(), State::Held);

    first.reset();
    EXPECT_EQ(FolderLock(folder.string()).state(), State::Held);
}

TEST(FolderLock, ProgramsStartedWhileItIsHeldDoNotKeepIt) {
    testing::TempDir dir("mv-lock");
    std::optional<FolderLock> lock(std::in_place, dir.path().string());
    ASSERT_EQ(lock->state(), State::Held);
    // A program started now (a tool, a web process) may outlive this copy.
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    lock.reset();
    EXPECT_EQ(FolderLock(dir.path().string()).state(), State::Held);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(FolderLock, DiesWithAKilledHolder) {
    testing::TempDir dir("mv-lock");
    std::optional<FolderLock> lock(std::in_place, dir.path().string());
    ASSERT_EQ(lock->state(), State::Held);
    // The child shares the locked file and keeps the lock once this
    // process lets go of it, until it is killed.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    lock.reset();
    EXPECT_EQ(FolderLock(dir.path().string()).state(), State::TakenElsewhere);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(FolderLock(dir.path().string()).state(), State::Held);
}

TEST(FolderLock, FailsWhenTheFolderCannotBeMade) {
    testing::TempDir dir("mv-lock");
    dir.write("file", "x");
    FolderLock lock((dir.path() / "file" / "data").string());
    EXPECT_EQ(lock.state(), State::Failed);
    EXPECT_NE(lock.error().find("cannot be made"), std::string::npos) << lock.error();
}

// ---- The forward request -------------------------------------------------------------

TEST(ForwardRequest, ReachesTheListenerOnItsLoop) {
    testing::TempDir dir("mv-fwd");
    int calls = 0;
    ForwardListener listener(dir.path().string(), [&] { ++calls; });
    ASSERT_TRUE(listener.listening()) << listener.error();
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path(dir.path()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The request is handed over at once; the listener acts on its loop.
    ASSERT_TRUE(request_forward(dir.path().string(), 1s));
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(spin_until([&] { return calls == 1; }));
    ASSERT_TRUE(request_forward(dir.path().string(), 1s));
    ASSERT_TRUE(spin_until([&] { return calls == 2; }));
    drain();
    EXPECT_EQ(calls, 2);
}

struct Exchange {
    const char* label;
    std::vector<std::string> pieces;  // written one after the other
    bool end_writing;                 // the sender says it has no more
    int calls;
};

TEST(ForwardRequest, OnlyTheExactRequestIsHeardOncePerConnection) {
    testing::TempDir dir("mv-fwd");
    int calls = 0;
    ForwardListener listener(dir.path().string(), [&] { ++calls; });
    ASSERT_TRUE(listener.listening()) << listener.error();
    const Exchange cases[] = {
        {"the request", {"present\n"}, false, 1},
        {"in pieces", {"pre", "sent", "\n"}, false, 1},
        {"twice on one connection", {"present\npresent\n"}, false, 1},
        {"followed by more", {"present\nquit\n"}, true, 1},
        {"without its line end", {"present"}, true, 0},
        {"nothing", {}, true, 0},
        {"upper case", {"PRESENT\n"}, false, 0},
        {"one letter off", {"presenT\n"}, false, 0},
        {"a line end first", {"\npresent\n"}, false, 0},
        {"a carriage return", {"present\r\n"}, false, 0},
        {"a longer word", {"presentation\n"}, false, 0},
        {"a zero byte", {std::string("present\0", 8)}, false, 0},
    };
    for (const auto& c : cases) {
        calls = 0;
        int fd = connect_raw(socket_path(dir.path()));
        ASSERT_GE(fd, 0) << c.label;
        for (const auto& piece : c.pieces) {
            ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            drain();
        }
        if (c.end_writing) ::shutdown(fd, SHUT_WR);
        // The listener closes every connection once it has decided, in the
        // same turn of its loop as it acts.
        EXPECT_TRUE(spin_until([&] { return closed_by_peer(fd); })) << c.label;
        ::close(fd);
        drain();
        EXPECT_EQ(calls, c.calls) << c.label;
    }
}

TEST(ForwardRequest, ASilentConnectionHoldsNothingUpAndIsDropped) {
    testing::TempDir dir("mv-fwd");
    int calls = 0;
    ForwardListener listener(dir.path().string(), [&] { ++calls; });
    ASSERT_TRUE(listener.listening()) << listener.error();
    int silent = connect_raw(socket_path(dir.path()));
    ASSERT_GE(silent, 0);
    drain();
    ASSERT_TRUE(request_forward(dir.path().string(), 1s));
    ASSERT_TRUE(spin_until([&] { return calls == 1; }));
    EXPECT_TRUE(spin_until([&] { return closed_by_peer(silent); }));
    ::close(silent);
    EXPECT_EQ(calls, 1);
}

TEST(ForwardRequest, TheHolderReplacesWhatAnEarlierCopyLeft) {
    testing::TempDir dir("mv-fwd");
    const std::string path = socket_path(dir.path());
    // A socket file that nobody serves: asked in vain until patience runs out.
    leave_stale_socket(path);
    EXPECT_FALSE(request_forward(dir.path().string(), 200ms));
    int calls = 0;
    {
        ForwardListener listener(dir.path().string(), [&] { ++calls; });
        ASSERT_TRUE(listener.listening()) << listener.error();
        ASSERT_TRUE(request_forward(dir.path().string(), 1s));
        ASSERT_TRUE(spin_until([&] { return calls == 1; }));
    }
    // Something else in its place is replaced as well.
    dir.write(kForwardSocketName, "not a socket");
    EXPECT_FALSE(request_forward(dir.path().string(), 1s));
    ForwardListener listener(dir.path().string(), [&] { ++calls; });
    ASSERT_TRUE(listener.listening()) << listener.error();
    ASSERT_TRUE(request_forward(dir.path().string(), 1s));
    ASSERT_TRUE(spin_until([&] { return calls == 2; }));
}

TEST(ForwardRequest, NoListenerNoRequest) {
    testing::TempDir dir("mv-fwd");
    EXPECT_FALSE(request_forward(dir.path().string(), 100ms));
    EXPECT_FALSE(request_forward((dir.path() / std::string(120, 'x')).string(), 100ms));
    // A listener whose folder's path is too long for a socket says so.
    ForwardListener listener((dir.path() / std::string(120, 'x')).string(), [] {});
    EXPECT_FALSE(listener.listening());
    EXPECT_NE(listener.error().find("too long"), std::string::npos) << listener.error();
}

TEST(ForwardRequest, NeverSentToAnotherUsersSocket) {
    testing::TempDir dir("mv-fwd");
    int calls = 0;
    ForwardListener listener(dir.path().string(), [&] { ++calls; });
    ASSERT_TRUE(listener.listening()) << listener.error();
    const std::string path = socket_path(dir.path());
    if (::lchown(path.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give the socket to another user here";
    EXPECT_FALSE(request_forward(dir.path().string(), 1s));
    drain();
    EXPECT_EQ(calls, 0);
}

TEST(ForwardRequest, AStoppedListenerLeavesNoSocketAndHearsNothing) {
    testing::TempDir dir("mv-fwd");
    int calls = 0;
    int pending = -1;
    {
        ForwardListener listener(dir.path().string(), [&] { ++calls; });
        ASSERT_TRUE(listener.listening()) << listener.error();
        pending = connect_raw(socket_path(dir.path()));
        ASSERT_GE(pending, 0);
        drain();  // accepted, its read waiting
    }
    // The request arrives after the listener stopped.
    ASSERT_EQ(::send(pending, kForwardRequest.data(), kForwardRequest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kForwardRequest.size()));
    EXPECT_TRUE(spin_until([&] { return closed_by_peer(pending); }));
    ::close(pending);
    drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(std::filesystem::exists(socket_path(dir.path())));
    EXPECT_FALSE(request_forward(dir.path().string(), 100ms));
}

}  // namespace
}  // namespace mv
