// The video preview loader over a scripted frame source (the real FFmpeg
// sources are tested in the media suite): frame choice, loading without and
// with the stream handed over, turning, sizing, the film strip and the
// conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/loaders/SysVideoPreviewLoader.h"
#include "imaging/loaders/SysVideoPreviewStrip.h"
#include "imaging/ops/BitmapGeometry.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Reads one pixel through ReadBytes, so it works on any TBitmap, direct or not, and packs its four
// bytes into a uint32 by memcpy; values are comparable only when read the same way.
uint32_t PreviewPixel(TBitmap* bitmap, int32_t x, int32_t y) {
  uint32_t pixel = 0;
  std::vector<uint8_t> bytes(4);
  bitmap->ReadBytes(bytes, 0, x, y, 1);
  std::memcpy(&pixel, bytes.data(), 4);
  return pixel;
}

// Frames whose top-left quadrant is white and the rest black (limited-range
// Y 235 and 16, neutral chroma), unless the frame cannot be reached.
class TScriptedSource : public TPreviewFrameSource {
public:
  // The requested time is logged before the raise and readability checks, so gTimes records every
  // request, including failed ones.
  bool CopyFrameAt(double ms, TYUVImage* image) override {
    gTimes.push_back(ms);
    // Raising is checked before readability, so a source set to raise never reports false.
    if (Raises) throw std::runtime_error("damaged frame");
    if (!Readable) return false;
    // Only the luma plane is written; the chroma planes keep whatever the image was made with.
    TBitmap* luma = image->LockPlane(fc_y);
    auto* plane = dynamic_cast<TSysBitmap*>(luma);
    // The white quadrant covers x < Width / 2 and y < Height / 2: for 64 x 36 that is columns 0 ..
    // 31 and rows 0 .. 17, which is why the tests read (20, 5) as white and (40, 30) as black.
    for (int32_t y = 0; y < image->Height; ++y)
      for (int32_t x = 0; x < image->Width; ++x)
        plane->Row(y)[x] = x < image->Width / 2 && y < image->Height / 2 ? 235 : 16;
    // Hands back the same bitmap LockPlane returned, pairing the lock.
    image->UnlockPlane(fc_y, luma);
    return true;
  }
  // Adopt takes over the reference it is given instead of adding one, so a handed-over stream is
  // owned by the source until Cleanup.
  void KeepStream(TStream* stream) override { Kept = TRef<TStream>::Adopt(stream); }
  // Each release bumps gReleased before the kept stream is dropped; tests read the count to prove
  // the source was let go exactly once.
  void Cleanup() override {
    ++gReleased;
    Kept.Reset();
    TPreviewFrameSource::Cleanup();
  }

  // Copied from gScript by ScriptedFactory for each new source.
  bool Readable = true;
  bool Raises = false;
  TRef<TStream> Kept;
  // Kept here: a source is released as soon as its frame is taken.
  static inline std::vector<double> gTimes;
  static inline int32_t gReleased = 0;
};

// What the hook does next: answer a source with these params, answer nil,
// or raise; it always moves the stream on first, as a reader would.
struct THookScript {
  // kSource by default, so a fresh script yields a working source.
  enum TAnswer { kSource, kNone, kRaise } Answer = kSource;
  TVideoPreviewParams Params;
  bool Readable = true;
  bool Raises = false;
  // A plain pointer, not a reference: it is read only while the store still holds the source.
  TScriptedSource* Last = nullptr;
};
// Reset to defaults in each SetUp, so one test's script never leaks into the next.
THookScript gScript;

// The stream is moved to its end before any answer, so a test that later sees the original
// position proves the loader restored it.
TRef<TPreviewFrameSource> ScriptedFactory(TStream* stream, const UString&) {
  stream->SetPosition(stream->GetSize());
  if (gScript.Answer == THookScript::kRaise) throw std::runtime_error("unreadable");
  if (gScript.Answer == THookScript::kNone) return nullptr;
  auto source = MakeRef<TScriptedSource>();
  source->Params = gScript.Params;
  source->Readable = gScript.Readable;
  source->Raises = gScript.Raises;
  gScript.Last = source.Get();
  return source;
}

