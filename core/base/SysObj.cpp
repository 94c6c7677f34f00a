#include "core/base/SysObj.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <new>
#include <thread>
#include <typeinfo>

#include "core/base/BlockArena.h"

namespace tamrel {

std::atomic<bool> LeakReportDisabled{false};

namespace {

// Every instance is preceded by this header, which keeps the allocated size
// and, for an instance placed in an arena, where its piece starts.
struct alignas(16) TInstanceHeader {
  uint32_t Size;
  int32_t PieceOffset;  // 0: storage of its own
  uint64_t Magic;
};
constexpr uint64_t kInstanceMagic = 0x5472656652656621ull;

TInstanceHeader* HeaderOf(const void* memory) {
  return static_cast<TInstanceHeader*>(const_cast<void*>(memory)) - 1;
}

std::string StripNamespaces(std::string name) {
  // Keep the last component outside template brackets.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    else if (name[i] == '>') --depth;
    else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

}  // namespace

// The process-wide list of living objects, in allocation order.
struct TLiveObjectList {
  // The list's critical sections are a few pointer writes, made twice for
  // every object: a spin lock costs one atomic exchange where a mutex costs
  // calls and two. A waiter yields, as the holder may be reading a report.
  class TListLock {
  public:
    void lock() noexcept {
      while (fBusy.exchange(true, std::memory_order_acquire))
        while (fBusy.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() noexcept { fBusy.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> fBusy{false};
  };

  TListLock Lock;
  TRefObject* First = nullptr;
  TRefObject* Last = nullptr;

  void Append(TRefObject* object) {
    std::lock_guard guard(Lock);
    object->fPrev = Last;
    object->fNext = nullptr;
    if (Last) Last->fNext = object;
    else First = object;
    Last = object;
  }
  void Remove(TRefObject* object) {
    std::lock_guard guard(Lock);
    if (object->fPrev) object->fPrev->fNext = object->fNext;
    else First = object->fNext;
    if (object->fNext) object->fNext->fPrev = object->fPrev;
    else Last = object->fPrev;
    // Self links mark an object that is no longer in the list.
    object->fPrev = object->fNext = object;
  }
  static bool IsUnlinked(const TRefObject* object) { return object->fPrev == object; }
  // Visits the objects under the lock, so none is released while it is read.
  template <class Visit>
  void ForEach(Visit&& visit) {
    std::lock_guard guard(Lock);
    for (const TRefObject* object = First; object; object = object->fNext) visit(object);
  }
  std::vector<const TRefObject*> Snapshot() {
    std::vector<const TRefObject*> objects;
    ForEach([&](const TRefObject* object) { objects.push_back(object); });
    return objects;
  }
};

namespace {
// Never destroyed: objects may be released during static destruction.
TLiveObjectList& LiveList() {
  static TLiveObjectList* list = new TLiveObjectList;
  return *list;
}
}  // namespace

namespace {

void* StartInstance(void* block, std::size_t size, int32_t pieceOffset) {
  auto* header = static_cast<TInstanceHeader*>(block);
  *header = {static_cast<uint32_t>(size), pieceOffset, kInstanceMagic};
  return header + 1;
}

}  // namespace

// Kept out of line: inlined into a new-expression (in a unity batch with
// this unit), GCC sees the calloc's block reach the class's operator delete
// of a throwing constructor and takes the two for a mismatched pair.
[[gnu::noinline]] void* TRefObject::operator new(std::size_t size) {
  void* block = std::calloc(1, sizeof(TInstanceHeader) + size);
  if (!block) throw std::bad_alloc();
  return StartInstance(block, size, 0);
}

void* TRefObject::operator new(std::size_t size, TBlockArena& arena) {
  int32_t pieceOffset = 0;
  bool zeroFilled = false;
  const std::size_t total = sizeof(TInstanceHeader) + size;
  void* block = total <= TBlockArena::kMostBlock
                    ? arena.Take(static_cast<int32_t>(total), alignof(TInstanceHeader), pieceOffset, &zeroFilled)
                    : nullptr;
  if (!block) return operator new(size);
  if (!zeroFilled) std::memset(block, 0, total);
  return StartInstance(block, size, pieceOffset);
}

void TRefObject::operator delete(void* memory) noexcept {
  if (!memory) return;
  TInstanceHeader* header = HeaderOf(memory);
  if (header->PieceOffset != 0) TBlockArena::Release(header, header->PieceOffset);
  else std::free(header);
}

void TRefObject::operator delete(void* memory, TBlockArena& /*arena*/) noexcept { operator delete(memory); }

TRefObject::TRefObject() : fRefCount(1), fStateFlags(sfCreated | sfConstructed), fPrev(nullptr), fNext(nullptr) {
  LiveList().Append(this);
}

TRefObject::~TRefObject() {
  // Free unlinks the objects it releases.
  if (TLiveObjectList::IsUnlinked(this)) return;
  // Otherwise a constructor threw (or an object was deleted directly): the
  // partly built object gets the base clean-up, its members released
  // themselves.
  if (!(fStateFlags & sfCleanedUp)) TRefObject::Cleanup();
  LiveList().Remove(this);
}

void TRefObject::Cleanup() { fStateFlags |= sfCleanedUp; }

int32_t TRefObject::AddReference(TRefObject* object) noexcept {
  if (!object) return 0;
  return object->fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TRefObject::DropReference(TRefObject* object) {
  // The last holder needs no atomic decrement: nobody else can reach the object.
  const int32_t count = object->fRefCount.load(std::memory_order_acquire) == 1
                            ? (object->fRefCount.store(0, std::memory_order_relaxed), 0)
                            : object->fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) object->Dispose();
  return count;
}

void TRefObject::Free(TRefObject* object) {
  if (!object) return;
  if (object->fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) object->Dispose();
}

void TRefObject::Dispose() {
  // An exception from Cleanup leaves the object allocated, with count 0.
  Cleanup();
  if (fRefCount.load(std::memory_order_acquire) != 0) return;
  FreeInstance();
}

void TRefObject::FreeInstance() {
  // Unlinked before the destructors run, so that a leak report never reads
  // an object that is being torn down.
  LiveList().Remove(this);
  delete this;
}

int32_t TRefObject::QueryInterface(const TGUID& iid, void** out) {
  if (std::memcmp(&iid, &IID_IUnknown, sizeof(TGUID)) == 0) {
    AddReference(this);
    *out = this;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::string TRefObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return StripNamespaces(std::move(name));
}

int32_t TRefObject::InstanceSize() const noexcept {
  const TInstanceHeader* header = HeaderOf(dynamic_cast<const void*>(this));
  return header->Magic == kInstanceMagic ? static_cast<int32_t>(header->Size) : 0;
}

std::vector<const TRefObject*> LiveObjects() { return LiveList().Snapshot(); }

int32_t LiveObjectCount() { return static_cast<int32_t>(LiveObjects().size()); }

std::vector<std::string> LeakReportLines() {
  constexpr std::size_t kMaxRows = 32;
  std::vector<TClassInfo> rows;
  bool overflow = false;
  // The objects are read under the list's lock: another thread may be
  // releasing some of them while the report runs.
  LiveList().ForEach([&](const TRefObject* object) {
    std::string name = object->ClassName();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const TClassInfo& info) { return info.ClassName == name; });
    if (row != rows.end()) ++row->InstanceCount;
    else if (rows.size() < kMaxRows) rows.push_back({std::move(name), 1, object->InstanceSize()});
    else overflow = true;
  });
  std::vector<std::string> lines;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    // The byte figure is computed in 32 bits, as the report always did.
    const auto bytes = static_cast<int32_t>(static_cast<uint32_t>(row->InstanceCount) * static_cast<uint32_t>(row->InstanceSize));
    lines.push_back("MemLeak: " + row->ClassName + ": " + std::to_string(row->InstanceCount) + " (" + std::to_string(bytes) + " bytes)");
  }
  if (overflow) lines.push_back("...some other Leaks");
  return lines;
}

void ReportLeaks() {
  if (LeakReportDisabled.load()) return;
  for (const std::string& line : LeakReportLines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// --- Assertion handlers ---

std::atomic<TAssertErrorProc> AssertErrorProc{nullptr};

namespace {

std::atomic<TAssertErrorProc> gPreviousAssertErrorProc{nullptr};

void WriteLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string AddressToHex(const void* address) {
  char text[2 * sizeof(uintptr_t) + 1];
  std::snprintf(text, sizeof text, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(address));
  return text;
}

__attribute__((noinline)) void AssertFailed(const std::string& message, const std::string& fileName,
                                            int32_t lineNumber) {
  if (TAssertErrorProc hook = AssertErrorProc.load()) hook(message, fileName, lineNumber, __builtin_return_address(0));
}

void AssertionHandler(const std::string& message, const std::string& fileName, int32_t lineNumber,
                      const void* address) {
  WriteLine("Assertion: " + message + " at " + fileName + " line:" + std::to_string(lineNumber) + " addr " +
            AddressToHex(address));
}

void ModuleAssertHandler(const std::string& message, const std::string& fileName, int32_t lineNumber,
                         const void* address) {
  ShowTitledMessage("Tamrel Assert Error", message + "\rModule: " + fileName + " : " + std::to_string(lineNumber) +
                                               "\r$" + AddressToHex(address));
  if (TAssertErrorProc previous = gPreviousAssertErrorProc.load()) previous(message, fileName, lineNumber, address);
}

void InstallModuleAssertHandler() {
  const TAssertErrorProc previous = AssertErrorProc.exchange(&ModuleAssertHandler);
  // A second installation must not remember the module handler itself: it
  // would then call itself for ever.
  if (previous != &ModuleAssertHandler) gPreviousAssertErrorProc.store(previous);
}

void ShowTitledMessage(const std::string& title, const std::string& text) { WriteLine(title + ":  " + text); }

void InitializeSysObj() { AssertErrorProc.store(&AssertionHandler); }

}  // namespace tamrel
