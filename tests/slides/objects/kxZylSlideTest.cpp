/*
 * Tests for a loaded slide object tree. Each test fills a TSlideDocumentText, wraps it in a
 * TSlideDocument and loads a TZylSlide from it, usually through LoadSlide. It then drives the tree
 * with SetTime, SetMeasureSize, PrepareTextures or Draw and checks the slide's times, key frames
 * and measurements, and the calls that reach a recording drawer. The custom-effect test swaps a
 * global filter hook and puts it back at the end.
 */
#include <gtest/gtest.h>

#include "slides/objects/SlideEffectFilter.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

class ZylSlideTest : public ::testing::Test {
protected:
  // Fills only the times section; every other section of the document text keeps its default.
  static TSlideDocumentText Times(std::vector<std::string> lines) {
    TSlideDocumentText text;
    text.TimesLines = std::move(lines);
    return text;
  }

  TTestKinds fKinds;
  // Recording drawer shared by a test's steps; its Boxes, Images and Visited lists grow with each
  // Draw, so loops that compare Visited clear it first.
  TTreeDrawer fDrawer;
};

TEST_F(ZylSlideTest, TimesFromTheTimesSection) {
  const TSlideDocumentText text =
      Times({"opt_slidescount=3", "opt_synchpos0=777", "opt_synchpos1=4000", "opt_synchpos2=9000", "opt_synchpos3=12000"});
  TSlideDocument document(text);
  struct TCase {
    int32_t Index;
    double Begin, End;
  };
  // Slide 0 starts at 0 whatever the section says; an index at or past the
  // count, or below 0, has no length.
  const TCase cases[] = {{0, 0, 4000}, {1, 4000, 9000}, {2, 9000, 12000}, {3, 12000, 12000}, {4, 0, 0}, {-1, 0, 0}};
  for (const TCase& c : cases) {
    // The last two arguments act here as the previous effect's duration (500) and the transition
    // out (800); e.g. slide 1 spans 4000..9000, so its full duration is 5000 + 800 = 5800.
    TRef<TZylSlide> slide = LoadSlide(document, c.Index, 500, 800);
    EXPECT_EQ(slide->BeginTime, c.Begin) << c.Index;
    EXPECT_EQ(slide->EndTime, c.End) << c.Index;
    EXPECT_EQ(slide->SlideIndex, c.Index);
    EXPECT_EQ(slide->GetFullDuration(), c.End - c.Begin + 800) << c.Index;
  }
  TRef<TZylSlide> slide = LoadSlide(document, 1, 500, 800);
  // Origin 0 is BeginTime, 1 adds the previous effect (4000 + 500), 2 is EndTime, 3 adds the
  // transition out (9000 + 800); an unknown origin such as 9 gives 0.
  EXPECT_EQ(slide->GetTimeOrigin(0), 4000);
  EXPECT_EQ(slide->GetTimeOrigin(1), 4500);
  EXPECT_EQ(slide->GetTimeOrigin(2), 9000);
  EXPECT_EQ(slide->GetTimeOrigin(3), 9800);
  EXPECT_EQ(slide->GetTimeOrigin(9), 0);
  EXPECT_EQ(slide->Name, u"Slide1");
  EXPECT_EQ(slide->Props()->SlideDuration(), 5800);
  EXPECT_EQ(slide->Props()->Timing().PrevEffectDuration, 500);

  // With keepTimes the caller's times stay.
  slide->BeginTime = 100;
  slide->EndTime = 300;
  slide->Load(document.Main(), document.Slide(), document.Times(), false, 1, 0, 0, true);
  EXPECT_EQ(slide->BeginTime, 100);
  EXPECT_EQ(slide->EndTime, 300);
}

TEST_F(ZylSlideTest, CopiedListsOutliveTheDocument) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Key("W", "100").Key("H", "100")};
  // Held by unique_ptr so the document can be destroyed while the slide is still alive.
  auto document = std::make_unique<TSlideDocument>(text);
  auto slide = MakeRef<TZylSlide>(nullptr, 0, nullptr);
  slide->SetSourceSize({1920, 1080});
  // Loaded with the fourth argument true; the SetTime and Draw after the reset then run with the
  // document already gone.
  slide->Load(document->Main(), document->Slide(), document->Times(), true, 0, 0, 0, false);
  document.reset();
  slide->SetTime(true, 1000);
  slide->Draw(&fDrawer);
  ASSERT_EQ(fDrawer.Boxes.size(), 1u);
  EXPECT_EQ(fDrawer.Boxes[0].Params.Width, 100);
  // With no times section, slide 0 ends at 5000.
  EXPECT_EQ(slide->EndTime, 5000);
}