// Installs the scripted factory for each test, resets the script to a 64 x 36, 4 second clip, and
// clears the source's static logs.
class VideoPreviewLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // InstallHook returns the hook it replaced; it is put back in TearDown.
    fPrevious = InstallHook(PreviewFrameSourceHook, TPreviewFrameSourceFactory::Of<&ScriptedFactory>());
    gScript = THookScript();
    // Fields not named keep their defaults: no rotation, aspect or wide gamut.
    gScript.Params = {.Width = 64, .Height = 36, .DurationMs = 4000};
    TScriptedSource::gReleased = 0;
    TScriptedSource::gTimes.clear();
  }
  void TearDown() override { PreviewFrameSourceHook = fPrevious; }

  // The contents are never parsed, because the scripted factory ignores them.
  static TRef<TStream> Stream() { return MakeRef<TStringStream>("not read by the scripted source"); }

  TPreviewFrameSourceFactory fPrevious;
};

TEST_F(VideoPreviewLoaderTest, FrameAtHalfTheDurationAtMostTenSeconds) {
  // Duration to requested time: 4000 halves to 2000, 30000 caps at 10000, 20000 halves to exactly
  // the cap, and 0 asks for 0.
  const std::vector<std::pair<double, double>> cases = {{4000, 2000}, {30000, 10000}, {20000, 10000}, {0, 0}};
  for (const auto& [duration, time] : cases) {
    gScript.Params.DurationMs = duration;
    // Cleared per case so exactly one request is expected each time.
    TScriptedSource::gTimes.clear();
    TRef<TStream> stream = Stream();
    TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), u"clip.mp4", false, {});
    ASSERT_TRUE(store) << duration;
    EXPECT_EQ(TScriptedSource::gTimes, std::vector<double>{time}) << duration;
  }
}

// With false the frame is taken during the load, so the store needs neither the source nor the
// caller's stream afterwards.
TEST_F(VideoPreviewLoaderTest, StreamNotHandedOverIsReadAtOnceAndTheSourceLetGo) {
  TRef<TStream> stream = Stream();
  TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), u"clip.mp4", false, {});
  ASSERT_TRUE(store);
  auto* preview = dynamic_cast<TVideoPreviewImage*>(store.Get());
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->Frame());
  EXPECT_FALSE(preview->Source());
  EXPECT_EQ(TScriptedSource::gReleased, 1);
  EXPECT_EQ(stream->RefCount(), 1);  // nothing holds the caller's stream
  // Dropping the stream before GetBitmap shows the level comes from the already decoded frame.
  stream.Reset();
  TBitmap* level = store->GetBitmap(0, nullptr, nullptr);
  ASSERT_TRUE(level);
  EXPECT_EQ(PreviewPixel(level, 20, 5), kOpaqueWhite);
  EXPECT_EQ(PreviewPixel(level, 40, 30), kOpaqueBlack);
}

TEST_F(VideoPreviewLoaderTest, HandedOverStreamIsKeptUntilTheFirstLevelIsDecoded) {
  // Created with a raw new because passing true hands this reference over; the source adopts it,
  // so the test never releases it.
  TStream* stream = new TStringStream("kept");
  TRef<TBitmapStore> store = LoadVideoPreview(stream, u"clip.mkv", true, {});
  ASSERT_TRUE(store);
  TScriptedSource* source = gScript.Last;
  // No frame is requested at load time when the stream is handed over; decoding waits for the
  // first GetBitmap.
  EXPECT_TRUE(TScriptedSource::gTimes.empty());
  EXPECT_EQ(source->Kept.Get(), stream);
  EXPECT_EQ(store->Params().Size.X, 64);
  ASSERT_TRUE(store->GetBitmap(0, nullptr, nullptr));
  EXPECT_EQ(TScriptedSource::gReleased, 1);  // with it the stream went
  // Smaller levels are made by halving the decoded one.
  TBitmap* half = store->GetBitmap(1, nullptr, nullptr);
  ASSERT_TRUE(half);
  // 64 halved to 32.
  EXPECT_EQ(half->Width(), 32);
}

// Three ways to decline: the factory answers nil, raises, or gives a source with zero width. Each
// must restore the position the factory moved and leave no extra reference, even with the stream
// offered.
TEST_F(VideoPreviewLoaderTest, DeclinedStreamsGetTheirPositionBack) {
  const std::vector<THookScript::TAnswer> answers = {THookScript::kNone, THookScript::kRaise, THookScript::kSource};
  gScript.Params.Width = 0;  // a source without a picture size counts as none
  for (THookScript::TAnswer answer : answers) {
    gScript.Answer = answer;
    TRef<TStream> stream = Stream();
    stream->SetPosition(5);
    EXPECT_FALSE(LoadVideoPreview(stream.Get(), u"clip.avi", true, {})) << answer;
    EXPECT_EQ(stream->GetPosition(), 5) << answer;
    EXPECT_EQ(stream->RefCount(), 1) << answer;
  }
  // With no factory installed at all, the load is declined too.
  PreviewFrameSourceHook = {};
  TRef<TStream> stream = Stream();
  EXPECT_FALSE(LoadVideoPreview(stream.Get(), u"clip.avi", false, {}));
}

