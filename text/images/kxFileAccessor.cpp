/*
 * Keeps the image-name callbacks of accessors, resolves resource paths to real files, and draws
 * the picture shown for missing media. Register wraps a callback in a shared entry, appends it to
 * the list and returns a handle that keeps the list and the accessor alive. Ask copies the list
 * under its lock and calls the entries outside it. The handle's Cleanup must first remove its
 * entry from the list, then stop it, so later askers miss it and the calls already running end
 * before Cleanup returns.
 */
#include "text/images/kxFileAccessor.h"

#include <algorithm>
#include <condition_variable>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "formats/services/ProjectServices.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

// A registered callback with the count of its running calls; shared by the
// accessor's list, the registration and the callers of the moment, so that
// unregistering never races a call that already picked the entry up.
struct TImageNameEntry {
  explicit TImageNameEntry(TImageNameCallback callback) : Callback(callback) {}

  // The callback's answer; nil once stopped.
  TRef<TImage> Call(TFileAccessor* accessor, const UString& name) {
    {
      std::lock_guard lock(Lock);
      // A caller whose copy of the list was taken before Forget still reaches a stopped entry; it
      // gets nil here and moves on to the next entry.
      if (!Active) return nullptr;
      ++Calls;
    }
    // The count drops when the scope ends, even if the callback throws. The last ending call wakes
    // Stop.
    struct TCallEnd {
      TImageNameEntry* Entry;
      ~TCallEnd() {
        std::lock_guard lock(Entry->Lock);
        if (--Entry->Calls == 0) Entry->Idle.notify_all();
      }
    } end{this};
    // Runs without the entry's lock, so several threads may be inside the callback at once, and
    // the callback may ask the accessor again.
    return Callback(accessor, name);
  }

  // No call starts after this; the running ones are awaited.
  void Stop() {
    std::unique_lock lock(Lock);
    Active = false;
    Idle.wait(lock, [this] { return Calls == 0; });
  }

  TImageNameCallback Callback;
  std::mutex Lock;
  std::condition_variable Idle;
  int32_t Calls = 0;
  bool Active = true;
};

// --- TImageNameCallbacks ---

TRef<TImageNameRegistration> TImageNameCallbacks::Register(TImageNameCallback callback, TFileAccessor* accessor) {
  auto entry = std::make_shared<TImageNameEntry>(callback);
  {
    std::lock_guard lock(fLock);
    fEntries.push_back(entry);
  }
  // shared_from_this requires the list itself to be owned by a shared_ptr. Both accessor
  // constructors make it with make_shared.
  return MakeRef<TImageNameRegistration>(shared_from_this(), std::move(entry), accessor);
}

void TImageNameCallbacks::Forget(const TImageNameEntry* entry) {
  std::lock_guard lock(fLock);
  // Compares raw pointers and erases only the first match. An entry that is not in the list is
  // ignored.
  auto found = std::find_if(fEntries.begin(), fEntries.end(), [entry](const auto& e) { return e.get() == entry; });
  if (found != fEntries.end()) fEntries.erase(found);
}

TRef<TImage> TImageNameCallbacks::Ask(TFileAccessor* accessor, const UString& name) {
  // Calls run outside the list's lock: callbacks ask the accessor for the
  // pictures their own ones are made of.
  std::vector<std::shared_ptr<TImageNameEntry>> entries;
  {
    std::lock_guard lock(fLock);
    // The copied shared_ptrs keep each entry alive, even if it is forgotten while this call runs.
    entries = fEntries;
  }
  // The first non-nil answer wins, in registration order.
  for (const auto& entry : entries)
    if (TRef<TImage> image = entry->Call(accessor, name)) return image;
  return nullptr;
}

// --- TImageNameRegistration ---

TImageNameRegistration::TImageNameRegistration(std::shared_ptr<TImageNameCallbacks> list,
                                               std::shared_ptr<TImageNameEntry> entry, TFileAccessor* accessor)
    : fList(std::move(list)), fEntry(std::move(entry)), fAccessor(TRef<TFileAccessor>::Share(accessor)) {}

void TImageNameRegistration::Cleanup() {
  if (fEntry) {
    // Forget comes before Stop. Otherwise a new Ask could copy the entry after Stop and call it.
    fList->Forget(fEntry.get());
    fEntry->Stop();
  }
  fAccessor.Reset();
  TRefObject::Cleanup();
}

// --- TFileAccessor ---

TFileAccessor::TFileAccessor() : fCallbacks(std::make_shared<TImageNameCallbacks>()) {}

// A null list gives the accessor a fresh list of its own.
TFileAccessor::TFileAccessor(std::shared_ptr<TImageNameCallbacks> callbacks)
    : fCallbacks(callbacks ? std::move(callbacks) : std::make_shared<TImageNameCallbacks>()) {}

UString TFileAccessor::FindFile(const UString& name) const {
  if (name.empty()) return UString();
  // Tried in order: the name as given, its macro expansion, then the project folder joined with
  // ExtractNamePart of the name. The first existing file wins.
  if (PathIsFile(name)) return name;
  UString expanded = ExpandPathMacros(name);
  if (!expanded.empty() && PathIsFile(expanded)) return expanded;
  UString folder = BaseFolder();
  if (!folder.empty()) {
    UString local = JoinPath(folder, ExtractNamePart(name));
    if (PathIsFile(local)) return local;
  }
  return UString();
}

TRef<TStream> TFileAccessor::OpenFileStream(const UString& name) const {
  UString file = FindFile(name);
  if (file.empty()) return nullptr;
  try {
    // Read-only access that denies other openers nothing, and only opens a file that already
    // exists.
    return TFileStream::CreateOpen(file, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const EFileError&) {
    return nullptr;  // vanished or unreadable since it was found
  }
}

TRef<TImageNameRegistration> TFileAccessor::RegisterImageNameCallback(TImageNameCallback callback) {
  return fCallbacks->Register(callback, this);
}

TRef<TImage> TFileAccessor::ImageFromCallbacks(const UString& name) { return fCallbacks->Ask(this, name); }

// --- Media error pictures ---

TRef<TImage> MakeMediaErrorPicture(const UString& fileName, bool loadError, bool isVideo, double displayScale) {
  const char16_t* message = isVideo ? (loadError ? u"Video load error:" : u"Video not found")
                                    : (loadError ? u"Image load error:" : u"Image not found");
  // Either separator counts. "C:\media/clip.mp4" shows as "clip.mp4"; a name without separators
  // shows whole.
  const std::size_t slash = fileName.find_last_of(u"/\\");
  const UString shortName = slash == UString::npos ? fileName : fileName.substr(slash + 1);
  // Each line gets a space on both sides, so the text does not touch the edges of the background.
  const std::vector<UString> lines{u" " + UString(message) + u" ", u" " + shortName + u" "};
  TRef<TSimpleVectorText> text = NewSimpleVectorText(DefaultFontParams, lines);
  if (!text) return nullptr;
  auto producer = MakeRef<TTextProducer>();
  producer->Align = ta_Center;
  // Detach hands the text's reference to the producer.
  producer->SetVectorText(text.Detach(), true);
  constexpr TColor kTextColor = 0xFFE6E6E6;
  constexpr TColor kBackColor = 0xFF646464;
  return producer->Produce(kTextColor, kBackColor, false, false, fileName, displayScale / 2, {0, 0});
}

}  // namespace tamrel
