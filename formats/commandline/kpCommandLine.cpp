/*
 * Builds the process-wide argument views and the general splitting of command-line text.
 * InitializeKpCommandLine reads the arguments, either from ReadProcessArguments or from the
 * caller. It keeps argument 0 as the program path, joins all arguments through QuoteIfBlank into
 * the text, and appends each argument unchanged to Params. FillCommands then groups those tokens
 * into the TCommandsStorage. Other text goes through SplitCommandLine, which tokenizes with
 * CommandLineTokens and StripQuotes, and ParseCommands then fills the storage with only the tokens
 * just appended. The lookup helpers answer nil, 0 or empty text for a nil storage or command.
 */
#include "formats/commandline/kpCommandLine.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/kxStringUtils.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

constexpr int32_t kCommandsBucketCount = 251;

bool IsSeparator(char16_t ch) { return ch <= u' '; }

struct TProcessCommandLine {
  UString ProgramPath;
  UString Text;
  TRef<TStringList> Params;
  TRef<TCommandsStorage> Commands;
};

// Params and Commands hand out pointers to the objects referenced here, and a later Initialize or
// Finalize drops these references.
TProcessCommandLine gProcess;

// The arguments as the kernel passed them: NUL-terminated strings, one after
// the other.
std::vector<std::string> ReadProcessArguments() {
  // A file that cannot be read gives an empty string and so no arguments.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    // find answers npos when the last piece has no closing NUL, and min clips it to the end. With
    // "ab\0c\0" the pieces are "ab" and "c". After the last NUL, start equals the size, so no
    // empty argument follows.
    const std::size_t end = std::min(all.find('\0', start), all.size());
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// current starts as the empty name, so tokens before any '-' token become values of that command.
// FindOrAdd creates a command even when no value follows it, and it reuses an existing command, so
// a repeated name gathers all its values. A bare "-" names the empty command too.
void FillCommands(TStringList* tokens, int32_t first, TCommandsStorage* storage) {
  UString current;
  for (int32_t i = first; i < tokens->ItemCount(); ++i) {
    const UString token = tokens->TextAt(i);
    if (token.empty()) continue;
    if (token[0] == u'-') {
      current = token.substr(1);
      storage->FindOrAdd(current);
    } else {
      TRef<TCommandItem> value = MakeRef<TCommandItem>(token);
      // The detached reference now belongs to the command's list, and Cleanup releases it with the
      // other values.
      storage->FindOrAdd(current)->Append(static_cast<TRefObject*>(value.Detach()));
    }
  }
}

}  // namespace

// --- TCommandItem ---

int32_t TCommandItem::AsInteger(const TCommandItem* item, int32_t defaultValue) {
  return item ? TextToIntDef(item->fText, defaultValue) : defaultValue;
}

// --- TCommandsStorage ---

TRef<TKeyItem> TCommandsStorage::NewKeyItem(THashItem* bucket, const UString& key) {
  // An added command makes the walk-order list stale; emptying it makes OrderedCommands collect it
  // again.
  if (fOrdered) fOrdered->RemoveAll();
  return MakeRef<kpCommandLine::TCommand>(bucket, key);
}

// The base class forgets the item first; the walk-order list is then emptied for the same reason
// as in NewKeyItem.
void TCommandsStorage::ForgetItem(TKeyItem* item) {
  THashList::ForgetItem(item);
  if (fOrdered) fOrdered->RemoveAll();
}

void TCommandsStorage::Cleanup() {
  Clear(true);
  fOrdered.Reset();
  THashList::Cleanup();
}

TList* TCommandsStorage::OrderedCommands() {
  if (!fOrdered) fOrdered = MakeRef<TList>();
  // An empty list always means collect again, so a storage with no commands runs CollectItems on
  // every call.
  if (fOrdered->Count() == 0) CollectItems(fOrdered.Get());
  return fOrdered.Get();
}

int32_t TCommandsStorage::OrderedCount() { return OrderedCommands()->Count(); }

kpCommandLine::TCommand* TCommandsStorage::OrderedAt(int32_t index) {
  return static_cast<kpCommandLine::TCommand*>(static_cast<TRefObject*>(OrderedCommands()->ItemAt(index)));
}

// --- Splitting ---

std::vector<UString> CommandLineTokens(const UString& text) {
  std::vector<UString> tokens;
  const std::size_t length = text.size();
  std::size_t i = 0;
  for (;;) {
    while (i < length && IsSeparator(text[i])) ++i;
    // Empty text, or text of separators only, gives no tokens.
    if (i >= length) return tokens;
    const std::size_t start = i;
    bool quoted = false;
    // With a"b c"d e the blank inside the quotes does not end the token, so the tokens are a"b c"d
    // and e.
    for (; i < length && (quoted || !IsSeparator(text[i])); ++i)
      if (text[i] == u'"') quoted = !quoted;
    tokens.push_back(text.substr(start, i - start));
  }
}