// Nameless loads ask every loader; a GIF among them is left to the GIF
// loaders that come after this one.
TEST_F(VideoPreviewLoaderTest, NamelessGifIsLeftToTheGifLoaders) {
  struct TCase {
    const char* Bytes;
    const char16_t* Name;
    bool Accepted;
  };
  // A GIF signature is declined when the name is empty or has no extension, but kept under a video
  // extension; RIFF data and a bare three-letter "GIF" are accepted.
  const std::vector<TCase> cases = {
      {"GIF89a....", u"", false}, {"GIF87a....", u"/dir.x/noext", false}, {"GIF89a....", u"odd.mp4", true},
      {"RIFF....AVI", u"", true}, {"GIF", u"", true}};
  for (const TCase& c : cases) {
    TRef<TStream> stream = MakeRef<TStringStream>(c.Bytes);
    stream->SetPosition(0);
    TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), c.Name, false, {});
    EXPECT_EQ(static_cast<bool>(store), c.Accepted) << c.Bytes;
    // Only declined cases are checked, since accepted ones were moved to the end by the factory.
    if (!c.Accepted) { EXPECT_EQ(stream->GetPosition(), 0) << c.Bytes; }
  }
}

TEST_F(VideoPreviewLoaderTest, UnreadableFrameKeepsTheSizeAndShowsBlack) {
  // Every frame is unreadable; the pairs are YUV frames answering false, RGB frames answering
  // false, and a raising source.
  gScript.Readable = false;
  // A source that answers false and one that raises.
  for (auto [rgbFrames, raises] : {std::pair{false, false}, {true, false}, {false, true}}) {
    gScript.Raises = raises;
    gScript.Params.RGBFrames = rgbFrames;
    // Aspect 2 derives the width from the height, so Width 40 is overridden.
    gScript.Params.Aspect = 2;
    gScript.Params.Width = 40;
    TRef<TStream> stream = Stream();
    TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), u"clip.mov", false, {});
    ASSERT_TRUE(store);
    TBitmap* level = store->GetBitmap(0, nullptr, nullptr);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->Width(), 64);  // 36 x 16 div 9
    EXPECT_EQ(level->Height(), 36);
    EXPECT_EQ(PreviewPixel(level, 32, 18), kOpaqueBlack) << rgbFrames << raises;
  }
}

