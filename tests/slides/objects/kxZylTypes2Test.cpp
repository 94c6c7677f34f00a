/*
 * Checks three effect behaviours: the smoothing setter's cutoff, the copying of a custom effect,
 * and the releases made when a transition carrier is destroyed. Ownership is checked through the
 * reference counts of the counted objects involved.
 */
#include "slides/objects/kxZylTypes2.h"

#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

TEST(ZylTypes2, SmoothLineBelowATenthIsStoredAsNone) {
  const struct {
    double Value;
    double Stored;
  } cases[] = {{0.05, 0.001}, {0.1, 0.1}, {0.35, 0.35}, {0, 0.001}, {-2, 0.001}, {0.0999, 0.001}};
  for (const auto& c : cases) {
    const TRef<TZylEffect> effect = MakeRef<TZylEffect>(kEffectHourHand);
    EXPECT_EQ(effect->SmoothLine, 0.001);
    effect->SetSmoothLine(c.Value);
    EXPECT_EQ(effect->SmoothLine, c.Stored) << c.Value;
  }
}

TEST(ZylTypes2, ACopiedCustomEffectSharesItsResource) {
  const TRef<TIniSection> resource = MakeRef<TIniSection>();
  TRef<TZylEffect> effect = MakeRef<TZylEffect>(kEffectCustom);
  effect->Resource = resource;
  effect->Switches = {true};
  effect->VariantCount = 1;
  effect->FloatParams = {0.5f};
  // Two holders: the local `resource` and `effect->Resource`.
  EXPECT_EQ(resource->RefCount(), 2);

  // The copy is expected to share the resource object rather than duplicate it, so the count rises
  // to 3.
  TRef<TZylEffect> copy = effect->Copy();
  EXPECT_EQ(resource->RefCount(), 3);
  EXPECT_EQ(copy->Resource.Get(), resource.Get());
  EXPECT_EQ(copy->Kind, kEffectCustom);
  EXPECT_EQ(copy->Switches, effect->Switches);
  EXPECT_EQ(copy->FloatParams, effect->FloatParams);
  EXPECT_EQ(copy->VariantCount, 1);

  // Each destroyed holder gives back exactly its one reference, leaving the local's reference
  // last.
  effect.Reset();
  EXPECT_EQ(resource->RefCount(), 2);
  copy.Reset();
  EXPECT_EQ(resource->RefCount(), 1);
}

TEST(ZylTypes2, TheTransitionCarrierReleasesWhatItHolds) {
  const TRef<TZylEffect> effect = MakeRef<TZylEffect>(kEffectDissolve);
  const TRef<TRefObject> drawFilter = MakeRef<TZylEffect>(kEffectPush);  // any counted object
  const TRef<TRefObject> renderer = MakeRef<TZylEffect>(kEffectSlide);
  TRef<TZylFilter> carrier = MakeRef<TZylFilter>();
  EXPECT_EQ(carrier->Effect, nullptr);
  EXPECT_EQ(carrier->Time, 0);
  EXPECT_EQ(carrier->SmoothLine, 0);
  EXPECT_EQ(carrier->Progress, 0);
  carrier->Effect = effect;
  carrier->DrawFilter = drawFilter;
  carrier->Renderer = renderer;
  EXPECT_EQ(effect->RefCount(), 2);
  // Destroying the carrier is expected to release all three fields it was given, so each object
  // drops back to the single reference held by its local.
  carrier.Reset();
  EXPECT_EQ(effect->RefCount(), 1);
  EXPECT_EQ(drawFilter->RefCount(), 1);
  EXPECT_EQ(renderer->RefCount(), 1);
}

}  // namespace
}  // namespace tamrel
