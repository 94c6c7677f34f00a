/*
 * Tests the frame timing of TFrameSource, the duration and heaviness helpers on TVideoParams, and
 * the global FrameSourceFactory and FrameSourceFileFilter hooks behind CreateFrameSource,
 * GetVideoParams and OpenFrameSource. The stub sources never decode: TTimedSource gets its Params
 * set by hand, and TStubSource reads them from the stream, so a test can write a file whose frame
 * count and width it knows. The FrameSourceFactoryTest fixture installs the stub factory and the
 * ".txt" filter in SetUp and puts the previous hooks back in TearDown. Because the stubs record
 * every seek and every factory call is counted, the tests can check both which frame was asked for
 * and whether a file was opened again or answered from the parameter cache.
 */
#include "media/video/kxVideoSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/streams/kxStream.h"
#include "tests/core/ReleaseProbe.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// A source whose parameters come from the stream: its first byte is the
// frame count, its size the width. It remembers the frames it was asked for.
class TStubSource : public TFrameSource {
public:
  // The first byte becomes the frame count (0 for an empty stream) and the stream size the width;
  // e.g. WriteVideo("clip.mp4", 40, 100) gives 40 frames, 100 wide.
  explicit TStubSource(TStream* stream, bool ownsStream) {
    stream->SetPosition(0);
    Params.FrameCount = stream->GetSize() > 0 ? stream->ReadUInt8() : 0;
    Params.Size = {static_cast<int32_t>(stream->GetSize()), 1};
    Params.FrameRate = 25;
    // An owned stream goes into HeldObjects, so it is released with the source.
    if (ownsStream) HeldObjects().Append(stream);
  }
  bool SeekFrame(int64_t index) override {
    // Every index asked for is kept, so tests can check exactly which seeks GetFrame made.
    Sought.push_back(index);
    return true;
  }
  // The copies fail: these tests need parameters and seeks, never pixels.
  bool CopyToYUVImage(TYUVImage*) override { return false; }
  bool CopyToBitmap(TBitmap*) override { return false; }
  std::vector<int64_t> Sought;
};

// Reset in SetUp; the cache tests read it to tell a fresh open from a cached answer.
int gFactoryCalls = 0;

TRef<TFrameSource> StubFactory(TStream* stream, bool ownsStream, const UString&, const TVideoExtParams&) {
  ++gFactoryCalls;
  return MakeRef<TStubSource>(stream, ownsStream);
}

// Declines any ".txt" name; declined files never reach the factory.
bool AcceptsNoText(const UString& fileName) { return !fileName.ends_with(u".txt"); }

// Installs the stub factory (and, when asked, the filter) for one test.
class FrameSourceFactoryTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    gFactoryCalls = 0;
    // InstallHook returns the hook it replaced; both are kept so TearDown can put them back.
    fPreviousFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&StubFactory>());
    fPreviousFilter = InstallHook(FrameSourceFileFilter, TFrameSourceFileFilter::Of<&AcceptsNoText>());
  }
  void TearDown() override {
    // The hooks are global, so they are restored before the folder goes and before the next test
    // runs.
    FrameSourceFactory = fPreviousFactory;
    FrameSourceFileFilter = fPreviousFilter;
    TestFolder::TearDown();
  }
  // Byte 0 holds the frame count and the total size becomes the width; frameCount is a uint8_t, so
  // at most 255 frames.
  void WriteVideo(const std::string& name, uint8_t frameCount, std::size_t size) {
    std::string bytes(size, 'v');
    bytes[0] = static_cast<char>(frameCount);
    MakeFile(name, bytes);
  }

  TFrameSourceFactory fPreviousFactory;
  TFrameSourceFileFilter fPreviousFilter;
};

// A source without a stream; each test sets its Params directly.
class TTimedSource : public TFrameSource {
public:
  bool SeekFrame(int64_t index) override {
    Sought.push_back(index);
    return true;
  }
  bool CopyToYUVImage(TYUVImage*) override { return false; }
  bool CopyToBitmap(TBitmap*) override { return false; }
  std::vector<int64_t> Sought;
};

// At 25 frames a second a frame lasts 40 ms: frame 249 starts at 249 * 40 = 9960 ms and is the
// last of 250, 39.9 ms still falls in frame 0, and the duration is 250 * 40 = 10000 ms.
TEST(FrameSourceTimesTest, TwentyFiveFramesPerSecond) {
  TRef<TTimedSource> source = MakeRef<TTimedSource>();
  source->Params.FrameRate = 25;
  source->Params.FrameCount = 250;
  bool isLast = true;
  EXPECT_EQ(source->FrameToTime(0, isLast), 0.0);
  EXPECT_FALSE(isLast);
  EXPECT_EQ(source->FrameToTime(249, isLast), 9960.0);
  EXPECT_TRUE(isLast);
  EXPECT_EQ(source->FrameLength, 40.0);
  EXPECT_EQ(source->TimeToFrame(39.9), 0);
  EXPECT_EQ(source->TimeToFrame(40), 1);
  EXPECT_EQ(source->DurationMs(), 10000.0);

  // GetFrame fills the start, the next frame's start and IsLast, and seeks to the frame once.
  kxVideoSource::TFrameInfo info;
  EXPECT_TRUE(source->GetFrame(248, info));
  EXPECT_EQ(info.Index, 248);
  EXPECT_EQ(info.Time, 9920.0);
  EXPECT_EQ(info.NextTime, 9960.0);
  EXPECT_FALSE(info.IsLast);
  EXPECT_EQ(source->Sought, std::vector<int64_t>{248});
}

