// A table of keys for texts of keyed entries such as
// "name:Speed;id:speed;type:Float;range:0,10,1": each registered key fills
// one field, unknown keys are passed over.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TKeyedFieldList {
public:
  // Registers a key (compared without regard to case) for the field index.
  void AddKey(const UString& key, int32_t field);
  int32_t FieldCount() const noexcept { return fFieldCount; }

  // Sizes fields to FieldCount and fills the fields of the registered keys
  // from the entries of text (separated by entrySeparator, each a key, the
  // first keySeparator and a value); fields without an entry are empty.
  // Keys lose their surrounding spaces. Empty entries are passed over. The
  // number of fields filled, or -1 when a non-empty entry lacks the key
  // separator.
  int32_t Parse(std::vector<UString>& fields, const UString& text, char16_t keySeparator,
                char16_t entrySeparator) const;

private:
  struct TKey {
    UString Name;
    int32_t Field;
  };
  std::vector<TKey> fKeys;
  int32_t fFieldCount = 0;
};

}  // namespace tamrel