UString kpCommandLine::StripQuotes(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(static_cast<int32_t>(text.size()), start, count);
  UString result;
  result.reserve(static_cast<std::size_t>(range.Count));
  // Every quote in the range is dropped, so a"b c"d becomes ab cd.
  for (int32_t i = range.Index; i < range.Index + range.Count; ++i)
    if (text[i] != u'"') result.push_back(text[i]);
  return result;
}

void SplitCommandLine(const UString& text, TStringList* list) {
  for (const UString& token : CommandLineTokens(text))
    list->AppendString(kpCommandLine::StripQuotes(token, 1, kWholeRange));
}

void ParseCommands(const UString& text, TStringList* list, TCommandsStorage* storage) {
  // The count before appending limits FillCommands to this call's tokens. The current command
  // restarts at the empty name on each call.
  const int32_t first = list->ItemCount();
  SplitCommandLine(text, list);
  FillCommands(list, first, storage);
}

UString QuoteIfBlank(const std::string& utf8) {
  UString text = AnsiToText(utf8);
  // Any separator, not only U+0020, would cut the argument into tokens.
  if (std::find_if(text.begin(), text.end(), IsSeparator) != text.end()) text = u'"' + text + u'"';
  return text;
}

UString BuildCommandLineText(const std::vector<std::string>& arguments) {
  UString text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text.push_back(u' ');
    text += QuoteIfBlank(argument);
  }
  return text;
}

// --- Commands ---

kpCommandLine::TCommand* FindCommand(TCommandsStorage* storage, const UString& name) {
  TKeyItem* item = nullptr;
  if (!storage || !storage->Find(name, item)) return nullptr;
  return static_cast<kpCommandLine::TCommand*>(item);
}

int32_t CommandValueCount(const kpCommandLine::TCommand* command) { return command ? command->Count() : 0; }

TCommandItem* CommandValue(const kpCommandLine::TCommand* command, int32_t index) {
  if (!command) return nullptr;
  return static_cast<TCommandItem*>(static_cast<TRefObject*>(command->ItemAt(index)));
}

UString CommandValuePath(const kpCommandLine::TCommand* command, int32_t index) {
  const TCommandItem* value = CommandValue(command, index);
  return value ? ExpandStartRelativePath(value->Text()) : UString();
}

int32_t CommandCount(TCommandsStorage* storage) { return storage ? storage->OrderedCount() : 0; }

kpCommandLine::TCommand* CommandAt(TCommandsStorage* storage, int32_t index) {
  return storage ? storage->OrderedAt(index) : nullptr;
}

// --- The process's command line ---

const UString& ProgramPath() { return gProcess.ProgramPath; }
const UString& CommandLineText() { return gProcess.Text; }
TStringList* Params() { return gProcess.Params.Get(); }
TCommandsStorage* Commands() { return gProcess.Commands.Get(); }

UString ParamPath(int32_t index) {
  TStringList* params = Params();
  if (!params || index < 0 || index >= params->ItemCount()) return {};
  // Argument 0 is in Params, so index 0 gives the program path.
  return ExpandStartRelativePath(params->TextAt(index));
}

void InitializeKpCommandLine() { InitializeKpCommandLine(ReadProcessArguments()); }

void InitializeKpCommandLine(const std::vector<std::string>& arguments) {
  // Finalizing first makes a second call start from empty state.
  FinalizeKpCommandLine();
  // With no arguments the path and text are empty, but Params and Commands are still made.
  gProcess.ProgramPath = arguments.empty() ? UString() : AnsiToText(arguments.front());
  gProcess.Text = BuildCommandLineText(arguments);
  gProcess.Params = MakeRef<TStringList>();
  gProcess.Commands = MakeRef<TCommandsStorage>(kCommandsBucketCount);
  // The process gets its arguments already split: re-splitting the joined
  // text would merge an argument holding a quote with the ones after it and
  // drop empty ones, so the tokens are the arguments themselves.
  for (const std::string& argument : arguments) gProcess.Params->AppendString(AnsiToText(argument));
  // Argument 0 is in Params, so the program path becomes a value of the empty-named command,
  // unless it starts with '-'.
  FillCommands(gProcess.Params.Get(), 0, gProcess.Commands.Get());
}

// Afterwards Params and Commands answer nil, and the lookups answer nil or 0.
void FinalizeKpCommandLine() {
  gProcess.Commands.Reset();
  gProcess.Params.Reset();
  gProcess.Text.clear();
  gProcess.ProgramPath.clear();
}

}  // namespace tamrel
