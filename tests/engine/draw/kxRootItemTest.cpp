// The root item: which slides a moment selects and when it reports a change,
// and, through the draw proxy with the engine's drawer and root (frames of
// 64 x 36 on llvmpipe), transitions in the filters' order, motion blur and
// the border bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/draw/kx3DDrawer.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/draw/kxRootItem.h"
#include "engine/transitions/kxDrawFilter.h"
#include "engine/transitions/kxDrawFilter2.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/dib/FastDIB.h"
#include "slides/objects/kxZylTypes2.h"
#include "tests/engine/TestSlides.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

// Every frame is 64 x 36, and most pixel checks sample its centre at (32, 18).
constexpr int32_t kWidth = 64, kHeight = 36;



// A colour slide that logs its draws, its preparations and finished frames
// by name.
class TLoggedSlide : public TColourSlide {
 public:
  // Log may be null, in which case only FramesDone is counted.
  TLoggedSlide(uint32_t colour, std::string name, std::vector<std::string>* log)
      : TColourSlide(colour, {kWidth, kHeight}), Name(std::move(name)), Log(log) {}
  void Draw(TCustom3DDrawer* drawer) override {
    if (Log) Log->push_back(Name);
    TColourSlide::Draw(drawer);
  }
  void PrepareAtTime(TCustom3DDrawer*, double time1, double time2) override {
    // std::to_string writes six decimals, hence expectations such as "500.000000".
    if (Log) Log->push_back("prepare " + Name + " " + std::to_string(time1) + " " + std::to_string(time2));
  }
  // This counts how often the slide is told that a frame is finished. The tests expect exactly one
  // per rendered frame, whether the slide was drawn, only prepared or not drawn at all.
  void FrameDone() override { ++FramesDone; }

  std::string Name;
  std::vector<std::string>* Log;
  int32_t FramesDone = 0;
};

// A black slide with a white band 16 pixels wide that moves 16 pixels per
// 40 / 3 ms past Base.
class TMovingSlide : public TColourSlide {
 public:
  TMovingSlide() : TColourSlide(kBlack, {kWidth, kHeight}) {}
  void Draw(TCustom3DDrawer* drawer) override {
    ++Draws;
    TColourSlide::Draw(drawer);
    // x = round((last time - Base) / (40 / 3) * 16). For example, Base gives x 0, Base + 40/3
    // gives 16 and Base + 80/3 gives 32, so three sub-frames put bands centred at 8, 24 and 40.
    const float x = static_cast<float>(std::nearbyint((Times.back() - Base) / (40.0 / 3) * 16));
    const uint32_t w = 0xFFFFFFFFu;
    // The quad's corners run top-left, top-right, bottom-left, bottom-right, matching its colour
    // order.
    drawer->Screen()->DrawFilledQuad({w, w, w, w}, {T3DPoint{x, 0, 0}, {x + 16, 0, 0}, {x, kHeight, 0},
                                                    {x + 16, kHeight, 0}});
  }
  double Base = 0;
  int32_t Draws = 0;
};

// Grey 64 left of x = 32 and grey 192 right of it, over rows top to bottom.
void DrawEdge(TCustom3DDrawer* drawer, float top, float bottom) {
  const uint32_t dark = 0xFF404040u, light = 0xFFC0C0C0u;
  T3DScreen* screen = drawer->Screen();
  screen->DrawFilledQuad({dark, dark, dark, dark}, {T3DPoint{0, top, 0}, {32, top, 0}, {0, bottom, 0}, {32, bottom, 0}});
  screen->DrawFilledQuad({light, light, light, light},
                         {T3DPoint{32, top, 0}, {kWidth, top, 0}, {32, bottom, 0}, {kWidth, bottom, 0}});
}

class TEdgeSlide : public TColourSlide {
 public:
  TEdgeSlide() : TColourSlide(kBlack, {kWidth, kHeight}) {}
  // The slide's edge covers the full height, so its rows can be compared with the overlay's.
  void Draw(TCustom3DDrawer* drawer) override { DrawEdge(drawer, 0, kHeight); }
};

// The overlay: the same edge over the bottom rows.
class TEdgeOverlay : public TDrawItem {
 public:
  // It covers rows 28 to 36 only, so pixels at y 32 show the overlay and pixels at y 10 show the
  // slide.
  void Draw(TCustom3DDrawer* drawer) override { DrawEdge(drawer, 28, kHeight); }
};

// Containers over one clock; slides are added in show order.
struct TShow {
  TRef<TTestClock> Clock = MakeRef<TTestClock>();
  std::vector<TRef<TDrawContainer>> Containers;

