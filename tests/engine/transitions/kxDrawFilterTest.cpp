// Transition filters: the factory's rows, the base's position and duration,
// the soft edge's bands and the shapes' mapping, and the dissolve, mosaic,
// slide and push geometry through a recording controller; the dissolve and
// the slide also in pixels through the GPU tile effecter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/calc/kxRandom.h"
#include "engine/transitions/Dev3DEffects2.h"
#include "engine/transitions/kxDrawFilter.h"
#include "engine/transitions/kxDrawFilter2.h"
#include "formats/objtext/kxIni.h"
#include "gpu/device/Device3D.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/screen/Screen3D.h"
#include "slides/objects/kxZylTypes2.h"
#include "tests/engine/TestSlides.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/engine/transitions/RecordingController.h"
#include "tests/kits/gl/DrawerStandIn.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {


// --- The factory ---

TEST(TransitionFactoryTest, EveryRowMakesItsFilterWithItsParameters) {
  using TCheck = std::function<void(TDrawFilter*)>;
  // Builds a check that accepts either a slide or a push filter and compares its Direction; a
  // filter of neither kind still has to report Moves as true.
  auto direction = [](int32_t expected) -> TCheck {
    return [expected](TDrawFilter* f) {
      if (auto* slide = dynamic_cast<TSlideFilter*>(f)) {
        EXPECT_EQ(slide->Direction, expected);
      } else if (auto* push = dynamic_cast<TPushFilter*>(f)) {
        EXPECT_EQ(push->Direction, expected);
      }
      EXPECT_TRUE(f->Moves);
    };
  };
  // The factory's third integer becomes Appearance and the fourth becomes Seed: {10, 8, 99, 42} is
  // expected as 10 columns, 8 rows, seed 42 and appearance 99. An appearance of 100 is expected as
  // 1000, and a mosaic never reports Moves.
  auto mosaic = [](int32_t columns, int32_t rows, int32_t seed, float appearance) -> TCheck {
    return [=](TDrawFilter* f) {
      auto* random = static_cast<TRandomFilter*>(f);
      EXPECT_EQ(random->Columns, columns);
      EXPECT_EQ(random->Rows, rows);
      EXPECT_EQ(random->Seed, seed);
      EXPECT_EQ(random->Appearance, appearance);
      EXPECT_FALSE(f->Moves);
    };
  };
  // The expected margins grow with the row's float: 0.5 gives 280, 0.25 gives 140, and a row
  // without a float gives 0.
  auto broom = [](int32_t kind, bool reverse, float margin) -> TCheck {
    return [=](TDrawFilter* f) {
      auto* b = static_cast<TBroomEffect*>(f);
      EXPECT_EQ(b->BroomKind, kind);
      EXPECT_EQ(b->Reverse, reverse);
      EXPECT_EQ(b->Margin, margin);
    };
  };
  // Reverse is expected to follow the direction alone, so only directions above 4 are reversed.
  // The expected radii equal the first float times the 640-pixel width passed to the factory: 0.1
  // gives 64 and 0.25 gives 160. Colour is compared only when UseColour is expected.
  auto roll = [](int32_t type, int32_t direction, bool pipe, int32_t radius, bool useColour, uint32_t colour,
                 bool useVolume, float volume) -> TCheck {
    return [=](TDrawFilter* f) {
      auto* r = static_cast<TRollEffect2*>(f);
      EXPECT_EQ(r->RollType, type);
      EXPECT_EQ(r->Direction, direction);
      EXPECT_EQ(r->Reverse, direction > 4);
      EXPECT_TRUE(r->Moves);
      EXPECT_EQ(r->Pipe, pipe);
      EXPECT_EQ(r->Radius, radius);
      EXPECT_EQ(r->UseColour, useColour);
      if (useColour) { EXPECT_EQ(r->Colour, colour); }
      EXPECT_EQ(r->UseVolume, useVolume);
      EXPECT_EQ(r->Volume, volume);
    };
  };
  // One factory row: a null className means the factory must return no filter at all, and an empty
  // check means only the class name is compared.
  struct Row {
    const char* name;
    TRef<TZylEffect> effect;
    const char* className;  // nullptr: no filter, a cut
    TCheck check;
  } rows[] = {
      {"dissolve", Effect(kEffectDissolve), "TAlphaFilter", [](TDrawFilter* f) { EXPECT_FALSE(f->Moves); }},
      {"kind 0", Effect(0), "TAlphaFilter", {}},
      {"kind 13", Effect(13), "TAlphaFilter", {}},
      // The wipe shapes' rows are checked with the shapes.
      {"hour hand, centre cell", Effect(kEffectHourHand, {1, 2, 6}, {0, 0}, {0.5f}), "TClockEffect",
       [](TDrawFilter* f) {
         // The centre cell makes a clock rather than a broom, with its centre at the middle of the
         // area given as fractions.
         auto* clock = static_cast<TClockEffect*>(f);
         EXPECT_TRUE(clock->Mirrored);
         EXPECT_EQ(clock->CenterX, 0.5f);
         EXPECT_EQ(clock->CenterY, 0.5f);
       }},
      {"hour hand, clock not mirrored", Effect(kEffectHourHand, {6}), "TClockEffect",
       [](TDrawFilter* f) { EXPECT_FALSE(static_cast<TClockEffect*>(f)->Mirrored); }},
      {"hour hand, top left cell", Effect(kEffectHourHand, {2, 3}, {}, {0.5f}), "TBroomEffect", broom(8, false, 280)},
      {"hour hand, bottom right cell reversed", Effect(kEffectHourHand, {1, 10}, {}, {0.25f}), "TBroomEffect",
       broom(6, true, 140)},
      {"hour hand, left cell", Effect(kEffectHourHand, {5, 9}), "TBroomEffect", broom(4, false, 0)},
      {"hour hand, bottom cell", Effect(kEffectHourHand, {9}), "TBroomEffect", broom(3, false, 0)},
      {"hour hand without a cell", Effect(kEffectHourHand, {0, 1}), nullptr, {}},
      {"shapes, circle", Effect(kEffectShapes, {2}, {50, 50}), "TCircleFilter", {}},
      {"shapes without switches 2 to 4", Effect(kEffectShapes, {0, 1, 5}, {50, 50}), nullptr, {}},
      {"gates", Effect(kEffectGates, {0}), "THLines", {}},
      {"page", Effect(kEffectPage, {3}), "THLines", {}},
      {"curling, top left corner", Effect(kEffectCurling, {2}, {1, 0x123456}, {0.1f, 0.5f}), "TRollEffect2",
       roll(15, 3, true, 64, false, 0, false, 0.5f)},
      {"curling, right cell reversed", Effect(kEffectCurling, {1, 6, 10, 11}, {0, 0x0A0B0C}, {0.25f, 0.3f}),
       "TRollEffect2", roll(14, 5, false, 160, true, 0x0A0B0C, true, 0.3f)},
      {"curling, bottom cell", Effect(kEffectCurling, {8}), "TRollEffect2", roll(14, 2, false, 0, false, 0, false, 0)},
      {"curling without a cell", Effect(kEffectCurling), "TRollEffect2", roll(14, 1, false, 0, false, 0, false, 0)},
      {"mosaic", Effect(kEffectMosaic, {}, {10, 8, 99, 42}), "TRandomFilter", mosaic(10, 8, 42, 99)},
      {"mosaic appearing at 100", Effect(kEffectMosaic, {}, {3, 4, 100, 7}), "TRandomFilter", mosaic(3, 4, 7, 1000)},
      {"mosaic without parameters", Effect(kEffectMosaic), "TRandomFilter", mosaic(0, 0, 0, 0)},
      {"push, switch 0", Effect(kEffectPush, {0}), "TPushFilter", direction(kFromRight)},
      {"push, switch 1", Effect(kEffectPush, {1}), "TPushFilter", direction(kFromBottom)},
      {"push, switch 2", Effect(kEffectPush, {2}), "TPushFilter", direction(kFromLeft)},
      {"push, switch 3", Effect(kEffectPush, {3}), "TPushFilter", direction(kFromTop)},
      {"push, the first switch wins", Effect(kEffectPush, {1, 2}), "TPushFilter", direction(kFromBottom)},
      {"push without a direction", Effect(kEffectPush, {4, 5}), nullptr, {}},
      {"slide, switch 0", Effect(kEffectSlide, {0}), "TSlideFilter", direction(kFromRight)},
      {"slide, switch 3", Effect(kEffectSlide, {3}), "TSlideFilter", direction(kFromTop)},
      {"slide without a direction", Effect(kEffectSlide), nullptr, {}},
      {"flip", Effect(kEffectFlip, {3}, {}, {0.3f}), "TOverturnEffect",
       [](TDrawFilter* f) {
         // Switch 3 alone gives mode 3 with the linear movement.
         auto* flip = static_cast<TOverturnEffect*>(f);
         EXPECT_EQ(flip->Mode, 3);
         EXPECT_FALSE(flip->Nonlinear);
         EXPECT_EQ(flip->Volume, 0.3f);
       }},
      {"flip, spinning and nonlinear", Effect(kEffectFlip, {2, 4, 5}, {}, {0.7f}), "TOverturnEffect",
       [](TDrawFilter* f) {
         // Switch 2 is the direction. The expected mode adds 4 to it, and Nonlinear is expected
         // on, so switches 4 and 5 add to the direction rather than replacing it.
         auto* flip = static_cast<TOverturnEffect*>(f);
         EXPECT_EQ(flip->Mode, kFromLeft + 4);
         EXPECT_TRUE(flip->Nonlinear);
         EXPECT_EQ(flip->Volume, 0.7f);
       }},
      {"flip without a direction", Effect(kEffectFlip, {4, 5}), nullptr, {}},
      {"swap", Effect(kEffectSwap, {1}, {}, {0.5f, 0.2f, 30}), "TTwoSlidesEffect",
       [](TDrawFilter* f) {
         // The third float is an angle in degrees that is expected in radians: 30 × π / 180 = π /
         // 6.
         auto* swap = static_cast<TTwoSlidesEffect*>(f);
         EXPECT_EQ(swap->Direction, kFromBottom);
         EXPECT_EQ(swap->Depth, 0.5f);
         EXPECT_EQ(swap->Distance, 0.2f);
         EXPECT_NEAR(swap->Angle, std::numbers::pi / 6, 1e-6);
       }},
      {"swap without a direction", Effect(kEffectSwap, {}, {}, {0.5f, 0.2f, 30}), nullptr, {}},
      {"custom without a hook", Effect(kEffectCustom), "TAlphaFilter", {}},
  };
  // Every row goes through the same 640 × 480 size with no target, so the expected margins and
  // radii in the rows are measured against that size.
  for (const Row& row : rows) {
    TRef<TDrawFilter> filter = CreateFilterForEffect({640, 480}, row.effect.Get(), nullptr);
    if (!row.className) {
      EXPECT_EQ(filter, nullptr) << row.name;
      continue;
    }
    // ASSERT stops at the first row that yields no filter, because the check below would otherwise
    // dereference null.
    ASSERT_NE(filter, nullptr) << row.name;
    EXPECT_EQ(filter->ClassName(), row.className) << row.name;
    if (row.check) {
      // SCOPED_TRACE labels any failure raised inside the row's check lambda with the row's name,
      // since the lambdas themselves print nothing.
      SCOPED_TRACE(row.name);
      row.check(filter.Get());
    }
  }
  // A null effect is a cut as well, not a crash.
  EXPECT_EQ(CreateFilterForEffect({640, 480}, nullptr, nullptr), nullptr);
}

