/*
 * Implements copying and the smoothing setter of a transition effect, and cleanup of effect and
 * filter, which release their held references before the base cleanup.
 */
#include "slides/objects/kxZylTypes2.h"

#include "formats/objtext/kxIni.h"

namespace tamrel {

// A value of 0.05 becomes 0.001, but 0.1 itself is kept.
void TZylEffect::SetSmoothLine(double value) { SmoothLine = value < 0.1 ? 0.001 : value; }

TRef<TZylEffect> TZylEffect::Copy() const {
  TRef<TZylEffect> copy = MakeRef<TZylEffect>(Kind);
  copy->SmoothLine = SmoothLine;
  copy->VariantCount = VariantCount;
  copy->IntParams = IntParams;
  copy->FloatParams = FloatParams;
  copy->Switches = Switches;
  copy->Name = Name;
  copy->Resource = Resource;
  return copy;
}

void TZylEffect::Cleanup() {
  Resource.Reset();
  TRefObject::Cleanup();
}

void TZylFilter::Cleanup() {
  Effect.Reset();
  DrawFilter.Reset();
  Renderer.Reset();
  TRefObject::Cleanup();
}

}  // namespace tamrel