  // A slide's container; a nil effect leaves the carrier a cut, and
  // withCarrier false takes the carrier away.
  TDrawContainer* Add(TRef<TZylSlide> slide, double start, double ownEnd, double outDuration,
                      TRef<TZylEffect> effect = nullptr, double effectTime = 1000, bool withCarrier = true) {
    // Every container shares the show's one clock, which Select and Render set before drawing.
    auto container = MakeRef<TDrawContainer>(Clock.Get());
    container->SetSlide(std::move(slide));
    // The effect time is also the incoming duration, so a transition's progress runs from the
    // container's start for effectTime.
    container->Timing = {start, ownEnd, effectTime, outDuration};
    container->Index = static_cast<int32_t>(Containers.size());
    // Only a slide that has a filter gets the effect and its time. Without a filter, the slide is
    // always a cut.
    if (container->Filter) {
      container->Filter->Effect = std::move(effect);
      container->Filter->Time = effectTime;
    }
    // Dropping the carrier after the effect was set leaves no transition at all, not even a cut's
    // carrier.
    if (!withCarrier) container->Filter = nullptr;
    Containers.push_back(container);
    return container.Get();
  }
  std::vector<TDrawContainer*> List() const {
    std::vector<TDrawContainer*> list;
    for (const auto& c : Containers) list.push_back(c.Get());
    return list;
  }
  bool Select(TRootItem& root, double t, TDrawItem* overlay = nullptr) {
    // The clock must be set before selecting, since the containers read the time from it.
    Clock->Time = t;
    const auto list = List();
    return root.SelectSlides(std::span<TDrawContainer* const>(list), overlay);
  }
};

TRef<TColourSlide> Slide(uint32_t colour) { return MakeRef<TColourSlide>(colour, TFloatSize{kWidth, kHeight}); }

// --- Selection ---

TEST(RootSelectionTest, TheMomentPicksTheCurrentAndTheLeavingSlide) {
  struct Case {
    const char* name;
    double t;
    bool cut;             // the later slide has no effect
    bool selected;
    std::vector<int> children;  // container indexes, then the overlay
    bool inTransition;
    double time;
    bool nextPass = false;  // the later slides are the next pass's
  };
  // Starts 0, 5000 and 10000; the first ends at 6000 (a second of outgoing
  // transition), the second at 10000, the third at 15000.
  const Case cases[] = {
      {"before the first start", -1, false, false, {}, false, 0},
      {"just before the second start", 4999, false, true, {0}, false, 4999},
      {"a start equal to t has started", 5000, false, true, {0, 1}, true, 5000},
      {"the transition's last moment", 6000, false, true, {0, 1}, true, 6000},
      {"after the leaving slide's end", 6001, false, true, {1}, false, 6001},
      {"a cut shows the leaving slide until its end", 5500, true, true, {0}, false, 5500},
      {"a cut at the leaving slide's end shows the new slide", 6000, true, true, {1}, false, 6000},
      {"a cut after the end", 6001, true, true, {1}, false, 6001},
      {"a cut into the next pass keeps the last slide at the pass's end", 6000, true, true, {0}, false, 6000, true},
      {"a cut into the next pass after the end", 6001, true, true, {1}, false, 6001, true},
      {"the third slide", 10000, false, true, {1, 2}, true, 10000},
      {"beyond the last end the time is clamped", 20000, false, true, {2}, false, 15000},
  };
  // Each case builds a fresh show. The first slide runs 0 to 5000 with a 1000 outgoing tail,
  // ending at 6000. The second runs 5000 to 10000, dissolving in unless the case is a cut. The
  // third starts at 10000 with an effect time of 0.
  for (const Case& c : cases) {
    TShow show;
    TRef<TColourSlide> slides[] = {Slide(kBlue), Slide(kRed), Slide(kGreen)};
    show.Add(slides[0], 0, 5000, 1000);
    TDrawContainer* second = show.Add(slides[1], 5000, 10000, 0, c.cut ? nullptr : Effect(kEffectDissolve));
    TDrawContainer* third = show.Add(slides[2], 10000, 15000, 0, Effect(kEffectDissolve), 0);
    // A LoopOffset on the later two marks them as the next pass. A cut at 6000 then keeps child 0
    // rather than child 1.
    if (c.nextPass) second->LoopOffset = third->LoopOffset = 5000;
    auto overlay = Slide(kBlack);
    TRootItem root(1);
    EXPECT_EQ(show.Select(root, c.t, overlay.Get()), c.selected) << c.name;
    if (!c.selected) {
      EXPECT_EQ(root.ChildCount(), 0) << c.name;
      continue;
    }
    // The children are the selected slides in order, plus one overlay slot that is always last.
    ASSERT_EQ(root.ChildCount(), static_cast<int32_t>(c.children.size()) + 1) << c.name;
    for (std::size_t i = 0; i < c.children.size(); ++i)
      EXPECT_EQ(root.Children[i], slides[c.children[i]].Get()) << c.name << " child " << i;
    EXPECT_EQ(root.Children.back(), overlay.Get()) << c.name;
    EXPECT_EQ(root.InTransition, c.inTransition) << c.name;
    EXPECT_EQ(root.Effect != nullptr, c.inTransition) << c.name;
    // Time follows t except past the last end: at 20000 it is clamped to the third slide's end,
    // 15000.
    EXPECT_EQ(root.Time, c.time) << c.name;
  }
}

