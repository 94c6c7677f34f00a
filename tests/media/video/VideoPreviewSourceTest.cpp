// Video files loaded as pictures through the image registry, with real
// FFmpeg frame sources over clips the ffmpeg tool makes once per build.
#include "media/video/VideoPreviewSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysVideoPreviewStrip.h"
#include "imaging/ops/BitmapGeometry.h"
#include "media/ffmpeg/FFmpegImageLoader.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

// Builds a cached ffmpeg fixture of a test pattern at the given size and length, encoded with the
// kX264 arguments; callers treat an empty path as a fixture that could not be made.
std::string PatternClip(const std::string& name, int width, int height, double seconds) {
  return MediaFixture(name, Join(TestPattern(width, height, seconds), kX264));
}

// Blue with a red top-left quadrant, displayed turned 90 degrees clockwise.
// The tool writes a display matrix only when it copies a stream, and its
// "rotate" tag counts the turn the other way there.
std::string ClockwiseQuadrantClip(const std::string& name, int width, int height) {
  // Written in the "WxH" form the lavfi colour source takes, e.g. "1920x1080".
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The red box is width / 2 by height / 2 at the origin, so for 1920x1080 it fills the 960x540
  // top-left quarter.
  const std::string plain = MediaFixture(
      "upright-" + name, Join({"-f", "lavfi", "-i",
                               "color=c=blue:size=" + size + ":rate=25:duration=0.2,drawbox=x=0:y=0:w=" +
                                   std::to_string(width / 2) + ":h=" + std::to_string(height / 2) + ":color=red:t=fill"},
                              kX264));
  // The rotated clip is made from this one, so an empty path is passed on for the caller's
  // ASSERT_FALSE to catch.
  if (plain.empty()) return {};
  // Stream copy keeps the encoded frames upright, so only the display matrix turns them; the test
  // checks that the source reads it as Rotation 90.
  return MediaFixture(name, {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=270"});
}

// Read-only, denying no other opener, and failing rather than creating when the file is absent.
TRef<TStream> OpenClipStream(const std::string& path) {
  return TFileStream::CreateOpen(Utf8ToUtf16(path), am_Read, dm_DenyNone, om_OpenExisting);
}

// Reads the 4 bytes of one pixel and packs them into a uint32 in host byte order; the whole value
// is compared, or channels are shifted out as isRed does.
uint32_t PixelAt(TBitmap* bitmap, int32_t x, int32_t y) {
  std::vector<uint8_t> bytes(4);
  bitmap->ReadBytes(bytes, 0, x, y, 1);
  uint32_t pixel = 0;
  std::memcpy(&pixel, bytes.data(), 4);
  return pixel;
}

// Pixels that differ between two bitmaps of one size (-1 for other sizes).
int64_t Differences(TBitmap* a, TBitmap* b) {
  // A size mismatch gives -1 rather than 0, so EXPECT_EQ(..., 0) cannot pass for a preview of the
  // wrong size.
  if (a->Width() != b->Width() || a->Height() != b->Height()) return -1;
  int64_t count = 0;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) count += PixelAt(a, x, y) != PixelAt(b, x, y);
  // Counts every differing pixel, so 0 means an exact match and any positive count shows the two
  // frames differ.
  return count;
}

// The frame source's own frame at an index, converted and decorated as a
// preview is.
TRef<TSysBitmap> SourceFrame(const std::string& path, int64_t index) {
  // A fresh stream and source per call, so each expected frame comes from its own decoder and not
  // from the one the loader used.
  TRef<TStream> stream = OpenClipStream(path);
  TRef<TFrameSource> source = CreateFrameSourceDefault(stream.Get(), false, Utf8ToUtf16(path));
  // Any failing step returns null; the test asserts on both results before comparing.
  if (!source) return nullptr;
  kxVideoSource::TFrameInfo info;
  if (!source->GetFrame(index, info)) return nullptr;
  const TVideoPreviewParams params = PreviewParamsOf(source->Params);
  // The YUV frame is shaped by the preview parameters taken from the source's Params, as the
  // preview's own frame would be.
  auto frame = MakeRef<TDirectYUVImage>(params);
  if (!source->CopyToYUVImage(frame.Get())) return nullptr;
  // Converted with the same gamut and Rec601 flags the parameters carry.
  TRef<TDirectBitmap> rgb = YUVImageToRGB(frame.Get(), true, params.WideGamut, params.Rec601);
  // Detach hands the RGB bitmap's reference on to DecorateVideoPreview.
  return DecorateVideoPreview(rgb.Detach(), true);
}

// The preview is taken at half the duration, capped at ten seconds: 4 s gives 2000 ms, which is
// frame 50 at 40 ms a frame; 30 s gives 15000 ms, capped to 10000 ms, which is frame 250.
TEST(VideoPreviewSourceTest, FrameAtHalfTheDurationAtMostTenSeconds) {
  struct TCase {
    std::string Clip;
    double Time;
    int64_t Index;  // at 25 frames a second
  };
  const std::vector<TCase> cases = {{PatternClip("preview-4s.mp4", 160, 120, 4), 2000, 50},
                                    {PatternClip("preview-30s.mp4", 96, 64, 30), 10000, 250}};
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.Clip.empty());
    {
      // Scoped so this stream and source are released before the registry opens the same file.
      TRef<TStream> stream = OpenClipStream(c.Clip);
      TRef<TFrameSource> source = CreateFrameSourceDefault(stream.Get(), false, Utf8ToUtf16(c.Clip));
      ASSERT_TRUE(source);
      // Checks the time-to-index step on its own, apart from the pixel comparison below.
      EXPECT_EQ(source->TimeToFrame(c.Time), c.Index) << c.Clip;
    }
    TRef<TImage> image = LoadImageFromFile(Utf8ToUtf16(c.Clip));
    ASSERT_TRUE(image) << c.Clip;
    // A video file must come back through the video preview store and not as a plain picture.
    EXPECT_TRUE(dynamic_cast<TVideoPreviewImage*>(image->Store()));
    TBitmap* preview = image->GetBitmap();
    ASSERT_TRUE(preview);
    TRef<TSysBitmap> expected = SourceFrame(c.Clip, c.Index);
    // The frame one before, so that a zero difference against `expected` also shows it was not a
    // neighbouring frame.
    TRef<TSysBitmap> neighbour = SourceFrame(c.Clip, c.Index - 1);
    ASSERT_TRUE(expected && neighbour);
    EXPECT_EQ(Differences(preview, expected.Get()), 0) << c.Clip;
    EXPECT_GT(Differences(preview, neighbour.Get()), 0) << c.Clip;  // the frames do tell apart
  }
}