// A quarter turn is decorated before it turns, so the film edges run along
// the top and bottom; a half turn turns first and keeps them left and right.
TEST_F(VideoPreviewLoaderTest, TurnsAndTheirDecoration) {
  // The converted scripted frame.
  auto plain = MakeRef<TDirectBitmap>(64, 36, FormatA8R8G8B8);
  // Rebuilds what the scripted frame converts to: a white 32 x 18 top-left quadrant on black.
  for (int32_t y = 0; y < 36; ++y)
    for (int32_t x = 0; x < 64; ++x)
      plain->Row32(y)[x] = x < 32 && y < 18 ? TFColorA{255, 255, 255, 255} : TFColorA{0, 0, 0, 255};
  // Reference for every case except 180, where the decoration must follow the turn.
  TRef<TSysDirectWrapper> decorated = DecorateVideoPreview(plain.Get(), false);
  ASSERT_TRUE(decorated);
  auto turned = MakeRef<TDirectBitmap>(64, 36, FormatA8R8G8B8);
  // The plain frame turned by half a turn: (x, y) takes plain (63 - x, 35 - y).
  for (int32_t y = 0; y < 36; ++y)
    for (int32_t x = 0; x < 64; ++x) turned->Row32(y)[x] = plain->Row32(35 - y)[63 - x];
  TRef<TSysDirectWrapper> turnedDecorated = DecorateVideoPreview(turned.Get(), false);
  // Preview (a, b) shows pixel Source(a, b) of the reference picture.
  struct TCase {
    int32_t Rotation;
    TPoint Size;
    TSysBitmap* Reference;
    TPoint (*Source)(int32_t a, int32_t b);
  };
  const auto same = [](int32_t a, int32_t b) { return TPoint{a, b}; };
  // Preview (0, 0) shows reference (0, 35), the bottom-left corner moved to the top-left: a
  // clockwise quarter turn.
  const auto clockwise = [](int32_t a, int32_t b) { return TPoint{b, 35 - a}; };
  // Preview (0, 0) shows reference (63, 0), the top-right corner moved to the top-left.
  const auto counterclockwise = [](int32_t a, int32_t b) { return TPoint{63 - b, a}; };
  // -90 turns like 90 because negative angles take their magnitude, and 450 wraps to 90.
  const std::vector<TCase> cases = {
      {0, {64, 36}, decorated.Get(), same},         {90, {36, 64}, decorated.Get(), clockwise},
      {-90, {36, 64}, decorated.Get(), clockwise},  {450, {36, 64}, decorated.Get(), clockwise},
      {180, {64, 36}, turnedDecorated.Get(), same}, {270, {36, 64}, decorated.Get(), counterclockwise},
  };
  for (const TCase& c : cases) {
    gScript.Params.Rotation = c.Rotation;
    TRef<TStream> stream = Stream();
    TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), u"clip.mp4", false, {});
    ASSERT_TRUE(store);
    // The store already knows the turned size before any level is decoded.
    EXPECT_EQ(store->Params().Size.X, c.Size.X) << c.Rotation;
    TBitmap* level = store->GetBitmap(0, nullptr, nullptr);
    ASSERT_TRUE(level);
    ASSERT_EQ(level->Width(), c.Size.X) << c.Rotation;
    ASSERT_EQ(level->Height(), c.Size.Y) << c.Rotation;
    // Mismatches are counted so one EXPECT reports each rotation instead of one failure per pixel.
    int32_t mismatches = 0;
    for (int32_t b = 0; b < c.Size.Y; ++b)
      for (int32_t a = 0; a < c.Size.X; ++a) {
        const TPoint from = c.Source(a, b);
        mismatches += PreviewPixel(level, a, b) != PreviewPixel(c.Reference, from.X, from.Y);
      }
    EXPECT_EQ(mismatches, 0) << c.Rotation;
  }
}

// A transform that records what it was made for and paints what it is
// applied to green.
struct TTransformRecord {
  TColorProfile* Source = nullptr;
  TColorProfile* Destination = nullptr;
  // -1 marks a transform that was never applied.
  TPoint AppliedSize{-1, -1};
} gTransformRecord;

class TRecordingTransform : public TColorTransform {
public:
  using TColorTransform::TColorTransform;
  // Paints direct bitmaps green, so the pixels show that the transform reached them.
  void Apply(TBitmap* bitmap) override {
    gTransformRecord.AppliedSize = bitmap->Size();
    if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) direct->FillRect(direct->Bounds(), 0xFF00FF00u);
  }
};

// Installed as the colour transform hook; records the profiles it was asked to convert between.
TRef<TColorTransform> RecordingTransforms(TColorProfile* source, TColorProfile* destination) {
  gTransformRecord.Source = source;
  gTransformRecord.Destination = destination;
  return MakeRef<TRecordingTransform>(source, destination);
}

TEST_F(VideoPreviewLoaderTest, WideGamutFramesAreTransformedToSRGBWhenTransformsExist) {
  const TGetColorTransformFunc previous =
      InstallHook(GetColorTransformHook, TGetColorTransformFunc::Of<&RecordingTransforms>());
  for (bool wide : {false, true}) {
    gTransformRecord = TTransformRecord();
    gScript.Params.WideGamut = wide;
    gScript.Params.Aspect = 2;
    // With aspect 2 the 36 rows give 64 columns, which the recorded applied size confirms.
    gScript.Params.Width = 48;  // stretched to 64 before the transform
    TRef<TStream> stream = Stream();
    TRef<TBitmapStore> store = LoadVideoPreview(stream.Get(), u"hdr.mkv", false, {});
    ASSERT_TRUE(store);
    TBitmap* level = store->GetBitmap(0, nullptr, nullptr);
    ASSERT_TRUE(level);
    if (wide) {
      EXPECT_EQ(gTransformRecord.Source, ProfileBT2020G24);
      EXPECT_EQ(gTransformRecord.Destination, ProfileSRGB);
      EXPECT_EQ(gTransformRecord.AppliedSize.X, 64);
      EXPECT_EQ(PreviewPixel(level, 32, 18), 0xFF00FF00u);
    } else {
      EXPECT_EQ(gTransformRecord.Source, nullptr);
      // Row 30 is in the black half, so a frame left untransformed reads black.
      EXPECT_EQ(PreviewPixel(level, 32, 30), kOpaqueBlack);
    }
  }
  GetColorTransformHook = previous;
}