// Stands in for the custom-transition hook: it records the two arguments it was called with and
// answers with a top slide, so the test can tell its filter from the factory's own dissolve.
struct THookProbe {
  static inline TRefObject* Target = nullptr;
  static inline TIniSection* Definition = nullptr;
  // Has the signature that TCustomTransitionHook::Of binds at compile time, so no probe object is
  // needed.
  static TRef<TDrawFilter> Make(TRefObject* target, TIniSection* definition) {
    Target = target;
    Definition = definition;
    return MakeRef<TSlideFilter>(kFromTop);
  }
};

// A custom effect's definition is its Resource. The factory hands that definition and the caller's
// target to whatever hook is installed.
TEST(TransitionFactoryTest, ACustomTransitionAsksTheInstalledHook) {
  auto effect = Effect(kEffectCustom);
  effect->Resource = MakeRef<TIniSection>();
  auto target = MakeRef<TRefObject>();
  const TCustomTransitionHook previous =
      InstallHook(CustomTransitionHook, TCustomTransitionHook::Of<&THookProbe::Make>());
  TRef<TDrawFilter> filter = CreateFilterForEffect({64, 64}, effect.Get(), target.Get());
  // The previous hook goes back before any ASSERT can end the test early, so later tests never see
  // the probe installed.
  InstallHook(CustomTransitionHook, previous);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->ClassName(), "TSlideFilter");
  EXPECT_EQ(THookProbe::Target, target.Get());
  EXPECT_EQ(THookProbe::Definition, effect->Resource.Get());
}