TEST_F(ZylSlideTest, ScaleModeScalesKeyFrameTimes) {
  struct TCase {
    const char* ScaleMode;
    const char* ScaleTimes;
    double Time;  // of the key frame written at 1000
  };
  // The slide runs 0 .. 5000 with a transition of 1000 out: D = 6000.
  const TCase cases[] = {
      {"0", "4000,0,1000", 1000},  // no scaling
      {"1", "0,0,0", 1000},        // no divisor: unscaled
      {"1", "", 1000},
      {"1", "4000,0,1000", 1200},  // 6000 / 5000
      {"2", "4000,0,1000", 1250},  // 5000 / 4000
      {"2", "5000,0,1000", 1000},  // the same length between begin and end
      {"2", "0,0,1000", 1000},
      {"3", "4000,0,1000", 1000},
      {"1", "x,0,1000", 6000},  // malformed length: 6000 / 1000
  };
  for (const TCase& c : cases) {
    TSlideDocumentText text;
    // Both scale settings live in the slide section; ScaleTimes holds a stored length, a middle
    // value and a transition-out length.
    text.SlideLines = {std::string("ScaleMode=") + c.ScaleMode, std::string("ScaleTimes=") + c.ScaleTimes};
    text.Objects = {Object("Box", 1).Add(KeyPoint("1000"))};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document, 0, 0, 1000);
    // Mode 1 divides the current full length 5000 + 1000 by the stored 4000 + 1000, giving 1.2 and
    // a time of 1200. Mode 2 divides begin-to-end 5000 by the stored 4000, giving 1.25. A
    // malformed length counts as 0, so mode 1 gives 6000 / (0 + 1000) = 6.
    EXPECT_EQ(slide->GetChild(0)->Props()->KeyFrames().At(0)->Time(), c.Time) << c.ScaleMode << " " << c.ScaleTimes;
  }
}

TEST_F(ZylSlideTest, AZeroScaleFactorKeepsTheStoredTimes) {
  // Slide index 2 of 2 has no length between begin and end: ScaleMode 2
  // gives the factor 0, which counts as 1 on the stored timing.
  TSlideDocumentText text;
  text.SlideLines = {"ScaleMode=2", "ScaleTimes=4000,0,1000"};
  text.Objects = {Object("Box", 1).Add(KeyPoint("0").Key("Origin", "SlideEnd"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document, 2, 0, 1000);
  const TZylObjectProps* props = slide->GetChild(0)->Props();
  EXPECT_EQ(props->KeyFrames().At(0)->Time(), 5000);  // stored length 4000 + 1000 out
  EXPECT_EQ(props->TimeScale(), 1);
  EXPECT_TRUE(props->StoreFromBegin());
  // Begin and end coincide, so the slide's duration is only the 1000 of transition out.
  EXPECT_EQ(props->SlideDuration(), 1000);
}

TEST_F(ZylSlideTest, CameraAndParentBasis) {
  TSlideDocument document(TSlideDocumentText{});
  TRef<TZylSlide> slide = LoadSlide(document);
  // The eye sits over the centre of the 1920 x 1080 source, one screen height in front of it.
  const T3DPoint eye = slide->GetEyePoint();
  EXPECT_EQ(eye.X, 960);
  EXPECT_EQ(eye.Y, 540);
  EXPECT_EQ(eye.Z, -1080);
  // The basis handed to children starts at the screen centre with an unscaled X axis.
  const T3DBasis basis = slide->GetParentBasis();
  EXPECT_EQ(basis.Origin.X, 960);
  EXPECT_EQ(basis.Origin.Y, 540);
  EXPECT_EQ(basis.AxisX.X, 1);
  EXPECT_EQ(slide->PosMode, kPosAbsolute);
  slide->SetTime(true, 0);
  // The slide's own rectangle covers the screen.
  TFloatPoint corners[4];
  // Corner 0 is the top left and corner 2 the bottom right of the slide's rectangle.
  slide->GetScreenCorners(corners, 0);
  EXPECT_FLOAT_EQ(corners[0].X, 0);
  EXPECT_FLOAT_EQ(corners[2].X, 1920);
  EXPECT_FLOAT_EQ(corners[2].Y, 1080);
}

TEST_F(ZylSlideTest, RepeatedSetTimeDoesNoWork) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1)};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  auto* box = dynamic_cast<TTestBox*>(slide->GetChild(0));
  slide->SetTime(true, 1000);
  slide->Draw(&fDrawer);
  // Baseline after the first frame at 1000.
  const int32_t updates = box->TimeUpdates;
  // Same time and no change in the tree: the children are not updated.
  slide->SetTime(true, 1000);
  EXPECT_EQ(box->TimeUpdates, updates);
  // A time that differs by even 1 ms updates each child once.
  slide->SetTime(true, 1001);
  EXPECT_EQ(box->TimeUpdates, updates + 1);
  slide->Draw(&fDrawer);
  // A change anywhere in the tree, or ForceUpdate, makes it work again.
  box->SetShadowAngle(10);
  slide->SetTime(true, 1001);
  EXPECT_EQ(box->TimeUpdates, updates + 2);
  slide->Draw(&fDrawer);
  // ForceUpdate makes SetTime update the children at an unchanged time.
  slide->ForceUpdate = true;
  slide->SetTime(true, 1001);
  EXPECT_EQ(box->TimeUpdates, updates + 3);
}

