// The process's arguments as two process-wide views: every argument as a
// text (Params), and a store of commands (Commands) in which each argument
// that starts with '-' opens a command and the arguments after it, up to the
// next command, are its values: "-display 2" is the command "display" with
// the value "2". The same splitting serves any command-line text.
//
// The views are built once by InitializeKpCommandLine and only read
// afterwards, so any thread may read them without locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/kxHashLists.h"

namespace tamrel {

class TStringList;

// One value of a command.
class TCommandItem : public TRefObject {
public:
  explicit TCommandItem(UString text) : fText(std::move(text)) {}

  const UString& Text() const noexcept { return fText; }
  // The text as a whole run-time integer, else the default (also for nil).
  static int32_t AsInteger(const TCommandItem* item, int32_t defaultValue);

private:
  UString fText;
};

namespace kpCommandLine {

// One command: the key is its name without the leading '-', the list items
// are its TCommandItem values in command-line order.
class TCommand : public TKeyItem {
public:
  using TKeyItem::TKeyItem;
};

}  // namespace kpCommandLine

// The commands by name (case-sensitive), with an ordered list of them made
// on demand.
class TCommandsStorage : public THashList {
public:
  explicit TCommandsStorage(int32_t bucketCount) : THashList(bucketCount) {}

  TRef<TKeyItem> NewKeyItem(THashItem* bucket, const UString& key) override;
  void ForgetItem(TKeyItem* item) override;
  // Releases every command's values.
  void Cleanup() override;

  // The commands in the hash list's walk order (not command-line order).
  int32_t OrderedCount();
  kpCommandLine::TCommand* OrderedAt(int32_t index);

private:
  TList* OrderedCommands();

  TRef<TList> fOrdered;  // empty while it must be collected again
};

// --- Splitting ---

// The raw tokens of a command line: characters of code 32 or less separate
// them outside double quotes; a '"' toggles the quoting and stays in the
// token, so unbalanced quotes run to the end of the text.
std::vector<UString> CommandLineTokens(const UString& text);
// The range (1-based start) with every double quote removed. The project
// model's StripQuotes (kxZylFunctions) takes only an outer pair.
namespace kpCommandLine {
UString StripQuotes(const UString& text, int32_t start, int32_t count);
}  // namespace kpCommandLine
// Appends the tokens of the text, quotes removed.
void SplitCommandLine(const UString& text, TStringList* list);
// SplitCommandLine, then the new tokens are filled into the storage:
// tokens before the first '-' token belong to the command with the empty
// name, a repeated command collects the values of all its occurrences.
void ParseCommands(const UString& text, TStringList* list, TCommandsStorage* storage);
// The UTF-8 text as text, in double quotes when it holds a blank or other
// separator (so it stays one token).
UString QuoteIfBlank(const std::string& utf8);
// The arguments, each through QuoteIfBlank, joined by single blanks.
UString BuildCommandLineText(const std::vector<std::string>& arguments);

// --- Commands ---

// Nil when the storage or the name is absent; the lookup creates nothing.
kpCommandLine::TCommand* FindCommand(TCommandsStorage* storage, const UString& name);
int32_t CommandValueCount(const kpCommandLine::TCommand* command);
// Nil outside the values.
TCommandItem* CommandValue(const kpCommandLine::TCommand* command, int32_t index);
// The value as a file name: a relative one names a file in the folder the
// process started in (StartFolder), not in the current folder, which the
// start-up changed. Empty outside the values.
UString CommandValuePath(const kpCommandLine::TCommand* command, int32_t index);
int32_t CommandCount(TCommandsStorage* storage);
kpCommandLine::TCommand* CommandAt(TCommandsStorage* storage, int32_t index);

// --- The process's command line ---

// Argument 0, the executable's path.
const UString& ProgramPath();
// BuildCommandLineText of all arguments from 0 on.
const UString& CommandLineText();
// The tokens of CommandLineText, argument 0 included.
TStringList* Params();
// Argument index as a file name, as CommandValuePath takes it; empty outside
// the arguments.
UString ParamPath(int32_t index);
TCommandsStorage* Commands();

// Builds the views from the process's arguments, or from the arguments
// given (argument 0 first); a second call replaces them.
void InitializeKpCommandLine();
void InitializeKpCommandLine(const std::vector<std::string>& arguments);
void FinalizeKpCommandLine();

}  // namespace tamrel
