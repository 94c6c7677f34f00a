// Sound files as pictures: the built-in 256 x 256 note icon with the file
// type written on it in grey capitals (MP3, FLAC, ...). The file itself is
// never read. All files of one type share one store, so a list of a
// thousand MP3 files composes one icon; the next load after every image of
// a type let go composes a new one (the cache keeps the old store until
// then).
//
// The label is drawn by the text library, which links after imaging: it
// installs AudioIconLabelHook at its initialisation. Without the hook the
// icon carries no label.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"

namespace tamrel {

// The label rendered as an "A8R8G8B8" bitmap, or nil when nothing can be.
using TAudioIconLabelRenderer = TMethod<TRef<TDirectBitmap>(const UString& label)>;
extern TAudioIconLabelRenderer AudioIconLabelHook;

class TMusIcoStore : public TSysBitmapStore {
public:
  // Takes a reference to the base image.
  TMusIcoStore(const UString& name, TImage* base, int32_t slot, const TLoadFilter& loadFilter);
  void Cleanup() override;

  int32_t Slot() const noexcept { return fSlot; }

protected:
  // Levels 0 and below: the composed icon, kept by the store (CacheOwns
  // false); the others by halving.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  int32_t fSlot;
  TRef<TImage> fBase;
  TRef<TSysDirectWrapper> fIcon;
};

// The label of a load name: its extension upper-cased, without the dot.
UString AudioIconLabel(const UString& fileName);
// Draws the label onto the icon, centred, its bottom 21 pixels above the
// icon's bottom, each pixel composited with BlendColorOntoPixel.
void DrawAudioIconLabel(TDirectBitmap* icon, TDirectBitmap* label);

// The loader: the shared store of the name's type. Names whose extension is
// not one of the sound types are declined (a picture loaded without a name
// that the earlier loaders refuse must not become a sound icon).
TRef<TBitmapStore> LoadMusIco(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter);

// "mp3", "wma", "ogg", "wav", "m4a", "flac".
const std::vector<UString>& AudioIconExtensions();

void InitializeSysMusIcoLoader();
// Releases the cache's stores (stores still held stay usable) and the base
// icon.
void FinalizeSysMusIcoLoader();

}  // namespace tamrel