TEST_F(ZylSlideTest, MeasuringVisitsEachKeyFrameTimeOnce) {
  TSlideDocumentText text;
  // The key frames fall at 0 and 1000, at 1000 and 2000, and at 0 in the nested box, so three
  // distinct times are left after merging.
  text.Objects = {Object("Box", 1).Add(KeyPoint("0")).Add(KeyPoint("1000")),
                  Object("Box", 2).Add(KeyPoint("1000")).Add(KeyPoint("2000")).Add(Object("Box", 3).Add(KeyPoint("0")))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  auto* box = dynamic_cast<TTestBox*>(slide->GetChild(0));
  EXPECT_FALSE(slide->Measured());
  slide->SetTime(true, 500);
  EXPECT_TRUE(slide->Measured());
  ASSERT_EQ(slide->KeyFrameTimes().size(), 3u);
  EXPECT_EQ(slide->KeyFrameTimes()[0]->Time(), 0);
  EXPECT_EQ(slide->KeyFrameTimes()[1]->Time(), 1000);
  EXPECT_EQ(slide->KeyFrameTimes()[2]->Time(), 2000);
  // The frame's own update, one per distinct time and the return.
  EXPECT_EQ(box->TimeUpdates, 1 + 3 + 1);
  EXPECT_EQ(slide->LastTime, 500);
  // Once per load.
  slide->SetTime(true, 600);
  // Measuring is not repeated, so this frame adds one update only.
  EXPECT_EQ(box->TimeUpdates, 1 + 3 + 1 + 1);
  // A reload clears the measured state, so the next SetTime measures again.
  slide->Load(document.Main(), document.Slide(), document.Times(), false, 0, 0, 0, false);
  EXPECT_FALSE(slide->Measured());
}

TEST_F(ZylSlideTest, ANewMeasureSizeMeasuresAgain) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Key("W", "192").Key("H", "108").Add(KeyPoint("0")),
                  Object("Box", 2).Key("W", "192").Key("H", "108")};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  auto* first = dynamic_cast<TTestBox*>(slide->GetChild(0));
  auto* second = dynamic_cast<TTestBox*>(slide->GetChild(1));
  slide->SetTime(true, 0);
  // The first measuring uses the 1920-wide source size.
  EXPECT_FLOAT_EQ(slide->TextureSize.Width, 1920);
  // The first measuring reports every child's new size.
  EXPECT_EQ(first->TextureSizeChanges, 1);
  EXPECT_EQ(second->TextureSizeChanges, 1);
  // The slide's measuring size doubles; the children's texture sizes stay put, so they get no new
  // change notification.
  slide->SetMeasureSize({3840, 2160});
  EXPECT_FLOAT_EQ(slide->TextureSize.Width, 3840);
  EXPECT_FLOAT_EQ(first->TextureSize.Width, 1920);
  EXPECT_EQ(first->TextureSizeChanges, 1);  // its own size did not move
  // Setting the same size again changes nothing.
  slide->SetMeasureSize({3840, 2160});
  EXPECT_EQ(first->TextureSizeChanges, 1);
}