// The film strip picture must be 58 x 187 with every pixel fully opaque.
TEST(VideoPreviewStripTest, PictureIsOpaqueAndOfItsSize) {
  TSysBitmap* strip = VideoPreviewStrip();
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->Width(), 58);
  EXPECT_EQ(strip->Height(), 187);
  for (int32_t y = 0; y < strip->Height(); ++y)
    for (int32_t x = 0; x < strip->Width(); ++x) ASSERT_EQ(strip->Row32(y)[x].A, 255) << x << "," << y;
}

TEST(VideoPreviewStripTest, PlacementByAspect) {
  struct TCase {
    int32_t W, H;
    double Scale;
    int32_t SH, SW, Half, C, V;
  };
  // The strip height is the picture height times the scale (720 x 1.0, 800 x 1.4 = 1120). The crop
  // is half the excess, (1120 - 800) / 2 = 160, and the visible height is the picture's own.
  const std::vector<TCase> cases = {
      {1280, 720, 1.0, 720, 223, 110, 0, 720},      // exactly 16:9
      {1920, 800, 1.4, 1120, 347, 172, 160, 800},  // wider
      {720, 576, 1.0, 576, 179, 88, 0, 576},
  };
  for (const TCase& c : cases) {
    const TStripPlacement p = VideoStripPlacement(c.W, c.H);
    EXPECT_EQ(p.Scale, c.Scale) << c.W;
    EXPECT_EQ(p.Height, c.SH) << c.W;
    EXPECT_EQ(p.Width, c.SW) << c.W;
    EXPECT_EQ(p.Half, c.Half) << c.W;
    EXPECT_EQ(p.Crop, c.C) << c.W;
    EXPECT_EQ(p.Visible, c.V) << c.W;
  }
}

// The edges show the scaled strip's columns; everything between is the picture.
TEST(VideoPreviewStripTest, EdgesCopyTheScaledStripHalves) {
  struct TCase {
    int32_t W, H;
  };
  for (const TCase& c : std::vector<TCase>{{1280, 720}, {1920, 800}}) {
    const TStripPlacement p = VideoStripPlacement(c.W, c.H);
    TRef<TSysDirectWrapper> scaled = NewSysDirectWrapper(p.Width, p.Height, FormatA8R8G8B8);
    ResizeNearest32(VideoPreviewStrip(), scaled.Get());
    auto picture = MakeRef<TDirectBitmap>(c.W, c.H, FormatR8G8B8);
    picture->FillRect(picture->Bounds(), 0x00336699u);
    TRef<TSysDirectWrapper> result = DecorateVideoPreview(picture.Get(), false);
    ASSERT_TRUE(result);
    // Column Half + 10 lies inside the picture, which comes back as opaque 0x336699.
    const uint32_t marker = PreviewPixel(result.Get(), p.Half + 10, 0);
    EXPECT_EQ(marker, 0xFF336699u);
    int32_t mismatches = 0;
    for (int32_t y : {0, c.H / 3, c.H - 1}) {
      // Left edge: result column x shows scaled strip column x + 1. For 1280 x 720, columns 0 ..
      // 108 show strip columns 1 .. 110, and column 109 is picture.
      for (int32_t x = 0; x < p.Half - 1; ++x)
        mismatches += PreviewPixel(result.Get(), x, y) != PreviewPixel(scaled.Get(), x + 1, y + p.Crop);
      // Right edge: the last Half columns show strip columns from Half on. For 1280 that is result
      // 1170 .. 1279 from strip 110 .. 219.
      for (int32_t x = c.W - p.Half; x < c.W; ++x)
        mismatches += PreviewPixel(result.Get(), x, y) != PreviewPixel(scaled.Get(), x - (c.W - p.Half) + p.Half, y + p.Crop);
      // The column just inside each edge must still be picture.
      mismatches += PreviewPixel(result.Get(), p.Half - 1, y) != marker;
      mismatches += PreviewPixel(result.Get(), c.W - p.Half - 1, y) != marker;
    }
    EXPECT_EQ(mismatches, 0) << c.W;
  }
}

