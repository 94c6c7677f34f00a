// The music loader opens channels on the music output on its own thread and
// hands every one back, opened or not; channels due together start together.
#include "engine/music/kxZylMusicLoader2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/events/kxThreadEventList.h"
#include "core/files/linuxFolders.h"
#include "core/streams/kxStream.h"
#include "media/audio/kxMusicPlayer.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/engine/music/MusicTestOutput.h"
#include "tests/kits/media/LogRecorder.h"

namespace tamrel {
namespace {

using musictests::TDummyAudioOutput;
using musictests::ToneFile;
using musictests::WaitUntil;

// Stands in for the player's queue: collects the channels handed back.
class TReplyQueue {
public:
  // Routes every event dispatched on the queue through Take, so each ProcessQueue call on the
  // test's thread appends opened channels to Replies.
  TReplyQueue() : Queue(MakeRef<TThreadEventList>()) {
    Queue->SetDispatchFilter(TDispatchFilter::Bind<&TReplyQueue::Take>(this));
  }
  ~TReplyQueue() {
    // The filter holds a pointer to this object, so it is cleared before the queue closes;
    // otherwise a later dispatch could reach Take after this object is gone.
    Queue->SetDispatchFilter({});
    Queue->Close();
  }
  TReplyQueue(const TReplyQueue&) = delete;
  TReplyQueue& operator=(const TReplyQueue&) = delete;

  // Drains the queue on every poll, which WaitUntil makes every 5 ms for up to five seconds, and
  // gives false if fewer than count channels have come back. Replies are never removed here, so a
  // caller that waits again must clear Replies first or pass the running total.
  bool WaitForReplies(std::size_t count) {
    return WaitUntil([&] {
      Queue->ProcessQueue();
      return Replies.size() >= count;
    });
  }

  TRef<TThreadEventList> Queue;
  std::vector<TRef<TZylChannel>> Replies;

private:
  // Every event is marked handled whatever its code, but only kMusicChannelOpened events whose
  // data is a TChannelContainer add a channel; all others are dropped.
  void Take(TRefObject*, uint32_t code, TRefObject* data, bool& handled) {
    handled = true;
    auto* container = dynamic_cast<TChannelContainer*>(data);
    if (code == kMusicChannelOpened && container) Replies.push_back(container->Channel);
  }
};

// A show's resources that are all the same few bytes; it counts the names
// it was asked for.
class TResourceSource : public TFileSource {
public:
  // Records the name, then returns a new stream holding the eight bytes "resource", rewound to 0
  // so the reader gets them from the start.
  TRef<TStream> OpenFile(const UString& name) override {
    Asked.push_back(name);
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    const std::string bytes = "resource";
    stream->Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                  static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
  }
  std::vector<UString> Asked;
};

// Sizes the buffer from GetSize and rewinds before reading, so the whole stream is read wherever
// its position was left.
std::string StreamText(TStream* stream) {
  std::string text(static_cast<std::size_t>(stream->GetSize()), '\0');
  stream->SetPosition(0);
  stream->ReadData(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), 0,
                   static_cast<int32_t>(text.size()));
  return text;
}

// Start and end are times on the show's clock in ms, and fileOffset is ms into the file. The first
// case below shows this: offset 400 started at 2000 ends at 2000 + 1000 - 400 = 2600.
TRef<TZylChannel> NewChannel(TChannelOperator* channelOperator, const UString& file, int32_t itemId,
                             int32_t fileOffset, double start, double end) {
  TRef<TZylChannel> channel = MakeRef<TZylChannel>(channelOperator);
  channel->ItemId = itemId;
  channel->FileName = file;
  channel->FileOffset = fileOffset;
  channel->StartTime = start;
  channel->EndTime = end;
  return channel;
}

// Gives null both when no factory is installed and when the factory's product has no device, so
// the one assertion in SetUp covers both cases.
TRef<TMusicPlayer> DeviceOutput() {
  TRef<TMusicPlayer> output = MusicPlayerFactory ? MusicPlayerFactory() : nullptr;
  return output && output->HasOutput() ? output : nullptr;
}

// The loader's thread over a real output on the dummy driver.
class MusicLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed assertion here ends the test before its body runs and leaves fLoader null, which
    // TearDown checks for.
    ASSERT_TRUE(fOutput) << "no music output on the dummy driver";
    fLoader = MakeRef<TMusicLoader>(DefaultAccessor(), fOutput.Get(), fReplies.Queue.Get());
    ASSERT_TRUE(fLoader->Start());
  }
  void TearDown() override {
    if (fLoader) fLoader->Stop();
  }
  void Open(const TRef<TZylChannel>& channel) {
    fLoader->PostMessage(kMusicOpenChannel, MakeRef<TChannelContainer>(channel));
  }

  // Members are built in declaration order, so fDevice installs the SDL wave output before
  // DeviceOutput runs for fOutput. Declaring fDevice later would give an output with no device.
  TDummyAudioOutput fDevice;
  TRef<TMusicPlayer> fOutput = DeviceOutput();
  TReplyQueue fReplies;
  // A single operator is shared by every channel in a test, and its Count shows how many channels
  // are waiting to be started together.
  TRef<TChannelOperator> fOperator = MakeRef<TChannelOperator>();
  TRef<TMusicLoader> fLoader;
};

