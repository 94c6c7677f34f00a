#include "effects/convert/ZylProjectConverter1.h"

#include <algorithm>
#include <iterator>

#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniScanner.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

// Hook found at installation; gets every file this unit does not know.
TConverterFactoryHook SavedConverterHook;

// Stored "MinorVersion" 9 + index gives the layout; 1 to 9 share the first.
constexpr int32_t kLayoutOfMinorVersion[] = {448, 500, 558, 559, 560, 570, 600, 650, 700, 750, 752, 799, 800,
                                             889, 890, 891, 892, 893, 894, 895, 896, 897, 898, 899, 900, 1100};
constexpr int32_t kFirstTabledMinorVersion = 9;

int32_t StoredMinorVersion(TStream* stream) {
  const UString text = ScanIniValue(stream, kMainSection, u"MinorVersion", u"0");
  stream->SetPosition(0);
  int32_t version = 0;
  return TryTextToInt(text, version) == 0 ? version : 0;
}

}  // namespace

int32_t LayoutVersionOfMinorVersion(int32_t minorVersion) {
  if (minorVersion <= 0) return 0;
  if (minorVersion > kMinorVersion) return TNewerVersionConverter::kNewerVersion;
  const int32_t index = std::max(minorVersion, kFirstTabledMinorVersion) - kFirstTabledMinorVersion;
  static_assert(std::size(kLayoutOfMinorVersion) == kMinorVersion - kFirstTabledMinorVersion + 1);
  return kLayoutOfMinorVersion[index];
}

TZylConverter1::TZylConverter1(TStream* stream, const UString& fileName, int32_t sourceVersion)
    : TZylConverter(stream, fileName, sourceVersion) {
  TargetVersion = kCurrentLayout;
}

void TZylConverter1::Cleanup() {
  Document.Reset();
  TZylConverter::Cleanup();
}

bool TZylConverter1::Convert(TStream* dest) {
  if (SourceVersion == TargetVersion) {
    Stream->SetPosition(0);
    dest->CopyFrom(Stream, Stream->GetSize());
    return true;
  }
  if (!Document) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    IniLoadFromStream(document.Get(), Stream);
    Stream->SetPosition(0);
    Document = std::move(document);
  }
  IniSaveToStream(Document.Get(), dest, true);
  return true;
}

TRef<TZylConverter> CreateConverter1(TStream* stream, const UString& fileName, TConverterQuery query) {
  const int32_t stored = StoredMinorVersion(stream);
  if (stored > kMinorVersion)
    return MakeRef<TNewerVersionConverter>(stream, fileName, TNewerVersionConverter::kNewerVersion);
  if (stored < kOldestConvertedMinorVersion)
    return SavedConverterHook ? SavedConverterHook(stream, fileName, query) : nullptr;
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(stream, fileName, LayoutVersionOfMinorVersion(stored));
  converter->OnQuery = query;
  return converter;
}

void InitializeZylProjectConverter1() {
  SavedConverterHook = ConverterFactoryHook;
  ConverterFactoryHook = TConverterFactoryHook::Of<&CreateConverter1>();
}

void FinalizeZylProjectConverter1() {
  ConverterFactoryHook = SavedConverterHook;
  SavedConverterHook = TConverterFactoryHook();
}

}  // namespace tamrel