TEST_F(ZylSlideTest, ForegroundPassStartsAfterTheFirstSplitter) {
  struct TCase {
    std::vector<const char*> Classes;
    bool Foreground, ForegroundOnly;
    std::vector<int32_t> Drawn;
  };
  // With both the foreground drawer and ForegroundOnly, drawing starts after the first splitter,
  // and later splitters are drawn too. If either flag is off, everything is drawn. With no
  // splitter, everything is drawn. With the splitter last, nothing is drawn.
  const TCase cases[] = {
      {{"Box", "Splitter", "Box", "Splitter", "Box"}, true, true, {2, 3, 4}},
      {{"Box", "Splitter", "Box", "Splitter", "Box"}, true, false, {0, 1, 2, 3, 4}},
      {{"Box", "Splitter", "Box", "Splitter", "Box"}, false, true, {0, 1, 2, 3, 4}},
      {{"Box", "Box"}, true, true, {0, 1}},
      {{"Box", "Splitter"}, true, true, {}},
  };
  for (const TCase& c : cases) {
    TSlideDocumentText text;
    for (size_t i = 0; i < c.Classes.size(); ++i) text.Objects.push_back(Object(c.Classes[i], static_cast<int32_t>(i + 1)));
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document);
    slide->SetTime(true, 0);
    slide->ForegroundOnly = c.ForegroundOnly;
    fDrawer.Foreground = c.Foreground;
    fDrawer.Visited.clear();
    slide->Draw(&fDrawer);
    std::vector<int32_t> drawn;
    // IndexInParent is the 0-based position among the slide's children, matching the build order.
    for (TDrawItem* item : fDrawer.Visited) drawn.push_back(static_cast<TZylObject*>(item)->IndexInParent());
    EXPECT_EQ(drawn, c.Drawn);
  }
}

// --- Custom effects ---

class TPreparedFilter : public TSlideEffFilter {
public:
  // Records what the slide asks of the filter: its output rectangle and each drawer it is prepared
  // for.
  TPoint GetSize() override { return {0, 0}; }
  void SetOutputRect(const TRect& rect) override { Output = rect; }
  void PrepareForDrawer(TCustom3DDrawer* drawer) override { Drawers.push_back(drawer); }

  TRect Output{0, 0, 0, 0};
  std::vector<TCustom3DDrawer*> Drawers;
};

// Globals let the hook report how often it ran and for which slide.
int gFiltersMade = 0;
TDrawItem* gFilterSlide = nullptr;

// Stands in for the factory that CreateEffectFilterHook calls; each call makes a fresh filter.
TRef<TRefObject> MakePreparedFilter(const TRect&, TZylEffect*, TDrawItem* slide, double, float) {
  ++gFiltersMade;
  gFilterSlide = slide;
  return MakeRef<TPreparedFilter>();
}

TEST_F(ZylSlideTest, PrepareTexturesMakesTheCustomEffectOnce) {
  // InstallHook returns the hook it replaced, and the end of the test installs that hook again.
  const TCreateEffectFilterHook previous =
      InstallHook(CreateEffectFilterHook, TCreateEffectFilterHook::Of<&MakePreparedFilter>());
  gFiltersMade = 0;
  TSlideDocument document(TSlideDocumentText{});
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->Filter = MakeRef<TZylFilter>();
  slide->Filter->Effect = MakeRef<TZylEffect>(kEffectCustom);

  // While the drawer is not ready, no filter is made and PreparedFor stays null.
  fDrawer.Ready = false;
  slide->PrepareTextures(&fDrawer);
  EXPECT_EQ(gFiltersMade, 0);
  EXPECT_EQ(slide->PreparedFor, nullptr);

  fDrawer.Ready = true;
  fDrawer.ViewRect = {0, 0, 1280, 720};
  slide->PrepareTextures(&fDrawer);
  // A second call for the same drawer does nothing more.
  slide->PrepareTextures(&fDrawer);  // once per drawer
  TTreeDrawer other;
  // A new drawer reuses the existing filter: nothing new is made, but the filter is prepared for
  // that drawer and gets that drawer's view as its output.
  slide->PrepareTextures(&other);
  EXPECT_EQ(gFiltersMade, 1);
  EXPECT_EQ(gFilterSlide, slide.Get());
  auto* filter = dynamic_cast<TPreparedFilter*>(slide->Filter->Renderer.Get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Drawers, (std::vector<TCustom3DDrawer*>{&fDrawer, &other}));
  EXPECT_EQ(filter->Output.Right, 1920);  // the other drawer's view
  EXPECT_EQ(slide->PreparedFor, &other);

  // Another kind of effect makes nothing.
  TRef<TZylSlide> plain = LoadSlide(document);
  plain->Filter = MakeRef<TZylFilter>();
  plain->Filter->Effect = MakeRef<TZylEffect>(kEffectDissolve);
  // Only a custom effect reaches the hook; a dissolve makes no filter.
  plain->PrepareTextures(&fDrawer);
  EXPECT_EQ(gFiltersMade, 1);
  InstallHook(CreateEffectFilterHook, previous);
}