TEST_F(MusicLoaderTest, AChannelNeverOutlastsItsSound) {
  // FFmpeg of the bundle the build lays beside the test program.
  if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  ASSERT_TRUE(LoadFFmpeg(0));
  const UString wav = ToneFile(1), mp3 = ToneFile(1, true);
  // Expected is the smaller of End and Start plus the sound's length minus Offset. For the third
  // case, 0 + 1000 is above 500, so 500 stays. WAV must match exactly, while the decoded MP3's
  // length may differ by up to 60 ms.
  const struct {
    UString File;
    int32_t Offset;
    double Start, End, Expected, Tolerance;
  } cases[] = {
      {wav, 0, 0, 3000, 1000, 0},         // a 1 s sound scheduled for 3 s
      {wav, 400, 2000, 9000, 2600, 0},    // from 400 ms into it at 2000
      {wav, 0, 0, 500, 500, 0},           // a shorter span stays
      {mp3, 0, 0, 3000, 1000, 60},        // the coded sound's length is near its tone's
  };
  for (const auto& c : cases) Open(NewChannel(fOperator.Get(), c.File, 7, c.Offset, c.Start, c.End));
  // Replies are matched to cases by index, which relies on the loader handing channels back in the
  // order they were posted.
  ASSERT_TRUE(fReplies.WaitForReplies(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const TZylChannel* channel = fReplies.Replies[i].Get();
    ASSERT_TRUE(channel->Audio);
    EXPECT_NEAR(channel->EndTime.load(), cases[i].Expected, cases[i].Tolerance);
  }
}

TEST_F(MusicLoaderTest, CancelledAndUnopenableChannelsComeBackWithoutAudio) {
  TLogRecorder log;
  // The cancelled id and the missing file both come back with no Audio and with EndTime left at
  // the scheduled 3000.
  Open(NewChannel(fOperator.Get(), ToneFile(1), TZylChannel::kCancelled, 0, 0, 3000));
  Open(NewChannel(fOperator.Get(), u"/no/such/sound.wav", 3, 0, 0, 3000));
  ASSERT_TRUE(fReplies.WaitForReplies(2));
  for (const TRef<TZylChannel>& channel : fReplies.Replies) {
    EXPECT_FALSE(channel->Audio);
    EXPECT_EQ(channel->EndTime.load(), 3000);
  }
  EXPECT_TRUE(log.Saw("+++++++++++++++++++ Channel Create ERROR"));
}

TEST_F(MusicLoaderTest, ChannelsDueTogetherStartTogether) {
  Open(NewChannel(fOperator.Get(), ToneFile(2), 1, 0, 0, 2000));
  Open(NewChannel(fOperator.Get(), ToneFile(1), 1, 0, 0, 1000));
  ASSERT_TRUE(fReplies.WaitForReplies(2));
  TZylChannel* first = fReplies.Replies[0].Get();
  TZylChannel* second = fReplies.Replies[1].Get();

  // Start does nothing until Loaded is set. After that it only queues the channel on the operator
  // (Count 2) without playing it, and StartAll starts every queued channel and empties the queue.
  first->Start();  // not loaded yet: nothing
  EXPECT_FALSE(first->Playing);
  first->Loaded = second->Loaded = true;
  first->Start();
  second->Start();
  EXPECT_EQ(fOperator->Count(), 2);
  EXPECT_FALSE(first->Audio->IsPlaying());
  // A channel stopped before the pass started it only leaves the queue.
  second->Stop();
  EXPECT_FALSE(second->Stopped);
  EXPECT_EQ(fOperator->Count(), 1);
  second->Start();

  fOperator->StartAll();
  EXPECT_EQ(fOperator->Count(), 0);
  EXPECT_TRUE(first->Audio->IsPlaying());
  EXPECT_TRUE(second->Audio->IsPlaying());
  // Stopping a playing channel sets Stopped and clears Playing.
  first->Stop();
  EXPECT_TRUE(first->Stopped);
  EXPECT_FALSE(first->Playing);
  EXPECT_FALSE(first->Audio->IsPlaying());
}

TEST_F(MusicLoaderTest, ReleasedChannelsGoOnTheLoaderThread) {
  TLogRecorder log;
  Open(NewChannel(fOperator.Get(), ToneFile(1), 1, 0, 0, 1000));
  ASSERT_TRUE(fReplies.WaitForReplies(1));
  // Moving the reference out and clearing Replies means the test keeps no reference, so releasing
  // the channel is left to the loader.
  TRef<TZylChannel> channel = std::move(fReplies.Replies[0]);
  fReplies.Replies.clear();
  fLoader->PostMessage(kMusicReleaseChannel, MakeRef<TChannelContainer>(std::move(channel)));
  // The loader handles its messages in order: once the next channel is
  // back, the released one is gone, and its log line written.
  Open(NewChannel(fOperator.Get(), ToneFile(1), 2, 0, 0, 1000));
  // Replies was cleared, so a count of one waits for the second channel.
  ASSERT_TRUE(fReplies.WaitForReplies(1));
  EXPECT_TRUE(log.Saw("+++++++++++++++++++ Destroy Channel "));
}

TEST(MusicLoaderStreamTest, LoadFromDiskOpensThePlainFileAndOtherNamesAreResources) {
  // The process id in the name keeps runs that happen at the same time from using the same file.
  const std::string path = "/tmp/music-loader-plain-" + std::to_string(::getpid()) + ".bin";
  std::ofstream(path, std::ios::binary) << "plain file";
  TRef<TResourceSource> resources = MakeRef<TResourceSource>();
  TRef<TZylFileAccessor> accessor = MakeRef<TZylFileAccessor>(resources.Get());
  TReplyQueue replies;
  // A null output is enough here because OpenStream is called directly and the loader's thread is
  // never started.
  TRef<TMusicLoader> loader = MakeRef<TMusicLoader>(accessor.Get(), nullptr, replies.Queue.Get());

  // With the kLoadFromDiskName prefix the path is read from disk and the resource source is never
  // asked. Without the prefix the same path goes to the source, which returns its fixed bytes.
  TRef<TStream> plain = loader->OpenStream(kLoadFromDiskName + Utf8ToUtf16(path));
  ASSERT_TRUE(plain);
  EXPECT_EQ(StreamText(plain.Get()), "plain file");
  EXPECT_TRUE(resources->Asked.empty());

  TRef<TStream> resource = loader->OpenStream(Utf8ToUtf16(path));
  ASSERT_TRUE(resource);
  EXPECT_EQ(StreamText(resource.Get()), "resource");
  EXPECT_EQ(resources->Asked.size(), 1u);

  // A prefixed path to a missing file gives no stream.
  EXPECT_FALSE(loader->OpenStream(kLoadFromDiskName + Utf8ToUtf16(path + ".missing")));
  ::unlink(path.c_str());
}

TEST(MusicLoaderStreamTest, WithoutOutputEveryChannelComesBackUnopened) {
  TReplyQueue replies;
  TRef<TMusicLoader> loader = MakeRef<TMusicLoader>(DefaultAccessor(), nullptr, replies.Queue.Get());
  ASSERT_TRUE(loader->Start());
  TRef<TChannelOperator> channelOperator = MakeRef<TChannelOperator>();
  loader->PostMessage(kMusicOpenChannel,
                      MakeRef<TChannelContainer>(NewChannel(channelOperator.Get(), ToneFile(1), 2, 0, 0, 3000)));
  ASSERT_TRUE(replies.WaitForReplies(1));
  // With no output the channel comes back unopened, and EndTime keeps the scheduled 3000 instead
  // of being cut to the 1000 ms tone.
  EXPECT_FALSE(replies.Replies[0]->Audio);
  EXPECT_EQ(replies.Replies[0]->EndTime.load(), 3000);
  // There is no fixture here, so the loader's thread is stopped by hand.
  loader->Stop();
}

}  // namespace
}  // namespace tamrel
