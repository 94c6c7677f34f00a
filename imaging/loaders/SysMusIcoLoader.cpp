#include "imaging/loaders/SysMusIcoLoader.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/macStringUtils.h"
#include "imaging/embedded/EmbeddedPictures.h"

namespace tamrel {

TAudioIconLabelRenderer AudioIconLabelHook;

namespace {

constexpr int32_t kIconSize = 256;
// The label's bottom edge sits this far above the icon's.
constexpr int32_t kLabelBottomMargin = 21;

// The icon cache. Each slot holds a reference to its store: a store that
// only the cache holds has no other holder left to hand it out, so the next
// load of its type may replace it. (A slot without a reference would have to
// take up a store whose last reference is being dropped on another thread,
// and the object's count cannot be raised safely from 0.)
struct TIconCache {
  std::mutex Lock;
  TRef<TImage> Base;
  std::map<UString, int32_t> Index;  // upper-cased extension with its dot -> slot
  std::vector<TRef<TMusIcoStore>> Slots;
};

TIconCache& Cache() {
  static TIconCache* cache = new TIconCache;  // outlives every store
  return *cache;
}

bool LoadBaseIcon(TIconCache& cache) {
  if (cache.Base) return true;
  const TByteString bytes = EmbeddedPicture(TEmbeddedPicture::AudioFileIcon);
  if (bytes.IsEmpty()) return false;
  cache.Base = LoadImageFromData(
      std::string_view(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount())),
      u".png");
  return static_cast<bool>(cache.Base);
}

bool IsAudioIconExtension(const UString& extension) {
  const std::string lower = LowerAsciiText(extension);
  for (const UString& known : AudioIconExtensions())
    if (LowerAsciiText(known) == lower) return true;
  return false;
}

}  // namespace

TMusIcoStore::TMusIcoStore(const UString& name, TImage* base, int32_t slot, const TLoadFilter& loadFilter)
    : TSysBitmapStore(name, {kIconSize, kIconSize}, FormatA8R8G8B8, loadFilter),
      fSlot(slot),
      fBase(TRef<TImage>::Share(base)) {}

void TMusIcoStore::Cleanup() {
  fBase.Reset();
  fIcon.Reset();
  TSysBitmapStore::Cleanup();
}

TMipLevelResult TMusIcoStore::DecodeLevel(int32_t level) {
  if (level > 0) return {};
  if (!fIcon) {
    TDirectBitmap* base = fBase ? fBase->DirectBitmap() : nullptr;
    if (!base) return {};
    auto icon = MakeRef<TDirectBitmap>(base->Width(), base->Height(), FormatA8R8G8B8);
    icon->CopyFromBitmap(base);
    if (AudioIconLabelHook) {
      TRef<TDirectBitmap> label;
      try {
        label = AudioIconLabelHook(AudioIconLabel(fParams.Name));
      } catch (...) {
        label.Reset();  // the icon without its label
      }
      if (label) DrawAudioIconLabel(icon.Get(), label.Get());
    }
    fIcon = MakeRef<TSysDirectWrapper>(icon.Detach(), true);
  }
  return {TRef<TBitmap>::Share(fIcon.Get()), false, 0};
}

UString AudioIconLabel(const UString& fileName) {
  const UString upper = LocaleUpperCase(ExtractExtension(fileName));
  return upper.empty() ? upper : upper.substr(1);
}

void DrawAudioIconLabel(TDirectBitmap* icon, TDirectBitmap* label) {
  if (!icon || !label || icon->BytesPerPixel() != 4 || label->BytesPerPixel() != 4) return;
  const int32_t w = label->Width(), h = label->Height();
  const int32_t iconW = icon->Width(), iconH = icon->Height();
  const int32_t x0 = std::max((iconW - w) / 2, 0);
  const int32_t y0 = std::max(iconH - h - kLabelBottomMargin, 0);
  const int32_t rows = std::min(h, iconH - y0), cols = std::min(w, iconW - x0);
  for (int32_t i = 0; i < rows; ++i) {
    const TFColorA* in = label->Row32(i);
    TFColorA* out = icon->Row32(y0 + i) + x0;
    for (int32_t j = 0; j < cols; ++j) BlendColorOntoPixel(out[j], FColorAToColor(in[j]));
  }
}

TRef<TBitmapStore> LoadMusIco(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter) {
  const UString extension = ExtractExtension(fileName);
  if (!IsAudioIconExtension(extension)) return nullptr;
  TRef<TMusIcoStore> store;
  TRef<TMusIcoStore> released;  // let go after the lock
  {
    TIconCache& cache = Cache();
    std::lock_guard lock(cache.Lock);
    if (!LoadBaseIcon(cache)) return nullptr;
    const UString key = LocaleUpperCase(extension);
    auto found = cache.Index.find(key);
    if (found == cache.Index.end()) {
      cache.Slots.emplace_back();
      found = cache.Index.emplace(key, static_cast<int32_t>(cache.Slots.size() - 1)).first;
    }
    const int32_t slot = found->second;
    TRef<TMusIcoStore>& shared = cache.Slots[static_cast<std::size_t>(slot)];
    // Held by the cache alone: every image of the type has gone, so the type
    // is composed anew, named after this load.
    if (shared && shared->RefCount() == 1) released = std::move(shared);
    if (!shared) shared = MakeRef<TMusIcoStore>(fileName, cache.Base.Get(), slot, filter);
    store = shared;
  }
  if (takeOwnership && src) TRefObject::DropReference(src);
  return store;
}

const std::vector<UString>& AudioIconExtensions() {
  static const std::vector<UString> extensions{u".mp3", u".wma", u".ogg", u".wav", u".m4a", u".flac"};
  return extensions;
}

void InitializeSysMusIcoLoader() { RegisterImageLoader(&LoadMusIco, AudioIconExtensions()); }

void FinalizeSysMusIcoLoader() {
  TIconCache& cache = Cache();
  std::vector<TRef<TMusIcoStore>> stores;
  TRef<TImage> base;
  {
    std::lock_guard lock(cache.Lock);
    stores = std::move(cache.Slots);
    cache.Slots.clear();
    cache.Index.clear();
    base = std::move(cache.Base);
  }
}

}  // namespace tamrel
