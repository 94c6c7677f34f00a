// The rules that turn a choice of the encoder options dialog into numbers:
// quality values and bit rates, frame-rate fractions, motion blur, frame
// sizes and output file names. Each reads the preset document its caller
// passes ("encoder-hd.ini" and its kin, section "main") and keeps no state;
// a nil or empty document gives every key's default.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;

// The preset document of an output kind; kind 0 has a second one for AV1.
UString EncoderPresetFileName(int32_t outputKind, bool av1);

// A size preset of section "main": an object block of class "Preset".
struct TSizePreset {
  UString Name;
  UString Size;  // "1280x720"
};
// In document order; blocks of another class (compared exactly) are not presets.
std::vector<TSizePreset> SizePresets(TIniFile* preset);
// The items of a comma list of section "main" ("FPS", "AudRate",
// "SampleRate"), blanks trimmed; empty when the key is missing.
std::vector<UString> PresetListItems(TIniFile* preset, const UString& key);

// Section "Defaults": the dialog's starting values when its settings
// document has none of its own.
struct TEncoderPresetDefaults {
  UString Size;                     // "Sz"; empty parses as 1920 x 1080
  int32_t SizePresetIndex = 0;      // "SzPres"
  int32_t QualityIndex = 0;         // "QualityCombo": 0 high, 1 medium, 2 low
  UString FrameRate;                // "FPS", without "p"
  int32_t LowCompressionIndex = 0;  // "LowCompCombo"
  int32_t MotionBlurIndex = 0;      // "MotionBlurCombo": 0 none, 1 normal, 2 high
  bool MotionBlur = false;          // "MotionBlur"
  bool PanScan = true;              // "PanScan"
  bool SizeLock = true;             // "SizeLock"
  int32_t RateMode = 0;             // "Mode": 0 quality, 1 bit rate
  UString Quality;                  // "Quality"
  UString VideoRate;                // "Vidrate" (the settings document says "VidRate")
  bool Lossless = false;            // "LossLess"
  UString AudioRate;                // "AudRate"
  UString SampleRate;               // "SampleRate"; also the quality presets' rate
  UString PreviewLength;            // "Preview", seconds
};
TEncoderPresetDefaults ReadPresetDefaults(TIniFile* preset);

// The prefix of the three keys that name a hardware encoder's settings.
UString HardwareCodecPrefix();

// "1280x720", alone or in parentheses behind a name ("HD (1280x720)"): the
// texts on either side of the first 'x'; without one, the whole range is the
// width and the height is empty.
void SplitSizeText(const UString& text, UString& widthText, UString& heightText);
// A text that is not a decimal 32-bit integer gives 1920 or 1080.
void ParseSize(const UString& widthText, const UString& heightText, int32_t& width, int32_t& height);

// 24, 30 and 60 give the NTSC fractions; any other rate r gives r*100/100,
// or r/1 when r*100 does not fit.
void FrameRateFraction(int32_t frameRate, int32_t& numerator, int32_t& denominator);
// The whole rate of a frame-rate list entry ("25p", "120p"): all its
// leading digits, 30 when there are none.
int32_t FrameRateOfListText(const UString& text);

// Quality list: 0 high, 1 medium, anything else low.
int32_t VideoQualityForPreset(TIniFile* preset, int32_t qualityIndex);
int32_t AudioBitrateForPreset(TIniFile* preset, int32_t qualityIndex);
// Motion-blur list: 2 high, anything else normal (callers pass only 1 or 2).
int32_t MotionBlurFramesForPreset(TIniFile* preset, int32_t blurIndex);
int32_t MotionBlurFadeForPreset(TIniFile* preset, int32_t blurIndex);

// Field 13 of the parameter string: the AVI kind gets a bit rate; every
// other kind a quality value (ten times the encoder's rate factor) and
// ef_QualityMode in the flags.
int32_t VideoRateFromQuality(TIniFile* preset, bool avi, const UString& hardwarePrefix, int32_t quality, int32_t width,
                             int32_t height, int32_t frameRate, int32_t& flags);
// kbit/s for the AVI kind.
int32_t AviBitrateFromQuality(int32_t quality, int32_t width, int32_t height, int32_t frameRate);

// True when the path's folder exists and the protected folder is nowhere in
// the path; the path then gets the preset's "Ext". An unusable path stays.
bool CheckOutputPath(TIniFile* preset, const UString& protectedFolder, UString& path);
// A name beside the base (or in the folder hint, or in Documents when the
// base lies in the temporary folder) that no file has yet: "x.mp4",
// "x (2).mp4", ...; with the trim flag "x.converted.mp4",
// "x.converted (2).mp4", ...
UString DefaultOutputPath(const UString& folderHint, const UString& basePath, const UString& protectedFolder,
                          TIniFile* preset, bool trim);

// The PNG of the info-icon hint's state (0 normal, 1 hot, 2 pressed) at a
// size level (0..3: 16, 20, 24, 32 pixels; clamped); empty for another state.
std::span<const uint8_t> HintIconPng(int32_t state, int32_t level);

}  // namespace tamrel
