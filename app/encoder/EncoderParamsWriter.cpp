/*
 * Builds the '|'-separated encoder parameter string from the dialog choices and a preset document.
 * Size, frame rate, video rate or quality, codecs, output path and a bracketed description are
 * worked out first. They are then placed at fixed positions of a 23-entry vector and joined.
 * BuildEncoderParams also writes the motion-blur keys into the project file, even for a preview.
 * RewriteEncoderParams splits a stored string and replaces only the project, output, size and the
 * size part of the description, leaving every other field as it was.
 */
#include "app/encoder/EncoderParamsWriter.h"

#include <array>
#include <vector>

#include "app/encoder/EncoderPresetRules.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/log/kpLog.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {
namespace {

// Indexes 3 to 8 have no name, so BuildEncoderParams leaves them as empty strings between the
// bars.
constexpr int32_t kFieldCount = 23;
enum TParamsField : int32_t {
  pf_Project = 0,
  pf_Kind = 1,
  pf_Output = 2,
  pf_Width = 9,
  pf_Height = 10,
  pf_AudioCodec = 11,
  pf_VideoCodec = 12,
  pf_VideoRate = 13,
  pf_RateNum = 14,
  pf_RateDen = 15,
  pf_AudioRate = 16,
  pf_SampleRate = 17,
  pf_PreviewLength = 18,
  pf_Flags = 19,
  pf_QualityOption = 20,
  pf_ExtraOptions = 21,
  pf_Description = 22,
};

constexpr char16_t kLowCompressionCodec[] = u"huffyuv";

// Empty text, or text that TryTextToInt refuses (a nonzero answer), gives the default. For
// example, "" with default 50 gives 50, while "0" gives 0.
int32_t IntOrDefault(const UString& text, int32_t defaultValue) {
  int32_t value = 0;
  return !text.empty() && TryTextToInt(text, value) == 0 ? value : defaultValue;
}

bool SameTextIgnoringCase(const UString& a, const UString& b) { return PathsEqual(a, b); }

// Always answers at least one field: "" gives {""}, "a|" gives {"a", ""}, and "a||b" gives three
// fields. JoinFields therefore rebuilds the same text.
std::vector<UString> SplitFields(const UString& text) {
  std::vector<UString> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(u'|', start);
    fields.push_back(text.substr(start, bar == UString::npos ? UString::npos : bar - start));
    if (bar == UString::npos) return fields;
    start = bar + 1;
  }
}

UString JoinFields(const std::vector<UString>& fields) {
  UString text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += u'|';
    text += fields[i];
  }
  return text;
}

// Leaves the bracket open, so callers append the rest: 1920 and 1080 give "[1920x1080".
UString SizeDescriptionStart(int32_t width, int32_t height) {
  return u"[" + IntegerToText(width) + u"x" + IntegerToText(height);
}

// The motion blur the project renders with; both 0 turn it off.
void WriteMotionBlur(const UString& projectPath, int32_t frames, int32_t fade) {
  // Loads and resaves the whole project with the two keys of section Main. Because every build
  // calls it, turning blur off writes 0 over earlier values.
  TRef<TIniFile> project = MakeRef<TIniFile>();
  project->LoadFromFile(projectPath);
  IniWriteSectionInteger(project.Get(), u"Main", u"opt_motion_blur_frames", frames);
  IniWriteSectionInteger(project.Get(), u"Main", u"opt_motion_blur_fade", fade);
  IniSaveToFile(project.Get(), projectPath);
}

// A trim names its output after the project path itself. Other kinds join the project's folder
// with its projectname key, which gives the folder alone when the key is missing.
UString ProjectBase(const TEncoderDialogChoices& choices) {
  if (choices.Kind == eok_Trim) return choices.ProjectPath;
  TRef<TIniFile> project = MakeRef<TIniFile>();
  project->LoadFromFile(choices.ProjectPath);
  return ExtractFolderPart(choices.ProjectPath, true) +
         IniReadSectionString(project.Get(), u"Main", u"projectname", UString());
}

// A folder choice gets a trailing '/', so "out" becomes "out/" before checking. CheckOutputPath
// may swap the extension in output. An unusable path or the trim source falls back to a fresh
// default. Folder mode finally keeps only the folder part.
UString ChooseOutput(const TEncoderDialogChoices& choices, TIniFile* preset) {
  UString output = choices.OutputText;
  if (choices.ChoosesFolder && !output.empty() && output.back() != u'/') output += u'/';
  const bool usable = CheckOutputPath(preset, choices.ApplicationFolder, output);
  // Compared with the preset's extension in place: "clip.mov" becomes
  // "clip.mp4" and must not overwrite the clip being trimmed.
  const bool isTrimSource = !choices.TrimSourceFile.empty() && SameTextIgnoringCase(output, choices.TrimSourceFile);
  if (!usable || isTrimSource)
    output = DefaultOutputPath(choices.OutputFolderHint, ProjectBase(choices), choices.ApplicationFolder, preset,
                               choices.Kind == eok_Trim);
  if (choices.ChoosesFolder) output = ExtractFolderPart(output, true);
  return output;
}

}  // namespace