// Neither container has a loop offset, so both slides get t itself. The progress is t minus the
// second start, 5250 - 5000 = 250, and the root keeps it as LastProgress.
TEST(RootSelectionTest, TimesAreSetOnTheLeavingSlideThenTheCurrentOne) {
  TShow show;
  auto a = Slide(kBlue), b = Slide(kRed);
  show.Add(a, 0, 5000, 1000);
  TDrawContainer* second = show.Add(b, 5000, 10000, 0, Effect(kEffectDissolve));
  TRootItem root(1);
  ASSERT_TRUE(show.Select(root, 5250));
  EXPECT_EQ(a->Times, std::vector<double>{5250});
  EXPECT_EQ(b->Times, std::vector<double>{5250});
  EXPECT_EQ(second->Filter->Progress, 250);
  EXPECT_EQ(root.LastProgress, 250);
  // The overlay slot is there even when empty.
  EXPECT_EQ(root.ChildCount(), 3);
  EXPECT_EQ(root.Children.back(), nullptr);
}

// Changed is the root's own flag from the latest selection. IsChanged also reports a child's
// Changed flag, as the last lines show.
TEST(RootSelectionTest, ARepeatedSelectionIsUnchangedUnlessTheProgressMoved) {
  TShow show;
  show.Add(Slide(kBlue), 0, 5000, 1000);
  show.Add(Slide(kRed), 5000, 10000, 0, Effect(kEffectDissolve));
  TRootItem root(1);
  ASSERT_TRUE(show.Select(root, 1000));
  EXPECT_TRUE(root.IsChanged());  // the first selection
  ASSERT_TRUE(show.Select(root, 1000));
  EXPECT_FALSE(root.Changed);
  EXPECT_FALSE(root.IsChanged());
  // Into the transition: new children.
  ASSERT_TRUE(show.Select(root, 5500));
  EXPECT_TRUE(root.Changed);
  ASSERT_TRUE(show.Select(root, 5500));
  EXPECT_FALSE(root.Changed);
  // Only the progress moved.
  ASSERT_TRUE(show.Select(root, 5600));
  EXPECT_TRUE(root.Changed);
  // A child's own change shows through.
  ASSERT_TRUE(show.Select(root, 5600));
  EXPECT_FALSE(root.IsChanged());
  root.Children[1]->Changed = true;
  EXPECT_TRUE(root.IsChanged());
}

TEST(RootSelectionTest, NoContainersAnswerFalseAndDropTheEffect) {
  TShow show;
  show.Add(Slide(kBlue), 0, 5000, 1000);
  show.Add(Slide(kRed), 5000, 10000, 0, Effect(kEffectDissolve));
  TRootItem root(1);
  ASSERT_TRUE(show.Select(root, 5500));
  // 5500 - 5000 = 500.
  EXPECT_EQ(root.LastProgress, 500);
  // An empty span returns false and also clears the children, the effect and LastProgress, so no
  // earlier transition survives.
  EXPECT_FALSE(root.SelectSlides(std::span<TDrawContainer* const>(), nullptr));
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.Effect, nullptr);
  EXPECT_EQ(root.LastProgress, 0);
}

