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
      if (!Active) return nullptr;
      ++Calls;
    }
    struct TCallEnd {
      TImageNameEntry* Entry;
      ~TCallEnd() {
        std::lock_guard lock(Entry->Lock);
        if (--Entry->Calls == 0) Entry->Idle.notify_all();
      }
    } end{this};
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

// --- TImageNameRegistration ---

TImageNameRegistration::TImageNameRegistration(TFileAccessor* accessor, std::shared_ptr<TImageNameEntry> entry)
    : fAccessor(TRef<TFileAccessor>::Share(accessor)), fEntry(std::move(entry)) {}

void TImageNameRegistration::Cleanup() {
  if (fEntry) {
    fAccessor->Forget(fEntry.get());
    fEntry->Stop();
  }
  fAccessor.Reset();
  TRefObject::Cleanup();
}

// --- TFileAccessor ---

UString TFileAccessor::FindFile(const UString& name) const {
  if (name.empty()) return UString();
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
    return TFileStream::CreateOpen(file, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const EFileError&) {
    return nullptr;  // vanished or unreadable since it was found
  }
}

TRef<TImageNameRegistration> TFileAccessor::RegisterImageNameCallback(TImageNameCallback callback) {
  auto entry = std::make_shared<TImageNameEntry>(callback);
  {
    std::lock_guard lock(fCallbackLock);
    fCallbacks.push_back(entry);
  }
  return MakeRef<TImageNameRegistration>(this, std::move(entry));
}

void TFileAccessor::Forget(const TImageNameEntry* entry) {
  std::lock_guard lock(fCallbackLock);
  auto found = std::find_if(fCallbacks.begin(), fCallbacks.end(), [entry](const auto& e) { return e.get() == entry; });
  if (found != fCallbacks.end()) fCallbacks.erase(found);
}

TRef<TImage> TFileAccessor::ImageFromCallbacks(const UString& name) {
  // Calls run outside the list's lock: callbacks ask the accessor for the
  // pictures their own ones are made of.
  std::vector<std::shared_ptr<TImageNameEntry>> callbacks;
  {
    std::lock_guard lock(fCallbackLock);
    callbacks = fCallbacks;
  }
  for (const auto& entry : callbacks)
    if (TRef<TImage> image = entry->Call(this, name)) return image;
  return nullptr;
}

// --- Media error pictures ---

TRef<TImage> MakeMediaErrorPicture(const UString& fileName, bool loadError, bool isVideo, double displayScale) {
  const char16_t* message = isVideo ? (loadError ? u"Video load error:" : u"Video not found")
                                    : (loadError ? u"Image load error:" : u"Image not found");
  const std::size_t slash = fileName.find_last_of(u"/\\");
  const UString shortName = slash == UString::npos ? fileName : fileName.substr(slash + 1);
  const std::vector<UString> lines{u" " + UString(message) + u" ", u" " + shortName + u" "};
  TRef<TSimpleVectorText> text = NewSimpleVectorText(DefaultFontParams, lines);
  if (!text) return nullptr;
  auto producer = MakeRef<TTextProducer>();
  producer->Align = ta_Center;
  producer->SetVectorText(text.Detach(), true);
  constexpr TColor kTextColor = 0xFFE6E6E6;
  constexpr TColor kBackColor = 0xFF646464;
  return producer->Produce(kTextColor, kBackColor, false, false, fileName, displayScale / 2, {0, 0});
}

}  // namespace tamrel
