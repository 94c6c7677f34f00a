// The encoder parameter string: one encode as up to 23 '|'-separated fields
// (project, output kind and file, frame size, codecs and their options,
// rates, a length limit, flag bits, a caption summary). The converter's
// options dialog and task list write it; the encoder window reads it here.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

// Field 1. Every value other than 1 to 5 (0 and trimming's 6 included) is
// the HD video kind.
enum TEncoderOutputKind : int32_t {
  eok_HD = 0,
  eok_AVI = 1,
  eok_Mobile = 2,
  eok_Upload = 3,
  eok_HTML5 = 4,
  eok_Disc = 5,
  eok_Trim = 6,
};

// Bits of field 19; bits 11 to 31 mean nothing.
enum TEncoderFlag : int32_t {
  ef_Rec601 = 1,          // Rec. 601 colour matrix instead of Rec. 709
  ef_FillMode = 2,        // pan and scan: cover the frame and crop
  ef_LineAveraging = 4,   // each line averaged with the next
  ef_FieldSwap = 8,       // the two fields' lines exchanged
  ef_Interlaced = 16,     // two fields per frame
  ef_Lossless = 32,       // video options "-crf 0 " + CodecOptions
  ef_QualityMode = 64,    // VideoRate is a quality value x 10 for QualityTemplate
  ef_PlayerControls = 128,  // HTML5 page: player controls ("if_cont")
  ef_BluRay = 128,          // disc kind: Blu-ray when set, AVCHD when clear
  ef_AutoPlay = 256,        // HTML5 page: start playing ("if_auto")
  ef_KeepUpload = 256,      // upload kind: keep the encoded file
  ef_Loop = 512,            // HTML5 page: play in a loop ("if_loop")
  ef_NoHardware = 1024,     // show the "NoHWLongText" notice
};

// The receiving record: the 23 fields, 3 and 4 both as integer and as text.
// A field the string does not reach keeps its value, so callers set their
// own starting values.
struct TEncoderParams {
  UString ProjectFile;   // 0; several joined by '?'
  int32_t OutputKind = 0;  // 1
  UString OutputFile;    // 2; several joined by '?', one per project
  int32_t PageWidth = 0;   // 3 unless the upload kind
  UString UploadText1;   // 3 for the upload kind
  int32_t PageHeight = 0;  // 4 unless the upload kind
  UString UploadText2;   // 4 for the upload kind
  UString UploadText3;   // 5 to 8: kept for the uploader
  UString UploadText4;
  UString UploadText5;
  UString UploadText6;
  int32_t FrameWidth = 0;   // 9, made even
  int32_t FrameHeight = 0;  // 10, made even
  UString AudioCodec;       // 11, FFmpeg encoder name
  UString VideoCodec;       // 12, FFmpeg encoder name
  int32_t VideoRate = 0;    // 13, kbit/s, or quality x 10 with ef_QualityMode
  int32_t FrameRateNum = 0;  // 14
  int32_t FrameRateDen = 0;  // 15
  int32_t AudioRate = 0;     // 16, kbit/s
  int32_t SampleRate = 0;    // 17, Hz
  int32_t MaxLength = 0;     // 18, seconds of a preview; 0 the whole show
  int32_t Flags = 0;         // 19, TEncoderFlag bits
  UString QualityTemplate;   // 20, "%quality%" marks the value
  UString CodecOptions;      // 21, FFmpeg command-line form
  UString CaptionSuffix;     // 22
};

// Fills the fields the string holds. An integer field that is not an
// optional sign and decimal digits within signed 32 bits takes its default;
// a frame rate that does not convert ("auto") takes the rate of the first
// video file of the project named by the whole field 0, and stays 0/0 when
// there is none to read. Raises nothing.
void ParseEncoderParams(const UString& text, TEncoderParams& params);

// The items of one parameter string: entry i of Outputs belongs to entry i
// of Projects.
struct TEncodeItems {
  std::vector<UString> Projects;
  std::vector<UString> Outputs;
  // Empty when the output list is shorter.
  UString OutputOf(std::size_t i) const;
};

// Splits fields 0 and 2 at every '?' (an empty field gives an empty list),
// reads each entry back from its escaped form (UnescapeEncoderPath) and
// leaves the first entries in the fields.
TEncodeItems TakeEncodeItems(TEncoderParams& params);

// A path as an entry of field 0 or 2: '%', '|', '?', '"', CR and LF (the
// characters that would split the string or the command line carrying it)
// become '%' and two upper-case hex digits; nothing else changes.
UString EscapeEncoderPath(const UString& path);
// The inverse. Only the six sequences EscapeEncoderPath writes are read
// back, so a string written before paths were escaped (where '%' stood for
// itself) reads as it did unless a path held one of them literally.
UString UnescapeEncoderPath(const UString& entry);

// The key of section "VideoOutput" that names the window of an output kind.
UString EncoderCaptionKey(int32_t outputKind);
// The translated kind, a blank and the caption suffix.
UString EncoderCaption(const TEncoderParams& params);

}  // namespace tamrel