TEST(RootSelectionTest, ChildrenAreCentredSlidesAndTheOverlayKeepsTheFrameState) {
  TRootItem root(1);
  root.FrameState = PixelState(100, 60);
  root.FrameState.Viewport = {10, 20, 110, 80};
  auto slide = MakeRef<TColourSlide>(kRed, TFloatSize{40, 30});
  const TDrawState state = root.GetChildState(slide.Get());
  // A slide child gets its own size as the view size, centred in the viewport.
  EXPECT_EQ(state.ViewSize.Width, 40);
  EXPECT_EQ(state.ViewSize.Height, 30);
  EXPECT_EQ(state.PixelOrigin.X, 40);  // (100 - 40) / 2 + 10
  EXPECT_EQ(state.PixelOrigin.Y, 35);  // (60 - 30) / 2 + 20
  // Effect items: the view rectangle's size centred in the viewport, one
  // logical unit per pixel.
  TDrawState frame = root.FrameState;
  // FitState centres the 80 x 40 view in the 100 x 60 frame: left (100 - 80) / 2 = 10, top (60 -
  // 40) / 2 = 10. The pixel origin stays at the viewport's corner, (10, 20).
  frame.ViewRect = {0, 0, 80, 40};
  const TDrawState fitted = T3DDrawer::FitState(frame);
  EXPECT_EQ(fitted.ViewRect.Left, 10);
  EXPECT_EQ(fitted.ViewRect.Top, 10);
  EXPECT_EQ(fitted.ViewRect.Right, 90);
  EXPECT_EQ(fitted.ViewRect.Bottom, 50);
  EXPECT_EQ(fitted.ViewSize.Width, 80);
  EXPECT_EQ(fitted.ViewSize.Height, 40);
  EXPECT_EQ(fitted.PixelOrigin.X, 10);
  EXPECT_EQ(fitted.PixelOrigin.Y, 20);
  // An effect item is not centred like a slide. Its state spans the frame's full width of 100 from
  // origin 0.
  auto effectItem = MakeRef<TEffectItem>(nullptr, nullptr);
  const TDrawState other = root.GetChildState(effectItem.Get());
  EXPECT_EQ(other.ViewSize.Width, 100);
  EXPECT_EQ(other.PixelOrigin.X, 0);
}

// SubFrameScaleFor gives the smallest power of two not below the count: 3 gives 4, 5 gives 8, 1
// gives 1. Sub-times are i * exposure / count. Each weight is 1 / scale, and only the last step's
// Scale is scale / count, for example 4 / 3 for three sub-frames.
TEST(RootMotionBlurTest, SubFramesSpreadOverTheExposureWithPowerOfTwoWeights) {
  struct Case {
    int32_t subFrames, exposure;
    std::vector<double> times;
    double scale;
  } cases[] = {
      {3, 40, {0, 40.0 / 3, 80.0 / 3}, 4},
      {4, 40, {0, 10, 20, 30}, 4},
      {5, 50, {0, 10, 20, 30, 40}, 8},
      {2, 0, {0, 0}, 2},
      {1, 40, {}, 1},
  };
  for (const Case& c : cases) {
    TRootItem root(1);
    root.SubFrames = c.subFrames;
    root.Exposure = c.exposure;
    root.SubFrameScale = TRootItem::SubFrameScaleFor(c.subFrames);
    EXPECT_EQ(root.SubFrameScale, c.scale) << c.subFrames;
    const auto plan = root.SubFramePlan();
    ASSERT_EQ(plan.size(), c.times.size()) << c.subFrames;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_NEAR(plan[i].Time, c.times[i], 1e-9) << c.subFrames << " " << i;
      EXPECT_EQ(plan[i].Weight, 1 / c.scale);
      EXPECT_EQ(plan[i].Scale, i + 1 < plan.size() ? 1.0 : c.scale / c.subFrames);
    }
  }
}

// --- Frames through the proxy ---

class RootFrameTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // The proxy builds its root through the factory hook, so the hook must be installed before
    // MakeOffscreenDrawProxy.
    ASSERT_TRUE(RootItemFactoryHook);
    fProxy = MakeOffscreenDrawProxy();
    fRoot = dynamic_cast<TRootItem*>(fProxy->Root());
    ASSERT_NE(fRoot, nullptr);
    // FillBorder is 1 by default. The border-band test relies on it.
    EXPECT_EQ(fRoot->FillBorder, 1);
    // Every test starts from a 64 x 36 pixel state.
    ASSERT_TRUE(Resize(PixelState(kWidth, kHeight)));
  }
  void TearDown() override {
    // The proxy is released before the GL harness tears down, so its resources go while the
    // harness still exists.
    fProxy.Reset();
    GLTest::TearDown();
  }

  bool Resize(const TDrawState& state, int32_t width = kWidth, int32_t height = kHeight) {
    // A failed proxy resize returns false before the frame bitmap or the wrapper are touched.
    if (!fProxy->Resize({0, 0}, {width, height}, state)) return false;
    // A new frame bitmap is made on each resize, so the readback target always matches the output
    // size.
    fFrame = NewSysDirectWrapper(width, height, FormatA8R8G8B8);
    TDeviceWrapper* wrapper = fProxy->Wrapper();
    wrapper->Setup({width, height}, false, false, false, false, false);
    wrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
    wrapper->SetTargetBitmap(fFrame.Get());
    // The wrapper reads each frame back into fFrame, which the pixel checks then inspect.
    wrapper->SetPass(TDeviceWrapper::kPassFrame);
    return true;
  }
  // One frame of the show at t, read back into fFrame.
  bool Render(TShow& show, double t, TRefObject* overlay = nullptr) {
    show.Clock->Time = t;
    std::vector<TRefObject*> list;
    // The proxy takes the containers as plain TRefObject pointers in show order.
    for (const auto& c : show.Containers) list.push_back(c.Get());
    return fProxy->Render(std::span<TRefObject* const>(list), overlay);
  }

  TRef<TDrawProxy> fProxy;
  TRootItem* fRoot = nullptr;
  TRef<TSysBitmap> fFrame;
};

TEST_F(RootFrameTest, ADissolveAtHalfItsDurationMixesTheTwoSlides) {
  TShow show;
  show.Add(Slide(kBlue), 0, 5000, 1000);
  show.Add(Slide(kRed), 5000, 10000, 0, Effect(kEffectDissolve));
  // At 4000 only the blue slide is selected.
  ASSERT_TRUE(Render(show, 4000));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 18, kBlue, 0));
  ASSERT_TRUE(Render(show, 5500));
  // At 5500 the dissolve is half through its 1000, so every sampled pixel is the mix 0xFF800080
  // within 2.
  for (auto [x, y] : {std::pair{0, 0}, {32, 18}, {63, 35}})
    EXPECT_TRUE(PixelNear(fFrame.Get(), x, y, 0xFF800080u, 2)) << x << ", " << y;
  // At 6001 the leaving slide has ended at 6000, so only red remains.
  ASSERT_TRUE(Render(show, 6001));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 18, kRed, 0));
}

TEST_F(RootFrameTest, TheFilterDecidesWhichSlideIsDrawnPlainlyAndInWhichOrder) {
  struct Case {
    const char* name;
    TRef<TZylEffect> effect;
    double t;
    std::vector<std::string> log;
    uint32_t centre;  // 0: not checked
  } cases[] = {
      {"a wipe draws the leaving slide, then the current one through the filter",
       Effect(kEffectShapes, {2}, {50, 50}), 5500, {"leaving", "current"}, kRed},
      {"a reversed wipe draws the current slide, then the leaving one through the filter",
       Effect(kEffectShapes, {0, 2}, {50, 50}), 5500, {"current", "leaving"}, kBlue},
      {"push: the leaving slide (inverted), then the current one", Effect(kEffectPush, {0}), 5500,
       {"leaving", "current"}, 0},
      {"flip in its first half: the leaving slide, the current one prepared", Effect(kEffectFlip, {0}, {}, {0.3f}),
       5250, {"leaving", "prepare current 500.000000 500.000000"}, 0},
      {"flip in its second half: the current slide, the leaving one prepared", Effect(kEffectFlip, {0}, {}, {0.3f}),
       5750, {"current", "prepare leaving 500.000000 500.000000"}, 0},
      {"swap in its first half: the current slide behind first", Effect(kEffectSwap, {0}, {}, {0.5f, 0.2f, 30}),
       5250, {"current", "leaving"}, 0},
      {"swap in its second half: the leaving slide behind first", Effect(kEffectSwap, {0}, {}, {0.5f, 0.2f, 30}),
       5750, {"leaving", "current"}, 0},
      {"progress equal to the duration draws only the current slide", Effect(kEffectDissolve), 6000,
       {"current"}, kRed},
      {"an effect without a filter draws the current slide", Effect(kEffectPush, {4, 5}), 5500, {"current"},
       kRed},
  };
  // In each case, blue leaves, with its 1000 outgoing tail, and red arrives at 5000 with a 1000
  // transition. A time of 5250 is therefore in the first half and 5750 in the second.
  for (Case& c : cases) {
    std::vector<std::string> log;
    TShow show;
    auto leaving = MakeRef<TLoggedSlide>(kBlue, "leaving", &log);
    auto current = MakeRef<TLoggedSlide>(kRed, "current", &log);
    show.Add(leaving, 0, 5000, 1000);
    TDrawContainer* second = show.Add(current, 5000, 10000, 0, c.effect);
    ASSERT_TRUE(Render(show, c.t)) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    // A centre of 0 skips the pixel check for effects whose centre colour is not fixed.
    if (c.centre) { EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 18, c.centre, 1)) << c.name; }
    // Both slides are finished once per frame, even when one was only prepared or not drawn.
    EXPECT_EQ(leaving->FramesDone, 1) << c.name;
    EXPECT_EQ(current->FramesDone, 1) << c.name;
    if (auto* push = dynamic_cast<TPushFilter*>(DrawFilterOf(second->Filter))) {
      // Inverted for the leaving slide, then restored.
      EXPECT_EQ(push->Position, 500) << c.name;
      EXPECT_EQ(push->Direction, kFromRight) << c.name;
    }
    if (auto* swap = dynamic_cast<TTwoSlidesEffect*>(DrawFilterOf(second->Filter))) {
      // The two-slide effect draws once for each slide.
      EXPECT_EQ(swap->DrawCount, 2) << c.name;
    }
  }
}