// With a borrowed stream the loader must release every reference it took before returning; the
// preview still has to match one loaded from the file path.
TEST(VideoPreviewSourceTest, StreamNotHandedOverMayBeClosedRightAfterLoading) {
  const std::string clip = PatternClip("preview-4s.mp4", 160, 120, 4);
  // Loaded by path, so the registry opens and owns its own stream; it serves as the reference
  // picture.
  TRef<TImage> handedOver = LoadImageFromFile(Utf8ToUtf16(clip));
  ASSERT_TRUE(handedOver);
  TRef<TStream> stream = OpenClipStream(clip);
  TRef<TImage> image = LoadImageFromBorrowedStream(stream.Get(), Utf8ToUtf16(clip));
  ASSERT_TRUE(image);
  // One reference left means only the local `stream` holds it.
  EXPECT_EQ(stream->RefCount(), 1);  // no decoder holds it any more
  // The stream is closed before GetBitmap, so the preview must not depend on it afterwards.
  stream.Reset();
  TBitmap* preview = image->GetBitmap();
  ASSERT_TRUE(preview);
  EXPECT_EQ(Differences(preview, handedOver->GetBitmap()), 0);
}

TEST(VideoPreviewSourceTest, QuarterTurnGivesAnUprightPreviewWithFilmEdgesTopAndBottom) {
  // A 1920x1080 clip displayed a quarter turn clockwise, so the preview is expected at 1080x1920.
  const std::string clip = ClockwiseQuadrantClip("preview-clockwise.mp4", 1920, 1080);
  ASSERT_FALSE(clip.empty());
  {
    TRef<TStream> stream = OpenClipStream(clip);
    TRef<TFrameSource> source = CreateFrameSourceDefault(stream.Get(), false, Utf8ToUtf16(clip));
    ASSERT_TRUE(source);
    // The source must report the turn before the preview's placement is checked.
    ASSERT_EQ(source->Params.Rotation, 90);
  }
  TRef<TImage> image = LoadImageFromFile(Utf8ToUtf16(clip));
  ASSERT_TRUE(image);
  TBitmap* preview = image->GetBitmap();
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->Width(), 1080);
  ASSERT_EQ(preview->Height(), 1920);
  // Clockwise: the red top-left quadrant of the frame is now top right.
  const auto isRed = [](uint32_t pixel) {
    // Bits 16 to 23 are taken as red and the two lower bytes as green and blue; the loose bounds
    // allow for YUV conversion error.
    return (pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) < 60 && (pixel & 0xFF) < 60;
  };
  // In the 1080x1920 preview, x 810 is right of the middle column 540 and y 480 is above the
  // middle row 960, so this point is top right; the next two points sit top left and bottom right.
  EXPECT_TRUE(isRed(PixelAt(preview, 810, 480)));
  EXPECT_FALSE(isRed(PixelAt(preview, 270, 480)));
  EXPECT_FALSE(isRed(PixelAt(preview, 810, 1440)));
  // The strip, scaled to the frame's height, runs along the top (the frame's
  // left edge) and the bottom (its right edge).
  const TStripPlacement place = VideoStripPlacement(1920, 1080);
  TRef<TSysDirectWrapper> strip = NewSysDirectWrapper(place.Width, place.Height, FormatA8R8G8B8);
  // The strip is scaled to the placement's size by nearest neighbour, as the preview is expected
  // to have drawn it.
  ResizeNearest32(VideoPreviewStrip(), strip.Get());
  int32_t mismatches = 0;
  // Four sample columns across the preview, including both edges.
  for (int32_t a : {0, 300, 540, 1079}) {
    // A clockwise turn puts frame pixel (fx, fy) at preview (1079 - fy, fx), so preview column a
    // comes from frame row 1079 - a; e.g. a = 0 is frame row 1079.
    const int32_t frameY = 1079 - a;
    // The top band holds preview rows 0 to Half - 2, matched with strip columns 1 to Half - 1.
    for (int32_t b = 0; b < place.Half - 1; ++b)
      mismatches += PixelAt(preview, a, b) != PixelAt(strip.Get(), b + 1, frameY);
    // The bottom band holds the last Half preview rows; row 1920 - Half matches strip column Half,
    // and the last row matches column 2 * Half - 1.
    for (int32_t b = 1920 - place.Half; b < 1920; ++b)
      mismatches += PixelAt(preview, a, b) != PixelAt(strip.Get(), b - (1920 - place.Half) + place.Half, frameY);
  }
  EXPECT_EQ(mismatches, 0);
}

