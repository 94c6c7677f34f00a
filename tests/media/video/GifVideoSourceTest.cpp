// The animated-GIF frame source: timing, frame selection over loops, key
// pictures, disposal methods, clipping to the screen and the factory hooks.
#include "media/video/GifVideoSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "media/video/SpeedVideoSource.h"
#include "media/video/SysVideoExtractor.h"
#include "tests/imaging/gif/GifTestFiles.h"
#include "tests/kits/media/TestYUVImage.h"

namespace tamrel {
namespace {

using giftest::EncodeGif;
using giftest::TGifFrame;
using giftest::TGifSpec;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
// Palette indexes of the fixtures' global table.
constexpr uint8_t kBlackIndex = 0;
constexpr uint8_t kWhiteIndex = 1;
constexpr uint8_t kRedIndex = 2;

uint8_t Disposal(int32_t method) { return static_cast<uint8_t>(method << 2); }

// A solid frame of one palette index.
TGifFrame Solid(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t index, int32_t disposal = 0,
                uint16_t delay = 0) {
  TGifFrame frame{.Left = left, .Top = top, .Width = width, .Height = height};
  frame.Indexes.assign(static_cast<std::size_t>(width * height), index);
  frame.ControlPacked = Disposal(disposal);
  frame.Delay = delay;
  return frame;
}

TGifSpec Screen(int32_t width, int32_t height, std::optional<int32_t> loops = {}) {
  return {.ScreenWidth = width, .ScreenHeight = height, .GlobalColors = {0x000000, kWhite, kRed}, .Loops = loops};
}

TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(std::span<const uint8_t>(bytes), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

TRef<TGifVideoSource> Open(const TGifSpec& spec) {
  auto source = MakeRef<TGifVideoSource>(StreamOf(EncodeGif(spec)).Detach(), true, u"test.gif");
  if (!source->LoadFrames()) return nullptr;
  return source;
}

TRef<TDirectBitmap> FrameBitmap(TGifVideoSource& source, int64_t index) {
  auto bitmap = MakeRef<TDirectBitmap>(source.Params.Size.X, source.Params.Size.Y, FormatA8R8G8B8);
  source.SeekFrame(index);
  if (!source.CopyToBitmap(bitmap.Get())) return nullptr;
  return bitmap;
}

// Pixels as 0xAARRGGBB, row by row.
std::vector<uint32_t> Pixels(TDirectBitmap* bitmap) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const TFColorA c = bitmap->Row32(y)[x];
      pixels.push_back(uint32_t{c.A} << 24 | uint32_t{c.R} << 16 | uint32_t{c.G} << 8 | c.B);
    }
  }
  return pixels;
}

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueRed = 0xFFFF0000;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

TEST(GifVideoSource, DelaysGiveTheDisplayTimesRateAndDuration) {
  TGifSpec spec = Screen(1, 1);
  for (const uint16_t delay : {0, 5, 20}) spec.Frames.push_back(Solid(0, 0, 1, 1, kWhiteIndex, 0, delay));
  TRef<TGifVideoSource> source = Open(spec);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->GifFrameCount(), 3);
  EXPECT_EQ(source->GifFrame(0).DisplayMs(), 50);
  EXPECT_EQ(source->GifFrame(1).DisplayMs(), 50);
  EXPECT_EQ(source->GifFrame(2).DisplayMs(), 200);
  EXPECT_DOUBLE_EQ(source->Params.FrameRate, 20);
  EXPECT_EQ(source->Params.DurationMs, 300);
  EXPECT_EQ(source->Params.FrameCount, 6);
  EXPECT_EQ(source->Params.Codec, u"GIF");
  EXPECT_TRUE(source->Params.HasAlpha);
  EXPECT_EQ(source->Params.Size.X, 1);
  EXPECT_EQ(source->GifFrame(1).PrevDisposal, 0);
  EXPECT_EQ(source->GifFrame(0).PrevDisposal, -1);
  EXPECT_TRUE(source->GifFrame(0).KeyFrame);
  EXPECT_FALSE(source->GifFrame(1).KeyFrame);
}

