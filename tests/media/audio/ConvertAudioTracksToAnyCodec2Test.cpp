/*
 * Tests the show's audio export, both to WAV and through whatever AudioEncoderFactory holds, along
 * with the mixing of clips at their slides' starts, nested compositions and the stream I/O
 * callbacks. The ShowAudioExportTest fixture saves the factory when it is built and restores it in
 * TearDown. InstallScripted swaps in a TScriptedEncoder, which ScriptedFactory hands out through
 * the global gScripted, so a test can inspect what the export did with it. Shows come from
 * NewProject with a Music track whose one item is a 3-second constant-level WAV in a temporary
 * folder named with the process id. Progress reports land in a TProgress, which can ask for a
 * cancel at a chosen report.
 */
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "media/audio/kxAudioEncoder.h"
#include "media/audio/kxCompositeClasses.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/media/audio/SoundtrackProjects.h"

namespace tamrel {
namespace {

// FileBytes and std::filesystem take system names, while the export takes UString paths.
std::string Local(const UString& path) { return ToFileSystemName(path); }

// Stands in for the FFmpeg encoder: pulls a fixed count per step and writes
// the bytes it got, failing at a chosen step.
class TScriptedEncoder : public TAudioEncoder {
public:
  // Keeps the stream for Encode to write into and the hint so a test can check it (".mp3" from the
  // output name). OpenAnswer lets a test make the open fail.
  bool OpenFile(TStream* stream, const UString& hint) override {
    Stream = stream;
    Hint = hint;
    return OpenAnswer;
  }
  // Steps is counted before the failure check, so FailAtStep 5 fails on the fifth call after four
  // whole writes; that is why 4 * 4608 bytes stay in the file. A negative answer from OnAudioData
  // also fails the step, and only the bytes it gave are written and added to Pulled.
  bool Encode() override {
    if (++Steps == FailAtStep) return false;
    std::vector<uint8_t> buffer(4608);
    const int32_t got = OnAudioData(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got < 0) return false;
    Stream->Write(buffer, got);
    Pulled += got;
    return true;
  }
  // Closed counts calls so tests can see the close happens once even after a failed step or open;
  // CloseAnswer lets the close itself fail.
  bool CloseFile() override {
    ++Closed;
    return CloseAnswer;
  }

  TStream* Stream = nullptr;
  UString Hint;
  bool OpenAnswer = true;
  bool CloseAnswer = true;
  // -1 matches no step count, so by default no step fails.
  int32_t FailAtStep = -1;
  int32_t Steps = 0;
  int64_t Pulled = 0;
  int32_t Closed = 0;
};

// The factory is a plain function, so it finds the encoder here. The test's TRef keeps the encoder
// alive, and TearDown clears the pointer.
TScriptedEncoder* gScripted = nullptr;
// Hands the export the very encoder InstallScripted made, so its counters are the ones the test
// reads.
TRef<TAudioEncoder> ScriptedFactory() { return TRef<TAudioEncoder>::Share(gScripted); }

class ShowAudioExportTest : public ::testing::Test {
protected:
  // Without this, the scripted or empty factory would stay in place for every later test.
  void TearDown() override {
    AudioEncoderFactory = fSavedFactory;
    gScripted = nullptr;
  }

  // One slide of the length with "Main" music of a 3-second file.
  TRef<TIniFile> MusicShow(int32_t ms) {
    TRef<TIniFile> project = NewProject({ms});
    TIniObject* music = AddObject(Section(project.Get(), u"Main"), u"Music", u"Music");
    TIniObject* track = AddObject(music, u"Track1", u"TMusicTrack");
    // The item lasts 3000 ms, longer than any slide used here, so the export's length is the
    // show's, not the song's.
    AddObject(track, u"Item1", u"TMusicItem", {{u"FileName", fSong}, {u"Duration", u"3000"}});
    return project;
  }

  // Each call makes a fresh encoder with zeroed counters; reassigning the test's TRef releases the
  // previous one.
  TRef<TScriptedEncoder> InstallScripted() {
    TRef<TScriptedEncoder> encoder = MakeRef<TScriptedEncoder>();
    gScripted = encoder.Get();
    AudioEncoderFactory = TAudioEncoderFactory::Of<&ScriptedFactory>();
    return encoder;
  }