// The soft edge is the given fraction of the rectangle's width: (210 − 10) × 0.1 = 20. Duration,
// its inverse, a zero position, Rect and OutRect all come from the same call.
TEST(TransitionFactoryTest, CreateTransitionFilterInitialisesWithTheWidthsShareAsSoftEdge) {
  auto dissolve = Effect(kEffectDissolve);
  TRef<TDrawFilter> filter = CreateTransitionFilter({10, 20}, {210, 120}, dissolve.Get(), nullptr, 1500, 0.1);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Duration, 1500);
  EXPECT_DOUBLE_EQ(filter->InvDuration, 1.0 / 1500);
  EXPECT_FLOAT_EQ(filter->Smooth, 20);
  EXPECT_EQ(filter->Position, 0);
  EXPECT_TRUE(RectsEqual(filter->Rect, {10, 20, 210, 120}));
  EXPECT_TRUE(RectsEqual(filter->OutRect, {10, 20, 210, 120}));
  // A nil effect and a row without filter are cuts.
  EXPECT_EQ(CreateTransitionFilter({0, 0}, {64, 64}, nullptr, nullptr, 1000, 0), nullptr);
  // A slide without a direction switch makes no filter, so the call reports a cut.
  auto cut = Effect(kEffectSlide);
  EXPECT_EQ(CreateTransitionFilter({0, 0}, {64, 64}, cut.Get(), nullptr, 1000, 0), nullptr);
}

// DrawFilterOf returns the carrier's DrawFilter slot only when that slot holds a draw filter; an
// empty slot, a null carrier or another kind of object give null.
TEST(TransitionFactoryTest, TheCarriersFilterIsFoundAsADrawFilter) {
  auto carrier = MakeRef<TZylFilter>();
  EXPECT_EQ(DrawFilterOf(carrier.Get()), nullptr);
  EXPECT_EQ(DrawFilterOf(nullptr), nullptr);
  auto filter = MakeRef<TAlphaFilter>();
  carrier->DrawFilter = filter;
  EXPECT_EQ(DrawFilterOf(carrier.Get()), filter.Get());
  // Something else in the slot is no filter.
  carrier->DrawFilter = MakeRef<TRefObject>();
  EXPECT_EQ(DrawFilterOf(carrier.Get()), nullptr);
}

// --- The base ---

TEST(DrawFilterTest, PositionsAreClampedToTheDuration) {
  // SetPosition keeps the position within 0 to the duration: −5 becomes 0, 1005 becomes 1000, and
  // NaN becomes 0.
  TAlphaFilter filter;
  filter.Init({0, 0}, {100, 100}, 1000, 0);
  struct Case {
    double position;
    float expected;
  } cases[] = {{-5, 0}, {0, 0}, {250, 250}, {1000, 1000}, {1005, 1000}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    filter.SetPosition(c.position);
    EXPECT_EQ(filter.Position, c.expected) << c.position;
  }
  // Progress is the position as a share of the duration: 250 / 1000 = 0.25.
  filter.SetPosition(250);
  EXPECT_DOUBLE_EQ(filter.Progress(), 0.25);
}

// Durations of magnitude 2.9e-39 or less, of either sign, are treated as zero and leave
// InvDuration at 0; 3e-39 already gets its inverse.
TEST(DrawFilterTest, ADurationNearZeroHasNoInverse) {
  struct Case {
    float duration;
    bool inverse;
  } cases[] = {{0, false}, {2.9e-39f, false}, {-2.9e-39f, false}, {3e-39f, true}, {1000, true}};
  for (const Case& c : cases) {
    TAlphaFilter filter;
    filter.Init({0, 0}, {10, 10}, c.duration, 0);
    if (c.inverse)
      EXPECT_DOUBLE_EQ(filter.InvDuration, 1.0 / c.duration) << c.duration;
    else
      EXPECT_EQ(filter.InvDuration, 0) << c.duration;
  }
  // Zero duration: the position stays 0 and so does t.
  TAlphaFilter filter;
  // With a zero duration even a later position of 40 is clamped to 0, and Progress reports 0
  // rather than a quotient.
  filter.Init({0, 0}, {10, 10}, 0, 0);
  filter.SetPosition(40);
  EXPECT_EQ(filter.Position, 0);
  EXPECT_EQ(filter.Progress(), 0);
}

// --- The soft edge ---

struct TBand {
  // One band of the soft edge as DrawBand receives it: its index, its inner and outer radius, and
  // the alpha at each radius.
  int32_t Index;
  float R1, R2, Alpha1, Alpha2;
};

// Records the bands, and emits each as a rectangle across Rect so that the
// mapping onto OutRect can be watched.
class TBandRecorder : public kxDrawFilter::TCommonFilter {
 public:
  // The centre is given as fractions of the area; the base turns it into Center once Init sets
  // Rect.
  TBandRecorder(float centerX, float centerY) : TCommonFilter(centerX, centerY) {}
  // Emits a quad from Center.X + r1 to Center.X + r2 over Rect's full height, with the corner
  // alphas passed in the order alpha1, alpha2, alpha2, alpha1.
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override {
    Bands.push_back({index, r1, r2, alpha1, alpha2});
    EmitRect(Center.X + r1, static_cast<float>(Rect.Top), Center.X + r2, static_cast<float>(Rect.Bottom), alpha1,
             alpha2, alpha2, alpha1);
  }
  // Filled in the order DrawBands calls DrawBand. It is never cleared by the filter, so tests
  // clear it themselves between draws.
  std::vector<TBand> Bands;
};

