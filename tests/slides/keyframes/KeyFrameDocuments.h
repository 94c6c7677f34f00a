// Object blocks for the key-frame tests, written as object text: a block is
// a class, its keys, its key frames and its children.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"
#include "slides/keyframes/kxZylKeyFrames.h"

namespace tamrel::testing {

struct TBlockText {
  std::string Class;
  std::string Name = "Obj";
  std::vector<std::pair<std::string, std::string>> Keys;
  std::vector<TBlockText> Nested;  // key frames, children, modifiers, filters in block order

  TBlockText& Key(const std::string& key, const std::string& value) {
    Keys.emplace_back(key, value);
    return *this;
  }
  TBlockText& Add(TBlockText nested) {
    Nested.push_back(std::move(nested));
    return *this;
  }

  void Write(std::string& out, int indent) const {
    const std::string pad(static_cast<size_t>(indent), ' ');
    out += pad + "object " + Name + ":" + Class + "\n";
    for (const auto& [key, value] : Keys) out += pad + "  " + key + "=" + value + "\n";
    for (const TBlockText& nested : Nested) nested.Write(out, indent + 2);
    out += pad + "end\n";
  }
};

inline TBlockText Block(const std::string& className, const std::string& name = "Obj") {
  TBlockText block;
  block.Class = className;
  block.Name = name;
  return block;
}

inline TBlockText KeyPoint(const std::string& time) {
  return Block("KeyPoint", "KeyPoint").Key("Time", time);
}

inline TBlockText Child(const std::string& className, const std::string& guid) {
  return Block(className, "Child").Key("GUID", guid);
}

// A document section holding the block; the block is its first object.
class TBlockDocument {
public:
  explicit TBlockDocument(const TBlockText& block) : fSection(MakeRef<TIniSection>()) {
    std::string text;
    block.Write(text, 0);
    IniLoadFromBytes(fSection.Get(), TByteString::FromText(UString(text.begin(), text.end())));
  }
  TIniObject* Root() const { return IniFirstObject(fSection.Get()); }

private:
  TRef<TIniSection> fSection;
};

inline TRef<TZylObjectProps> LoadProps(const TBlockDocument& document, const kxZylKeyFrames::TSlideTiming& timing) {
  TRef<TZylObjectProps> props = MakeRef<TZylObjectProps>();
  props->Load(document.Root(), timing);
  return props;
}

inline kxZylKeyFrames::TSlideTiming Timing(int32_t slide, int32_t prev = 0, int32_t next = 0) { return {slide, prev, next}; }

inline std::string GuidText(int32_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", n);
  return text;
}

}  // namespace tamrel::testing