TEST(GifVideoSource, FrameSelectionFollowsTheLoopCount) {
  struct TCase {
    std::optional<int32_t> Loops;
    int64_t Index;  // at 20 frames a second: 50 ms each
    int32_t Shown;
  } const cases[] = {
      {{}, 0, 0},   {{}, 1, 1},   {{}, 2, 2},   {{}, 5, 2},   {{}, 20, 2},  // one loop: stays on the end
      {0, 20, 2},   {0, 21, 2},   {0, 6, 2},    {0, 7, 1},    {0, 8, 2},    // endless: 1000 ms is 100 ms in
      {0, 12, 2},   {0, 999999, 2},                                         // two loops stay at the first's end
      {2, 7, 1},    {2, 12, 2},   {2, 13, 2},                               // two loops, then the end
  };
  for (const TCase& c : cases) {
    TGifSpec spec = Screen(1, 1, c.Loops);
    for (const uint16_t delay : {0, 5, 20}) spec.Frames.push_back(Solid(0, 0, 1, 1, kWhiteIndex, 0, delay));
    TRef<TGifVideoSource> source = Open(spec);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->FrameAt(c.Index), c.Shown) << "loops " << c.Loops.value_or(-1) << " index " << c.Index;
  }
  TGifSpec endless = Screen(1, 1, 0);
  for (int i = 0; i < 3; ++i) endless.Frames.push_back(Solid(0, 0, 1, 1, kWhiteIndex));
  EXPECT_EQ(Open(endless)->Params.FrameCount, TGifVideoSource::kEndlessFrameCount);
}

// Thirty frames, frame i painting pixel i red over a white first frame.
TGifSpec Strip() {
  TGifSpec spec = Screen(30, 1);
  spec.Frames.push_back(Solid(0, 0, 30, 1, kWhiteIndex));
  for (int32_t i = 1; i < 30; ++i) spec.Frames.push_back(Solid(i, 0, 1, 1, kRedIndex));
  return spec;
}

std::vector<uint32_t> StripPicture(int32_t frame) {
  std::vector<uint32_t> pixels(30, kOpaqueWhite);
  for (int32_t i = 1; i <= frame; ++i) pixels[static_cast<std::size_t>(i)] = kOpaqueRed;
  return pixels;
}

TEST(GifVideoSource, JumpsComposeFromTheNearestKeyFrame) {
  TRef<TGifVideoSource> source = Open(Strip());
  ASSERT_TRUE(source);
  ASSERT_EQ(source->Params.FrameCount, 30);
  TRef<TDirectBitmap> picture = FrameBitmap(*source, 3);
  ASSERT_TRUE(picture);
  EXPECT_EQ(Pixels(picture.Get()), StripPicture(3));
  EXPECT_EQ(source->DecodedFrames(), 3);

  // Key pictures 10 and 20 are built on the way, then 21 .. 25.
  picture = FrameBitmap(*source, 25);
  ASSERT_TRUE(picture);
  EXPECT_EQ(Pixels(picture.Get()), StripPicture(25));
  EXPECT_EQ(source->DecodedFrames(), 28);
  EXPECT_TRUE(source->GifFrame(10).KeyImage);
  EXPECT_TRUE(source->GifFrame(20).KeyImage);

  // With the keys in place no frame costs more than ten decodes.
  for (const int64_t index : {29, 4, 19, 10, 27}) {
    const int64_t before = source->DecodedFrames();
    picture = FrameBitmap(*source, index);
    ASSERT_TRUE(picture) << index;
    EXPECT_EQ(Pixels(picture.Get()), StripPicture(static_cast<int32_t>(index))) << index;
    EXPECT_LE(source->DecodedFrames() - before, 10) << index;
  }
}

TEST(GifVideoSource, PlayingForwardDecodesOneFramePerStep) {
  TRef<TGifVideoSource> source = Open(Strip());
  ASSERT_TRUE(source);
  for (int32_t index = 0; index < 30; ++index) {
    const int64_t before = source->DecodedFrames();
    TRef<TDirectBitmap> picture = FrameBitmap(*source, index);
    ASSERT_TRUE(picture) << index;
    EXPECT_EQ(Pixels(picture.Get()), StripPicture(index)) << index;
    EXPECT_EQ(source->DecodedFrames() - before, index == 0 ? 0 : 1) << index;
  }
}

TEST(GifVideoSource, DisposalToBackgroundKeepsTheEarlierAreaTransparent) {
  TGifSpec spec = Screen(2, 1);
  spec.Frames = {Solid(0, 0, 2, 1, kWhiteIndex), Solid(0, 0, 1, 1, kRedIndex, 2), Solid(1, 0, 1, 1, kBlackIndex)};
  TRef<TGifVideoSource> source = Open(spec);
  ASSERT_TRUE(source);
  // Both in order and by a jump.
  for (const int64_t index : {0, 1, 2}) ASSERT_TRUE(FrameBitmap(*source, index));
  EXPECT_EQ(Pixels(FrameBitmap(*source, 2).Get()), (std::vector<uint32_t>{0, kOpaqueBlack}));
  TRef<TGifVideoSource> jumped = Open(spec);
  EXPECT_EQ(Pixels(FrameBitmap(*jumped, 2).Get()), (std::vector<uint32_t>{0, kOpaqueBlack}));
}