// The tables have 15 entries, from 0 to 14, and both run from 0 to 255.
TEST(CommonFilterTest, TheEdgeTablesFollowTheSCurve) {
  const kxDrawFilter::TEdgeTables& tables = kxDrawFilter::EdgeTables();
  EXPECT_EQ(tables.Position[0], 0);
  EXPECT_NEAR(tables.Position[14], 255, 1e-4);
  EXPECT_EQ(tables.Alpha[0], 0);
  EXPECT_NEAR(tables.Alpha[14], 255, 1e-4);
  // 7 × (255 / 14 as a single) lies just below 127.5: the lower branch.
  EXPECT_LT(tables.Position[7], 127.5f);
  // The alpha at a position below 127.5 is the square of the position over 128: 127.5² / 128 ≈
  // 127.0.
  EXPECT_NEAR(tables.Alpha[7], 127.5 * 127.5 / 128, 0.01);
  // The first step is 255 / 14 ≈ 18.214285, which gives 331.76 / 128 ≈ 2.59.
  EXPECT_NEAR(tables.Alpha[1], 18.214285 * 18.214285 / 128, 1e-3);
  // Alpha rises at every step, so no two neighbouring bands ever share an alpha.
  for (std::size_t i = 1; i < 15; ++i) EXPECT_GT(tables.Alpha[i], tables.Alpha[i - 1]) << i;
}

// a and b are the inner and outer radius of the edge, and the edge width given to Init is b − a.
// An interior band appears only when a is above 0; it fills 0 to a at 255. The wide edge uses all
// 14 steps, and a one-pixel edge gets a single band.
TEST(CommonFilterTest, DrawBandsCases) {
  struct Case {
    const char* name;
    float a, b;
    bool interior;
    std::size_t minBands, maxBands;
  } cases[] = {
      {"wide edge beyond the centre", 100, 200, true, 14, 14},
      {"edge across the centre", -50, 50, false, 1, 14},
      {"edge narrower than 28 pixels", 0, 20, false, 1, 13},
      {"very narrow edge", 30, 31, true, 1, 1},
  };
  for (const Case& c : cases) {
    TBandRecorder filter(0.5f, 0.5f);
    // The 1000 × 1000 area keeps every case's radii inside Rect.
    filter.Init({0, 0}, {1000, 1000}, 1000, c.b - c.a);
    filter.DrawBands(c.a, c.b);
    // A copy, so removing the interior band below leaves the recorder's own list untouched.
    std::vector<TBand> bands = filter.Bands;
    ASSERT_FALSE(bands.empty()) << c.name;
    // The interior band is index −1 and is taken out before the numbered bands are counted.
    if (c.interior) {
      EXPECT_EQ(bands[0].Index, -1) << c.name;
      EXPECT_EQ(bands[0].R1, 0) << c.name;
      EXPECT_EQ(bands[0].R2, c.a) << c.name;
      EXPECT_EQ(bands[0].Alpha1, 255) << c.name;
      EXPECT_EQ(bands[0].Alpha2, 255) << c.name;
      bands.erase(bands.begin());
    }
    EXPECT_GE(bands.size(), c.minBands) << c.name;
    EXPECT_LE(bands.size(), c.maxBands) << c.name;
    // Bands count from 0, join without gaps and fall to 0 at b.
    for (std::size_t k = 0; k < bands.size(); ++k) {
      // The numbered bands count from 0 in drawing order. Each one falls in alpha, and each starts
      // at the radius and alpha where the previous one ended.
      EXPECT_EQ(bands[k].Index, static_cast<int32_t>(k)) << c.name;
      EXPECT_LT(bands[k].Alpha2, bands[k].Alpha1) << c.name << " band " << k;
      if (k > 0) {
        EXPECT_EQ(bands[k].R1, bands[k - 1].R2) << c.name << " band " << k;
        EXPECT_EQ(bands[k].Alpha1, bands[k - 1].Alpha2) << c.name << " band " << k;
      }
    }
    EXPECT_NEAR(bands.back().R2, c.b, 1e-3) << c.name;
    EXPECT_NEAR(bands.back().Alpha2, 0, 1e-3) << c.name;
    // Only an edge lying wholly outside the centre starts at a with full alpha. An edge across the
    // centre starts at radius 0 instead.
    if (c.a >= 0) {
      EXPECT_EQ(bands[0].R1, c.a) << c.name;
      EXPECT_EQ(bands[0].Alpha1, 255) << c.name;
    }
  }
}

// The edge runs from −30 to 70 with a width of 100, so 30 pixels of it lie inside the centre. The
// first band starts at 0 with 255 minus the curve at 30 × 255 / 100 = 76.5, the alpha the edge has
// already lost there.
TEST(CommonFilterTest, AnEdgeAcrossTheCentreStartsAtZeroWithAPartialAlpha) {
  TBandRecorder filter(0.5f, 0.5f);
  filter.Init({0, 0}, {1000, 1000}, 1000, 100);
  filter.DrawBands(-30, 70);
  ASSERT_FALSE(filter.Bands.empty());
  EXPECT_EQ(filter.Bands[0].Index, 0);
  EXPECT_EQ(filter.Bands[0].R1, 0);
  EXPECT_NEAR(filter.Bands[0].Alpha1, 255 - kxDrawFilter::EdgeCurve(30.0f * 255 / 100), 1e-4);
  EXPECT_GT(filter.Bands[0].R2, 0);
}

// An outer radius of 0 or below means the shape has not yet reached outside the centre, so no band
// is drawn.
TEST(CommonFilterTest, NothingIsDrawnWhileTheOuterEdgeIsNotOut) {
  for (float b : {0.0f, -5.0f}) {
    TBandRecorder filter(0.5f, 0.5f);
    filter.Init({0, 0}, {100, 100}, 1000, 10);
    filter.DrawBands(b - 10, b);
    EXPECT_TRUE(filter.Bands.empty()) << b;
  }
}

