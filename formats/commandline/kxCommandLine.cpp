/*
 * Parses option text into ordered commands and their parameters. The TCommandLine constructor
 * tokenizes with CommandLineTokens and keeps every raw token. A prefix token opens a command
 * through AddCommand, which puts it both in the owning ordered list and in the non-owning name
 * map; other tokens become TCommandParams of the current command. Each parameter is unquoted once
 * by UnquoteParam and remembers whether it was quoted, so AsText and ParamsText can write the
 * quotes back. A command makes its parameter list with the first parameter, and Cleanup releases
 * the lists before the base cleanup.
 */
#include "formats/commandline/kxCommandLine.h"

#include <algorithm>

#include "core/containers/kxLists.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "formats/commandline/kpCommandLine.h"

namespace tamrel {

namespace {

template <class T>
T* ItemOf(const TList* list, int32_t index) {
  // A nil list answers nil, so callers need not check that no parameter was added yet.
  return list ? static_cast<T*>(static_cast<TRefObject*>(list->ItemAt(index))) : nullptr;
}

}  // namespace

// --- TCommandParam ---

TCommandParam::TCommandParam(UString text) : fText(std::move(text)) { fQuoted = UnquoteParam(fText); }

UString TCommandParam::Text(const TCommandParam* param) { return param ? param->fText : UString(); }

UString TCommandParam::AsText(const TCommandParam* param) {
  if (!param) return UString();
  return param->fQuoted ? u'"' + param->fText + u'"' : param->fText;
}

int32_t TCommandParam::AsInteger(const TCommandParam* param, int32_t defaultValue) {
  return param ? TextToIntDef(param->fText, defaultValue) : defaultValue;
}

// --- kxCommandLine::TCommand ---

TCommandParam* kxCommandLine::TCommand::AddParam(kxCommandLine::TCommand* command, const UString& text) {
  if (!command) return nullptr;
  TCommandParam* param = new TCommandParam(text);
  // The list takes the new parameter and is made here when fParams is still nil.
  AppendToListCreating(command->fParams, static_cast<TRefObject*>(param));
  return param;
}

int32_t kxCommandLine::TCommand::ParamCount(const kxCommandLine::TCommand* command) {
  return command && command->fParams ? command->fParams->Count() : 0;
}

TCommandParam* kxCommandLine::TCommand::Param(const kxCommandLine::TCommand* command, int32_t index) {
  return command ? ItemOf<TCommandParam>(command->fParams.Get(), index) : nullptr;
}

int32_t kxCommandLine::TCommand::Index(const kxCommandLine::TCommand* command) { return command ? command->fIndex : -1; }

UString kxCommandLine::TCommand::Name(const kxCommandLine::TCommand* command) { return command ? command->fName.ToText() : UString(); }

UString kxCommandLine::TCommand::ParamsText(const kxCommandLine::TCommand* command) {
  UString text;
  for (int32_t i = 0; i < ParamCount(command); ++i) {
    if (i > 0) text.push_back(u' ');
    text += TCommandParam::AsText(Param(command, i));
  }
  return text;
}

kxCommandLine::TCommand::TCommand(TByteString name, int32_t index) : fName(std::move(name)), fIndex(index) {}

kxCommandLine::TCommand::~TCommand() = default;

void kxCommandLine::TCommand::Cleanup() {
  if (fParams) ReleaseListDetached(fParams);
  fParams.Reset();
  TRefObject::Cleanup();
}

// --- TCommandLine ---

TCommandLine::TCommandLine(const UString& text, char16_t prefix)
    : fCommands(MakeRef<TList>()), fTokens(MakeRef<TStringList>()) {
  kxCommandLine::TCommand* current = nullptr;
  for (const UString& token : CommandLineTokens(text)) {
    fTokens->AppendString(token);
    if (token.empty()) continue;
    if (token[0] == prefix) {
      // Start 2 (1-based) skips the prefix character: -c:v gives the name c:v.
      current = AddCommand(this, TByteString::FromText(token, 2));
      continue;
    }
    // A parameter before any prefix token makes the empty-named command once, at index 0.
    if (!current) current = AddCommand(this, TByteString());
    kxCommandLine::TCommand::AddParam(current, token);
  }
}

TCommandLine::~TCommandLine() = default;

kxCommandLine::TCommand* TCommandLine::AddCommand(TCommandLine* line, const TByteString& name) {
  if (!line) return nullptr;
  // The count before appending becomes the index, so Index matches the command's position in
  // fCommands.
  kxCommandLine::TCommand* command = new kxCommandLine::TCommand(name, line->fCommands->Count());
  line->fCommands->Append(static_cast<TRefObject*>(command));
  line->fMap.Add(name, command);
  return command;
}

int32_t TCommandLine::CommandCount(const TCommandLine* line) { return line ? line->fCommands->Count() : 0; }

kxCommandLine::TCommand* TCommandLine::Command(const TCommandLine* line, int32_t index) {
  return line ? ItemOf<kxCommandLine::TCommand>(line->fCommands.Get(), index) : nullptr;
}

kxCommandLine::TCommand* TCommandLine::FindCommand(const TCommandLine* line, const UString& name, bool ignoreCase) {
  return line ? static_cast<kxCommandLine::TCommand*>(line->fMap.FindText(name, ignoreCase)) : nullptr;
}

void TCommandLine::Cleanup() {
  // The map does not own the commands, so it is emptied before the owning list releases them.
  fMap.Clear();
  if (fCommands) ReleaseListDetached(fCommands);
  fCommands.Reset();
  fTokens.Reset();
  TRefObject::Cleanup();
}

// --- Helpers ---

bool UnquoteParam(UString& text) {
  const bool leading = !text.empty() && text.front() == u'"';
  // A lone quote is the leading one only.
  const bool trailing = text.size() > 1 && text.back() == u'"';
  if (trailing) text.pop_back();
  if (leading) text.erase(0, 1);
  return leading || trailing;
}

bool TextInArray(const UString& text, std::initializer_list<UString> entries) {
  // The comparison is exact, letter case included.
  return std::find(entries.begin(), entries.end(), text) != entries.end();
}

}  // namespace tamrel
