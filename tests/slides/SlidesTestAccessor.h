// A project's resources for the slide suites: pictures and streams held in
// memory by name, and one shared picture per name as the project's accessor
// keeps them, made by the registered image-name callbacks first.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

class TSlidesTestAccessor : public TFileAccessor {
public:
  TRef<TImage> GetImage(const UString& name) override {
    {
      std::lock_guard lock(fLock);
      Requested.push_back(name);
      auto cached = fShared.find(name);
      if (cached != fShared.end()) return cached->second;
    }
    TRef<TImage> image = ImageFromCallbacks(name);
    std::lock_guard lock(fLock);
    if (!image) {
      auto stored = Images.find(name);
      if (stored == Images.end()) return nullptr;
      image = stored->second;
    }
    // A picture made meanwhile by another thread wins, so the name stays shared.
    return fShared.emplace(name, image).first->second;
  }
  TRef<TStream> OpenStream(const UString& name) override {
    auto found = Streams.find(name);
    if (found == Streams.end()) return nullptr;
    auto stream = MakeRef<TMemoryStream>();
    stream->Write(found->second, static_cast<int32_t>(found->second.size()));
    stream->SetPosition(0);
    return stream;
  }
  UString BaseFolder() const override { return Folder; }

  // Forgets the shared pictures (a project reloaded).
  void Forget() {
    std::lock_guard lock(fLock);
    fShared.clear();
  }

  std::map<UString, TRef<TImage>> Images;
  std::map<UString, std::vector<uint8_t>> Streams;
  std::vector<UString> Requested;
  UString Folder;

private:
  std::mutex fLock;
  std::map<UString, TRef<TImage>> fShared;
};

// A picture of one colour (0xAARRGGBB) in the format.
inline TRef<TImage> MakeSolidPicture(int32_t width, int32_t height, TPixelFormat* format, TColor color,
                                     const UString& name) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, format);
  bitmap->FillRect(bitmap->Bounds(), color);
  return ImageFromBitmap(bitmap.Detach(), true, name);
}

}  // namespace tamrel
