/*
 * Renders a label string as grey bold text 50 pixels tall and installs that renderer as
 * AudioIconLabelHook. The text is laid out as vector text and measured at scale 1. A text producer
 * then renders it at the scale that brings its height to kLabelHeight, and the produced image's
 * bitmap is copied into a new A8R8G8B8 bitmap, which is the result.
 */
#include "text/vector/kxAudioIconLabel.h"

#include "imaging/loaders/SysMusIcoLoader.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

namespace {

constexpr float kLabelFontSize = 72;
constexpr double kLabelHeight = 50;
constexpr TColor kLabelGrey = MakeColor(98, 98, 98, 255);

TAudioIconLabelRenderer gPreviousRenderer;

}  // namespace

TRef<TDirectBitmap> RenderAudioIconLabel(const UString& label) {
  TFontParams font;
  font.Name = u"Arial";
  font.Size = kLabelFontSize;
  font.Style = FontStyleBit(fs_Bold);
  TRef<TSimpleVectorText> text = NewSimpleVectorText(font, {label});
  if (!text) return nullptr;
  // For example, a height of 100 at scale 1 gives a producer scale of 50 / 100 = 0.5.
  const double height = text->GetTextSize(1, 0).Height;
  if (!(height > 0)) return nullptr;  // also false for NaN
  auto producer = MakeRef<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  TRef<TImage> image = producer->ProduceDefault(kLabelGrey, SetColorAlpha(kLabelGrey, 0), kLabelHeight / height);
  if (!image) return nullptr;
  TBitmap* produced = image->DirectBitmap();
  if (!produced) return nullptr;
  // A copy of its own: the image and its store go with this call.
  auto bitmap = MakeRef<TDirectBitmap>(produced->Width(), produced->Height(), FormatA8R8G8B8);
  bitmap->CopyFromBitmap(produced);
  return bitmap;
}

void InitializeAudioIconLabel() {
  // Whatever InstallHook returns is kept here, and FinalizeAudioIconLabel writes it back into
  // AudioIconLabelHook.
  gPreviousRenderer = InstallHook(AudioIconLabelHook, TAudioIconLabelRenderer::Of<&RenderAudioIconLabel>());
}

void FinalizeAudioIconLabel() {
  AudioIconLabelHook = gPreviousRenderer;
  gPreviousRenderer = {};
}

}  // namespace tamrel
