/*
 * Installs the factory the project opener calls to get a converter for an old project stream.
 * MakeProjectConverter wraps the opener's callback in a reference-counted forwarder and asks
 * FindProjectConverter for a converter that may query through it. It then wraps the converter and
 * the forwarder together in a TChainProjectConverter, which keeps the forwarder alive as long as
 * the converter. Initialize sets the factory and Finalize resets it to an empty one.
 */
#include "effects/convert/kxZylConverterSeam.h"

#include "formats/convert/kxZylConverter.h"
#include "formats/objtext/kxIni.h"
#include "project/source/kxZylEffectServices.h"

namespace tamrel {
namespace {

// The opener's question handler, kept as long as a converter may ask it.
class TQueryForwarder : public TRefObject {
public:
  explicit TQueryForwarder(TExtraParamsCallBack callback) : fCallback(callback) {}

  // Static so that TConverterQuery::Of can bind it to the object pointer; the index is cast back
  // to the parameter type, and an empty callback leaves the text untouched.
  static void Ask(TQueryForwarder* self, int32_t index, UString& text) {
    if (self->fCallback) self->fCallback(static_cast<TConverterParamType>(index), text);
  }
  // The query refers to this object without owning it, which is why the chain converter holds the
  // forwarder as a member.
  TConverterQuery Query() { return TConverterQuery::Of<&Ask>(this); }

private:
  TExtraParamsCallBack fCallback;
};

class TChainProjectConverter : public TProjectConverter {
public:
  // The base initializer reads both versions from the converter before the member initializer
  // moves it away.
  TChainProjectConverter(TRef<TZylConverter> converter, TRef<TQueryForwarder> query)
      : TProjectConverter(converter->SourceVersion, converter->TargetVersion),
        fConverter(std::move(converter)),
        fQuery(std::move(query)) {}

  void Cleanup() override {
    fConverter.Reset();
    fQuery.Reset();
    TProjectConverter::Cleanup();
  }

  TRef<TIniFile> ConvertToDocument() override { return tamrel::ConvertToDocument(fConverter.Get()); }
  // A newer-version file is reported when the found converter is a TNewerVersionConverter.
  bool IsNewerVersion() const override { return dynamic_cast<TNewerVersionConverter*>(fConverter.Get()) != nullptr; }

private:
  TRef<TZylConverter> fConverter;
  TRef<TQueryForwarder> fQuery;
};

TRef<TProjectConverter> MakeProjectConverter(TStream* stream, int32_t wantedVersion, const UString& fileName,
                                             TExtraParamsCallBack callback) {
  TRef<TQueryForwarder> query = MakeRef<TQueryForwarder>(callback);
  TRef<TZylConverter> converter = FindProjectConverter(stream, wantedVersion, fileName, query->Query());
  // No converter for the stream gives null, and the forwarder is released here.
  if (!converter) return nullptr;
  return MakeRef<TChainProjectConverter>(std::move(converter), std::move(query));
}

}  // namespace

void InitializeZylConverterSeam() { ProjectConverterFactory = TProjectConverterFactory::Of<&MakeProjectConverter>(); }

void FinalizeZylConverterSeam() { ProjectConverterFactory = TProjectConverterFactory(); }

}  // namespace tamrel