TEST(VideoPreviewStripTest, TakenDirectBitmapIsDecoratedInPlaceOthersAreCopied) {
  auto direct = MakeRef<TDirectBitmap>(100, 50, FormatA8R8G8B8);
  // Adds the reference that passing true hands over, so the test's own TRef stays valid.
  TRefObject::AddReference(direct.Get());
  TRef<TSysDirectWrapper> taken = DecorateVideoPreview(direct.Get(), true);
  EXPECT_EQ(taken->Direct(), direct.Get());

  auto other = MakeRef<TDirectBitmap>(100, 50, FormatR8G8B8);
  other->FillRect(other->Bounds(), 0x00FFFFFFu);
  TRef<TSysDirectWrapper> copied = DecorateVideoPreview(other.Get(), false);
  EXPECT_NE(copied->Direct(), nullptr);
  // Bitmaps not taken are copied into a new 32-bit bitmap, whatever their own format.
  EXPECT_EQ(copied->PixelFormat(), FormatA8R8G8B8);
  EXPECT_EQ(other->Row24(0)[0].R, 255);  // the given bitmap is only read
  EXPECT_EQ(other->RefCount(), 1);
}

TEST(VideoDisplaySizeTest, AspectAndRotationSwap) {
  struct TCase {
    int32_t W, H, Aspect, Rotation;
    bool Swap;
    int32_t OutW, OutH;
  };
  // At 576 rows, aspect 2 gives 576 x 16 / 9 = 1024 and aspect 1 gives 576 x 4 / 3 = 768, while 0
  // and 7 keep the stored 720. Quarter turns swap only when asked. 720 x 480 at aspect 2 gives
  // 853, then swaps to 480 x 853.
  const std::vector<TCase> cases = {
      {720, 576, 2, 0, true, 1024, 576},  {720, 576, 1, 0, true, 768, 576},   {720, 576, 0, 0, true, 720, 576},
      {720, 576, 7, 0, true, 720, 576},   {1920, 1080, 0, 90, true, 1080, 1920}, {1920, 1080, 0, 90, false, 1920, 1080},
      {1920, 1080, 0, 270, true, 1080, 1920}, {1920, 1080, 0, 180, true, 1920, 1080},
      {1920, 1080, 0, -90, true, 1080, 1920}, {720, 480, 2, 90, true, 480, 853},
  };
  for (const TCase& c : cases) {
    const TPoint size = VideoDisplaySize({.Width = c.W, .Height = c.H, .Aspect = c.Aspect, .Rotation = c.Rotation}, c.Swap);
    EXPECT_EQ(size.X, c.OutW) << c.W << " " << c.Aspect << " " << c.Rotation;
    EXPECT_EQ(size.Y, c.OutH) << c.W << " " << c.Aspect << " " << c.Rotation;
  }
}

TEST(VideoDisplaySizeTest, NormalizeRotationTakesTheMagnitudeOfNegativeAngles) {
  // Negative angles take their magnitude before wrapping, so -450 becomes 450 and then 90.
  const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 0},     {90, 90},   {359, 359}, {360, 0},
                                                          {450, 90},  {-90, 90},  {-270, 270}, {-450, 90}};
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeRotation({.Rotation = in}), out) << in;
}

