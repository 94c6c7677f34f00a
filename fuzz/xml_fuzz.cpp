// Any bytes through the XML loader, then every read the program makes of a
// loaded tree. Fails on a crash, a sanitizer report, a result code outside
// the loader's, or a node or reference left alive after the tree is gone.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/FuzzStart.h"
#include "core/base/SysObj.h"
#include "core/streams/kxStream.h"
#include "formats/FormatsInit.h"
#include "formats/xml/kxDOM.h"
#include "formats/text/kxTextReader2.h"
#include "formats/xml/kxXMLAnalyzer.h"

namespace tamrel {
namespace {

bool ReadNode(void*, TXMLElement* node, bool&) {
  node->GetName();
  if (node->ChildCount() == 0) node->GetText();
  for (int32_t i = 0; i < node->AttributeCount(); ++i) node->GetAttribute(node->GetAttributeAt(i).Name);
  return true;
}

// Objects a load makes for itself; none may outlive it. (The entity table
// keeps the entities and buckets that decoding makes on first use.)
int32_t LiveLoadObjects() {
  int32_t count = 0;
  for (const TRefObject* object : LiveObjects())
    if (dynamic_cast<const TXMLElement*>(object) || dynamic_cast<const TAnalyzer*>(object) ||
        dynamic_cast<const TCustomReader*>(object) || dynamic_cast<const TStream*>(object))
      ++count;
  return count;
}

void LoadAndRead(std::span<const uint8_t> bytes) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  stream->WriteData(bytes, 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  TRef<TXMLElement> root = NewXMLElement(u"root");
  const uint8_t result = XMLLoadFromStream(stream.Get(), root.Get());
  if (result > xl_ParseFailed) __builtin_trap();
  root->Walk(&ReadNode, nullptr);
  root->FindNextChild(u"template", root->FindChild(u"template"));
  TRef<TXMLElement> copy = root->CreateSame();
  copy->Assign(root.Get());
  root->Clear();
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamrel;
  LoadAndRead({data, size});
  if (LiveLoadObjects() != 0) __builtin_trap();
  return 0;
}