// Center is half the 100 × 100 area, (50, 50). Extent is the soft edge plus the half diagonal, 10
// + √2 × 50 ≈ 80.71, so at t = 1 even the inner edge reaches the corners.
TEST(CommonFilterTest, DrawGrowsTheShapeOverTheExtentAndMapsItOntoOutRect) {
  TBandRecorder filter(0.5f, 0.5f);
  filter.Init({0, 0}, {100, 100}, 1000, 10);
  EXPECT_EQ(filter.Center.X, 50);
  EXPECT_EQ(filter.Center.Y, 50);
  EXPECT_NEAR(filter.Extent, 10 + std::sqrt(2.0) * 50, 1e-4);
  filter.OutRect = {0, 0, 200, 100};
  auto controller = MakeRef<TRecordingController>(TRect{0, 0, 200, 100});
  // At t = 0.5 the outer edge x is Extent × 0.5 ≈ 40.36, and the interior ends one soft edge (10)
  // before it.
  filter.SetPosition(500);
  filter.Draw(controller.Get());
  ASSERT_FALSE(filter.Bands.empty());
  const float x = filter.Extent * 0.5f;
  EXPECT_EQ(filter.Bands[0].Index, -1);
  EXPECT_NEAR(filter.Bands[0].R2, x - 10, 1e-4);
  EXPECT_NEAR(filter.Bands.back().R2, x, 1e-3);
  // Rect's x from 50 − ... to 50 + ... lands at twice the distance from 100.
  float left = 1e9f, right = -1e9f;
  // The recorded sources are already mapped onto OutRect, which is twice as wide as Rect. Rect's x
  // = 50 lands at 100, and each pixel beyond it counts twice.
  for (const TRecordedTriangle& t : controller->Triangles(TRecordedTriangle::kAlpha))
    for (const TValuePoint& p : t.Source) {
      left = std::min(left, p.X);
      right = std::max(right, p.X);
    }
  EXPECT_NEAR(left, 100, 1e-3);
  EXPECT_NEAR(right, 100 + 2 * x, 1e-2);
  EXPECT_EQ(controller->Stray, 0);

  // Reversed, the shape shrinks: at t = 0.25 its edge is at 0.75 of the extent.
  filter.Bands.clear();
  filter.Reverse = true;
  filter.SetPosition(250);
  filter.Draw(controller.Get());
  ASSERT_FALSE(filter.Bands.empty());
  EXPECT_NEAR(filter.Bands.back().R2, filter.Extent * 0.75f, 1e-3);
  // A nil controller draws nothing.
  filter.Bands.clear();
  // A null controller makes Draw return before any band is computed, so the recorder stays empty.
  filter.Draw(nullptr);
  EXPECT_TRUE(filter.Bands.empty());
}

// --- Dissolve and mosaic ---

TEST(AlphaFilterTest, TwoTrianglesOverOutRectWithTheProgressAsAlpha) {
  // The alpha is the progress times 255: 500 of 1000 gives 127.5.
  struct Case {
    float position;
    float alpha;
  } cases[] = {{0, 0}, {500, 127.5f}, {1000, 255}};
  for (const Case& c : cases) {
    TAlphaFilter filter;
    filter.Init({0, 0}, {64, 48}, 1000, 0);
    filter.SetPosition(c.position);
    auto controller = MakeRef<TRecordingController>(TRect{0, 0, 64, 48});
    filter.Draw(controller.Get());
    const auto triangles = controller->Triangles(TRecordedTriangle::kAlpha);
    ASSERT_FALSE(triangles.empty());
    // Every vertex of every triangle carries the same alpha, so the dissolve is uniform over
    // OutRect.
    for (const TRecordedTriangle& t : triangles)
      for (const TValuePoint& p : t.Source) EXPECT_EQ(p.V, c.alpha) << c.position;
  }
}

// Keys each triangle by its leftmost source x and takes the alpha of its first vertex, so both
// triangles of one cell report the same left edge.
std::vector<std::pair<float, float>> CellAlphas(const TRecordingController& controller) {
  // (left edge, alpha) of every alpha triangle.
  std::vector<std::pair<float, float>> out;
  for (const TRecordedTriangle& t : controller.Triangles(TRecordedTriangle::kAlpha))
    out.emplace_back(std::min({t.Source[0].X, t.Source[1].X, t.Source[2].X}), t.Source[0].V);
  return out;
}

// 8 × 6 gives 48 cells. Equal seeds must give equal patterns, and every value is drawn in [0,
// 100000).
TEST(RandomFilterTest, OneSeedGivesOnePattern) {
  auto make = [](int32_t seed) {
    auto filter = MakeRef<TRandomFilter>(8, 6, seed);
    filter->Appearance = 1000;
    filter->Init({0, 0}, {640, 480}, 1000, 0);
    return filter;
  };
  auto a = make(42), b = make(42), c = make(43);
  ASSERT_EQ(a->Cells.size(), 48u);
  EXPECT_EQ(a->Cells, b->Cells);
  EXPECT_NE(a->Cells, c->Cells);
  for (int32_t cell : a->Cells) {
    EXPECT_GE(cell, 0);
    EXPECT_LT(cell, 100000);
  }
  // The first cell is the first number of the reseeded sequence.
  SetGlobalSeed(42);
  // Reseeding the global generator replays the filter's draws: each cell is trunc(float × 100000),
  // and Cell(1, 0) is the second number drawn. This also leaves the global generator's state
  // changed for whatever runs after it.
  EXPECT_EQ(a->Cell(0, 0), static_cast<int32_t>(std::trunc(NextGlobalRandomFloat() * 100000.0f)));
  // The second number drawn after reseeding must match Cell(1, 0), so the cells are filled in the
  // order the generator yields them.
  EXPECT_EQ(a->Cell(1, 0), static_cast<int32_t>(std::trunc(NextGlobalRandomFloat() * 100000.0f)));
}

// Five cells across 100 pixels are 20 wide, with left edges at 0, 20, 40, 60 and 80.
TEST(RandomFilterTest, EachCellFadesInOver255UnitsFromItsValue) {
  auto filter = MakeRef<TRandomFilter>(5, 1, 1);
  filter->Appearance = 10;
  filter->Init({0, 0}, {100, 10}, 1000, 0);
  // At 500 ms T = trunc(1256 × 0.5 − 256) = 372.
  filter->SetPosition(500);
  // Cells are overwritten after SetPosition, which shows that Draw compares them with the
  // threshold computed from the position.
  filter->Cells = {372, 371, 373, 372 + 254, 372 + 255};
  auto controller = MakeRef<TRecordingController>(TRect{0, 0, 100, 10});
  filter->Draw(controller.Get());
  std::vector<std::pair<float, float>> seen = CellAlphas(*controller);
  // Collects the alphas of the triangles whose leftmost x is the given edge; a cell that is drawn
  // adds two.
  auto alphaAt = [&](float left) {
    std::vector<float> alphas;
    for (auto [x, alpha] : seen)
      if (x == left) alphas.push_back(alpha);
    return alphas;
  };
  EXPECT_EQ(alphaAt(0), (std::vector<float>{255, 255}));   // the value equal to T is opaque
  EXPECT_EQ(alphaAt(20), (std::vector<float>{255, 255}));  // begun earlier
  EXPECT_EQ(alphaAt(40), (std::vector<float>{254, 254}));
  EXPECT_EQ(alphaAt(60), (std::vector<float>{1, 1}));
  EXPECT_TRUE(alphaAt(80).empty());  // not begun
  // Alpha is 255 − (cell − T) and is capped at 255. For 373 that gives 254 and for 626 it gives 1.
  // 627 reaches 0 and is skipped, so 4 cells × 2 triangles = 8.
  EXPECT_EQ(seen.size(), 8u);
}