// --- Backdrop and dialogs ---

TEST_F(ZylSlideTest, BackdropObjectsAreDrawnUnderAndOverTheLayer) {
  // Records the order of layer and object calls.
  struct TLayerDrawer : TTreeDrawer {
    TRenderTargetTexture* BeginLayer() override {
      Calls.push_back("begin");
      // The returned pointer only serves as a non-null layer handle that DrawLayer receives back.
      return reinterpret_cast<TRenderTargetTexture*>(this);
    }
    void EndLayer() override { Calls.push_back("end"); }
    void DrawLayer(TRenderTargetTexture*, float alpha, const TDrawState&) override {
      Calls.push_back("layer");
      Alpha = alpha;
    }
    bool DrawObject(TDrawItem* item) override {
      Calls.push_back("object");
      return TTreeDrawer::DrawObject(item);
    }
    std::vector<std::string> Calls;
    float Alpha = -1;
  } drawer;
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1)};
  TSlideDocument document(text);
  TRef<TZylSlide> back = LoadSlide(document);
  TRef<TZylSlide> front = LoadSlide(document);
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->SetBackdropObjects(back.Get(), front.Get());
  slide->SetBackdropOpacity(0.5f);
  slide->Draw(&drawer);
  // One object is drawn between BeginLayer and EndLayer, one before the layer is composited and
  // one after it.
  EXPECT_EQ(drawer.Calls, (std::vector<std::string>{"begin", "object", "end", "object", "layer", "object"}));
  // Opacity 0.5 becomes 127 of 255, and the layer is drawn with 255 - 127 = 128.
  EXPECT_EQ(drawer.Alpha, 255 - 127);
  // The foreground-only pass draws no backdrop.
  drawer.Calls.clear();
  slide->ForegroundOnly = true;
  slide->Draw(&drawer);
  EXPECT_EQ(drawer.Calls, (std::vector<std::string>{"object"}));
}

TEST_F(ZylSlideTest, DialogDrawsItsObjectsWithItsOpacity) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Key("W", "10").Key("H", "10").Add(KeyPoint("0").Key("Opacity", "50"))};
  TSlideDocument document(text);
  auto dialog = MakeRef<TZylDialog>(nullptr, 0, nullptr);
  dialog->SetSourceSize({1920, 1080});
  dialog->Load(document.Main(), document.Slide(), document.Times(), false, 0, 0, 0, false);
  // Set after loading, so the dialog's own opacity is 40.
  dialog->Opacity = 40;
  TRef<TZylSlide> back = LoadSlide(document);
  // A null front backdrop is accepted.
  dialog->SetBackdropObjects(back.Get(), nullptr);
  dialog->SetTime(true, 0);
  EXPECT_FALSE(dialog->Drawn);
  dialog->Draw(&fDrawer);
  EXPECT_TRUE(dialog->Drawn);
  EXPECT_EQ(fDrawer.Visited.size(), 1u);  // its object only, no backdrop
  // The child's key-frame opacity 50 is scaled by the dialog's 40, giving 40 * 50 / 100 = 20.
  EXPECT_FLOAT_EQ(dialog->GetChild(0)->GetOpacity(), 40 * 50 / 100.0f);
  EXPECT_TRUE(dialog->Visible);
  EXPECT_FALSE(dialog->Paused);
}

}  // namespace
}  // namespace tamrel
