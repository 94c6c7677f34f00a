// Any bytes as a page template, expanded with values that are the tag names
// themselves and sections that open for names of even length, then written
// out. A crash or a sanitizer report is a finding.
#include <cstdint>
#include <string>

#include "formats/text/kxMustacheTemplates.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

struct TAnswers {
  UString Value(TRefObject*, const UString& name) { return u"<" + name + u">&"; }
  bool Section(TRefObject*, const UString& name) { return name.size() % 2 == 0; }
};

void Expand(const uint8_t* data, size_t size, TValueEscaping escaping) {
  TAnswers answers;
  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  parser->OnGetValue = TMustacheValueHook::Bind<&TAnswers::Value>(&answers);
  parser->OnGetSection = TMustacheSectionHook::Bind<&TAnswers::Section>(&answers);
  parser->ValueEscaping = escaping;
  TRef<TStringStream> input = StreamOverInput(data, size);
  if (!parser->LoadTemplateFromStream(input.Get())) return;
  parser->Expand();
  parser->GetResultText();
  TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
  parser->SaveResultToStream(out.Get());
  parser->Expand(0);
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  tamrel::Expand(data, size, tamrel::TValueEscaping::Html);
  tamrel::Expand(data, size, tamrel::TValueEscaping::None);
  return 0;
}