// The appearance is left at its default here, so every cell is 0. At position 0 the threshold is
// −256, and 0 − (−256) = 256 is past the 255-unit fade, so nothing is drawn. At 1000 the threshold
// is 0, so all four cells are opaque.
TEST(RandomFilterTest, TheThresholdRunsFromMinus256ToTheAppearance) {
  // With appearance 0 every cell is 0: nothing at the start, opaque at the end.
  for (auto [position, triangles] : {std::pair{0.0, 0u}, {1000.0, 2u * 4u}}) {
    auto filter = MakeRef<TRandomFilter>(2, 2, 5);
    filter->Init({0, 0}, {64, 64}, 1000, 0);
    filter->SetPosition(position);
    auto controller = MakeRef<TRecordingController>(TRect{0, 0, 64, 64});
    filter->Draw(controller.Get());
    const auto seen = CellAlphas(*controller);
    // At 1000 each of the 2 × 2 cells adds two triangles.
    EXPECT_EQ(seen.size(), triangles) << position;
    for (auto [x, alpha] : seen) EXPECT_EQ(alpha, 255) << position;
  }
}

// Zero or negative columns or rows leave Cells empty and draw no triangle, yet Draw still opens
// and closes one batch.
TEST(RandomFilterTest, NoColumnsOrRowsDrawNothing) {
  for (auto [columns, rows] : {std::pair{0, 4}, {4, 0}, {-3, 4}}) {
    auto filter = MakeRef<TRandomFilter>(columns, rows, 1);
    filter->Init({0, 0}, {64, 64}, 1000, 0);
    filter->SetPosition(999);
    auto controller = MakeRef<TRecordingController>(TRect{0, 0, 64, 64});
    filter->Draw(controller.Get());
    EXPECT_TRUE(controller->Triangles(TRecordedTriangle::kAlpha).empty()) << columns << " x " << rows;
    // The multi-tile still begins and ends its cell.
    EXPECT_EQ(controller->Batches.size(), 1u);
    EXPECT_TRUE(filter->Cells.empty());
  }
}

// 100000 columns and rows are cut to one per pixel of the 64 × 48 area, which gives 3072 cells
// instead of 10^10.
TEST(RandomFilterTest, AGridFinerThanAPixelIsLimitedToThePixels) {
  // A project's "cols" and "rows" of 100000 would ask for 10^10 cells.
  auto effect = Effect(kEffectMosaic, {}, {100000, 100000, 50, 3});
  TRef<TDrawFilter> made = CreateTransitionFilter({0, 0}, {64, 48}, effect.Get(), nullptr, 1000, 0);
  ASSERT_NE(made, nullptr);
  auto* filter = static_cast<TRandomFilter*>(made.Get());
  EXPECT_EQ(filter->Columns, 64);
  EXPECT_EQ(filter->Rows, 48);
  EXPECT_EQ(filter->Cells.size(), 64u * 48u);
  filter->SetPosition(1000);
  auto controller = MakeRef<TRecordingController>(TRect{0, 0, 64, 48});
  // At the end each of the 3072 one-pixel cells is drawn opaque as two triangles, 6144 in all.
  filter->Draw(controller.Get());
  // Every one-pixel cell is opaque at the end.
  EXPECT_EQ(controller->Triangles(TRecordedTriangle::kAlpha).size(), 2u * 64u * 48u);
}

// --- Slide and push ---

// The offset of the first triangle's target from its source.
TFloatPoint DrawnOffset(const TRecordingController& controller, std::size_t index = 0) {
  // Only textured triangles count here, which are the ones the slide and push filters record.
  const auto triangles = controller.Triangles(TRecordedTriangle::kTex);
  // Returns NaN when the triangle does not exist, so any comparison fails instead of reading past
  // the list.
  if (triangles.size() <= index) return {NAN, NAN};
  const TRecordedTriangle& t = triangles[index];
  // The offset is taken from the first vertex only; the slide tests check that all three vertices
  // agree.
  return {t.Target[0].X - t.Source[0].X, t.Target[0].Y - t.Source[0].Y};
}

// At t = 0.25 the slide still lies (1 − 0.25) of the area outside its edge. Horizontally that is
// 0.75 × 100 = 75, to the left for kFromLeft and to the right for kFromRight; vertically it is
// 0.75 × 50 = 37.5.
TEST(SlideFilterTest, TheSlideMovesInFromItsEdge) {
  struct Case {
    int32_t direction;
    float dx, dy;
  } cases[] = {{kFromLeft, -75, 0}, {kFromRight, 75, 0}, {kFromTop, 0, -37.5f}, {kFromBottom, 0, 37.5f}};
  for (const Case& c : cases) {
    TSlideFilter filter(c.direction);
    filter.Init({0, 0}, {100, 50}, 1000, 0);
    filter.SetPosition(250);
    auto controller = MakeRef<TRecordingController>(TRect{0, 0, 100, 50});
    filter.Draw(controller.Get());
    // The slide is drawn as one textured, unshaded batch of two triangles with vertex alpha 255.
    ASSERT_EQ(controller->Batches.size(), 1u);
    EXPECT_TRUE(controller->Batches[0].Textured);
    EXPECT_FALSE(controller->Batches[0].Shaded);
    const auto triangles = controller->Triangles(TRecordedTriangle::kTex);
    ASSERT_EQ(triangles.size(), 2u);
    for (const TRecordedTriangle& t : triangles)
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(t.Target[k].X - t.Source[k].X, c.dx) << c.direction;
        EXPECT_EQ(t.Target[k].Y - t.Source[k].Y, c.dy) << c.direction;
        EXPECT_EQ(t.Source[k].V, 255);
      }
    // Source corners: (l, t), (r, t), (l, b), then (r, b), (l, b), (r, t).
    EXPECT_EQ(triangles[0].Source[1].X, 100);
    EXPECT_EQ(triangles[1].Source[0].Y, 50);
  }
}