TEST(FrameSourceTimesTest, TimesBeyondEveryFrameSaturate) {
  // A project's speed curve can map a time to any double.
  TRef<TTimedSource> source = MakeRef<TTimedSource>();
  source->Params.FrameRate = 25;
  // Times beyond the int64 range clamp to its ends, NaN gives frame 0, and -40 ms is frame -1.
  const std::pair<double, int64_t> cases[] = {{1e300, INT64_MAX},
                                              {-1e300, INT64_MIN},
                                              {HUGE_VAL, INT64_MAX},
                                              {std::nan(""), 0},
                                              {-40, -1}};
  for (const auto& [ms, index] : cases) EXPECT_EQ(source->TimeToFrame(ms), index) << ms;
}

TEST(FrameSourceTimesTest, WithoutFrameRateTimesAreZeroAndTheFrameIsLast) {
  TRef<TTimedSource> source = MakeRef<TTimedSource>();
  // A NaN frame rate makes every time zero.
  source->Params.FrameRate = std::nan("");
  bool isLast = false;
  EXPECT_EQ(source->FrameToTime(5, isLast), 0.0);
  // FrameToTime leaves isLast as it was, while GetFrame below sets IsLast.
  EXPECT_FALSE(isLast);  // untouched
  // Filled with other values first, so each field checked below must have been written by
  // GetFrame.
  kxVideoSource::TFrameInfo info{7, 1, 2, false};
  EXPECT_TRUE(source->GetFrame(3, info));
  EXPECT_EQ(info.Index, 3);
  EXPECT_EQ(info.Time, 0.0);
  EXPECT_EQ(info.NextTime, 0.0);
  EXPECT_TRUE(info.IsLast);
  EXPECT_EQ(source->Sought, std::vector<int64_t>{3});
  // A source that overrides neither reports PF_BGRA8 and no hardware decoding.
  EXPECT_EQ(source->GetPixelFormatName(), u"PF_BGRA8");
  EXPECT_FALSE(source->IsHardwareDecoding());
}

TEST(VideoDurationTest, WholeAndExactMilliseconds) {
  TVideoParams params;
  // Default parameters have no frames, so both durations are zero.
  EXPECT_EQ(VideoDurationMs(params), 0);
  EXPECT_EQ(VideoDurationMsExact(params), 0.0);
  params.FrameCount = 250;
  params.FrameRate = 30000.0 / 1001.0;
  // 250 frames at 30000/1001 fps last 250 * 1001 / 30 = 8341.67 ms, given as 8342 whole
  // milliseconds.
  EXPECT_EQ(VideoDurationMs(params), 8342);
  EXPECT_NEAR(VideoDurationMsExact(params), 8341.6667, 0.0001);
}

TEST(IsHeavyVideoTest, LargeFramesOfCodecsOtherThanH264) {
  const struct {
    const char16_t* Codec;
    int32_t Width, Height;
    bool Heavy;
  } cases[] = {{u"HEVC", 1280, 720, true},  {u"H264", 3840, 2160, false}, {u"VP9", 1024, 576, false},
               {u"MPEG2", 1280, 719, true}, {u"OTHER", 1279, 719, false}, {u"", 0, 0, false}};
  for (const auto& c : cases) {
    TVideoParams params;
    params.Codec = c.Codec;
    params.Size = {c.Width, c.Height};
    EXPECT_EQ(IsHeavyVideo(params), c.Heavy) << c.Width << "x" << c.Height;
  }
}

TEST(HeldObjectsTest, ReleasedWithTheSource) {
  std::atomic<int> releases = 0;
  TRef<TTimedSource> source = MakeRef<TTimedSource>();
  // The probe counts its own release in `releases`.
  source->HeldObjects().Append(new TProbe(&releases, 1));
  source.Reset();
  EXPECT_EQ(releases, 1);
}

TEST_F(FrameSourceFactoryTest, WithoutAFactoryAnOwnedStreamIsReleased) {
  FrameSourceFactory = TFrameSourceFactory();
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  // The detached raw pointer carries one extra reference, which an owning CreateFrameSource must
  // give up.
  TStream* handed = TRef<TStream>(stream).Detach();  // the reference handed over
  EXPECT_FALSE(CreateFrameSource(handed, true, u"clip.mp4", DefaultVideoExtParams));
  // Back to one reference: the owned reference was released even though no factory existed.
  EXPECT_EQ(stream->RefCount(), 1);
  // A borrowed stream is not released: the count stays at one.
  EXPECT_FALSE(CreateFrameSource(stream.Get(), false, u"clip.mp4", DefaultVideoExtParams));
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST_F(FrameSourceFactoryTest, FilteredFilesAreNotTried) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  TStream* handed = TRef<TStream>(stream).Detach();
  // The filter declines the name before any factory call, yet the owned reference is still
  // released.
  EXPECT_FALSE(CreateFrameSource(handed, true, u"notes.txt", DefaultVideoExtParams));
  EXPECT_EQ(stream->RefCount(), 1);
  EXPECT_EQ(gFactoryCalls, 0);
}