// A 720x576 clip flagged 16:9 must be widened to 576 * 16 / 9 = 1024 pixels while keeping its 576
// rows.
TEST(VideoPreviewSourceTest, WideAspectCodeWidensThePreview) {
  const std::string clip = MediaFixture("preview-anamorphic.mp4",
                                        Join(TestPattern(720, 576, 0.2), Join(kX264, {"-aspect", "16:9"})));
  ASSERT_FALSE(clip.empty());
  TRef<TImage> image = LoadImageFromFile(Utf8ToUtf16(clip));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.X, 1024);
  EXPECT_EQ(image->Params().Size.Y, 576);
  TBitmap* preview = image->GetBitmap();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->Width(), 1024);
}

TEST(VideoPreviewSourceTest, StreamsNoSourceAcceptsAreDeclinedWhereTheyStood) {
  // 4096 bytes of 'x' that no frame source accepts, starting at position 3.
  TRef<TStream> stream = MakeRef<TStringStream>(std::string(4096, 'x'));
  stream->SetPosition(3);
  EXPECT_FALSE(LoadVideoPreview(stream.Get(), u"junk.mp4", false, {}));
  // A declined stream is left at the position it had and with no extra references held.
  EXPECT_EQ(stream->GetPosition(), 3);
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST(VideoPreviewSourceTest, NamelessGifStaysAPicture) {
  // A GIF fixture read from memory with an empty name, so only its content tells the registry what
  // it is.
  const std::string gif = MediaFixture("nameless.gif", TestPattern(32, 24, 1));
  ASSERT_FALSE(gif.empty());
  const std::vector<uint8_t> bytes = FileBytes(gif);
  TRef<TImage> image = LoadImageFromData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), u"");
  ASSERT_TRUE(image);
  // A one-second animated pattern must still load as a picture store, not as a video preview.
  EXPECT_FALSE(dynamic_cast<TVideoPreviewImage*>(image->Store()));
  EXPECT_EQ(image->Params().Size.X, 32);
}

TEST(FFmpegImageLoaderTest, FirstFrameOfAnyReadableFile) {
  const std::string clip = PatternClip("preview-4s.mp4", 160, 120, 4);
  TRef<TStream> stream = OpenClipStream(clip);
  // Loads the first frame through FFmpeg directly, bypassing the registry.
  TRef<TBitmapStore> store = LoadFFmpegImage(stream.Get(), Utf8ToUtf16(clip), false, {});
  ASSERT_TRUE(store);
  TBitmap* first = store->GetBitmap(0, nullptr, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Width(), 160);
  EXPECT_EQ(first->Height(), 120);
  // Three-byte RGB, not the decorated 32-bit preview format.
  EXPECT_EQ(first->PixelFormat(), FormatR8G8B8);

  TRef<TStream> junk = MakeRef<TStringStream>(std::string(4096, 'x'));
  junk->SetPosition(7);
  // A junk stream is declined and left at position 7 with no references kept.
  EXPECT_FALSE(LoadFFmpegImage(junk.Get(), u"junk.png", true, {}));
  EXPECT_EQ(junk->GetPosition(), 7);
  EXPECT_EQ(junk->RefCount(), 1);
}

TEST(FFmpegImageLoaderTest, RegisteredExtensionsReachItThroughTheRegistry) {
  // The loader count before registering, so the registry can be cut back to it.
  const auto kept = static_cast<int32_t>(ImageLoaders().size());
  RegisterFFmpegImageLoader({u".y4m"});
  // A one-frame (0.04 s) y4m fixture, an extension the registry only reaches through the FFmpeg
  // loader once it is registered.
  const std::string clip = MediaFixture("still.y4m", Join(TestPattern(48, 32, 0.04), {"-pix_fmt", "yuv420p"}));
  TRef<TImage> image = LoadImageFromFile(Utf8ToUtf16(clip));
  // Truncated before the assertions, so a failing assertion cannot leave ".y4m" registered for
  // later tests.
  TruncateImageLoaders(kept);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.X, 48);
  // With the loader removed, the same file no longer loads.
  EXPECT_FALSE(LoadImageFromFile(Utf8ToUtf16(clip)));  // unregistered again
}

}  // namespace
}  // namespace tamrel
