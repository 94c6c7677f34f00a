// Renders a project document frame by frame off screen the way the
// encoder's video transform does: a deterministic source that plays once, a
// producer that may enlarge pictures, a cache of depth 2 with the show time
// holder as clock, the root's video options from [Main], and the draw proxy
// of the conversion wrapper reading RGB frames back.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "engine/producer/kxSlideProducer.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "project/source/kxZylSource.h"

namespace tamrel {

class TFileAccessor;
class TIniFile;

class TProjectFrames {
 public:
  // The document is written to ("opt_repeat" becomes "stop") and must
  // outlive the frames.
  TProjectFrames(TIniFile* document, TFileAccessor* accessor, int32_t width, int32_t height);

  // Moves the show to t ms; true when the set of prepared slides changed.
  bool Seek(double t);
  // After Seek: the slides of the moment were selected and the root
  // reports a change (or nothing was drawn yet).
  bool Changed();
  // The frame at t read back into Frame; false when nothing is shown or the
  // drawing failed.
  bool Render(double t);

  TSlideProducer* Producer() const noexcept { return fProducer.Get(); }
  TSlideCache* Cache() const noexcept { return fCache.Get(); }
  TDrawProxy* Proxy() const noexcept { return fProxy.Get(); }
  TSysBitmap* Frame() const noexcept { return fFrame.Get(); }

 private:
  void ApplyVideoOptions(TIniFile* document);

  TRef<TZylSource> fSource;
  TRef<TSlideProducer> fProducer;
  TRef<TSlideCache> fCache;
  TRef<TTiming> fTiming;
  TRef<TDrawProxy> fProxy;
  TRef<TSysBitmap> fFrame;
  bool fDrawn = false;
};

}  // namespace tamrel