TEST_F(RootFrameTest, AMissingFilterIsAskedForAgainAndANewOutputRebuildsTheFilterOnce) {
  TShow show;
  show.Add(Slide(kBlue), 0, 5000, 1000);
  TDrawContainer* second = show.Add(Slide(kRed), 5000, 10000, 0, Effect(kEffectDissolve));
  TZylFilter* carrier = second->Filter;
  ASSERT_TRUE(Render(show, 5100));
  // The first frame in the transition builds the draw filter, sized to the 64 x 36 output, and the
  // next frame reuses the same one.
  TDrawFilter* first = DrawFilterOf(carrier);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(RectsEqual(first->OutRect, TRect{0, 0, kWidth, kHeight}));
  ASSERT_TRUE(Render(show, 5200));
  EXPECT_EQ(DrawFilterOf(carrier), first);

  // A new output size: one new filter, kept afterwards.
  ASSERT_TRUE(Resize(PixelState(32, 18), 32, 18));
  ASSERT_TRUE(Render(show, 5300));
  TDrawFilter* rebuilt = DrawFilterOf(carrier);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(RectsEqual(rebuilt->OutRect, TRect{0, 0, 32, 18}));
  ASSERT_TRUE(Render(show, 5400));
  EXPECT_EQ(DrawFilterOf(carrier), rebuilt);
  // 5400 - 5000 = 400, so the rebuilt filter still follows the progress.
  EXPECT_EQ(rebuilt->Position, 400);

  // An effect the factory makes no filter for: the current slide plainly,
  // and nothing is kept, so the next frame asks again.
  carrier->Effect = Effect(kEffectPush, {4, 5});
  // The built filter is dropped so the new effect is looked up afresh.
  carrier->DrawFilter.Reset();
  for (double t : {5500.0, 5600.0}) {
    ASSERT_TRUE(Render(show, t));
    EXPECT_EQ(carrier->DrawFilter, nullptr);
    // (16, 9) is the centre of the 32 x 18 output left by the resize.
    EXPECT_TRUE(PixelNear(fFrame.Get(), 16, 9, kRed, 0));
  }
  // Switching back to an effect the factory knows builds a filter again on the next frame.
  carrier->Effect = Effect(kEffectDissolve);
  ASSERT_TRUE(Render(show, 5700));
  EXPECT_NE(DrawFilterOf(carrier), nullptr);
}

TEST_F(RootFrameTest, MotionBlurSmearsAMovingSlideOverItsSubFrames) {
  TShow show;
  auto slide = MakeRef<TMovingSlide>();
  slide->Base = 1000;
  // The carrier is removed, so only the slide itself is drawn, with no transition.
  show.Add(slide, 0, 5000, 0, nullptr, 0, false);
  fRoot->SubFrames = 3;
  fRoot->Exposure = 40;
  fRoot->SubFrameScale = TRootItem::SubFrameScaleFor(3);
  ASSERT_TRUE(Render(show, 1000));
  // The selection's time, then the three sub-times.
  ASSERT_EQ(slide->Times.size(), 4u);
  EXPECT_EQ(slide->Times[0], 1000);
  EXPECT_NEAR(slide->Times[1], 1000, 1e-9);
  EXPECT_NEAR(slide->Times[2], 1000 + 40.0 / 3, 1e-9);
  EXPECT_NEAR(slide->Times[3], 1000 + 80.0 / 3, 1e-9);
  EXPECT_TRUE(slide->Recursive[3]);
  EXPECT_EQ(slide->Draws, 3);
  // Each band position carries a third of the white.
  for (int32_t x : {8, 24, 40}) EXPECT_TRUE(PixelNear(fFrame.Get(), x, 18, 0xFF555555u, 3)) << x;
  EXPECT_TRUE(PixelNear(fFrame.Get(), 56, 18, kBlack, 1));

  // One sub-frame: drawn once, unblurred.
  fRoot->SubFrames = 1;
  slide->Draws = 0;
  ASSERT_TRUE(Render(show, 1000));
  EXPECT_EQ(slide->Draws, 1);
  EXPECT_TRUE(PixelNear(fFrame.Get(), 8, 18, 0xFFFFFFFFu, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 24, 18, kBlack, 0));
}

