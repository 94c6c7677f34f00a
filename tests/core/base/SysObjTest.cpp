#include "core/base/SysObj.h"
#include "core/base/BlockArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tamrel {
namespace {

struct TCountingObject : TRefObject {
  int* CleanupCalls;
  explicit TCountingObject(int* calls) : CleanupCalls(calls) {}
  void Cleanup() override {
    ++*CleanupCalls;
    TRefObject::Cleanup();
  }
};

bool IsLive(const TRefObject* object) {
  auto objects = LiveObjects();
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

TEST(RefObject, ReferenceSequenceRunsCleanupOnceAndUnlinks) {
  int calls = 0;
  auto* object = new TCountingObject(&calls);
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(object->StateFlags() & (TRefObject::sfCreated | TRefObject::sfConstructed),
            TRefObject::sfCreated | TRefObject::sfConstructed);
  EXPECT_TRUE(IsLive(object));
  EXPECT_EQ(TRefObject::AddReference(object), 2);
  EXPECT_EQ(TRefObject::DropReference(object), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(TRefObject::DropReference(object), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsLive(object));
}

struct TLargeObject : TCountingObject {
  using TCountingObject::TCountingObject;
  char Payload[2 * TBlockArena::kMostBlock];
};

// Objects placed in an arena live and die like any other: listed while they
// live, cleaned up once, their memory given back also when the last one goes
// on another thread long after the arena; one too large for a piece gets
// storage of its own.
TEST(RefObject, ArenaObjectsLiveAndDieLikeAnyOther) {
  int calls = 0;
  std::vector<TCountingObject*> objects;
  {
    TBlockArena arena;
    for (int i = 0; i < 3000; ++i) objects.push_back(new (arena) TCountingObject(&calls));
    objects.push_back(new (arena) TLargeObject(&calls));
  }
  EXPECT_EQ(objects.back()->InstanceSize(), static_cast<int32_t>(sizeof(TLargeObject)));
  EXPECT_EQ(objects.front()->InstanceSize(), static_cast<int32_t>(sizeof(TCountingObject)));
  EXPECT_EQ(objects.front()->ClassName(), "TCountingObject");
  EXPECT_TRUE(IsLive(objects[1500]));
  EXPECT_EQ(TRefObject::AddReference(objects[7]), 2);
  EXPECT_EQ(TRefObject::DropReference(objects[7]), 1);

  // The first half here, the rest on another thread.
  const std::size_t half = objects.size() / 2;
  for (std::size_t i = 0; i < half; ++i) TRefObject::DropReference(objects[i]);
  EXPECT_FALSE(IsLive(objects[0]));
  EXPECT_TRUE(IsLive(objects[half]));
  std::thread([&] {
    for (std::size_t i = half; i < objects.size(); ++i) TRefObject::Free(objects[i]);
  }).join();
  EXPECT_EQ(calls, static_cast<int>(objects.size()));
  for (const TCountingObject* object : objects) EXPECT_FALSE(IsLive(object));
}

struct TUnsetObject : TRefObject {
  TUnsetObject() {}  // leaves Raw as the memory came
  uint64_t Raw[12];
};

// Instances start zero-filled wherever they are placed: on their own, in
// the small pieces an arena starts with (memory the allocator may have
// used before) and in the large ones a long load goes on to.
TEST(RefObject, InstancesStartZeroFilledWhereverPlaced) {
  auto zeroFilled = [](const TUnsetObject* object) {
    for (uint64_t word : object->Raw)
      if (word != 0) return false;
    return true;
  };
  // Dirty some freed heap first, so that a piece taken from it is not zero.
  {
    std::vector<std::vector<uint8_t>> dirt(64, std::vector<uint8_t>(65536, 0xA5));
    asm volatile("" : : "r"(dirt.data()) : "memory");
  }
  std::vector<TUnsetObject*> objects;
  {
    TBlockArena arena;
    for (int i = 0; i < 40000; ++i) objects.push_back(new (arena) TUnsetObject);
  }
  objects.push_back(new TUnsetObject);
  int dirty = 0;
  for (TUnsetObject* object : objects) {
    if (!zeroFilled(object)) ++dirty;
    TRefObject::DropReference(object);
  }
  EXPECT_EQ(dirty, 0);
}

// Keeps its memory after the last reference until Release is called, as the
// frame handlers do while a dispatch unwinds.
struct TDeferredObject : TRefObject {
  int* CleanupCalls;
  bool* Destroyed;
  bool Pending = false;
  TDeferredObject(int* calls, bool* destroyed) : CleanupCalls(calls), Destroyed(destroyed) {}
  ~TDeferredObject() override { *Destroyed = true; }
  void Cleanup() override {
    ++*CleanupCalls;
    TRefObject::Cleanup();
  }
  void FreeInstance() override { Pending = true; }
  void Release() { TRefObject::FreeInstance(); }
};

TEST(RefObject, OverriddenInstanceReleaseDefersTheMemory) {
  int calls = 0;
  bool destroyed = false;
  auto* object = new TDeferredObject(&calls, &destroyed);
  TRefObject::Free(object);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(object->Pending);
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(IsLive(object));  // still allocated, so still reported
  EXPECT_EQ(object->RefCount(), 0);
  object->Release();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsLive(object));
}

TEST(RefObject, FreeOfSharedObjectOnlyDropsCallersReference) {
  int calls = 0;
  auto* object = new TCountingObject(&calls);
  TRefObject::AddReference(object);
  TRefObject::Free(object);
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(IsLive(object));
  TRefObject::DropReference(object);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsLive(object));
}

TEST(RefObject, NilIsHandled) {
  EXPECT_EQ(TRefObject::AddReference(nullptr), 0);
  TRefObject::Free(nullptr);
}

struct TThrowingObject : TRefObject {
  TRef<TRefObject> Member;
  explicit TThrowingObject(int* cleanups) {
    Member = TRef<TRefObject>::Adopt(new TCountingObject(cleanups));
    throw std::runtime_error("constructor failed");
  }
};

TEST(RefObject, ExceptionInConstructorLeavesNothingLive) {
  const int before = LiveObjectCount();
  int memberCleanups = 0;
  EXPECT_THROW(new TThrowingObject(&memberCleanups), std::runtime_error);
  EXPECT_EQ(LiveObjectCount(), before);
  EXPECT_EQ(memberCleanups, 1);
  TBlockArena arena;
  EXPECT_THROW(new (arena) TThrowingObject(&memberCleanups), std::runtime_error);
  EXPECT_EQ(LiveObjectCount(), before);
  EXPECT_EQ(memberCleanups, 2);
}

struct TCleanupThrows : TRefObject {
  void Cleanup() override { throw std::runtime_error("cleanup failed"); }
};

TEST(RefObject, ExceptionFromCleanupKeepsObjectAndLaterDropsFreeNothing) {
  // The object is deliberately left allocated: that is the behaviour tested.
  auto* object = new TCleanupThrows;
  EXPECT_THROW(TRefObject::DropReference(object), std::runtime_error);
  EXPECT_EQ(object->RefCount(), 0);
  EXPECT_TRUE(IsLive(object));
  EXPECT_EQ(TRefObject::DropReference(object), -1);
  EXPECT_TRUE(IsLive(object));
}

TEST(RefObject, QueryInterfaceAnswersIUnknownOnly) {
  int calls = 0;
  auto holder = MakeRef<TCountingObject>(&calls);
  void* out = nullptr;
  EXPECT_EQ(holder->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(holder.Get()));
  EXPECT_EQ(holder->RefCount(), 2);
  TRefObject::DropReference(holder.Get());
  const TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(holder->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(RefObject, HolderAddsAndDropsReferences) {
  int calls = 0;
  {
    TRef<TCountingObject> first = MakeRef<TCountingObject>(&calls);
    TRef<TRefObject> second = first;
    EXPECT_EQ(first->RefCount(), 2);
    TRef<TRefObject> third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(first->RefCount(), 2);
    first.Reset();
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(calls, 1);
}

TEST(RefObject, ConcurrentAddAndDropKeepTheCount) {
  int calls = 0;
  auto* object = new TCountingObject(&calls);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([object] {
      for (int i = 0; i < 100000; ++i) {
        TRefObject::AddReference(object);
        TRefObject::DropReference(object);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(calls, 0);
  TRefObject::DropReference(object);
  EXPECT_EQ(calls, 1);
}

// Leak-report rows come from classes distinguished by a template index.
template <int N>
struct TLeakProbe : TRefObject {
  char Payload[8 * (N + 1)];
};

template <int... N>
std::vector<TRefObject*> MakeProbes(std::integer_sequence<int, N...>) {
  return {new TLeakProbe<N>...};
}

TEST(RefObject, LeakReportRowsAndOverflowLine) {
  // The report covers every live object, including ones other tests hold;
  // this test checks only the probe rows and the overflow.
  auto* a = new TLeakProbe<0>;
  auto* b = new TLeakProbe<0>;
  auto lines = LeakReportLines();
  const std::string expected = "MemLeak: TLeakProbe<0>: 2 (" + std::to_string(2 * a->InstanceSize()) + " bytes)";
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
  EXPECT_EQ(a->InstanceSize(), static_cast<int32_t>(sizeof(TLeakProbe<0>)));

  auto probes = MakeProbes(std::make_integer_sequence<int, 40>{});
  lines = LeakReportLines();
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines.back(), "...some other Leaks");
  // The class first met last is printed first.
  EXPECT_EQ(lines.front().rfind("MemLeak: TLeakProbe<", 0), 0u);
  for (TRefObject* probe : probes) TRefObject::Free(probe);
  TRefObject::Free(a);
  TRefObject::Free(b);
}


// Objects that other threads release while a report runs.
struct TShortLived : TRefObject {
  std::vector<int> Payload = std::vector<int>(64, 1);
};

TEST(RefObject, LeakReportIsSafeWhileOtherThreadsReleaseObjects) {
  constexpr int kPerThread = 200;
  std::vector<std::vector<TRefObject*>> batches(2);
  for (auto& batch : batches)
    for (int i = 0; i < kPerThread; ++i) batch.push_back(new TShortLived);
  std::atomic<int> running{static_cast<int>(batches.size())};
  std::vector<std::thread> releasers;
  for (auto& batch : batches)
    releasers.emplace_back([&batch, &running] {
      for (TRefObject* object : batch) TRefObject::Free(object);
      --running;
    });
  // A report that read objects being released would read freed memory (the
  // address sanitiser reports it at once) or half-destroyed ones.
  bool wellFormed = true;
  while (running > 0 && wellFormed)
    for (const std::string& line : LeakReportLines())
      wellFormed = wellFormed && (line.rfind("MemLeak: ", 0) == 0 || line == "...some other Leaks");
  EXPECT_TRUE(wellFormed);
  for (auto& thread : releasers) thread.join();
}

}  // namespace
}  // namespace tamrel
