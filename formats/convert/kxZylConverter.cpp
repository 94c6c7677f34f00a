#include "formats/convert/kxZylConverter.h"

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniParser2.h"
#include "formats/objtext/kxText.h"

namespace tamrel {

TConverterFactoryHook ConverterFactoryHook;

TZylConverter::TZylConverter(TStream* stream, const UString& fileName, int32_t sourceVersion)
    : Stream(stream), FileName(fileName), SourceVersion(sourceVersion) {}

void TZylConverter::Cleanup() {
  fHeldSource.Reset();
  TRefObject::Cleanup();
}

void TZylConverter::HoldSource(TRef<TStream> stream) { fHeldSource = std::move(stream); }

TNewerVersionConverter::TNewerVersionConverter(TStream* stream, const UString& fileName, int32_t version)
    : TZylConverter(stream, fileName, version) {
  TargetVersion = SourceVersion;
}

bool TNewerVersionConverter::Convert(TStream*) { return false; }

TRef<TStream> TConvertServices::OpenFile(const UString& fileName) {
  try {
    return TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
  } catch (...) {
    return nullptr;
  }
}

TRef<TZylConverter> FindProjectConverter(TStream* stream, int32_t wantedVersion, const UString& fileName,
                                         TConverterQuery query) {
  if (!ConverterFactoryHook) return nullptr;
  TRef<TZylConverter> current;
  // The text a step converted into, which the next hook call reads.
  TRef<TMemoryStream> temp;
  for (;;) {
    TRef<TZylConverter> next = ConverterFactoryHook(temp ? temp.Get() : stream, fileName, query);
    // A converter made on the chain's own text keeps it for as long as it
    // lives: the newer-version one is parsed from it after the chain ends.
    if (next && temp) next->HoldSource(temp);
    if (dynamic_cast<TNewerVersionConverter*>(next.Get())) return next;
    if (!next || next->TargetVersion > wantedVersion || (current && next->TargetVersion == current->TargetVersion))
      return current;
    next->OnOpenFile = TConverterOpenFile::Of<&TConvertServices::OpenFile>();
    current = std::move(next);
    if (current->TargetVersion == wantedVersion) return current;
    // A fresh stream each step: the accepted converter may still read the last.
    temp = MakeRef<TMemoryStream>();
    current->Convert(temp.Get());
    temp->SetPosition(0);
  }
}

namespace {

// False when the text ends with an object block still open.
bool ObjectBlocksClosed(const TByteString& text) {
  TIniParserParams params;
  params.Reset(text);
  int32_t depth = 0;
  while (params.Position < params.End) {
    switch (IniNextLine(params)) {
      case ilk_Object: ++depth; break;
      case ilk_End: if (depth > 0) --depth; break;
      case ilk_Section: depth = 0; break;
      default: break;
    }
  }
  return depth == 0;
}

}  // namespace

TRef<TIniFile> ParseProjectText(TStream* stream) {
  if (!stream) return nullptr;
  stream->SetPosition(0);
  TByteString text;
  if (IniTextLoad(text, stream) == tlr_Failed || !ObjectBlocksClosed(text)) return nullptr;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniParserParams params;
  params.Reset(text);
  IniParse(document.Get(), params, document.Get());
  return document;
}

TRef<TIniFile> ConvertToDocument(TZylConverter* converter) {
  if (!converter) return nullptr;
  TRef<TStream> text = TRef<TStream>::Share(converter->Stream);
  if (converter->SourceVersion != converter->TargetVersion) {
    TRef<TMemoryStream> converted = MakeRef<TMemoryStream>();
    converter->Convert(converted.Get());
    converted->SetPosition(0);
    text = converted;
  }
  return ParseProjectText(text.Get());
}

}  // namespace tamrel
