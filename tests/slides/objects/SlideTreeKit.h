// Slide trees for the object, geometry and slide suites: project documents
// written as text, test kinds hooked in front of the object factory and the
// picture look-ups, and a drawer that walks the tree the way the show's
// drawer does (DrawObject ends in the item's Draw) while recording boxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/RecordingDrawer.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel::testing {

// Draws one box of its size, counts its time updates and may fail drawing.
class TTestBox : public TZylObject {
public:
  using TZylObject::TZylObject;

  void ReadParams() override {
    TZylObject::ReadParams();
    const float width = static_cast<float>(IniGetFloat(Props()->FindKey(u"W"), 0));
    const float height = static_cast<float>(IniGetFloat(Props()->FindKey(u"H"), 0));
    SetSourceSize({width, height});
    ThrowOnDraw = IniGetBool(Props()->FindKey(u"Throw"), false);
    Readiness = IniGetInteger(Props()->FindKey(u"Ready"), 2);
    IsSplitter = Props()->Kind() == kKindSplitter;
  }
  void DrawContent(TCustom3DDrawer* drawer) override {
    if (ThrowOnDraw) throw std::runtime_error("drawing failed");
    TBoxDrawParams params;
    params.Width = Size.Width;
    params.Height = Size.Height;
    drawer->DrawBox(params, Basis.Origin, RectOrigin, Basis.AxisX, Basis.AxisY);
  }
  void UpdateTime(bool recursive, double time) override {
    ++TimeUpdates;
    TZylObject::UpdateTime(recursive, time);
  }
  void TextureSizeChanged() override { ++TextureSizeChanges; }
  int32_t GetReadiness(TCustom3DDrawer* drawer, double time) override {
    return CombineReadiness(Readiness, TZylObject::GetReadiness(drawer, time));
  }

  bool ThrowOnDraw = false;
  int32_t Readiness = 2;
  int32_t TimeUpdates = 0;
  int32_t TextureSizeChanges = 0;
};

// A picture object: its content size comes from "PicW" and "PicH", its
// picture index from "ImageIndex" (unset: no index).
class TTestPicture : public TTestBox {
public:
  using TTestBox::TTestBox;

  void ReadParams() override {
    TTestBox::ReadParams();
    Content = {IniGetInteger(Props()->FindKey(u"PicW"), 0), IniGetInteger(Props()->FindKey(u"PicH"), 0)};
    ImageIndex = IniGetInteger(Props()->FindKey(u"ImageIndex"), kNoIndex);
  }
  TPoint GetContentSize() override { return Content; }

  static constexpr int32_t kNoIndex = -2147483647;
  TPoint Content{0, 0};
  int32_t ImageIndex = kNoIndex;
};

// Frames, boxes and splitters become test boxes, images test pictures;
// everything else goes to the hooks behind.
class TTestKinds {
public:
  TTestKinds() {
    gPreviousFactory = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<&Create>());
    gPreviousMain = InstallHook(FindMainPictureHook, TFindMainPictureHook::Of<&FindMain>());
    gPreviousByIndex = InstallHook(FindPictureByIndexHook, TFindPictureByIndexHook::Of<&FindByIndex>());
  }
  ~TTestKinds() {
    SlideObjectFactory = gPreviousFactory;
    FindMainPictureHook = gPreviousMain;
    FindPictureByIndexHook = gPreviousByIndex;
  }

private:
  static TZylObject* Create(uint8_t kind, TZylObject* parent, TZylObjectProps* props) {
    switch (kind) {
      case kKindFrame:
      case kKindBox:
      case kKindSplitter: return new TTestBox(parent, props);
      case kKindImage: return new TTestPicture(parent, props);
      default: return gPreviousFactory(kind, parent, props);
    }
  }
  static TZylObject* FindMain(TZylObject* object, UString& name, TPoint& size) {
    auto* picture = dynamic_cast<TTestPicture*>(object);
    if (picture && picture->ImageIndex != TTestPicture::kNoIndex) return Answer(picture, name, size);
    return gPreviousMain(object, name, size);
  }
  static TZylObject* FindByIndex(TZylObject* object, int32_t index, UString& name, TPoint& size) {
    auto* picture = dynamic_cast<TTestPicture*>(object);
    if (picture && picture->ImageIndex == index) return Answer(picture, name, size);
    return gPreviousByIndex(object, index, name, size);
  }
  static TZylObject* Answer(TTestPicture* picture, UString& name, TPoint& size) {
    name = picture->Name;
    size = picture->Content;
    return picture;
  }

  static inline TSlideObjectFactory gPreviousFactory;
  static inline TFindMainPictureHook gPreviousMain;
  static inline TFindPictureByIndexHook gPreviousByIndex;
};