  // Done holds each reported count in order. A CancelAfter of -1 never equals the number of
  // reports, so nothing cancels.
  struct TProgress {
    std::vector<int64_t> Done;
    int64_t Total = 0;
    int32_t CancelAfter = -1;
  };
  // Sets cancel on exactly the CancelAfter-th report: with 2, the first report passes and the
  // second cancels.
  static void Record(TProgress* progress, TZylAudioSource*, int64_t done, int64_t total, bool& cancel) {
    progress->Done.push_back(done);
    progress->Total = total;
    cancel = static_cast<int32_t>(progress->Done.size()) == progress->CancelAfter;
  }

  // Members initialise in declaration order: the factory is saved before any test touches it, and
  // fFiles exists before fSong is written into it as 132300 frames of level 1000.
  TAudioEncoderFactory fSavedFactory = AudioEncoderFactory;
  TTestWavFolder fFiles{"show-audio-export-test"};
  UString fSong = fFiles.Constant("song.wav", 3, 1000);
};

TEST_F(ShowAudioExportTest, AWavExportReadsWholeBlocksAndWritesTheShowsLength) {
  TProgress progress;
  const UString out = fFiles.PathOf("out.wav");
  EXPECT_EQ(ExportShowAudio(MusicShow(2500).Get(), out, kExportWav, 0, TAudioProgressMethod::Of<&Record>(&progress)),
            2500);
  // Four whole blocks of 102400 bytes, then the last 31400, reach 441000, which is 2.5 s of 44100
  // Hz 16-bit stereo (2500 ms * 176.4 bytes).
  EXPECT_EQ(progress.Done, (std::vector<int64_t>{102400, 204800, 307200, 409600, 441000}));
  EXPECT_EQ(progress.Total, 441000);
  const std::vector<uint8_t> bytes = FileBytes(Local(out));
  // A 44-byte header comes before the 441000 data bytes; bytes 40 to 43 are the data chunk's size
  // field.
  ASSERT_EQ(bytes.size(), 441044u);
  EXPECT_EQ(bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (bytes[43] << 24), 441000);
  // The music's constant level, on both channels.
  EXPECT_EQ(static_cast<int16_t>(bytes[44 + 40000] | (bytes[45 + 40000] << 8)), 1000);
}

TEST_F(ShowAudioExportTest, ACancelOrANoTrackProjectOrAnUndeletableOutputGivesZero) {
  const UString out = fFiles.PathOf("out.wav");
  TProgress cancelling;
  // The second progress report cancels, and the partly written output must not be left behind.
  cancelling.CancelAfter = 2;
  EXPECT_EQ(ExportShowAudio(MusicShow(2500).Get(), out, kExportWav, 0, TAudioProgressMethod::Of<&Record>(&cancelling)),
            0);
  EXPECT_FALSE(std::filesystem::exists(Local(out)));

  // No track: an existing output stays as it was.
  const UString kept = fFiles.WriteBytes("kept.wav", {1, 2, 3});
  // The project has no track, so the export gives up before touching the existing file.
  EXPECT_EQ(ExportShowAudio(NewProject({2500}).Get(), kept, kExportWav, 0), 0);
  EXPECT_EQ(FileBytes(Local(kept)), (std::vector<uint8_t>{1, 2, 3}));

  // A folder with something in it cannot be deleted.
  const UString folder = fFiles.PathOf("busy.wav");
  // A non-empty folder sits under the output name: DeleteFileIfExists fails, so the export returns
  // 0 and the folder survives.
  std::filesystem::create_directories(Local(folder) + "/inside");
  EXPECT_FALSE(DeleteFileIfExists(folder));
  EXPECT_EQ(ExportShowAudio(MusicShow(2500).Get(), folder, kExportWav, 0), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Local(folder)));
  // A file that does not exist counts as deleted.
  EXPECT_TRUE(DeleteFileIfExists(fFiles.PathOf("never-made.wav")));
}

TEST_F(ShowAudioExportTest, TheSoundtrackIsEachClipAtItsSlidesStart) {
  // A 440 Hz WAV already at the mix rate and a 660 Hz FLAC at 48000 Hz, each 1.5 s long, so only
  // the second clip needs resampling.
  const std::string first = MediaFixture("soundtrack-a.wav", {"-f", "lavfi", "-i",
                                                              "sine=frequency=440:sample_rate=44100:duration=1.5",
                                                              "-c:a", "pcm_s16le"});
  const std::string second = MediaFixture("soundtrack-b.flac", {"-f", "lavfi", "-i",
                                                                "sine=frequency=660:sample_rate=48000:duration=1.5",
                                                                "-c:a", "flac"});
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The second clip is mixed once with LoadFromDisk off and once with it on; the mix must match
  // the tool either way.
  for (const bool fromDisk : {false, true}) {
    TRef<TIniFile> project = NewProject({2000, 4000});
    AddObject(IniFindSectionNumbered(project.Get(), u"Slide", 1), u"Video", u"Video",
              {{u"FileName", FromFileSystemName(first)}, {u"Duration", u"1500"}});
    AddObject(IniFindSectionNumbered(project.Get(), u"Slide", 2), u"Video", u"Video",
              {{u"FileName", FromFileSystemName(second)},
               {u"Duration", u"1500"},
               {u"LoadFromDisk", fromDisk ? u"1" : u"0"}});
    TRef<TZylAudioSource> source = CreateShowAudioSource(project.Get(), 44100, nullptr);
    ASSERT_TRUE(source);
    // 4 s of 16-bit stereo at 44100 Hz is 705600 bytes, read in one call.
    EXPECT_EQ(source->LengthBytes, 4 * 44100 * 4);
    std::vector<int16_t> mix(static_cast<std::size_t>(source->LengthBytes / 2));
    ASSERT_EQ(source->Read(reinterpret_cast<uint8_t*>(mix.data()), static_cast<int32_t>(source->LengthBytes)),
              source->LengthBytes);

    // The second slide starts at 2000 ms, which is frame 88200.
    const struct {
      const std::string& file;
      int32_t startFrame;
    } clips[] = {{first, 0}, {second, 2 * 44100}};
    for (const auto& clip : clips) {
      // Mono: the mixer copies a mono channel at full level (the tool's
      // upmix would lower it by 3 dB).
      const std::vector<uint8_t> pcm = ToolPcm(clip.file, {"-ar", "44100", "-ac", "1"});
      const auto* tool = reinterpret_cast<const int16_t*>(pcm.data());
      const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
      ASSERT_GT(frames, 60000);
      // Edges fade over 10 ms. Resampling may shift the sound by a few
      // frames (the FFmpeg converter keeps libswresample's filter delay):
      // the best alignment within 1 ms counts.
      double worst = 1e9;
      // Lags of ±44 frames are ±1 ms. The 882 frames (20 ms) at each end are skipped to stay clear
      // of the fades.
      for (int64_t lag = -44; lag <= 44; ++lag) {
        double lagWorst = 0;
        // A lag stops being scanned once it is already no better than the best so far, since its
        // worst can only grow.
        for (int64_t f = 882; f < frames - 882 && lagWorst < worst; ++f)
          for (int c = 0; c < 2; ++c)
            lagWorst = std::max(lagWorst, std::fabs(double(mix[(clip.startFrame + f + lag) * 2 + c]) - tool[f]));
        worst = std::min(worst, lagWorst);
      }
      // 600 out of a 32767 full scale allows for resampler differences but not for a missing or
      // misplaced clip.
      EXPECT_LT(worst, 600) << clip.file << (fromDisk ? " from disk" : "");
    }
    // Silence between the clips.
    EXPECT_EQ(mix[static_cast<std::size_t>(1.8 * 44100) * 2], 0);
  }
}

TEST_F(ShowAudioExportTest, NestedCompositionsOpenThroughTheTrackOpener) {
  TRef<TCompositeParams> inner = MakeRef<TCompositeParams>();
  inner->AddItem(fSong, 0)->Duration = 500;
  inner->Duration = 500;
  TRef<TCompositeParams> outer = MakeRef<TCompositeParams>();
  // The outer item's file name is the inner composition's text. Placed at 100 ms for 500 ms, it
  // gives sound from 100 to 600 ms.
  outer->AddItem(inner->ToText(), 100)->Duration = 500;
  outer->Duration = 1000;
  TRef<TZylAudioSource> source = MakeRef<TZylAudioSource>(44100, 1000);
  source->AddItem(outer->ToText(), 0, 0, 1000);
  // One second of frames, so index 2205 is 50 ms and 30870 is 700 ms.
  const std::vector<int16_t> left = LeftSamples(*source, 44100);
  EXPECT_EQ(left[2205], 0);       // before the nested item
  EXPECT_EQ(left[13230], 1000);   // 300 ms: inside it
  EXPECT_EQ(left[30870], 0);      // 700 ms: after it
}

TEST_F(ShowAudioExportTest, TheCompressedExportFailsOnAFailingStepOrCloseOrWithoutAnEncoder) {
  const UString out = fFiles.PathOf("out.mp3");
  // With an empty factory there is no encoder, and the export fails before creating the output.
  AudioEncoderFactory = {};
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000), 0);
  EXPECT_FALSE(std::filesystem::exists(Local(out)));

  TRef<TScriptedEncoder> encoder = InstallScripted();
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000), 1000);
  // The hint is the output name's extension.
  EXPECT_EQ(encoder->Hint, u".mp3");
  // Whole steps up to the end of the second.
  EXPECT_EQ(encoder->Pulled, 39 * 4608);
  EXPECT_EQ(encoder->Closed, 1);
  EXPECT_EQ(FileBytes(Local(out)).size(), 39u * 4608);

  encoder = InstallScripted();
  // Fails on the fifth Encode call; the close still happens once.
  encoder->FailAtStep = 5;
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000), 0);
  EXPECT_EQ(encoder->Closed, 1);
  EXPECT_EQ(FileBytes(Local(out)).size(), 4u * 4608);  // what it wrote stays

  encoder = InstallScripted();
  TProgress cancelling;
  // Progress comes once per step, so cancelling at the third report stops after three steps.
  cancelling.CancelAfter = 3;
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000, TAudioProgressMethod::Of<&Record>(&cancelling)), 0);
  EXPECT_EQ(encoder->Steps, 3);

  encoder = InstallScripted();
  // The open fails, so nothing is encoded.
  encoder->OpenAnswer = false;
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000), 0);

  // Every step went well but the close (the trailer, the buffered data) did not.
  encoder = InstallScripted();
  encoder->CloseAnswer = false;
  EXPECT_EQ(ExportShowAudio(MusicShow(1000).Get(), out, 2, 128000), 0);
  EXPECT_EQ(encoder->Closed, 1);
}

