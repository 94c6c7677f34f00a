/*
 * Turns an action text into a command record. ParseActionCode tries the locale-lowercased text
 * against whole keywords, then the "gotoslide(" prefix, then the quoted calls. ParseAction maps
 * the code through kCommands to the engine's command and keeps the argument only where that
 * command takes text.
 */
#include "slides/objects/ZylActionTypes.h"

#include <string_view>

#include "core/text/kxStringUtils.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

struct TKeyword {
  std::u16string_view Text;
  int32_t Code;
};

// Whole texts, tried first and in this order.
constexpr TKeyword kKeywords[] = {
    {u"exit", kActionCodeExit},
    {u"nextslide", kActionCodeNextSlide},
    {u"prevslide", kActionCodePrevSlide},
    {u"help", kActionCodeHelp},
    {u"gotofirstslide", kActionCodeGotoFirstSlide},
    {u"pause", kActionCodePause},
    {u"print", kActionCodePrint},
    {u"stop", kActionCodeStop},
    {u"closedialog", kActionCodeCloseDialog},
    {u"saveslide", kActionCodeSaveSlide},
    {u"changeprinter", kActionCodeChangePrinter},
};

// Calls whose argument stands between quotes and is closed by ")".
constexpr TKeyword kQuotedCalls[] = {
    {u"openwebsite(", kActionCodeOpenWebsite},
    {u"writeemail(", kActionCodeWriteEmail},
    {u"runapp(", kActionCodeRunApp},
    {u"runappandexit(", kActionCodeRunAppAndExit},
    {u"runpresentation(", kActionCodeRunPresentation},
    {u"runpresentationandreturn(", kActionCodeRunPresentationAndReturn},
    {u"opendialog(", kActionCodeOpenDialog},
};

constexpr std::u16string_view kGotoSlide = u"gotoslide(";

// count characters of the text from start on; empty when none remain.
UString Piece(const UString& text, std::size_t start, std::ptrdiff_t count) {
  // A non-positive count or a start past the end gives an empty piece, and substr clips a count
  // that runs past the end.
  if (count <= 0 || start >= text.size()) return UString();
  return text.substr(start, static_cast<std::size_t>(count));
}

// The command of each code, index = code.
struct TCommand {
  int32_t Command;
  bool TakesText;
};
// Code and command numbers differ (code 2, next slide, is command 3), so ParseAction must go
// through this table; code 5 becomes a go-to with Param 0, the first slide.
constexpr TCommand kCommands[] = {
    {kActionNone, false},          {kActionExit, false},
    {kActionNextSlide, false},     {kActionPrevSlide, false},
    {kActionHelp, false},          {kActionGotoSlide, false},
    {kActionGotoSlide, true},      {kActionPause, false},
    {kActionOpenWebsite, true},    {kActionWriteEmail, true},
    {kActionRunApp, true},         {kActionPrint, false},
    {kActionRunAppAndExit, true},  {kActionRunPresentation, true},
    {kActionStop, false},          {kActionRunPresentationAndReturn, true},
    {kActionOpenDialog, true},     {kActionCloseDialog, false},
    {kActionSaveSlide, false},     {kActionChangePrinter, false},
};

}  // namespace

const TZylActionInfo EmptyActionInfo;

int32_t ParseActionCode(const UString& text, UString& argument) {
  argument.clear();
  const UString lower = LocaleLowerCase(text);
  const std::u16string_view view(lower);
  for (const TKeyword& keyword : kKeywords)
    if (view == keyword.Text) return keyword.Code;
  // Arguments come from the text as written; positions count in it.
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  if (view.starts_with(kGotoSlide)) {
    // A bare number between "(" and the last character.
    const auto start = static_cast<std::ptrdiff_t>(kGotoSlide.size());
    // "gotoslide(3)" has length 12 and start 10, so the count is 12 - 1 - 10 = 1, giving "3";
    // "gotoslide()" gives an empty argument.
    argument = Piece(text, static_cast<std::size_t>(start), length - 1 - start);
    return kActionCodeGotoSlide;
  }
  // Every prefix ends in "(", so "runapp(" never matches "runappandexit(" and the order of the
  // table does not decide between them.
  for (const TKeyword& call : kQuotedCalls)
    if (view.starts_with(call.Text)) {
      // One quote after "(", and the closing quote and ")" at the end.
      const auto start = static_cast<std::ptrdiff_t>(call.Text.size()) + 1;
      // 'runapp("x")' has length 11 and start 7 + 1 = 8, so the count is 11 - 2 - 8 = 1, giving
      // "x".
      argument = Piece(text, static_cast<std::size_t>(start), length - 2 - start);
      return call.Code;
    }
  return kActionCodeNone;
}

void ParseAction(TZylActionInfo& info, const UString& text) {
  UString argument;
  const int32_t code = ParseActionCode(text, argument);
  // Codes run from 0 to 19 and the table has one entry for each.
  const TCommand& command = kCommands[code];
  if (command.Command == kActionNone) {
    info = EmptyActionInfo;
    return;
  }
  int32_t param = 0;
  // Only code 6 parses its argument: a non-zero answer from TryTextToInt gives -1 for a malformed
  // number, and the text is kept as well.
  if (code == kActionCodeGotoSlide && TryTextToInt(argument, param) != 0) param = -1;
  MakeActionInfo(info, command.Command, param, command.TakesText ? argument : UString());
}

void MakeActionInfo(TZylActionInfo& info, int32_t command, int32_t param, const UString& text) {
  info.Command = command;
  info.Param = param;
  info.Text = text;
}

}  // namespace tamrel
