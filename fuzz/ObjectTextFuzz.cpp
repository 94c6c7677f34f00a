// Any bytes as an object-text document: loaded, saved, loaded again and
// saved again. The second text must equal the first (a saved document reads
// back as itself), and the one-line value form must carry the same document.
#include <cstdint>
#include <string>

#include "formats/objtext/kxIni.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

std::string Saved(TIniFile* document) {
  TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
  if (!IniSaveToStream(document, out.Get(), true)) __builtin_trap();
  return std::string(reinterpret_cast<const char*>(out->Memory()), static_cast<std::size_t>(out->GetSize()));
}

TRef<TIniFile> Loaded(const std::string& bytes) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  if (!IniLoadFromStream(document.Get(), MakeRef<TStringStream>(bytes).Get())) return nullptr;
  return document;
}

void RoundTrip(const uint8_t* data, size_t size) {
  TRef<TIniFile> first = Loaded(std::string(reinterpret_cast<const char*>(data), size));
  if (!first) return;
  const std::string text = Saved(first.Get());
  TRef<TIniFile> second = Loaded(text);
  if (!second || Saved(second.Get()) != text) __builtin_trap();

  TByteString value;
  if (!IniDocumentToValue(first.Get(), value)) __builtin_trap();
  TRef<TIniFile> fromValue = MakeRef<TIniFile>();
  if (!IniLoadFromValue(fromValue.Get(), value) || Saved(fromValue.Get()) != text) __builtin_trap();

  TRef<TIniFile> copy = MakeRef<TIniFile>();
  copy->Assign(first.Get());
  if (Saved(copy.Get()) != text) __builtin_trap();
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartFuzzing, RoundTrip, 1 << 20)
