// The audio export job: its questions through stand-in dialogs, the worker
// on a pumped application, progress coalescing, and the real conversion of
// a written show to WAV and MP3 checked with ffprobe.
#include "app/encoder/ZylAudioExport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/files/kpFileUtils.h"
#include "app/data/vcProgramData.h"
#include "core/text/kxUTF8.h"
#include "encoder/ffmpeg/FFAudioEncoder.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "core/files/linuxFolders.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/PumpApplication.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/media/audio/SoundtrackProjects.h"

namespace tamrel {
namespace {

// The panel the converter window would show: it records what it was told.
class TRecordingPanel : public TAudioExportPanel {
public:
  void SetProgress(int32_t percent, const UString& text) override { Calls.emplace_back(percent, Utf16ToUtf8(text)); }
  std::vector<std::pair<int32_t, std::string>> Calls;
};

struct TDialogScript {
  bool Confirm = true;
  uint8_t Format = kAudioExportWav;
  std::string Bitrate = "320";
  int32_t Shown = 0;
  TRef<TRecordingPanel> Panel;
};
TDialogScript* gScript = nullptr;

bool ScriptedOptions(TFormServices*, TAudioExportOptions& options) {
  ++gScript->Shown;
  EXPECT_EQ(Utf16ToUtf8(options.BitrateList), "64|96|128|160|192|256|320");
  EXPECT_EQ(Utf16ToUtf8(options.BitrateText), "256");
  options.Format = gScript->Format;
  options.BitrateText = Utf8ToUtf16(gScript->Bitrate);
  return gScript->Confirm;
}
TRef<TAudioExportPanel> RecordingPanel(TFrameControl*) {
  gScript->Panel = MakeRef<TRecordingPanel>();
  return TRef<TAudioExportPanel>::Share(gScript->Panel.Get());
}

// The export with the save dialog and the message box answered by the test;
// with Steps set, a stand-in conversion reports them, each after the test
// released it, and then succeeds or fails as told.
class TTestAudioExport : public TZylAudioExport {
public:
  UString Chosen;
  bool SaveConfirmed = true;
  std::vector<std::string> Messages;
  std::string Filter;
  std::vector<std::pair<int64_t, int64_t>> Steps;
  bool StandIn = false;
  bool StandInSucceeds = true;
  std::atomic<int32_t> Released{0};
  int32_t ConvertedBitrate = 0;

protected:
  bool ChooseFile(const UString& filter, const UString&, UString& fileName) override {
    Filter = Utf16ToUtf8(filter);
    if (!SaveConfirmed) return false;
    fileName = Chosen;
    return true;
  }
  void Inform(const UString& text, const UString&) override { Messages.push_back(Utf16ToUtf8(text)); }
  bool Convert(TIniFile* document, const UString& fileName, uint8_t format, int32_t bitrate) override {
    ConvertedBitrate = bitrate;
    if (!StandIn) return TZylAudioExport::Convert(document, fileName, format, bitrate);
    for (std::size_t i = 0; i < Steps.size(); ++i) {
      while (Released.load() < static_cast<int32_t>(i)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ReportProgress(Steps[i].first, Steps[i].second);
    }
    if (StandInSucceeds) std::ofstream(ToFileSystemName(fileName)) << "new";
    return StandInSucceeds;
  }
};

class ZylAudioExportTest : public ::testing::Test {
protected:
  // The shipped English texts; MP3 through the FFmpeg encoder, which the
  // application's start-up installs with the encoder library.
  void SetUp() override {
    TRef<TIniFile> english = IniLoadFileObject(AppResourcesFolder() + u"/English.ini");
    ASSERT_TRUE(english);
    SetCurrentLanguageDocument(english);
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
    InitializeFFAudioEncoder();
    gScript = &script;
    fSavedOptions = AudioExportOptionsHook;
    fSavedPanel = AudioExportPanelHook;
    AudioExportOptionsHook = TAudioExportOptionsHook::Of<&ScriptedOptions>();
    AudioExportPanelHook = TAudioExportPanelHook::Of<&RecordingPanel>();
    exporter = MakeRef<TTestAudioExport>();
    static_cast<TAppPostMonitor*>(exporter.Get())->Start();
  }
  void TearDown() override {
    if (exporter) StopMonitor(std::move(exporter));
    app->Pump();
    AudioExportOptionsHook = fSavedOptions;
    AudioExportPanelHook = fSavedPanel;
    gScript = nullptr;
    FinalizeFFAudioEncoder();
    InstallTranslator(fPreviousTranslator);
    SetCurrentLanguageDocument(nullptr);
  }

