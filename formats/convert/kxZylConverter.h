// The project converter chain. A project document names the layout it was
// written in ("MinorVersion" of [main]); the installed hook turns that into
// a converter, and the chain accepts converters in order of their target
// layout until it reaches the layout the program wants. A converter of the
// class TNewerVersionConverter marks a file written by a newer program.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TStream;

// Answers an opener's question (index) into text; an index it does not know
// leaves the text as it is.
using TConverterQuery = TMethod<void(int32_t index, UString& text)>;
using TConverterOpenFile = TMethod<TRef<TStream>(const UString& fileName)>;

// One converter, bound to one source stream that it does not own (the
// caller keeps it alive until the converter is released).
class TZylConverter : public TRefObject {
public:
  TZylConverter(TStream* stream, const UString& fileName, int32_t sourceVersion);
  void Cleanup() override;

  // Writes the document at TargetVersion into dest.
  virtual bool Convert(TStream* dest) = 0;

  // Keeps a stream of the chain's own alive for as long as the converter
  // reads it.
  void HoldSource(TRef<TStream> stream);

  TStream* Stream;
  UString FileName;
  int32_t SourceVersion;
  int32_t TargetVersion = 0;
  TConverterOpenFile OnOpenFile;
  TConverterQuery OnQuery;

private:
  TRef<TStream> fHeldSource;
};

// A file of a newer program: never converts.
class TNewerVersionConverter : public TZylConverter {
public:
  static constexpr int32_t kNewerVersion = 1101;

  TNewerVersionConverter(TStream* stream, const UString& fileName, int32_t version);
  bool Convert(TStream* dest) override;
};

class TConvertServices {
public:
  // Read-only, others may read but not write; nil when the file cannot be
  // opened.
  static TRef<TStream> OpenFile(const UString& fileName);
};

using TConverterFactoryHook =
    TMethod<TRef<TZylConverter>(TStream* stream, const UString& fileName, TConverterQuery query)>;
// Nil at start. A unit that adds converters saves the hook it finds, installs
// its own and hands every file it does not know to the saved one.
extern TConverterFactoryHook ConverterFactoryHook;

// The converter whose Convert gives the document at the wanted layout (or a
// TNewerVersionConverter); nil when no converter knows the file. Exceptions
// of converters pass to the caller.
TRef<TZylConverter> FindProjectConverter(TStream* stream, int32_t wantedVersion, const UString& fileName,
                                         TConverterQuery query);
// Parses the whole stream as a project's text: nil when the text cannot be
// loaded or ends inside an object block (a file cut while it was written).
TRef<TIniFile> ParseProjectText(TStream* stream);

// The document of an accepted converter; nil when the text does not parse.
TRef<TIniFile> ConvertToDocument(TZylConverter* converter);

}  // namespace tamrel