TEST(YUVImageToRGBTest, ChromaIsSharedByTwoByTwoPixelsAndStandardsDiffer) {
  // Chroma is stored at half resolution, so chroma pixel (1, 1) covers luma pixels 2 .. 3 in both
  // directions.
  auto image = MakeRef<TDirectYUVImage>(TVideoPreviewParams{.Width = 4, .Height = 4});
  for (int32_t y = 0; y < 4; ++y) std::memset(image->Plane(0)->Row(y), 81, 4);
  // Chroma pixel (1, 1) is red, the others neutral.
  image->Plane(1)->Row(1)[1] = 90;
  image->Plane(2)->Row(1)[1] = 240;
  TRef<TDirectBitmap> bt709 = YUVImageToRGB(image.Get(), true, false);
  ASSERT_EQ(bt709->Width(), 4);
  const TFColorA grey = bt709->Row32(0)[0];
  EXPECT_EQ(grey.R, grey.G);
  EXPECT_EQ(grey.G, grey.B);
  for (TPoint p : {TPoint{2, 2}, TPoint{3, 2}, TPoint{2, 3}, TPoint{3, 3}}) {
    const TFColorA red = bt709->Row32(p.Y)[p.X];
    EXPECT_EQ(red.A, 255);
    EXPECT_GT(red.R, 200);
    EXPECT_LT(red.G, 60);
  }
  // Pixel (1, 1) uses chroma (0, 0), which stays neutral, so it matches the grey.
  EXPECT_EQ(FColorAToColor(bt709->Row32(1)[1]), FColorAToColor(grey));
  TRef<TDirectBitmap> bt2020 = YUVImageToRGB(image.Get(), true, true);
  EXPECT_NE(FColorAToColor(bt2020->Row32(3)[3]), FColorAToColor(bt709->Row32(3)[3]));
  // BT.601 takes more green away for the same red chroma (0 against 24).
  TRef<TDirectBitmap> bt601 = YUVImageToRGB(image.Get(), true, false, true);
  EXPECT_LT(bt601->Row32(3)[3].G + 12, bt709->Row32(3)[3].G);
  EXPECT_EQ(FColorAToColor(bt601->Row32(0)[0]), FColorAToColor(grey));
  TRef<TDirectBitmap> rgb24 = YUVImageToRGB(image.Get(), false, false);
  // False as the second argument gives a 24-bit result with the same colour values.
  EXPECT_EQ(rgb24->PixelFormat(), FormatR8G8B8);
  EXPECT_EQ(rgb24->Row24(3)[3].R, bt709->Row32(3)[3].R);
}

TEST(YUVRowToRGBTest, FixedPointBytes) {
  // Values are 16.16 fixed point, rounded to nearest: 0x7FFF gives 0, 0x8000 gives 1, 0x18000
  // (1.5) gives 2. Negatives clamp to 0 and anything past 255 clamps to 255.
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {-5, 0}, {0, 0}, {0x7FFF, 0}, {0x8000, 1}, {0x18000, 2}, {0xFF7FFF, 255}, {0xFF8000, 255}, {0x7FFFFFFF, 255}};
  for (const auto& [in, out] : cases) EXPECT_EQ(FixedToByte(in), out) << in;
  int32_t a = 3, b = -7;
  SwapIntegers(a, b);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, 3);
}

TEST(YUVRowToRGBTest, PairsShareChromaAndAnOddLastPixelIsLeft) {
  const uint8_t yRow[] = {0, 235, 16, 126, 200};
  const uint8_t uRow[] = {0, 128, 128};
  const uint8_t vRow[] = {0, 0, 128, 128};
  std::vector<uint8_t> out24(9, 0xAA), out32(12, 0xAA);
  // Pixels from Y index 1 on, chroma from U index 1 and V index 2.
  YUVRowToRGB24(yRow, uRow, vRow, 1, 1, 2, 3, out24.data());
  YUVRowToRGB32(yRow, uRow, vRow, 1, 1, 2, 3, out32.data());
  EXPECT_EQ(out24, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0xAA, 0xAA, 0xAA}));
  // Each 32-bit pixel ends with an opaque 255 byte.
  EXPECT_EQ(out32, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 0xAA, 0xAA, 0xAA, 0xAA}));
  // A saturated blue-difference: blue clips high, red stays at luma.
  const uint8_t y2[] = {126, 126};
  const uint8_t u2[] = {240};
  const uint8_t v2[] = {128};
  uint8_t pair[6];
  YUVRowToRGB24(y2, u2, v2, 0, 0, 0, 2, pair);
  // The first byte holds blue, which clips at 255.
  EXPECT_EQ(pair[0], 255);
  // 110 is 126 - 16; with V neutral, red is the scaled luma alone, while green below loses the
  // blue-difference term for 240 - 128 = 112.
  EXPECT_EQ(pair[2], FixedToByte(76309 * 110));
  EXPECT_EQ(pair[1], FixedToByte(76309 * 110 - 25625 * 112));
}

// Expects 24 entries, each starting with a dot, from .avi through .3gp at index 11 to .ts last.
TEST(VideoPreviewExtensionsTest, TwentyFourDottedWords) {
  const std::vector<UString>& list = VideoPreviewExtensions();
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list.front(), u".avi");
  EXPECT_EQ(list[11], u".3gp");
  EXPECT_EQ(list.back(), u".ts");
}

}  // namespace
}  // namespace tamrel
