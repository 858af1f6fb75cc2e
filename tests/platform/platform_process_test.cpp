// The platform module's threads, libraries, memory answers and signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/platform_memory.h"
#include "platform/platform_process.h"
#include "platform/platform_signal.h"

namespace {

// Exercises threads, dynamic libraries, memory queries and signal handling through the platform
// calls, comparing the answers with what the system reports directly. Threads and the signal
// handler pass their results back through atomics. The signal test changes state of the whole
// process, so it has to put that back before it ends.
void add_one(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST(PlatformProcess, ThreadsRunAndJoin) {
    std::atomic<int> ran{0};
    PlatformThread threads[4];
    for (PlatformThread& t : threads) ASSERT_EQ(platform_thread_start(&t, add_one, &ran), 0);
    // All four are joined before the counter is read, and before it goes out of scope while a
    // thread could still use it.
    for (PlatformThread& t : threads) platform_thread_join(&t);
    EXPECT_EQ(ran.load(), 4);
}

TEST(PlatformProcess, LibrariesAndTheirSymbols) {
    void* libc = platform_library_open("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(platform_library_symbol(libc, "getpid"), nullptr);
    EXPECT_EQ(platform_library_symbol(libc, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(platform_library_open("libno_such_library.so.9"), nullptr);
    // In glibc a null handle means a search of everything loaded, which would find getpid, so null
    // has to be turned away before the lookup.
    EXPECT_EQ(platform_library_symbol(nullptr, "getpid"), nullptr);
}

TEST(PlatformMemory, PhysicalMemoryInWholePages) {
    EXPECT_EQ(platform_page_size(), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    const uint64_t bytes = platform_physical_memory();
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(bytes % platform_page_size(), 0u);
    // Widened to 64 bits before the multiplication, so the product cannot overflow a narrower
    // type.
    EXPECT_EQ(bytes, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * platform_page_size());
}

TEST(PlatformMemory, HugePageAllocationsAreWholeAndFreeable) {
    void* p = nullptr;
    // 3 MiB is not a whole number of 2 MiB pages, so the block grows to 4 MiB.
    ASSERT_TRUE(platform_alloc_huge_pages(3u << 20, &p));  // Linux takes the advice
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2u << 20), 0u);
    static_cast<char*>(p)[(4u << 20) - 1] = 1;  // rounded up to two huge pages
    platform_populate_pages(p, 4u << 20);
    // Plain free has to work, so the block must come from the C library's allocator and not from a
    // direct mapping.
    free(p);
}

std::atomic<int> g_caught{0};
void on_request(int sig) { g_caught.store(sig); }

TEST(PlatformSignal, CaughtThenReleasedAndIgnoredOnesLeftAlone) {
    // Started with SIGTERM ignored (as under nohup): it stays ignored.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
    g_caught.store(0);
    platform_signals_catch(on_request);
    // raise returns only after the handler has run in this thread, so the value can be checked at
    // once.
    raise(SIGINT);
    EXPECT_EQ(g_caught.load(), SIGINT);
    g_caught.store(0);
    // If catching had reset SIGTERM to its default action, this would end the test program.
    raise(SIGTERM);
    EXPECT_EQ(g_caught.load(), 0);
    platform_signals_release();
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    // Restores what was there before the test, so that later tests in this process do not run with
    // SIGTERM ignored.
    sigaction(SIGTERM, &before, nullptr);
}

}  // namespace