TEST(GifVideoSource, RestoreToPreviousGoesBackToTheRestoreBase) {
  TGifSpec spec = Screen(2, 1);
  spec.Frames = {Solid(0, 0, 2, 1, kWhiteIndex, 2), Solid(0, 0, 1, 1, kRedIndex, 3), Solid(1, 0, 1, 1, kBlackIndex)};
  TRef<TGifVideoSource> source = Open(spec);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GifFrame(2).RestoreBase, 0);
  EXPECT_EQ(source->GifFrame(1).RestoreBase, -1);
  EXPECT_EQ(Pixels(FrameBitmap(*source, 1).Get()), (std::vector<uint32_t>{kOpaqueRed, 0}));
  EXPECT_EQ(Pixels(FrameBitmap(*source, 2).Get()), (std::vector<uint32_t>{kOpaqueWhite, kOpaqueBlack}));
}

TEST(GifVideoSource, FramesReachingPastTheScreenAreClipped) {
  TGifSpec spec = Screen(2, 2);
  spec.Frames = {Solid(0, 0, 2, 2, kWhiteIndex), Solid(1, 1, 40, 30, kRedIndex), Solid(500, 3, 8, 8, kBlackIndex)};
  TRef<TGifVideoSource> source = Open(spec);
  ASSERT_TRUE(source);
  EXPECT_EQ(Pixels(FrameBitmap(*source, 1).Get()),
            (std::vector<uint32_t>{kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueRed}));
  EXPECT_EQ(Pixels(FrameBitmap(*source, 2).Get()),
            (std::vector<uint32_t>{kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueRed}));
}

TEST(GifVideoSource, CopiesIntoTheBgraPlane) {
  TGifSpec spec = Screen(2, 1);
  spec.Frames = {Solid(0, 0, 2, 1, kWhiteIndex), Solid(1, 0, 1, 1, kRedIndex)};
  TRef<TGifVideoSource> source = Open(spec);
  ASSERT_TRUE(source);
  TTestYUVImage bgra(2, 1, TTestYUVImage::kBGRA);
  source->SeekFrame(1);
  ASSERT_TRUE(source->CopyToYUVImage(&bgra));
  const uint8_t* row = bgra.Planes[fc_alpha]->Row(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 255, 255}));
  TTestYUVImage yuv(2, 1, TTestYUVImage::kYUV8);
  EXPECT_FALSE(source->CopyToYUVImage(&yuv));
}

TEST(GifVideoSource, BadInputGivesNoSourceOrEndsTheList) {
  TGifSpec single = Screen(1, 1);
  single.Frames = {Solid(0, 0, 1, 1, kWhiteIndex)};
  EXPECT_FALSE(Open(single));
  single.Loops = 0;  // a looping block alone makes no animation
  EXPECT_FALSE(Open(single));
  auto notGif = MakeRef<TGifVideoSource>(StreamOf({'P', 'N', 'G', 1, 2, 3}).Detach(), true, u"x.gif");
  EXPECT_FALSE(notGif->LoadFrames());

  TGifSpec three = Screen(1, 1);
  three.Frames = {Solid(0, 0, 1, 1, kWhiteIndex), Solid(0, 0, 1, 1, kRedIndex), Solid(0, 0, 1, 1, kBlackIndex)};
  three.Trailer = false;
  std::vector<uint8_t> cut = EncodeGif(three);
  cut.resize(cut.size() - 3);  // the last frame's data ends early
  auto source = MakeRef<TGifVideoSource>(StreamOf(cut).Detach(), true, u"cut.gif");
  ASSERT_TRUE(source->LoadFrames());
  EXPECT_EQ(source->GifFrameCount(), 2);
  EXPECT_EQ(Pixels(FrameBitmap(*source, 1).Get()), std::vector<uint32_t>{kOpaqueRed});
}

TEST(GifVideoSource, AScreenBeyondTheFrameLimitGivesNoSource) {
  // Small frames on a huge claimed screen: the pictures of the whole screen
  // would take gigabytes, or more than one bitmap may hold.
  for (const int32_t side : {11000, 65535}) {
    TGifSpec huge = Screen(side, side);
    huge.Frames = {Solid(0, 0, 1, 1, kWhiteIndex), Solid(0, 0, 1, 1, kRedIndex)};
    EXPECT_FALSE(Open(huge)) << side;
  }
}

