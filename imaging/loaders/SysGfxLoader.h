// The cached-image container (".kxgfx"): a small header of text pairs
// ("File", "Width", "Height", "OriginalSize") followed by a raw-deflate BMP.
// The file cache stores converted pictures in it; its loader is asked before
// every other one and recognises a container by its "KXGF" tag under any of
// the names a cache file may carry.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"

namespace tamrel {

class TDirectBitmap;
class TStream;

inline constexpr char kGfxTag[4] = {'K', 'X', 'G', 'F'};

// One value of a header key.
struct TFieldValue {
  UString Text;
};

class TGfxImage : public TRefObject {
public:
  TGfxImage();
  void Cleanup() override;

  // Parses the header at the stream's position. Any refusal (no tag, a cut
  // header, a missing or malformed key, a size that is not positive or too
  // large) answers false with the position restored; it never raises. In
  // full mode the payload is copied into memory, so the stream is not kept.
  bool LoadHeader(TStream* stream, const UString& loadName, bool headerOnly);

  // Decodes on the first call and then answers the same bitmap (the image
  // keeps it); nil in header-only mode. A damaged payload gives an opaque
  // green picture of the header's size.
  TDirectBitmap* GetBitmap();

  // The first value stored under the key; empty / the default when absent.
  UString GetFieldText(const UString& key) const;
  int32_t GetFieldInt(const UString& key, int32_t defaultValue) const;

  int32_t Width() const noexcept { return fWidth; }
  int32_t Height() const noexcept { return fHeight; }
  int32_t OriginalSize() const noexcept { return fOriginalSize; }
  const UString& FileText() const noexcept { return fFileText; }
  const UString& LoadName() const noexcept { return fLoadName; }
  TPixelFormat* PixelFormat() const noexcept { return fPixelFormat; }

  // Set (the default): a 32-bit payload whose alpha bytes are all 0 decodes
  // opaque. Pictures that came from PNG keep such an alpha channel.
  bool OpaqueIfNoAlpha = true;

private:
  TDirectBitmap* DecodePayload();
  TRef<TDirectBitmap> GreenPicture() const;

  std::unordered_map<UString, std::vector<TFieldValue>> fFields;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fOriginalSize = 0;
  UString fFileText;
  UString fLoadName;
  TPixelFormat* fPixelFormat = nullptr;
  TRef<TStream> fPayload;
  TDirectBitmap* fBitmap = nullptr;
};

class TGfxBitmapStore : public TSysBitmapStore {
public:
  // Takes over the caller's reference to the image.
  TGfxBitmapStore(TGfxImage* image, const TLoadFilter& loadFilter);
  void Cleanup() override;

  TGfxImage* Image() const noexcept { return fImage; }

protected:
  // Level 0 is the image's bitmap (the image keeps it); smaller levels are
  // made by halving.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  TGfxImage* fImage;
};

// A profile that is only a name: colour-transform lookups of containers go
// by the name the container was loaded under.
class TDumpColorProfile : public TColorProfile {
public:
  explicit TDumpColorProfile(const UString& name);
};

// The registered loader: a new store when the stream holds a container,
// else nil with the stream untouched.
TRef<TBitmapStore> LoadGfxContainer(TStream* src, const UString& fileName, bool takeOwnership,
                                    const TLoadFilter& filter);

// Writes a container of the bitmap into a new memory stream (positioned at
// its end): transparent colours bled, BMP payload, the four pairs with the
// name, raw deflate at level 5. Nil without a bitmap or when the bitmap
// cannot be written as BMP.
TRef<TStream> SaveGfxContainer(TBitmap* bitmap, const UString& name);

// Registers the loader (".kxgfx", ".bmp", ".dib", ".png", ".gif|framesatlas")
// and installs SaveGfxContainer as the formats library's container writer.
void InitializeSysGfxLoader();
void FinalizeSysGfxLoader();

}  // namespace tamrel
