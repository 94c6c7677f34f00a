// Video clips on slides for the video-object suite and benchmark: clip
// fixtures at several rates and shapes, project documents with a clip store
// ("Tracks"), a slide per clip and a video object on it, a slide host over
// them, and a drawer that walks the tree and records the video frames drawn.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/objects/ZylVideoObject.h"
#include "tests/kits/gl/OffscreenScreenTest.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/slides/RecordingDrawer.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel::testing {

// testsrc2 at a size, rate and frame count, H.264 with a key frame a second.
inline std::string RateFixture(const std::string& name, int width, int height, const std::string& rate, int frames,
                               std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-f",      "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                       ":rate=" + rate,
                                   "-frames:v", std::to_string(frames)};
  if (extra.empty()) extra = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"};
  args.insert(args.end(), extra.begin(), extra.end());
  return MediaFixture(name, args);
}

// A project as the converter writes it: [Main], [Times] with the slides'
// begin times, [Tracks] with a "VideoClip" per file, and per slide a root
// container with its objects.
struct TClipProjectText {
  std::vector<int32_t> SlideLengths;  // ms
  std::vector<TBlockText> Clips;
  std::vector<std::vector<TBlockText>> Slides;

  std::string Text() const {
    std::string text = "[Main]\r\n[Times]\r\n";
    text += "opt_slidescount=" + std::to_string(SlideLengths.size()) + "\r\n";
    int32_t begin = 0;
    for (size_t i = 0; i < SlideLengths.size(); ++i) {
      begin += SlideLengths[i];
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(begin) + "\r\n";
    }
    text += "[Tracks]\r\n";
    for (const TBlockText& clip : Clips) clip.Write(text, 0);
    for (size_t i = 0; i < Slides.size(); ++i) {
      text += "[Slide" + std::to_string(i + 1) + "]\r\n";
      TBlockText root = Block("Root", "Container");
      root.Nested = Slides[i];
      root.Write(text, 0);
    }
    return text;
  }
};

inline TBlockText VideoClipBlock(const std::string& guid, const std::string& file) {
  return Block("VideoClip", "clip").Key("ClipGUID", guid).Key("FileName", file);
}

inline TBlockText VideoObject(int32_t guid) { return Child("Video", GuidText(guid)); }

// Records every video frame drawn; walks the tree as the show's drawer does.
class TVideoDrawer : public TRecordingDrawer {
public:
  struct TFrameCall {
    T3DYUV* Frame;
    T3DYUV* Second;
    TVideoDrawParams Params;
  };
  using TRecordingDrawer::TRecordingDrawer;

  bool DrawObject(TDrawItem* item) override {
    item->Draw(this);
    return true;
  }
  void DrawVideoFrame(T3DYUV* frame, T3DPoint, TFloatPoint, T3DVector, T3DVector,
                      const TVideoDrawParams& params) override {
    if (ThrowOnce) {
      ThrowOnce = false;
      throw std::runtime_error("device lost");
    }
    Frames.push_back({frame, nullptr, params});
  }
  void DrawVideoFrameBlend(T3DYUV* first, T3DYUV* second, T3DPoint, TFloatPoint, T3DVector, T3DVector,
                           const TVideoDrawParams& params) override {
    Frames.push_back({first, second, params});
  }

  void FillParallelogram(TColor, TFloatPoint, TFloatPoint, TFloatPoint) override { ++Fills; }

  std::vector<TFrameCall> Frames;
  int32_t Fills = 0;
  bool ThrowOnce = false;
};

// A host, a document and slides over a real off-screen GL device.
class VideoSlideFixture : public DrawingScreenTest {
protected:
  void SetUp() override {
    DrawingScreenTest::SetUp();
    if (HasFatalFailure()) return;
    fDrawer = MakeRef<TVideoDrawer>(fScreen.Get());
    fAccessor = MakeRef<TSlidesTestAccessor>();
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                   TStoreLookupCallback::Bind<&VideoSlideFixture::Section>(this),
                                   TEffectResourceCallback());
  }
  void TearDown() override {
    fSlides.clear();
    fHost.Reset();
    fAccessor.Reset();
    fDrawer.Reset();
    DrawingScreenTest::TearDown();
  }

  TIniList* Section(const UString& name) { return fDocument ? IniFindSection(fDocument.Get(), name) : nullptr; }

  void LoadDocument(const TClipProjectText& project) {
    fDocument = MakeRef<TIniFile>();
    auto stream = MakeRef<TStringStream>(project.Text());
    ASSERT_TRUE(IniLoadFromStream(fDocument.Get(), stream.Get()));
  }

  // Slide index (0-based) of the document in a repetition of the show.
  TZylSlide* LoadSlide(int32_t index, int32_t loopIndex = 0) {
    auto slide = MakeRef<TZylSlide>(fHost.Get(), loopIndex, nullptr);
    slide->SetSourceSize({640, 360});
    slide->Load(Section(u"Main"), Section(u"Slide" + IntegerToText(index + 1)), Section(u"Times"), false, index, 0,
                0, false);
    fSlides.push_back(slide);
    return slide.Get();
  }

  static TZylVideo* VideoAt(TZylSlide* slide, int32_t child = 0) {
    return dynamic_cast<TZylVideo*>(slide->GetChild(child));
  }

  // One output frame at an absolute show time: set, drawn, finished. The
  // video's frame item while drawn is returned (nil when none was drawn).
  int32_t DrawAt(TZylSlide* slide, double time, TZylVideo* video) {
    slide->SetTime(true, time);
    fDrawer->Frames.clear();
    fDrawer->DrawObject(slide);
    const int32_t index = video->CurrentFrame() ? video->CurrentFrame()->Info.Index : -100;
    return index;
  }

  // The luma plane as the GPU holds it.
  std::vector<uint8_t> Luma(T3DYUV* image) {
    TRef<TSysBitmap> plane = NewSysBitmap(image->Width, image->Height, FormatY8);
    T3DTexture* device = image->PlaneTexture(fc_y)->GetDeviceTexture();
    if (!device || !device->GetSurface(0)->ReadPixels(plane.Get())) return {};
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < plane->Height(); ++y)
      bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->Width());
    return bytes;
  }

  TRef<TVideoDrawer> fDrawer;
  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
  TRef<TIniFile> fDocument;
  std::vector<TRef<TZylSlide>> fSlides;
};

}  // namespace tamrel::testing