  // One slide of the length with "Main" music of a 3-second file.
  TRef<TIniFile> MusicShow(int32_t ms) {
    TRef<TIniFile> project = NewProject({ms});
    TIniObject* music = AddObject(Section(project.Get(), u"Main"), u"Music", u"Music");
    TIniObject* track = AddObject(music, u"Track1", u"TMusicTrack");
    AddObject(track, u"Item1", u"TMusicItem", {{u"FileName", fSong}, {u"Duration", u"3000"}});
    return project;
  }

  bool WaitForPanelGone() { return app->PumpUntil([&] { return exporter->Panel() == nullptr; }); }

  static std::string Probe(const UString& file) {
    const std::string command = "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
                                "-of default=noprint_wrappers=1 '" + Utf16ToUtf8(file) + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    return out;
  }
  static double Duration(const std::string& probe) {
    const std::size_t at = probe.find("duration=");
    return at == std::string::npos ? -1 : std::stod(probe.substr(at + 9));
  }

  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TDialogScript script;
  TRef<TTestAudioExport> exporter;
  TTestWavFolder files{"audio-export-test"};
  UString fSong = files.Constant("song.wav", 3, 1000);

private:
  TAudioExportOptionsHook fSavedOptions;
  TAudioExportPanelHook fSavedPanel;
  TTranslateProc fPreviousTranslator;
};

TEST_F(ZylAudioExportTest, NoSoundCancelledDialogsAndABadBitrateStartNothing) {
  EXPECT_FALSE(exporter->Start(nullptr, false, nullptr, u"x", MusicShow(1000)));
  ASSERT_EQ(exporter->Messages.size(), 1u) << "the information message";
  EXPECT_EQ(script.Shown, 0);

  script.Confirm = false;
  EXPECT_FALSE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(1000)));
  script.Confirm = true;
  script.Bitrate = "fast";
  EXPECT_FALSE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(1000)));
  script.Bitrate = "320";
  exporter->SaveConfirmed = false;
  EXPECT_FALSE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(1000)));
  EXPECT_EQ(script.Shown, 3);
  EXPECT_EQ(script.Panel, nullptr) << "nothing shown";
  EXPECT_EQ(exporter->Messages.size(), 1u) << "quietly";
}

TEST_F(ZylAudioExportTest, UntranslatedTextsStayEmpty) {
  const TTranslateProc english = InstallTranslator(TTranslateProc());
  exporter->SaveConfirmed = false;
  EXPECT_FALSE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(500)));
  InstallTranslator(english);
  EXPECT_EQ(exporter->Filter, "(*.wav)|*.wav") << "no marker text in the filter";
}

TEST_F(ZylAudioExportTest, OneThirdAndTwoThirdsReport33And67Percent) {
  exporter->StandIn = true;
  exporter->Steps = {{1, 3}, {2, 3}};
  exporter->Chosen = files.PathOf("thirds.wav");
  ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(500)));
  TRef<TRecordingPanel> panel = script.Panel;
  ASSERT_TRUE(panel);
  ASSERT_TRUE(app->PumpUntil([&] { return panel->Calls.size() == 2; }));
  exporter->Released = 1;
  ASSERT_TRUE(app->PumpUntil([&] { return panel->Calls.size() == 3; }));
  ASSERT_TRUE(WaitForPanelGone());
  ASSERT_EQ(panel->Calls.size(), 3u);
  EXPECT_EQ(panel->Calls[0].first, 0);
  EXPECT_EQ(panel->Calls[1], (std::pair<int32_t, std::string>{33, "Creating the WAV file"}));
  EXPECT_EQ(panel->Calls[2].first, 67);
  EXPECT_EQ(exporter->ConvertedBitrate, 320000) << "320 in the dialog is 320000 bit/s";
}

TEST_F(ZylAudioExportTest, ABurstBeforeTheMainThreadRunsGivesOneMessageWithTheLatestPercent) {
  exporter->StandIn = true;
  exporter->Steps = {{1, 10}, {2, 10}, {5, 10}, {9, 10}};
  exporter->Released = 100;
  script.Format = kAudioExportMp3;
  exporter->Chosen = files.PathOf("burst.mp3");
  ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(500)));
  EXPECT_EQ(exporter->Filter, "MP3 Audio(*.mp3)|*.mp3");
  TRef<TRecordingPanel> panel = script.Panel;
  // The worker reports the whole burst before the main thread handles any.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(ToFileSystemName(exporter->Chosen)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(WaitForPanelGone());
  ASSERT_EQ(panel->Calls.size(), 2u) << "one progress message";
  EXPECT_EQ(panel->Calls.back(), (std::pair<int32_t, std::string>{90, "Creating the MP3 file"}));
}