TEST_F(RootFrameTest, SubTimesStopAtTheSlidesEndAndMoveTheTransition) {
  TShow show;
  auto leaving = Slide(kBlue), current = Slide(kRed);
  show.Add(leaving, 0, 5000, 1000);
  TDrawContainer* second = show.Add(current, 5000, 10000, 0, Effect(kEffectDissolve));
  // The sub-times at 5990 are 5990 and 6010.
  fRoot->SubFrames = 2;
  fRoot->Exposure = 40;
  fRoot->SubFrameScale = 2;
  ASSERT_TRUE(Render(show, 5990));
  // The leaving slide ends at 6000.
  EXPECT_EQ(leaving->Times.back(), 6000);
  EXPECT_EQ(current->Times.back(), 6010);
  EXPECT_EQ(second->Filter->Progress, 1010);
}

TEST_F(RootFrameTest, ACurrentSlideOfAnotherSizeDoesNotJumpWhenItsTransitionEnds) {
  TShow show;
  show.Add(Slide(kBlue), 0, 5000, 1000);
  // A quarter of the frame's area, with a green mark in its top-left
  // quarter, drawn by the transition at its end and then by the root.
  class TMarkedSlide : public TColourSlide {
   public:
    // The mark covers the slide's top-left 16 x 9. The checks at (8, 4) and (48, 27) show that the
    // 32 x 18 slide spans the whole 64 x 36 frame.
    TMarkedSlide() : TColourSlide(kRed, {32, 18}) {}
    void Draw(TCustom3DDrawer* drawer) override {
      TColourSlide::Draw(drawer);
      const uint32_t g = kGreen;
      drawer->Screen()->DrawFilledQuad({g, g, g, g}, {T3DPoint{0, 0, 0}, {16, 0, 0}, {0, 9, 0}, {16, 9, 0}});
    }
  };
  show.Add(MakeRef<TMarkedSlide>(), 5000, 10000, 0, Effect(kEffectDissolve));
  // At 6000 the dissolve draws its last frame. At 6001 the root draws the slide itself, and the
  // two frames must match exactly.
  ASSERT_TRUE(Render(show, 6000));
  TRef<TSysBitmap> atEnd = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  // Each row is 64 pixels of 4 bytes in A8R8G8B8.
  for (int32_t y = 0; y < kHeight; ++y) std::memcpy(atEnd->Row(y), fFrame->Row(y), std::size_t{kWidth} * 4);
  ASSERT_TRUE(Render(show, 6001));
  EXPECT_TRUE(BitmapsNear(atEnd.Get(), fFrame.Get(), 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 8, 4, kGreen, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 48, 27, kRed, 0));
}

TEST_F(RootFrameTest, SharpeningRaisesTheSlidesEdgesButNotTheOverlays) {
  TShow show;
  show.Add(MakeRef<TEdgeSlide>(), 0, 5000, 0);
  auto overlay = MakeRef<TEdgeOverlay>();
  ASSERT_TRUE(Render(show, 100, overlay.Get()));
  // Without sharpening, the edge at x 32 is exact: 0x40 on the left and 0xC0 on the right.
  EXPECT_TRUE(PixelNear(fFrame.Get(), 31, 10, 0xFF404040u, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 10, 0xFFC0C0C0u, 0));

  fRoot->UnsharpAmount = 100;
  ASSERT_TRUE(Render(show, 100, overlay.Get()));
  // The slide's edge gains contrast on both sides, far from it nothing moves.
  EXPECT_LT(PixelAt(fFrame.Get(), 31, 10) & 0xFF, 0x40u);
  EXPECT_GT(PixelAt(fFrame.Get(), 32, 10) & 0xFF, 0xC0u);
  EXPECT_TRUE(PixelNear(fFrame.Get(), 8, 10, 0xFF404040u, 1));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 56, 10, 0xFFC0C0C0u, 1));
  // The overlay is drawn after the sharpening.
  EXPECT_TRUE(PixelNear(fFrame.Get(), 31, 32, 0xFF404040u, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 32, 0xFFC0C0C0u, 0));
}