void ReadSourceVideoParams(const UString& projectPath, TEncoderDialogChoices& choices) {
  // Zeroed first, so each early return (an unreadable project or no video on Slide1) leaves zeros.
  choices.SourceWidth = choices.SourceHeight = choices.SourceRateNum = choices.SourceRateDen = 0;
  TRef<TIniFile> project = MakeRef<TIniFile>();
  if (!project->LoadFromFile(projectPath)) return;
  TIniObject* video = FindFirstVideoObject(IniFindSection(project.Get(), u"Slide1"));
  if (video == nullptr) return;
  TVideoParams params;
  GetVideoParams(params, IniReadString(video, u"FileName", UString()));
  choices.SourceWidth = params.Size.X;
  choices.SourceHeight = params.Size.Y;
  choices.SourceRateNum = params.FrameRateNum;
  choices.SourceRateDen = params.FrameRateDen;
}

UString MissingOutputFolder(const TEncoderDialogChoices& choices) {
  if (choices.OutputText.empty()) return UString();
  // A folder choice names the folder itself; otherwise the typed file's folder is tested.
  const UString folder =
      choices.ChoosesFolder ? WithTrailingSlash(choices.OutputText) : ExtractFolderPart(choices.OutputText, true);
  return PathIsFolder(folder) ? UString() : folder;
}

