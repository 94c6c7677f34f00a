// Action texts of interactive objects ("nextslide", "gotoslide(3)",
// "openwebsite("..."")...) turned into a command record that the show
// engine carries out. Keywords compare with the locale's lower case, whole
// texts exactly (no trimming); arguments are copied from the text as
// written, so an address keeps its case.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// Codes of ParseActionCode, in the order the texts are tried.
enum : int32_t {
  kActionCodeNone = 0,
  kActionCodeExit = 1,
  kActionCodeNextSlide = 2,
  kActionCodePrevSlide = 3,
  kActionCodeHelp = 4,
  kActionCodeGotoFirstSlide = 5,
  kActionCodeGotoSlide = 6,
  kActionCodePause = 7,
  kActionCodeOpenWebsite = 8,
  kActionCodeWriteEmail = 9,
  kActionCodeRunApp = 10,
  kActionCodePrint = 11,
  kActionCodeRunAppAndExit = 12,
  kActionCodeRunPresentation = 13,
  kActionCodeStop = 14,
  kActionCodeRunPresentationAndReturn = 15,
  kActionCodeOpenDialog = 16,
  kActionCodeCloseDialog = 17,
  kActionCodeSaveSlide = 18,
  kActionCodeChangePrinter = 19,
};

// Commands of TZylActionInfo, as the engine performs them; 0 is no action.
enum : int32_t {
  kActionNone = 0,
  kActionExit = 1,
  kActionPrevSlide = 2,
  kActionNextSlide = 3,
  kActionHelp = 4,
  kActionPause = 5,
  kActionPrint = 6,
  kActionGotoSlide = 7,  // Param: the slide, 0 the first; -1 for a malformed number
  kActionOpenWebsite = 8,
  kActionWriteEmail = 9,
  kActionRunApp = 10,
  kActionRunAppAndExit = 11,
  kActionRunPresentation = 12,
  kActionStop = 13,
  kActionRunPresentationAndReturn = 14,
  kActionOpenDialog = 15,
  kActionCloseDialog = 16,
  kActionSaveSlide = 17,
  kActionChangePrinter = 18,
};

struct TZylActionInfo {
  int32_t Command = kActionNone;
  int32_t Param = 0;
  UString Text;

  bool HasAction() const noexcept { return Command != kActionNone; }
};

// The record of no action.
extern const TZylActionInfo EmptyActionInfo;

// The code of the text and its argument (empty for the bare keywords and
// for anything unrecognised, which gives kActionCodeNone).
int32_t ParseActionCode(const UString& text, UString& argument);
// The command record of the text; the empty record when nothing matches.
void ParseAction(TZylActionInfo& info, const UString& text);
void MakeActionInfo(TZylActionInfo& info, int32_t command, int32_t param, const UString& text);

}  // namespace tamrel