TEST(SlideFilterTest, OnlyTheVisibleBoundsOfEachTileAreDrawn) {
  TSlideFilter filter(kFromRight);
  filter.Init({0, 0}, {100, 100}, 1000, 0);
  filter.SetPosition(1000);
  // The second rectangle is the visible bounds of the tile. It is cut to the tile, so {10, 20, 60,
  // 200} becomes 10 to 60 across and 20 to 100 down.
  auto controller = MakeRef<TRecordingController>(TRect{0, 0, 100, 100}, TRect{10, 20, 60, 200});
  filter.Draw(controller.Get());
  const auto triangles = controller->Triangles(TRecordedTriangle::kTex);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0].Source[0].X, 10);
  EXPECT_EQ(triangles[0].Source[0].Y, 20);
  EXPECT_EQ(triangles[1].Source[0].X, 60);
  EXPECT_EQ(triangles[1].Source[0].Y, 100);
  // In place at the end.
  EXPECT_EQ(DrawnOffset(*controller).X, 0);
  // Bounds outside the tile: nothing.
  auto outside = MakeRef<TRecordingController>(TRect{0, 0, 100, 100}, TRect{200, 0, 300, 100});
  // Bounds that miss the tile entirely open no batch at all.
  filter.Draw(outside.Get());
  EXPECT_TRUE(outside->Batches.empty());
}

TEST(PushFilterTest, ThePreviousSlideLeavesAsTheCurrentOneEnters) {
  // The drawer's sequence: previous slide between two Inverts, then the current one.
  TPushFilter filter(kFromLeft);
  // Invert turns the position into duration minus position, 250 into 750, and turns the direction
  // round. A second Invert restores both.
  filter.Init({0, 0}, {100, 50}, 1000, 0);
  filter.SetPosition(250);
  auto previous = MakeRef<TRecordingController>(TRect{0, 0, 100, 50});
  filter.Invert();
  EXPECT_EQ(filter.Position, 750);
  EXPECT_EQ(filter.Direction, kFromRight);
  filter.Draw(previous.Get());
  filter.Invert();
  EXPECT_EQ(filter.Position, 250);
  EXPECT_EQ(filter.Direction, kFromLeft);
  auto current = MakeRef<TRecordingController>(TRect{0, 0, 100, 50});
  filter.Draw(current.Get());
  // The previous slide, drawn from the right at t = 0.75, sits (1 − 0.75) × 100 = 25 to the right.
  // The current one, from the left at 0.25, sits 75 to the left, so the two abut.
  EXPECT_EQ(DrawnOffset(*previous).X, 25);
  EXPECT_EQ(DrawnOffset(*current).X, -75);
  EXPECT_EQ(DrawnOffset(*current).Y, 0);

  // Top and bottom swap like left and right do, and a direction that none of the four constants
  // covers is left as it is.
  for (auto [from, to] : {std::pair<int32_t, int32_t>{kFromTop, kFromBottom}, {kFromBottom, kFromTop}, {7, 7}}) {
    TPushFilter other(from);
    other.Invert();
    EXPECT_EQ(other.Direction, to);
  }
}

// --- In pixels on the GPU ---

class FilterPixelTest : public ::testing::Test {
 protected:
  // Device, render targets, effecter and frame are all this size, so filter coordinates are device
  // pixels.
  static constexpr int32_t kSize = 64;

  // Builds, in dependency order, an offscreen device, a screen bound to it, a render-target pool,
  // and an effecter whose rect and bounds cover the whole device. Any failed ASSERT ends the test
  // before it draws.
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(kSize, kSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
    fPool = MakeRef<TRenderTargetManager>(false, false, false);
    fPool->SetSize(kSize, kSize);
    fEffecter = MakeRef<TCustomD3DEffecter>(fScreen.Get(), fPool.Get());
    fEffecter->SetRect({0, 0}, {kSize, kSize});
    fEffecter->SetBounds({0, 0}, {kSize, kSize});
    fDrawer = MakeRef<TDrawerStandIn>(fScreen.Get());
  }
  // Releases in the reverse order of creation, so each object goes before the ones it was built
  // on.
  void TearDown() override {
    fDrawer.Reset();
    fEffecter.Reset();
    fPool.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }

  // The slide rendered into the effecter's texture over a black screen,
  // then the filter drawn; the frame comes back.
  TRef<TSysBitmap> DrawThrough(TDrawFilter* filter, TZylSlide* slide) {
    // DrawSlide reads fSlide when the effecter calls back, so it is set before rendering. The
    // targets are held only for this frame.
    fSlide = slide;
    fEffecter->AcquireTargets(false);
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(0xFF000000u, false);
    // The effecter renders the slide through DrawSlide into its target and returns the controller
    // the filter draws that texture through; Moves is passed along with the callback.
    TEffController* controller = fEffecter->RenderToTarget(
        TCustomD3DEffecter::TDrawProc::Bind<&FilterPixelTest::DrawSlide>(this), filter->Moves);
    filter->Draw(controller);
    EXPECT_TRUE(fScreen->EndDraw(false));
    fEffecter->ReleaseTargets();
    T3DSurface* surface = nullptr;
    // Returns null when the window surface cannot be had, which the tests catch with ASSERT_TRUE.
    if (!fScreen->Renderer()->GetWindowSurface(surface)) return nullptr;
    return ReadTarget(surface, kSize, kSize);
  }
  void DrawSlide(TPoint, TPoint) { fSlide->Draw(fDrawer.Get()); }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TRenderTargetManager> fPool;
  TRef<TCustomD3DEffecter> fEffecter;
  TRef<TDrawerStandIn> fDrawer;
  // Not owned, and valid only during DrawThrough; each test keeps its slide alive for that time.
  TZylSlide* fSlide = nullptr;
};

// White at alpha 0.5 over the black clear gives 127.5 per channel; a tolerance of 1 allows for
// rounding either way.
TEST_F(FilterPixelTest, DissolveAtHalfTimeDrawsTheSlideAtAlpha127) {
  auto slide = MakeRef<TColourSlide>(0xFFFFFFFFu, TFloatSize{kSize, kSize});
  TAlphaFilter filter;
  filter.Init({0, 0}, {kSize, kSize}, 1000, 0);
  filter.SetPosition(500);
  auto frame = DrawThrough(&filter, slide.Get());
  ASSERT_TRUE(frame);
  // White at 127 / 255 over black.
  for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {63, 0}, {0, 63}, {63, 63}})
    EXPECT_TRUE(PixelNear(frame.Get(), x, y, 0xFF7F7F7Fu, 1)) << x << ", " << y;
}

