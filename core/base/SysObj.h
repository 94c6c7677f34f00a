// The reference-counted base object of the system, its live-object list and
// leak report, and TRef, the one holder type for references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TBlockArena;

// Result codes of QueryInterface.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The identifier every TRefObject answers in QueryInterface.
inline constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Objects are always created with new and start with one reference, owned by
// the creator. Holders call AddReference/DropReference (or Free, which is the
// same for a holder); when the last reference goes, Cleanup runs once and the
// memory is released. Destructors run only then, so members that release
// themselves (TRef, std containers) are safe; ordered clean-up that needs the
// whole object (unsubscribing, stopping threads) belongs in Cleanup.
class TRefObject {
public:
  enum : uint8_t { sfCreated = 1, sfConstructed = 2, sfCleanedUp = 4 };

  TRefObject();
  TRefObject(const TRefObject&) = delete;
  TRefObject& operator=(const TRefObject&) = delete;

  // Zero-filled memory, with the instance size kept for the leak report.
  static void* operator new(std::size_t size);
  // The same, placed in the arena where it fits: for the many small objects
  // of one load (see TBlockArena). Such an object lives and dies like any.
  static void* operator new(std::size_t size, TBlockArena& arena);
  static void operator delete(void* memory) noexcept;
  // Reached only when a constructor throws.
  static void operator delete(void* memory, TBlockArena& arena) noexcept;

  // Nil-safe; returns the new count (0 for nil).
  static int32_t AddReference(TRefObject* object) noexcept;
  // Expects an object; returns the decremented count and frees the object
  // when that count is exactly 0.
  static int32_t DropReference(TRefObject* object);
  // The destroy request: nil-safe; drops the caller's reference, runs Cleanup
  // when the count reaches 0 or below, and frees the memory at exactly 0.
  static void Free(TRefObject* object);

  // The one clean-up method: overrides release their own members and then
  // call the inherited Cleanup. It must cope with members never set.
  virtual void Cleanup();

  // IUnknown-style lookup: S_OK with one reference added through *out when
  // this class or an ancestor implements the identified interface.
  virtual int32_t QueryInterface(const TGUID& iid, void** out);

  int32_t RefCount() const noexcept { return fRefCount.load(std::memory_order_acquire); }
  uint8_t StateFlags() const noexcept { return fStateFlags; }
  // Class name without namespaces, as the leak report prints it.
  std::string ClassName() const;
  // Size in bytes of the allocated instance.
  int32_t InstanceSize() const noexcept;

protected:
  virtual ~TRefObject();

  // The release of the instance after the last reference went and Cleanup
  // ran: the default leaves the live-object list and frees the memory at
  // once. A class whose instances may still be reached while a dispatch
  // unwinds overrides it to keep the memory for a while, and calls this
  // inherited step when it finally lets go.
  virtual void FreeInstance();

private:
  friend struct TLiveObjectList;
  // Cleanup, then the release of the instance unless Cleanup took a new
  // reference.
  void Dispose();
  std::atomic<int32_t> fRefCount;
  uint8_t fStateFlags;
  TRefObject* fPrev;
  TRefObject* fNext;
};

// Process-wide switch of the leak report; the main program sets it first thing.
extern std::atomic<bool> LeakReportDisabled;

// One row of the leak report.
struct TClassInfo {
  std::string ClassName;
  int32_t InstanceCount;
  int32_t InstanceSize;
};

// The lines of the leak report ("MemLeak: " rows, last row first, then
// "...some other Leaks" when more than 32 classes are alive).
std::vector<std::string> LeakReportLines();
// Writes the report to standard output unless LeakReportDisabled is set.
void ReportLeaks();
// Number of objects in the live-object list.
int32_t LiveObjectCount();
// Objects in the live-object list, oldest first (for diagnostics and tests).
std::vector<const TRefObject*> LiveObjects();

// An address as upper-case hexadecimal of at least 8 digits, as the
// diagnostic lines on standard output print code and object addresses.
std::string AddressToHex(const void* address);

// The assertion hook: failed assertions call it with their message, source
// file name, line number and code address. The program is built without
// assertion checks (TAMREL_ASSERT is empty unless TAMREL_ASSERTIONS is
// defined), so it normally never runs.
using TAssertErrorProc = void (*)(const std::string& message, const std::string& fileName, int32_t lineNumber,
                                  const void* address);
extern std::atomic<TAssertErrorProc> AssertErrorProc;

// Calls the assertion hook, when one is set, with the caller's address.
void AssertFailed(const std::string& message, const std::string& fileName, int32_t lineNumber);

#ifdef TAMREL_ASSERTIONS
#define TAMREL_ASSERT(condition, message) \
  ((condition) ? (void)0 : ::tamrel::AssertFailed((message), __FILE__, __LINE__))
#else
#define TAMREL_ASSERT(condition, message) ((void)0)
#endif

// The default hook: writes "Assertion: <message> at <file> line:<n> addr
// <address>" to standard output and returns, so execution goes on.
void AssertionHandler(const std::string& message, const std::string& fileName, int32_t lineNumber, const void* address);
// Shows the failure under the title "Tamrel Assert Error", then calls the hook
// that was installed before InstallModuleAssertHandler.
void ModuleAssertHandler(const std::string& message, const std::string& fileName, int32_t lineNumber,
                         const void* address);
// Makes ModuleAssertHandler the hook and remembers the previous one.
void InstallModuleAssertHandler();
// Writes title + ":  " + text as one line to standard output.
void ShowTitledMessage(const std::string& title, const std::string& text);

// Installs AssertionHandler as the assertion hook.
void InitializeSysObj();

// Holder of one reference to a TRefObject (or descendant). Copying adds a
// reference, destruction drops it. Adopt takes over a reference the caller
// already owns (the one a new object is born with); Share adds one.
template <class T>
class TRef {
public:
  TRef() noexcept = default;
  TRef(std::nullptr_t) noexcept {}
  TRef(const TRef& other) noexcept : fObject(other.fObject) { TRefObject::AddReference(fObject); }
  TRef(TRef&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  TRef(const TRef<U>& other) noexcept : fObject(other.Get()) {
    TRefObject::AddReference(fObject);
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  TRef(TRef<U>&& other) noexcept : fObject(other.Detach()) {}
  ~TRef() { Reset(); }

  TRef& operator=(TRef other) noexcept {
    std::swap(fObject, other.fObject);
    return *this;
  }

  static TRef Adopt(T* object) noexcept {
    TRef ref;
    ref.fObject = object;
    return ref;
  }
  static TRef Share(T* object) noexcept {
    TRefObject::AddReference(object);
    return Adopt(object);
  }

  T* Get() const noexcept { return fObject; }
  T* operator->() const noexcept { return fObject; }
  T& operator*() const noexcept { return *fObject; }
  explicit operator bool() const noexcept { return fObject != nullptr; }

  // Hands the reference to the caller; the holder becomes empty.
  T* Detach() noexcept { return std::exchange(fObject, nullptr); }
  void Reset() {
    if (T* object = std::exchange(fObject, nullptr)) TRefObject::DropReference(object);
  }

  friend bool operator==(const TRef& a, const TRef& b) noexcept { return a.fObject == b.fObject; }
  friend bool operator==(const TRef& a, const T* b) noexcept { return a.fObject == b; }

private:
  T* fObject = nullptr;
};

// Creates an object and holds the reference it is born with.
template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  return TRef<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tamrel