// Parameters are cached per file version, told apart by size and modification time.
TEST_F(FrameSourceFactoryTest, ParametersAreCachedPerFileVersion) {
  WriteVideo("clip.mp4", 40, 100);
  TVideoParams params;
  GetVideoParams(params, Path("clip.mp4"));
  EXPECT_EQ(params.FrameCount, 40);
  EXPECT_EQ(params.Size.X, 100);
  // The same unchanged file, answered without a second factory call.
  GetVideoParams(params, Path("clip.mp4"));
  EXPECT_EQ(params.FrameCount, 40);
  EXPECT_EQ(gFactoryCalls, 1);  // the second answer came from the cache

  // Rewritten the same day with another size: opened again.
  WriteVideo("clip.mp4", 60, 120);
  GetVideoParams(params, Path("clip.mp4"));
  EXPECT_EQ(params.FrameCount, 60);
  EXPECT_EQ(gFactoryCalls, 2);

  // Same size, a later modification time: opened again too.
  WriteVideo("clip.mp4", 70, 120);
  // Moves the write time 2 s on, so the version differs even when the rewrite falls within the
  // same timestamp tick.
  std::filesystem::last_write_time(Native("clip.mp4"),
                                   std::filesystem::last_write_time(Native("clip.mp4")) + std::chrono::seconds(2));
  GetVideoParams(params, Path("clip.mp4"));
  EXPECT_EQ(params.FrameCount, 70);
  EXPECT_EQ(gFactoryCalls, 3);
}

// A factory whose opens wait while held, counting them.
std::atomic<bool> gOpensHeld{false};
std::atomic<int32_t> gHeldOpens{0};

// Spins while gOpensHeld is set, so a test can keep an open under way as long as it needs.
TRef<TFrameSource> HeldFactory(TStream* stream, bool ownsStream, const UString&, const TVideoExtParams&) {
  ++gHeldOpens;
  while (gOpensHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return MakeRef<TStubSource>(stream, ownsStream);
}

// A file one thread is opening (the task list's item start) is not opened
// again for its parameters on another (the list's row): the look-up waits
// for that open and answers its parameters.
TEST_F(FrameSourceFactoryTest, ALookUpWaitsForAnOpenOfTheFileUnderWay) {
  WriteVideo("opening.mp4", 33, 90);
  FrameSourceFactory = TFrameSourceFactory::Of<&HeldFactory>();
  gHeldOpens = 0;
  gOpensHeld = true;
  TRef<TFrameSource> opened;
  std::thread opener([&] { opened = OpenFrameSource(Path("opening.mp4"), DefaultVideoExtParams); });
  while (gHeldOpens == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> answered{false};
  TVideoParams params;
  std::thread reader([&] {
    GetVideoParams(params, Path("opening.mp4"));
    answered = true;
  });
  // Gives the reader time to finish if it did not wait; it must still be blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(answered) << "the look-up waits for the open under way";
  gOpensHeld = false;
  opener.join();
  reader.join();
  ASSERT_TRUE(opened);
  // The reader got the opener's 33 frames, not zeros.
  EXPECT_EQ(params.FrameCount, 33);
  EXPECT_EQ(gHeldOpens, 1) << "the file was opened once";
}

TEST_F(FrameSourceFactoryTest, SourcesMadeForAFileFillTheCache) {
  WriteVideo("made.mp4", 12, 30);
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  stream->WriteUInt8(12);
  // Created from a memory stream but under the file's name, so the source's parameters are cached
  // for that file.
  TRef<TFrameSource> source = CreateFrameSource(stream.Get(), false, Path("made.mp4"), DefaultVideoExtParams);
  ASSERT_TRUE(source);
  TVideoParams params;
  GetVideoParams(params, Path("made.mp4"));
  EXPECT_EQ(params.FrameCount, 12);
  // The memory stream holds one byte, so width 1 rather than the file's 30.
  EXPECT_EQ(params.Size.X, 1);  // the stream's, not the file's
  EXPECT_EQ(gFactoryCalls, 1);
}

TEST_F(FrameSourceFactoryTest, UnreadableFilesGiveZeroParameters) {
  TVideoParams params;
  params.FrameCount = 9;
  // Starts from a non-zero count, so the zero below shows the lookup wrote it.
  GetVideoParams(params, Path("missing.mp4"));
  EXPECT_EQ(params.FrameCount, 0);
  EXPECT_EQ(params.FrameRate, 0.0);
  MakeFile("notes.txt", "text");
  GetVideoParams(params, Path("notes.txt"));
  EXPECT_EQ(params.FrameRate, 0.0);
  // Neither the missing file nor the filtered ".txt" reached the factory.
  EXPECT_EQ(gFactoryCalls, 0);
}

}  // namespace
}  // namespace tamrel