TEST_F(ZylAudioExportTest, AnExistingFileIsReplacedOnlyOnSuccess) {
  const UString chosen = files.WriteBytes("kept.wav", {'o', 'l', 'd'});
  const auto read = [&] {
    std::ifstream in(ToFileSystemName(chosen));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  exporter->StandIn = true;
  exporter->StandInSucceeds = false;
  exporter->Chosen = chosen;
  ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(500)));
  EXPECT_EQ(read(), "old") << "kept while converting";
  ASSERT_TRUE(WaitForPanelGone());
  EXPECT_EQ(read(), "old") << "a failed conversion keeps the old file";
  ASSERT_EQ(exporter->Messages.size(), 1u);
  EXPECT_NE(exporter->Messages[0].find(Utf16ToUtf8(chosen)), std::string::npos) << "the message names the file";
  EXPECT_FALSE(std::filesystem::exists(ToFileSystemName(TZylAudioExport::WorkFileName(chosen))));

  exporter->StandInSucceeds = true;
  ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(500)));
  ASSERT_TRUE(WaitForPanelGone());
  EXPECT_EQ(read(), "new");
  EXPECT_EQ(exporter->Messages.size(), 1u);
}

TEST_F(ZylAudioExportTest, AFailingRealConversionKeepsTheFileAndSaysSo) {
  // A folder where the conversion would write makes it fail (whoever runs
  // the test, root included).
  const UString chosen = files.WriteBytes("show.wav", {'o', 'l', 'd'});
  const std::filesystem::path blocker = ToFileSystemName(TZylAudioExport::WorkFileName(chosen));
  std::filesystem::create_directories(blocker / "inside");
  exporter->Chosen = chosen;
  ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(1000)));
  ASSERT_TRUE(WaitForPanelGone());
  std::ifstream in(ToFileSystemName(chosen));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old");
  ASSERT_EQ(exporter->Messages.size(), 1u);
  EXPECT_NE(exporter->Messages[0].find("show.wav"), std::string::npos);
}

TEST_F(ZylAudioExportTest, AFileThatCannotBeCompletedKeepsTheChosenFileAndSaysSo) {
  script.Bitrate = "64";
  const auto exportTo = [&](uint8_t format, const UString& chosen, rlim_t limit) {
    script.Format = format;
    exporter->Chosen = chosen;
    exporter->Messages.clear();
    std::optional<TFileSizeLimit> sizeLimit;
    if (limit > 0) sizeLimit.emplace(limit);
    ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(2500)));
    ASSERT_TRUE(WaitForPanelGone());
  };
  for (const uint8_t format : {kAudioExportWav, kAudioExportMp3}) {
    const std::string extension = format == kAudioExportWav ? ".wav" : ".mp3";
    SCOPED_TRACE(extension);
    // The whole file's size; a limit just below it fails the last writes,
    // which for MP3 (the encoder's delayed frames) come when the file closes.
    const UString whole = files.PathOf("whole" + extension);
    exportTo(format, whole, 0);
    const auto size = std::filesystem::file_size(ToFileSystemName(whole));
    const UString chosen = files.WriteBytes("full" + extension, {'o', 'l', 'd'});
    exportTo(format, chosen, size - 64);
    std::ifstream in(ToFileSystemName(chosen));
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == "old")
        << "the chosen file was replaced by an incomplete one";
    ASSERT_EQ(exporter->Messages.size(), 1u) << "the failure is reported";
    EXPECT_FALSE(std::filesystem::exists(ToFileSystemName(TZylAudioExport::WorkFileName(chosen))));
  }
}

TEST_F(ZylAudioExportTest, TheShowsSoundAsWavAndMp3) {
  struct Case {
    uint8_t Format;
    std::string Name, Codec;
  };
  for (const Case& c : std::vector<Case>{{kAudioExportWav, "show.wav", "pcm_s16le"}, {kAudioExportMp3, "show.mp3", "mp3"}}) {
    script.Format = c.Format;
    exporter->Chosen = files.PathOf(c.Name);
    ASSERT_TRUE(exporter->Start(nullptr, true, nullptr, u"x", MusicShow(2500)));
    ASSERT_TRUE(WaitForPanelGone());
    EXPECT_TRUE(exporter->Messages.empty()) << c.Name;
    const std::string probe = Probe(exporter->Chosen);
    EXPECT_NE(probe.find("codec_name=" + c.Codec), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NEAR(Duration(probe), 2.5, 0.05) << probe;
  }
}

}  // namespace
}  // namespace tamrel
