/*
 * Drives a project document through the engine's off-screen pipeline one moment at a time. The
 * constructor forces the show to play once and chains a deterministic source, a producer that may
 * upscale, and a cache of depth 2, with the producer reading time from a timing object. It then
 * creates the draw proxy, copies [Main]'s video options into the proxy's root, and points the
 * device's frame read-back at a 32-bit bitmap. Seek sets the timing object and updates the cache,
 * Render seeks and draws the cache's containers, and Changed asks the root about the containers
 * the last Seek left.
 */
#include "tests/engine/producer/ProjectFrames.h"

#include <stdexcept>

#include "engine/draw/kxRootItem.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/ShowServices.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

// Every rectangle spans the whole target, so one view unit is one pixel.
TDrawState PixelState(int32_t width, int32_t height) {
  TDrawState state;
  state.Viewport = {0, 0, width, height};
  state.ViewRect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  state.ViewSize = {static_cast<float>(width), static_cast<float>(height)};
  return state;
}

// 0xBBGGRR as stored, 0xRRGGBB as drawn.
uint32_t SwapRedBlue(uint32_t colour) {
  // Keeps green and swaps the outer bytes: 0x112233 becomes 0x332211.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

}  // namespace

TProjectFrames::TProjectFrames(TIniFile* document, TFileAccessor* accessor, int32_t width, int32_t height) {
  // Written before the source is made over the document, so the cache does not prepare slides of a
  // later loop ahead.
  IniWriteSectionString(document, u"Main", kRepeatKey, u"stop");
  fSource = MakeRef<TZylSource>(accessor, document, false);
  fSource->Deterministic = true;
  fProducer = MakeRef<TSlideProducer>(fSource.Get(), true);
  fCache = MakeRef<TSlideCache>(fProducer.Get(), true, 2);
  fTiming = MakeRef<TTiming>();
  fProducer->Clock = fTiming.Get();
  fProducer->AllowUpscale = true;
  fProducer->SetScreen({width, height}, false, 100, 100);

  if (!DrawProxyFactory) throw std::runtime_error("no draw proxy factory");
  fProxy = DrawProxyFactory();
  // Reads the proxy's root, so it must follow the factory call.
  ApplyVideoOptions(document);
  if (!fProxy->Resize({0, 0}, {width, height}, PixelState(width, height)))
    throw std::runtime_error("the off-screen device did not become ready");
  fFrame = NewSysDirectWrapper(width, height, FormatA8R8G8B8);
  TDeviceWrapper* wrapper = fProxy->Wrapper();
  wrapper->Setup({width, height}, false, false, false, false, false);
  wrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  wrapper->SetTargetBitmap(fFrame.Get());
  wrapper->SetPass(TDeviceWrapper::kPassFrame);
}

void TProjectFrames::ApplyVideoOptions(TIniFile* document) {
  auto* root = dynamic_cast<TRootItem*>(fProxy->Root());
  if (!root) throw std::runtime_error("the proxy's root is not the engine's");
  TIniList* main = MainSection(document);
  root->HiderColor = SwapRedBlue(static_cast<uint32_t>(IniGetInteger(IniFindItem(main, u"opt_scr_hidercolor"), 0)));
  root->UnsharpAmount = static_cast<float>(IniGetFloat(IniFindItem(main, u"opt_scr_unsharpamount"), 0));
  root->SubFrames = IniGetInteger(IniFindItem(main, u"opt_motion_blur_frames"), 0);
  // Derived from SubFrames, so it must come after the line that sets them.
  root->SubFrameScale = TRootItem::SubFrameScaleFor(root->SubFrames);
  root->Exposure = IniGetInteger(IniFindItem(main, u"opt_motion_blur_fade"), 0);
}

bool TProjectFrames::Seek(double t) {
  fTiming->Time = t;
  return fCache->Update(t);
}

bool TProjectFrames::Changed() {
  const auto entries = fCache->Entries();
  const bool selected =
      fProxy->Root()->SelectSlides(std::span<TRefObject* const>(entries.data(), fCache->Count()), nullptr);
  // Until a Render has drawn something, a selected moment counts as changed even when the root
  // reports no change.
  return selected && (fProxy->Root()->IsChanged() || !fDrawn);
}

bool TProjectFrames::Render(double t) {
  Seek(t);
  const auto entries = fCache->Entries();
  const bool drawn = fProxy->Render(std::span<TRefObject* const>(entries.data(), fCache->Count()), nullptr);
  // Stays true once any Render has drawn.
  fDrawn = fDrawn || drawn;
  return drawn;
}

}  // namespace tamrel