// Walks the tree as the show's drawer does and records what is drawn.
class TTreeDrawer : public TRecordingDrawer {
public:
  struct TBoxCall {
    TBoxDrawParams Params;
    T3DPoint Origin;
    TFloatPoint Pivot;
    T3DVector XAxis, YAxis;
  };

  struct TFillCall {
    TColor Color;
    TFloatPoint P0, P1, P2;
  };

  using TRecordingDrawer::TRecordingDrawer;

  bool DrawObject(TDrawItem* item) override {
    Visited.push_back(item);
    item->Draw(this);
    return true;
  }
  void DrawBox(const TBoxDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
               T3DVector yAxis) override {
    Boxes.push_back({params, origin, pivot, xAxis, yAxis});
  }
  void FillParallelogram(TColor color, TFloatPoint p0, TFloatPoint p1, TFloatPoint p2) override {
    Fills.push_back({color, p0, p1, p2});
  }
  bool ForegroundPass() override { return Foreground; }
  TRect GetViewRect() override { return ViewRect; }

  bool Foreground = false;
  TRect ViewRect{0, 0, 1920, 1080};
  std::vector<TDrawItem*> Visited;
  std::vector<TBoxCall> Boxes;
  std::vector<TFillCall> Fills;
};

// A project document: "[Main]", "[Times]" and one slide section whose root
// container holds the blocks.
struct TSlideDocumentText {
  std::vector<std::string> MainLines;
  std::vector<std::string> TimesLines{"opt_slidescount=2", "opt_synchpos1=5000"};
  std::vector<std::string> SlideLines;
  std::vector<TBlockText> Objects;

  std::string Text() const {
    std::string text = "[Main]\r\n";
    for (const std::string& line : MainLines) text += line + "\r\n";
    text += "[Times]\r\n";
    for (const std::string& line : TimesLines) text += line + "\r\n";
    text += "[Slide1]\r\n";
    for (const std::string& line : SlideLines) text += line + "\r\n";
    TBlockText root = Block("Root", "Container");
    root.Nested = Objects;
    root.Write(text, 0);
    return text;
  }
};

class TSlideDocument {
public:
  explicit TSlideDocument(const TSlideDocumentText& text) : fDocument(MakeRef<TIniFile>()) {
    auto stream = MakeRef<TStringStream>(text.Text());
    EXPECT_TRUE(IniLoadFromStream(fDocument.Get(), stream.Get()));
  }
  TIniList* Main() const { return IniFindSection(fDocument.Get(), u"Main"); }
  TIniList* Times() const { return IniFindSection(fDocument.Get(), u"Times"); }
  TIniList* Slide() const { return IniFindSection(fDocument.Get(), u"Slide1"); }
  TIniFile* Document() const { return fDocument.Get(); }

private:
  TRef<TIniFile> fDocument;
};

// A slide of 1920 x 1080 loaded from the document.
inline TRef<TZylSlide> LoadSlide(const TSlideDocument& document, int32_t index = 0, double incoming = 0,
                                 double outgoing = 0, TFloatSize size = {1920, 1080}, TZylSlideHost* host = nullptr) {
  auto slide = MakeRef<TZylSlide>(host, 0, nullptr);
  slide->SetSourceSize(size);
  slide->Load(document.Main(), document.Slide(), document.Times(), false, index, incoming, outgoing, false);
  return slide;
}

inline TBlockText Object(const std::string& className, int32_t guid) {
  return Child(className, GuidText(guid));
}

}  // namespace tamrel::testing
