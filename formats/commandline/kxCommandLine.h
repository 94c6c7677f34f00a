// Option strings such as the encoder's '-c:v libx264 -b:v "2 M"': parsed
// into an ordered list of commands with their parameters, and given back
// with the parameters' quoting restored. Unlike the program command line
// the prefix character is chosen by the caller, quotes inside parameters
// are kept, commands stay in text order and a command can be found with or
// without regard to case.
//
// The operations on a command line, command or parameter take it as a
// pointer and answer empty text, 0, -1, nil or the default for nil.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "core/containers/kxMaps.h"

namespace tamrel {

class TList;
class TStringList;

// One parameter; quoted tells that its text began or ended with a double
// quote, which was removed.
class TCommandParam : public TRefObject {
public:
  explicit TCommandParam(UString text);

  bool Quoted() const noexcept { return fQuoted; }

  static UString Text(const TCommandParam* param);
  // The text, in double quotes again when it was quoted.
  static UString AsText(const TCommandParam* param);
  // The text as a whole run-time integer, else the default.
  static int32_t AsInteger(const TCommandParam* param, int32_t defaultValue);

private:
  UString fText;
  bool fQuoted = false;
};

namespace kxCommandLine {

// One command: its name without the prefix, its index in the command line
// and the parameters it owns.
class TCommand : public TRefObject {
public:
  TCommand(TByteString name, int32_t index);

  const TByteString& NameBytes() const noexcept { return fName; }

  // Nil for a nil command.
  static TCommandParam* AddParam(TCommand* command, const UString& text);
  static int32_t ParamCount(const TCommand* command);
  static TCommandParam* Param(const TCommand* command, int32_t index);
  static int32_t Index(const TCommand* command);
  static UString Name(const TCommand* command);
  // The parameters' AsText joined by single blanks.
  static UString ParamsText(const TCommand* command);

  void Cleanup() override;

protected:
  ~TCommand() override;

private:
  TByteString fName;
  int32_t fIndex;
  TRef<TList> fParams;  // made with the first parameter
};

}  // namespace kxCommandLine

class TCommandLine : public TRefObject {
public:
  // Tokens as the program command line splits them (quotes kept). A token
  // that starts with the prefix opens a command named by the rest of it;
  // other tokens are parameters of the current command, and tokens before
  // the first command go to a command with an empty name.
  TCommandLine(const UString& text, char16_t prefix);

  // The raw tokens.
  TStringList* Tokens() const noexcept { return fTokens.Get(); }

  // Appends a command; an older command of the same name stays listed, but
  // lookups find the newer one.
  static kxCommandLine::TCommand* AddCommand(TCommandLine* line, const TByteString& name);
  static int32_t CommandCount(const TCommandLine* line);
  static kxCommandLine::TCommand* Command(const TCommandLine* line, int32_t index);
  // The last added command of that name.
  static kxCommandLine::TCommand* FindCommand(const TCommandLine* line, const UString& name, bool ignoreCase);

  void Cleanup() override;

protected:
  ~TCommandLine() override;

private:
  TObjMap fMap;            // name to command, not owning
  TRef<TList> fCommands;   // in text order, owning
  TRef<TStringList> fTokens;
};

// Removes one leading and one trailing double quote, each when present (a
// lone quote counts once); true when one was removed. Inner quotes stay.
bool UnquoteParam(UString& text);
// True when an entry equals the text exactly.
bool TextInArray(const UString& text, std::initializer_list<UString> entries);

}  // namespace tamrel
