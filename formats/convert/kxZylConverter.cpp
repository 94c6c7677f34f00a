#include "formats/convert/kxZylConverter.h"

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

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
    if (dynamic_cast<TNewerVersionConverter*>(next.Get())) return next;
    if (!next || next->TargetVersion > wantedVersion || (current && next->TargetVersion == current->TargetVersion))
      return current;
    next->OnOpenFile = TConverterOpenFile::Of<&TConvertServices::OpenFile>();
    // A converter made on the chain's own text keeps it for as long as it lives.
    if (temp) next->HoldSource(temp);
    current = std::move(next);
    if (current->TargetVersion == wantedVersion) return current;
    // A fresh stream each step: the accepted converter may still read the last.
    temp = MakeRef<TMemoryStream>();
    current->Convert(temp.Get());
    temp->SetPosition(0);
  }
}

TRef<TIniFile> ConvertToDocument(TZylConverter* converter) {
  if (!converter) return nullptr;
  TRef<TStream> text = TRef<TStream>::Share(converter->Stream);
  if (converter->SourceVersion != converter->TargetVersion) {
    TRef<TMemoryStream> converted = MakeRef<TMemoryStream>();
    converter->Convert(converted.Get());
    converted->SetPosition(0);
    text = converted;
  } else if (text) {
    text->SetPosition(0);
  }
  TRef<TIniFile> document = MakeRef<TIniFile>();
  if (!text || !IniLoadFromStream(document.Get(), text.Get())) return nullptr;
  return document;
}

}  // namespace tamrel