TEST_F(FilterPixelTest, ASlideFromTheRightAtAQuarterLiesThreeQuartersOut) {
  auto slide = MakeRef<TColourSlide>(0xFFFF0000u, TFloatSize{kSize, kSize});
  TSlideFilter filter(kFromRight);
  filter.Init({0, 0}, {kSize, kSize}, 1000, 0);
  filter.SetPosition(250);
  auto frame = DrawThrough(&filter, slide.Get());
  ASSERT_TRUE(frame);
  // 0.75 × 64 = 48, so columns 0 to 47 stay black and 48 to 63 are the red slide, checked exactly
  // on three rows.
  for (int32_t y : {0, 32, 63}) {
    EXPECT_TRUE(PixelNear(frame.Get(), 47, y, 0xFF000000u, 0)) << y;
    EXPECT_TRUE(PixelNear(frame.Get(), 48, y, 0xFFFF0000u, 0)) << y;
    EXPECT_TRUE(PixelNear(frame.Get(), 63, y, 0xFFFF0000u, 0)) << y;
  }
  EXPECT_TRUE(PixelNear(frame.Get(), 0, 0, 0xFF000000u, 0));
}

// The share of pixels whose green channel is at least level.
double ShareLit(TBitmap* frame, int32_t size, uint32_t level) {
  // Counts the pixels whose green channel, bits 8 to 15, is at least level, then divides by the
  // area.
  int32_t n = 0;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) n += ((PixelAt(frame, x, y) >> 8) & 0xFF) >= level;
  return static_cast<double>(n) / (size * size);
}

// An unmirrored clock at the centre with a soft edge of 4. At position 0 no pixel has any green at
// all; just before the end, more than 95% are fully white.
TEST_F(FilterPixelTest, TheClockShowsNothingAtTheStartAndNearlyAllJustBeforeTheEnd) {
  auto slide = MakeRef<TColourSlide>(0xFFFFFFFFu, TFloatSize{kSize, kSize});
  TClockEffect clock(false, 0.5f, 0.5f);
  clock.Init({0, 0}, {kSize, kSize}, 1000, 4);
  clock.SetPosition(0);
  auto start = DrawThrough(&clock, slide.Get());
  ASSERT_TRUE(start);
  EXPECT_EQ(ShareLit(start.Get(), kSize, 1), 0);
  clock.SetPosition(990);
  auto end = DrawThrough(&clock, slide.Get());
  ASSERT_TRUE(end);
  EXPECT_GT(ShareLit(end.Get(), kSize, 0xFF), 0.95);
}

TEST_F(FilterPixelTest, TheMirroredClockDrawsTheLeftRightReflection) {
  auto slide = MakeRef<TColourSlide>(0xFFFFFFFFu, TFloatSize{kSize, kSize});
  // Both clocks get the same centre, soft edge and position, so they differ only in Mirrored.
  TClockEffect plain(false, 0.5f, 0.5f), mirrored(true, 0.5f, 0.5f);
  plain.Init({0, 0}, {kSize, kSize}, 1000, 6);
  mirrored.Init({0, 0}, {kSize, kSize}, 1000, 6);
  plain.SetPosition(350);
  mirrored.SetPosition(350);
  auto a = DrawThrough(&plain, slide.Get());
  auto b = DrawThrough(&mirrored, slide.Get());
  ASSERT_TRUE(a && b);
  EXPECT_GT(ShareLit(a.Get(), kSize, 0xFF), 0.2);
  // The drawing path may place edges a fraction of a pixel off the
  // centres, so each mirrored pixel may take a value between its
  // neighbours'.
  auto grey = [](TBitmap* f, int32_t x, int32_t y) {
    // Coordinates are clamped, so the neighbourhoods at the border repeat the edge pixels rather
    // than leaving the frame.
    return static_cast<int32_t>((PixelAt(f, std::clamp(x, 0, kSize - 1), std::clamp(y, 0, kSize - 1)) >> 8) & 0xFF);
  };
  int32_t off = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      // Mirrored pixel (63 − x, y) is set against the plain pixel (x, y).
      const int32_t v = grey(b.Get(), kSize - 1 - x, y);
      // The 3 × 3 neighbourhood in the plain frame gives the range the mirrored value may fall in,
      // with 4 levels of slack either side.
      int32_t lo = 255, hi = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          lo = std::min(lo, grey(a.Get(), x + dx, y + dy)), hi = std::max(hi, grey(a.Get(), x + dx, y + dy));
      off += v < lo - 4 || v > hi + 4;
    }
  // Fewer than 1% of the 4096 pixels, which is under 40, may fall outside their range.
  EXPECT_LT(off, kSize * kSize / 100);
}

TEST_F(FilterPixelTest, TheRollShowsTheSlideFlatBehindItAndItsColouredBackOnTheRoll) {
  auto slide = MakeRef<TColourSlide>(0xFFFFFFFFu, TFloatSize{kSize, kSize});
  for (bool useColour : {true, false}) {
    SCOPED_TRACE(useColour);
    // Roll type 14 in direction 1 with a radius of 10, at half time.
    TRollEffect2 roll(14, 1);
    roll.Radius = 10;
    roll.UseColour = useColour;
    roll.Colour = 0xFF0000;
    roll.Init({0, 0}, {kSize, kSize}, 1000, 0);
    roll.SetPosition(500);
    auto frame = DrawThrough(&roll, slide.Get());
    ASSERT_TRUE(frame);
    // The roll line lies at 27 (from −10 to 64): the sheet lies flat before
    // it and is wrapped up within a radius past it; beyond, nothing.
    EXPECT_TRUE(PixelNear(frame.Get(), 10, 32, 0xFFFFFFFFu, 0));
    EXPECT_TRUE(PixelNear(frame.Get(), 60, 32, 0xFF000000u, 0));
    int32_t red = 0, grey = 0;
    // Scans the 13 pixels past the roll line on the middle row. A pure red pixel above 40 counts
    // as the coloured back; near-equal channels strictly between 40 and 255 count as shaded slide
    // white.
    for (int32_t x = 27; x < 40; ++x) {
      const uint32_t p = PixelAt(frame.Get(), x, 32);
      const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      red += r > 40 && g == 0 && b == 0;
      // Fully white pixels are left out of the grey count, so the flat slide cannot be counted as
      // the back of the sheet.
      grey += r > 40 && r < 255 && std::abs(static_cast<int32_t>(r) - static_cast<int32_t>(g)) <= 1 && g == b;
    }
    // The back of the sheet, shaded: red with the colour, the slide's white
    // darkened without it.
    EXPECT_GT(useColour ? red : grey, 0);
    EXPECT_EQ(useColour ? grey : red, 0);
  }
}

}  // namespace
}  // namespace tamrel
