// The allocator policy: the arena cap, seen from the allocator's own
// report, in a fresh process each (the cap binds only before threads
// allocate).
#include "core/base/FreedMemory.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace tamrel {
namespace {

// A sanitizer build brings its own allocator: glibc's arenas are not used
// there, so there is nothing to cap or count.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// The arenas the allocator reports, the main one included.
int ArenaCount() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* report = ::open_memstream(&text, &size);
  if (!report) return -1;
  ::malloc_info(0, report);
  std::fclose(report);
  const std::string xml(text, size);
  std::free(text);
  int count = 0;
  for (std::size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
  return count;
}

// Threads that each allocate while all the others hold their blocks: the
// allocator gives each its own arena while it may.
int ArenasAfterBusyThreads() {
  constexpr int kThreads = 16;
  std::latch allocated(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&allocated] {
      void* block = std::malloc(1024);
      allocated.arrive_and_wait();
      std::free(block);
    });
  for (std::thread& thread : threads) thread.join();
  return ArenaCount();
}

TEST(FreedMemoryDeathTest, ThreadsShareTheCappedArenas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Uncapped, the same threads make more arenas than the cap: the check
  // below can fail.
  EXPECT_EXIT(std::_Exit(ArenasAfterBusyThreads() > kProgramArenas ? 0 : 1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        LimitAllocatorArenas(kProgramArenas);
        const int arenas = ArenasAfterBusyThreads();
        std::_Exit(arenas >= 1 && arenas <= kProgramArenas ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace tamrel
