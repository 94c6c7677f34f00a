/*
 * Reads encoder preset INI documents and turns dialog values into numbers. It picks the preset
 * file for an output kind and parses sizes and frame rates with fixed fallbacks. It converts
 * quality to a video rate with the AVI formula or a preset quality range, checks output paths, and
 * invents unused default names. Most values come from section "main", and a missing key gives a
 * built-in default.
 */
#include "app/encoder/EncoderPresetRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/SafeConvert.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "imaging/embedded/EmbeddedPictureData.h"

namespace tamrel {
namespace {

constexpr char16_t kPresetMainSection[] = u"main";

int32_t MainInteger(TIniFile* preset, const UString& key, int32_t defaultValue) {
  return IniReadSectionInteger(preset, kPresetMainSection, key, defaultValue);
}

UString MainString(TIniFile* preset, const UString& key) {
  return IniReadSectionString(preset, kPresetMainSection, key, UString());
}

// High (index 0), medium (1) or low (any other) of a three-level key.
int32_t ThreeLevelValue(TIniFile* preset, int32_t index, const UString& stem, const int32_t (&defaults)[3]) {
  if (index == 0) return MainInteger(preset, stem + u"High", defaults[0]);
  if (index == 1) return MainInteger(preset, stem + u"Medium", defaults[1]);
  return MainInteger(preset, stem + u"Low", defaults[2]);
}

bool ParseDecimal(const UString& text, int32_t& value) { return TryTextToInt(text, value) == 0 && !text.empty(); }

// Items 0 and 1 of a comma list; a missing or malformed item keeps its default.
void ReadIntPair(const UString& text, int32_t& first, int32_t& second) {
  int32_t* targets[] = {&first, &second};
  int32_t position = 1, start = 0, length = 0;
  for (int32_t* target : targets) {
    if (!NextListItem(text, position, start, length, true)) break;
    int32_t value = 0;
    if (ParseDecimal(text.substr(start - 1, length), value)) *target = value;
  }
}

// Matches the folder anywhere in the path, not only as a prefix; an empty folder never matches.
bool OccursIn(const UString& path, const UString& protectedFolder) {
  return !protectedFolder.empty() && path.find(protectedFolder) != UString::npos;
}

// An empty extension yields the stem with no trailing dot.
UString WithExtension(const UString& stem, const UString& extension) {
  return extension.empty() ? stem : stem + u"." + extension;
}

}  // namespace

// The AV1 flag matters only outside the AVI and mobile kinds.
UString EncoderPresetFileName(int32_t outputKind, bool av1) {
  switch (outputKind) {
    case eok_AVI:
      return u"encoder-avi.ini";
    case eok_Mobile:
      return u"encoder-mobile.ini";
    default:
      return av1 ? u"encoder-av1.ini" : u"encoder-hd.ini";
  }
}

std::vector<TSizePreset> SizePresets(TIniFile* preset) {
  std::vector<TSizePreset> presets;
  TIniList* main = preset ? IniFindSection(preset, kPresetMainSection) : nullptr;
  for (TIniObject* block = IniFirstObject(main); block; block = IniNextObject(block)) {
    // Only blocks whose value text is exactly "Preset" are collected; their key is the name and Sz
    // is the size text.
    if (block->Value().ToText() != u"Preset") continue;  // the class, compared exactly
    presets.push_back({IniGetKey(block), IniReadString(block, u"Sz", UString())});
  }
  return presets;
}

std::vector<UString> PresetListItems(TIniFile* preset, const UString& key) {
  const UString text = MainString(preset, key);
  std::vector<UString> items;
  int32_t position = 1, start = 0, length = 0;
  while (NextListItem(text, position, start, length, true)) items.push_back(text.substr(start - 1, length));
  return items;
}

// Integers read as 0 when missing, text as empty, and each flag as the default passed to it.
TEncoderPresetDefaults ReadPresetDefaults(TIniFile* preset) {
  const auto text = [preset](const char16_t* key) { return IniReadSectionString(preset, u"Defaults", key, UString()); };
  const auto integer = [preset](const char16_t* key) { return IniReadSectionInteger(preset, u"Defaults", key, 0); };
  const auto flag = [preset](const char16_t* key, bool byDefault) {
    return IniReadSectionBool(preset, u"Defaults", key, byDefault);
  };
  TEncoderPresetDefaults defaults;
  defaults.Size = text(u"Sz");
  defaults.SizePresetIndex = integer(u"SzPres");
  defaults.QualityIndex = integer(u"QualityCombo");
  defaults.FrameRate = text(u"FPS");
  defaults.LowCompressionIndex = integer(u"LowCompCombo");
  defaults.MotionBlurIndex = integer(u"MotionBlurCombo");
  defaults.MotionBlur = flag(u"MotionBlur", false);
  defaults.PanScan = flag(u"PanScan", true);
  defaults.SizeLock = flag(u"SizeLock", true);
  defaults.RateMode = integer(u"Mode");
  defaults.Quality = text(u"Quality");
  defaults.VideoRate = text(u"Vidrate");
  defaults.Lossless = flag(u"LossLess", false);
  defaults.AudioRate = text(u"AudRate");
  defaults.SampleRate = text(u"SampleRate");
  defaults.PreviewLength = text(u"Preview");
  return defaults;
}

UString HardwareCodecPrefix() { return u"Mac_"; }

// "Full HD (1920x1080)" gives "1920" and "1080". Text without parentheses, such as "1280x720", is
// split whole, and a '(' after the ')' is ignored. Only a lowercase 'x' separates the two; without
// one, the height is empty.
void SplitSizeText(const UString& text, UString& widthText, UString& heightText) {
  const size_t close = text.find(u')');
  const size_t end = close == UString::npos ? text.size() : close;
  const size_t open = text.find(u'(');
  const size_t start = open == UString::npos || open >= end ? 0 : open + 1;
  size_t x = start;
  while (x < end && text[x] != u'x') ++x;
  widthText = text.substr(start, x - start);
  heightText = x < end ? text.substr(x + 1, end - x - 1) : UString();
}

// Each side falls back on its own, so "abc" and "720" give 1920 and 720.
void ParseSize(const UString& widthText, const UString& heightText, int32_t& width, int32_t& height) {
  if (!ParseDecimal(widthText, width)) width = 1920;
  if (!ParseDecimal(heightText, height)) height = 1080;
}

// 24, 30 and 60 map to fractions just below the whole rate. Any other rate r becomes r*100/100, so
// 25 gives 2500/100.
void FrameRateFraction(int32_t frameRate, int32_t& numerator, int32_t& denominator) {
  switch (frameRate) {
    case 24:
      numerator = 24000;
      denominator = 1001;
      return;
    case 30:
      numerator = 2997;
      denominator = 100;
      return;
    case 60:
      numerator = 5994;
      denominator = 100;
      return;
    default:
      // A rate whose hundredfold leaves the integer's range keeps its value
      // as r/1.
      if (frameRate > INT32_MAX / 100 || frameRate < INT32_MIN / 100) {
        numerator = frameRate;
        denominator = 1;
        return;
      }
      numerator = frameRate * 100;
      denominator = 100;
  }
}

// Reads at most four leading digits: "25p" gives 25, "12345" gives 1234, and "Auto", "" or "0"
// give 30.
int32_t FrameRateOfListText(const UString& text) {
  int64_t rate = 0;
  size_t i = 0;
  // Four digits reach every real rate; more would only overflow.
  for (; i < text.size() && i < 4 && text[i] >= u'0' && text[i] <= u'9'; ++i) rate = rate * 10 + (text[i] - u'0');
  return i == 0 || rate == 0 ? 30 : static_cast<int32_t>(rate);
}

int32_t VideoQualityForPreset(TIniFile* preset, int32_t qualityIndex) {
  return ThreeLevelValue(preset, qualityIndex, u"QualityVid", {100, 71, 43});
}

int32_t AudioBitrateForPreset(TIniFile* preset, int32_t qualityIndex) {
  return ThreeLevelValue(preset, qualityIndex, u"QualityAud", {256, 192, 128});
}

// Index 2 reads the high key; any other index reads the normal key.
int32_t MotionBlurFramesForPreset(TIniFile* preset, int32_t blurIndex) {
  return blurIndex == 2 ? MainInteger(preset, u"MotionBlurFreqHigh", 30)
                        : MainInteger(preset, u"MotionBlurFreqNorm", 10);
}

int32_t MotionBlurFadeForPreset(TIniFile* preset, int32_t blurIndex) {
  return blurIndex == 2 ? MainInteger(preset, u"MotionBlurDecayHigh", 30)
                        : MainInteger(preset, u"MotionBlurDecayNorm", 10);
}

// Outside AVI this sets ef_QualityMode and maps quality linearly from ten times low. With the
// default range 34 and 20: quality 100 gives 340 + trunc(-140) = 200, and quality 50 gives 340 -
// 70 = 270.
int32_t VideoRateFromQuality(TIniFile* preset, bool avi, const UString& hardwarePrefix, int32_t quality, int32_t width,
                             int32_t height, int32_t frameRate, int32_t& flags) {
  if (avi) return AviBitrateFromQuality(quality, width, height, frameRate);
  flags |= ef_QualityMode;
  int32_t low = 34, high = 20;
  ReadIntPair(MainString(preset, hardwarePrefix + u"QualityRange"), low, high);
  // A crafted range is any pair of integers: the terms are formed wide (the
  // product of two 32-bit values fits the long double's 64-bit mantissa).
  const long double product = static_cast<long double>(quality) * (static_cast<long double>(high) - low);
  const long double rate = int64_t{low} * 10 + std::trunc(product * 0.1L);
  return TruncClamped<int32_t>(static_cast<double>(rate));
}

int32_t AviBitrateFromQuality(int32_t quality, int32_t width, int32_t height, int32_t frameRate) {
  // k rises linearly from 2000 at quality 0 to 6000 at 50 and to 12000 at 100. For example, 25 fps
  // at 1920x1080 with quality 100 gives about 26367.19, which rounds to 26367.
  const double k = quality < 50 ? 2000.0 + quality / 50.0 * 4000.0 : 6000.0 + (quality - 50) / 50.0 * 6000.0;
  const double rate = static_cast<double>(frameRate) * height * width * k / 23592960.0;
  return TruncClamped<int32_t>(std::nearbyint(rate));
}

bool CheckOutputPath(TIniFile* preset, const UString& protectedFolder, UString& path) {
  // The folder must exist and the path must not contain the protected folder. Only on success is
  // the path changed, taking the preset's Ext.
  if (!PathIsFolder(ExtractFolderPart(path, true)) || OccursIn(path, protectedFolder)) return false;
  path = ReplaceExtension(path, MainString(preset, u"Ext"));
  return true;
}

UString DefaultOutputPath(const UString& folderHint, const UString& basePath, const UString& protectedFolder,
                          TIniFile* preset, bool trim) {
  const UString nameStem = ReplaceExtension(ExtractNamePart(basePath), UString());
  UString stem;
  // The stem comes from the hint folder if it exists and is not protected. Failing that it comes
  // from the base path's own folder, unless that folder is the temporary folder, in which case
  // Documents is used.
  if (PathIsFolder(folderHint) && !OccursIn(folderHint, protectedFolder))
    stem = folderHint + nameStem;
  else if (ExtractFolderPart(basePath, true) != TempFolder(true, false))
    stem = ReplaceExtension(basePath, UString());
  else
    stem = DocumentsFolder(false, true) + nameStem;
  if (trim) stem += u".converted";
  const UString extension = MainString(preset, u"Ext");
  UString candidate = WithExtension(stem, extension);
  // Counts up from 2 until no file or folder has the name: if "clip.converted.mp4" exists,
  // "clip.converted (2).mp4" is tried next.
  for (int32_t n = 2; PathIsFile(candidate) || PathIsFolder(candidate); ++n)
    candidate = WithExtension(stem + u" (" + IntegerToText(n) + u")", extension);
  return candidate;
}

std::span<const uint8_t> HintIconPng(int32_t state, int32_t level) {
  constexpr int32_t kLevels = 4;
  // Four levels per state, index state*4 + level, with level clamped to 0..3: state 1, level 7
  // gives 7. A state outside 0..2 gives an empty span.
  if (state < 0 || state > 2) return {};
  return EmbeddedPictureSetData(TEmbeddedPictureSet::HintIconPictures,
                                state * kLevels + std::clamp(level, 0, kLevels - 1));
}

}  // namespace tamrel