bool BuildEncoderParams(const TEncoderDialogChoices& choices, TIniFile* preset, bool preview, UString& params,
                        UString& error) {
  params.clear();
  error.clear();
  // A preview skips the check because its output goes to a new temporary folder.
  if (const UString missing = preview ? UString() : MissingOutputFolder(choices); !missing.empty()) {
    error = u"The output folder does not exist: " + missing;
    return false;
  }

  // CorrRGB is read as true when missing, so a preset without the key gets ef_Rec601.
  int32_t flags = IniReadSectionBool(preset, u"main", u"CorrRGB", true) ? ef_Rec601 : 0;
  if (choices.PanScan) flags |= ef_FillMode;

  const bool avi = choices.Kind == eok_AVI;
  const TListChoice& rateList = choices.Custom ? choices.CustomFrameRate : choices.FrameRate;
  // The automatic rate applies only in converter mode with the list's first entry chosen, and
  // yields "auto" in both rate fields.
  const bool autoRate = choices.ConverterMode && rateList.AtFirst();
  const bool losslessH264 = choices.Lossless && !choices.AV1;
  // The hardware prefix selects other preset keys (for example prefix + "CodecV"). It is dropped
  // for AV1 and for a custom lossless encode.
  const UString prefix =
      choices.Hardware && !choices.AV1 && !(choices.Custom && choices.Lossless) ? HardwareCodecPrefix() : UString();

  UString videoCodec = IniReadSectionString(preset, u"main", prefix + u"CodecV", UString());
  const UString audioCodec = IniReadSectionString(preset, u"main", u"CodecA", UString());
  const UString extraOptions = IniReadSectionString(preset, u"main", u"VidCmdLine", UString());
  const UString qualityOption = IniReadSectionString(preset, u"main", prefix + u"QualityPrefix", u"-crf");

  int32_t width = 0, height = 0;
  // Custom uses the typed sizes and converter mode uses the source video. Otherwise the preset
  // text is used: "Full HD (1920x1080)" splits into 1920 and 1080. ParseSize falls back to 1920 or
  // 1080 for unreadable text.
  if (choices.Custom) {
    ParseSize(choices.WidthText, choices.HeightText, width, height);
  } else if (choices.ConverterMode) {
    width = choices.SourceWidth;
    height = choices.SourceHeight;
  } else {
    UString widthText, heightText;
    SplitSizeText(choices.SizePreset.Text, widthText, heightText);
    ParseSize(widthText, heightText, width, height);
  }

  // No whole rate reaches the AVI rule with an automatic rate: 30 stands in.
  int32_t wholeRate = 30, rateNum = 0, rateDen = 0;
  if (!autoRate) {
    // A trim copies the source fraction with wholeRate 0. Otherwise "25p" gives 25, and
    // FrameRateFraction turns that into 2500/100.
    if (choices.Kind == eok_Trim) {
      wholeRate = 0;
      rateNum = choices.SourceRateNum;
      rateDen = choices.SourceRateDen;
    } else {
      wholeRate = FrameRateOfListText(rateList.Text);
      FrameRateFraction(wholeRate, rateNum, rateDen);
    }
  }

  UString summary, audioRate, sampleRate;
  int32_t videoRate = 0;
  // Preset pages derive everything from the quality entry's index. On the custom page, the last
  // compression entry swaps in huffyuv and leaves videoRate 0. The last rate mode takes the typed
  // bit rate (default 1300); otherwise the typed quality (default 50) is converted. A non-AV1
  // lossless choice replaces the summary with the check box caption, but adds ef_Lossless only for
  // eok_HD.
  if (!choices.Custom) {
    summary = choices.Quality.Text;
    videoRate = VideoRateFromQuality(preset, avi, prefix, VideoQualityForPreset(preset, choices.Quality.Index), width,
                                     height, wholeRate, flags);
    audioRate = IntegerToText(AudioBitrateForPreset(preset, choices.Quality.Index));
    sampleRate = IniReadSectionString(preset, u"Defaults", u"SampleRate", UString());
  } else {
    if (choices.Compression.AtLast()) {
      videoCodec = kLowCompressionCodec;
    } else {
      if (choices.Kind == eok_HD && losslessH264) flags |= ef_Lossless;
      if (choices.RateMode.AtLast()) {
        videoRate = IntOrDefault(choices.VideoRateText, 1300);
        summary = choices.RateMode.Text + u": " + IntegerToText(videoRate);
      } else {
        const int32_t quality = IntOrDefault(choices.QualityText, 50);
        summary = choices.RateMode.Text + u": " + IntegerToText(quality);
        videoRate = VideoRateFromQuality(preset, avi, prefix, quality, width, height, wholeRate, flags);
      }
      if (losslessH264) summary = choices.LosslessCaption;
    }
    audioRate = choices.AudioRateText;
    sampleRate = choices.SampleRateText;
  }

  UString output;
  int32_t previewLength = 0;
  // A preview lasts the typed length (default 10) and is written as "preview." plus the preset's
  // Ext (default "mp4") in a new temporary folder.
  if (preview) {
    previewLength = IntOrDefault(choices.PreviewLengthText, 10);
    output = NewTempFolder(true, false) + u"preview." + IniReadSectionString(preset, u"main", u"Ext", u"mp4");
  } else {
    output = ChooseOutput(choices, preset);
  }

  int32_t blurFrames = 0, blurFade = 0;
  const int32_t blurIndex = choices.MotionBlur.Index;
  // Preset blur applies only past index 0 (none). The custom page needs its check box, and the
  // typed values default to 10 each. Every other case writes 0 and 0.
  if (choices.AllowMotionBlur && !choices.Custom && blurIndex > 0) {
    blurFrames = MotionBlurFramesForPreset(preset, blurIndex);
    blurFade = MotionBlurFadeForPreset(preset, blurIndex);
  } else if (choices.AllowMotionBlur && choices.Custom && choices.CustomMotionBlur) {
    blurFrames = IntOrDefault(choices.BlurFramesText, 10);
    blurFade = IntOrDefault(choices.BlurFadeText, 10);
  }
  WriteMotionBlur(choices.ProjectPath, blurFrames, blurFade);

  // Sized to kFieldCount, so the unnamed indexes exist as empty fields.
  std::vector<UString> fields(kFieldCount);
  fields[pf_Project] = EscapeEncoderPath(choices.ProjectPath);
  fields[pf_Kind] = IntegerToText(choices.Kind);
  fields[pf_Output] = EscapeEncoderPath(output);
  fields[pf_Width] = IntegerToText(width);
  fields[pf_Height] = IntegerToText(height);
  fields[pf_AudioCodec] = audioCodec;
  fields[pf_VideoCodec] = videoCodec;
  fields[pf_VideoRate] = IntegerToText(videoRate);
  fields[pf_RateNum] = autoRate ? UString(u"auto") : IntegerToText(rateNum);
  fields[pf_RateDen] = autoRate ? UString(u"auto") : IntegerToText(rateDen);
  fields[pf_AudioRate] = audioRate;
  fields[pf_SampleRate] = sampleRate;
  fields[pf_PreviewLength] = IntegerToText(previewLength);
  fields[pf_Flags] = IntegerToText(flags);
  fields[pf_QualityOption] = qualityOption;
  fields[pf_ExtraOptions] = extraOptions;
  // With a prefix and quality text "High" this gives, for example, "[1920x1080, High, HW]".
  fields[pf_Description] =
      SizeDescriptionStart(width, height) + u", " + summary + (prefix.empty() ? u"" : u", HW") + u"]";
  params = JoinFields(fields);
  GetLog()->Write(u"paramsstr=" + params);
  return true;
}

void RewriteEncoderParams(UString& params, const UString& project, const UString& output, int32_t width,
                          int32_t height) {
  // set ignores indexes past the end, so a string with fewer than 23 fields keeps its length.
  std::vector<UString> fields = SplitFields(params);
  const auto set = [&fields](int32_t k, const UString& value) {
    if (k < static_cast<int32_t>(fields.size())) fields[k] = value;
  };
  set(pf_Project, EscapeEncoderPath(project));
  set(pf_Output, EscapeEncoderPath(output));
  set(pf_Width, IntegerToText(width));
  set(pf_Height, IntegerToText(height));
  if (pf_Description < static_cast<int32_t>(fields.size())) {
    const UString& old = fields[pf_Description];
    const size_t comma = old.find(u',');
    // Keeps everything from the first comma on. For example, "[1280x720, High]" at 1920x1080
    // becomes "[1920x1080, High]", while a description without a comma becomes empty.
    fields[pf_Description] =
        comma == UString::npos ? UString() : SizeDescriptionStart(width, height) + old.substr(comma);
  }
  params = JoinFields(fields);
}

}  // namespace tamrel