TEST(StreamIOTest, SeekingFollowsWhenceAndTheSizeQueryAnswersTheSize) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  const std::vector<uint8_t> bytes(1000, 5);
  stream->Write(bytes, 1000);
  // Whence 0, 1 and 2 seek from the start, the current position and the end, and answer 0. The
  // size query answers 1000 without moving, and the unknown whence 7 answers 0 and leaves the
  // position at 900.
  const struct {
    int64_t offset;
    int whence;
    int64_t answer, position;
  } cases[] = {{10, 0, 0, 10}, {5, 1, 0, 15}, {-100, 2, 0, 900}, {0, kStreamIOSizeQuery, 1000, 900}, {3, 7, 0, 900}};
  for (const auto& c : cases) {
    EXPECT_EQ(StreamIOSeek(stream.Get(), c.offset, c.whence), c.answer) << c.whence;
    EXPECT_EQ(stream->GetPosition(), c.position) << c.whence;
  }
  uint8_t buffer[300];
  // From 900, only 100 of the 1000 bytes remain.
  EXPECT_EQ(StreamIORead(stream.Get(), buffer, 300), 100);
  // Writing at the end grows the stream from 1000 to 1050 bytes.
  EXPECT_EQ(StreamIOWrite(stream.Get(), buffer, 50), 50);
  EXPECT_EQ(stream->GetSize(), 1050);
}

}  // namespace
}  // namespace tamrel
