/*
 * Checks parse_meminfo against fixed texts and read_memory_figures against this machine. Also
 * checks that the utility QoS class changes only the thread that sets it, and that a processor
 * count can be read.
 */
#include "platform/memory_info.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/qos.hpp"

namespace mv::platform {
namespace {

struct MeminfoCase {
    const char* name;
    const char* text;
    std::uint64_t total;
    std::uint64_t available;
};

TEST(MemoryInfo, ParsesMeminfo) {
    // A malformed line leaves only its own figure 0: "not a number" still yields 12 * 1024
    // available. A final line without a newline is still parsed.
    const MeminfoCase cases[] = {
        {"both", "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    8192000 kB\n",
         16384000ull * 1024, 8192000ull * 1024},
        {"no available figure", "MemTotal: 2048 kB\nMemFree: 1024 kB\n", 2048ull * 1024, 0},
        {"not a number", "MemTotal: lots kB\nMemAvailable: 12 kB\n", 0, 12 * 1024},
        {"other unit", "MemTotal: 12 MB\nMemAvailable: 12 kB", 0, 12 * 1024},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        auto f = parse_meminfo(c.text);
        EXPECT_EQ(f.totalBytes, c.total) << c.name;
        EXPECT_EQ(f.availableBytes, c.available) << c.name;
    }
}

TEST(MemoryInfo, ThisMachine) {
    // Reads the real /proc/meminfo, so the expectations depend on the host exposing it.
    auto f = read_memory_figures();
    EXPECT_GT(f.totalBytes, 0u);
    EXPECT_GT(f.availableBytes, 0u);
    EXPECT_LE(f.availableBytes, f.totalBytes);
}

TEST(Qos, ClassesAndProcessors) {
    EXPECT_EQ(nice_value(QosClass::Default), 0);
    EXPECT_GT(nice_value(QosClass::Utility), 0);
    // Only the calling thread changes.
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    // Moving from a nice value above 10 to 10 would raise the priority, which the system may
    // refuse.
    if (before > nice_value(QosClass::Utility)) GTEST_SKIP() << "already running below the utility class";
    // -100 lies outside the nice range, so a value the worker never wrote fails the comparison.
    int seen = -100;
    bool applied = false;
    std::thread t([&] {
        applied = set_current_thread_qos(QosClass::Utility);
        errno = 0;
        seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    });
    t.join();
    EXPECT_TRUE(applied);
    EXPECT_EQ(seen, nice_value(QosClass::Utility));
    // The worker's change must not reach the thread that started it.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), before);
    auto n = available_processors();
    ASSERT_TRUE(n);
    EXPECT_GE(*n, 1u);
}

}  // namespace
}  // namespace mv::platform
