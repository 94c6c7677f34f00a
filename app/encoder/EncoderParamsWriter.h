// Composes the encoder parameter string (read by ParseEncoderParams) from
// the choices of the encoder options dialog, and rewrites a stored string
// for another project, output and frame size. The dialog fills
// TEncoderDialogChoices from its controls, so the string is made and tested
// without windows.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;

// A drop-down list: its shown text and that text's position in its entries
// (-1 when not among them).
struct TListChoice {
  UString Text;
  int32_t Index = 0;
  int32_t Count = 0;
  bool AtFirst() const { return Index == 0; }
  bool AtLast() const { return Count > 0 && Index == Count - 1; }
};

struct TEncoderDialogChoices {
  int32_t Kind = 0;            // TEncoderOutputKind
  bool ConverterMode = false;  // run by the converter: the project renders one source video
  bool Custom = false;         // the custom settings page is active
  bool AV1 = false;            // the format list shows "AV1"
  bool Hardware = false;       // the hardware-encoding check box
  bool PanScan = true;
  bool Lossless = false;
  bool CustomMotionBlur = false;  // the custom page's motion-blur check box
  bool AllowMotionBlur = true;    // the caller lets the dialog set motion blur
  bool ChoosesFolder = false;     // one output per file: the output is a folder

  TListChoice SizePreset;  // "Full HD (1920x1080)"
  TListChoice Quality;     // high, medium, low
  TListChoice FrameRate;   // "Auto" first in converter mode, then "25p" ...
  TListChoice CustomFrameRate;
  TListChoice Compression;  // the last entry is the low-compression codec
  TListChoice RateMode;     // quality, then bit rate
  TListChoice MotionBlur;   // none, normal, high

  UString WidthText, HeightText;
  UString QualityText, VideoRateText;
  UString AudioRateText, SampleRateText;
  UString BlurFramesText, BlurFadeText;
  UString PreviewLengthText;
  UString LosslessCaption;  // the lossless check box's caption

  UString ProjectPath;
  UString OutputText;  // the output edit
  UString OutputFolderHint;
  UString ApplicationFolder;  // no output may lie inside it
  UString TrimSourceFile;

  // The project's source video (converter mode) and, for trimming, its
  // frame-rate fraction as the dialog loaded it.
  int32_t SourceWidth = 0, SourceHeight = 0;
  int32_t SourceRateNum = 0, SourceRateDen = 0;
};

// Width, height and frame-rate fraction of the first video of the
// project's first slide; zeros when there is none to read.
void ReadSourceVideoParams(const UString& projectPath, TEncoderDialogChoices& choices);

// The folder of a typed output (the output itself when it names a folder)
// when it does not exist; empty when it does or nothing was typed.
UString MissingOutputFolder(const TEncoderDialogChoices& choices);

// The 23-field string from the choices and the preset document of the kind
// (EncoderPresetFileName), the project and output paths escaped
// (EscapeEncoderPath). Writes the motion-blur settings into the project file
// and the line "paramsstr=..." to the log. An output typed into a folder
// that does not exist is refused: false, with the reason in error and
// nothing written.
bool BuildEncoderParams(const TEncoderDialogChoices& choices, TIniFile* preset, bool preview, UString& params,
                        UString& error);

// Field 0 becomes the project, field 2 the output (both escaped), fields 9 and 10 the frame
// size, and the description of field 22 starts with the new size up to its
// first ',' (empty without one). Only these fields change; missing fields
// stay missing.
void RewriteEncoderParams(UString& params, const UString& project, const UString& output, int32_t width,
                          int32_t height);

}  // namespace tamrel