TEST(GifVideoSourceExtractor, PlaybackDecodesEachFrameOnce) {
  T3DEngine* engine = Device3DInfo();
  ASSERT_NE(engine, nullptr);
  TRef<TRendererDevice> device = engine->CreateOffscreenDevice(64, 64);
  ASSERT_TRUE(device);
  auto screen = MakeRef<T3DScreen>();
  screen->SetDevice(device.Get());
  ASSERT_NE(screen->Renderer(), nullptr);
  screen->BeginDraw();
  {
    TRef<TGifVideoSource> source = Open(Strip());
    ASSERT_TRUE(source);
    auto extractor = MakeRef<TVideoExtractor>(source, false);
    for (int32_t i = 0; i < 5; ++i) {
      TRef<TVideoItem> item = MakeRef<TVideoItem>(MakeRef<T3DYUV>(screen.Get(), 30, 1, true, false));
      extractor->Release(item);
    }
    for (int32_t i = 0; i < 30; ++i) {
      const double t = i * 50.0;
      extractor->Seek(true, t);
      TRef<TVideoItem> item = extractor->TakeFrame(t, 20);
      ASSERT_TRUE(item) << i;
      EXPECT_EQ(item->Info.Index, i);
      extractor->Release(item);
    }
    extractor->Stop();
    EXPECT_EQ(source->DecodedFrames(), 29);
  }
  screen->EndDraw(false);
}

class GifFiles : public ::testing::Test {
protected:
  void SetUp() override {
    fFolder = std::filesystem::temp_directory_path() / ("gif-source-" + std::to_string(getpid()));
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }

  UString Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = fFolder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return Utf8ToUtf16(path.string());
  }

  std::filesystem::path fFolder;
};

TRef<TFrameSource> OpenNamed(const UString& path, const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting);
  return CreateFrameSourceDefault(stream.Detach(), true, name);
}

TEST_F(GifFiles, IsAnimatedGifChecksExtensionContentsAndFrames) {
  const std::vector<uint8_t> animated = EncodeGif(Strip());
  TGifSpec still = Screen(1, 1);
  still.Frames = {Solid(0, 0, 1, 1, kWhiteIndex)};
  int64_t size = -1;
  EXPECT_TRUE(IsAnimatedGif(Write("a.GIF", animated), size));
  EXPECT_EQ(size, static_cast<int64_t>(animated.size()));
  EXPECT_TRUE(IsAnimatedGif(Write("b.gif", animated)));
  EXPECT_FALSE(IsAnimatedGif(Write("c.png", animated)));
  EXPECT_FALSE(IsAnimatedGif(Write("d.gif", EncodeGif(still))));
  EXPECT_FALSE(IsAnimatedGif(Write("e.gif", {'n', 'o', 't'})));
  EXPECT_FALSE(IsAnimatedGif(Utf8ToUtf16((fFolder / "missing.gif").string())));
}

TEST_F(GifFiles, AHugeScreenGivesEmptyParametersWithoutRaising) {
  TGifSpec huge = Screen(65535, 65535);
  huge.Frames = {Solid(0, 0, 1, 1, kWhiteIndex), Solid(0, 0, 1, 1, kRedIndex)};
  const UString path = Write("huge.gif", EncodeGif(huge));
  TVideoParams params;
  params.FrameCount = 7;
  EXPECT_NO_THROW(GetVideoParams(params, path));
  EXPECT_EQ(params.Size.X, 0);
  EXPECT_EQ(params.Size.Y, 0);
  EXPECT_EQ(params.FrameCount, 0);
  EXPECT_FALSE(OpenNamed(path, path));
}

TEST_F(GifFiles, TheFactoryChainOpensGifsAndSpeedNamesAroundThem) {
  const UString path = Write("clip.gif", EncodeGif(Strip()));
  EXPECT_TRUE(FrameSourceFileFilter(path));
  TRef<TFrameSource> plain = OpenNamed(path, path);
  ASSERT_TRUE(dynamic_cast<TGifVideoSource*>(plain.Get()));
  EXPECT_EQ(plain->Params.FrameCount, 30);

  TRef<TFrameSource> fast = OpenNamed(path, u"VideoWithSpeed|0,2|" + path);
  auto* speed = dynamic_cast<TSpeedVideoSource*>(fast.Get());
  ASSERT_NE(speed, nullptr);
  ASSERT_TRUE(dynamic_cast<TGifVideoSource*>(speed->Inner()));
  const int64_t index = fast->TimeToFrame(250);  // 500 ms of the GIF
  EXPECT_EQ(index, 10);
  ASSERT_TRUE(fast->SeekFrame(index));
  auto bitmap = MakeRef<TDirectBitmap>(30, 1, FormatA8R8G8B8);
  ASSERT_TRUE(fast->CopyToBitmap(bitmap.Get()));
  EXPECT_EQ(Pixels(bitmap.Get()), StripPicture(10));

  // A file that is no GIF under a ".gif" name opens nothing.
  const UString fake = Write("fake.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
  EXPECT_FALSE(OpenNamed(fake, fake));
}

}  // namespace
}  // namespace tamrel