class TThrowingSlide : public TColourSlide {
 public:
  TThrowingSlide() : TColourSlide(kRed, {kWidth, kHeight}) {}
  void Draw(TCustom3DDrawer* drawer) override {
    if (Throw) throw std::runtime_error("slide failed");
    TColourSlide::Draw(drawer);
  }
  bool Throw = true;
};

// The first frame runs with sharpening and three sub-frames, so the root opens its capture and its
// accumulation passes.
TEST_F(RootFrameTest, AThrowingSlideLeavesNoCaptureOrAccumulationOpen) {
  TShow show;
  auto slide = MakeRef<TThrowingSlide>();
  slide->Throw = false;
  show.Add(slide, 0, 5000, 0);
  fRoot->UnsharpAmount = 50;
  fRoot->SubFrames = 3;
  fRoot->Exposure = 40;
  fRoot->SubFrameScale = 4;
  ASSERT_TRUE(Render(show, 100));
  // Straight through the drawer: the wrapper's own target is not the
  // root's to restore.
  auto* drawer = static_cast<T3DDrawer*>(fProxy->Wrapper()->Drawer());
  const int32_t depth = drawer->Screen()->RenderTargetDepth();
  slide->Throw = true;
  EXPECT_THROW(drawer->DrawItem(fRoot, fRoot->FrameState), std::runtime_error);
  EXPECT_EQ(drawer->Screen()->RenderTargetDepth(), depth);
  slide->Throw = false;
  // After the failed draw, a normal frame still renders the slide correctly.
  ASSERT_TRUE(Render(show, 100));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 32, 18, kRed, 1));
}

TEST_F(RootFrameTest, TheBorderBandsReachOnePixelPastTheViewport) {
  // The 48 x 28 slide fills the viewport, which spans pixels 8 to 55 and 4 to 31.
  TDrawState state = PixelState(48, 28);
  state.Viewport = {8, 4, 56, 32};
  ASSERT_TRUE(Resize(state));
  TShow show;
  show.Add(MakeRef<TColourSlide>(kGreen, TFloatSize{48, 28}), 0, 5000, 0);
  // The border bands take HiderColor, which the checks expect to appear as kBlue.
  fRoot->HiderColor = 0x0000FF;
  ASSERT_TRUE(Render(show, 100));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 30, 18, kGreen, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 8, 4, kGreen, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 55, 31, kGreen, 0));
  // The bands cover the ring one pixel outside the viewport: columns 7 and 56, rows 3 and 32.
  for (auto [x, y] : {std::pair{7, 3}, {30, 3}, {56, 3}, {7, 18}, {56, 18}, {7, 32}, {30, 32}, {56, 32}})
    EXPECT_TRUE(PixelNear(fFrame.Get(), x, y, kBlue, 0)) << x << ", " << y;
  // Two pixels out, at (6, 2) and (57, 33), the bands stop.
  for (auto [x, y] : {std::pair{6, 2}, {57, 33}}) EXPECT_NE(PixelAt(fFrame.Get(), x, y), kBlue) << x << ", " << y;
}

TEST_F(RootFrameTest, ATimelineReportsAChangeExactlyWhereASlideStartsOrTheTransitionRuns) {
  TShow show;
  show.Add(Slide(kBlue), 0, 2000, 1000);
  show.Add(Slide(kRed), 2000, 4000, 0, Effect(kEffectDissolve));
  std::vector<int32_t> changed, expected{0};
  // The expected list is 0 (the first selection) and frames 50 to 76. Frame 50 is t = 2000, when
  // the second slide starts. Frames 50 to 75 run through the transition to 3000. Frame 76, at
  // 3040, drops the leaving slide after its end of 3000.
  for (int32_t i = 50; i <= 76; ++i) expected.push_back(i);
  for (int32_t i = 0; i <= 100; ++i) {
    // t = round(i * 40), so frames run every 40 from 0 to 4000.
    const double t = std::nearbyint(i / 25.0 * 1000);
    ASSERT_TRUE(Render(show, t)) << i;
    if (fRoot->IsChanged()) changed.push_back(i);
  }
  EXPECT_EQ(changed, expected);
}

}  // namespace
}  // namespace tamrel
