/*
 * Registered keys map names to field indices, and Parse uses them to split a separated text of
 * key-value entries into a field vector. AddKey calls must come before Parse. Parse compares keys
 * through simple case folding and gives each entry to the first registered key that matches it.
 */
#include "core/text/kxKeyedFieldList.h"

#include <algorithm>

#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"

namespace tamrel {

void TKeyedFieldList::AddKey(const UString& key, int32_t field) {
  if (field < 0) return;
  fKeys.push_back({key, field});
  fFieldCount = std::max(fFieldCount, field + 1);
}

int32_t TKeyedFieldList::Parse(std::vector<UString>& fields, const UString& text, char16_t keySeparator,
                               char16_t entrySeparator) const {
  fields.assign(static_cast<size_t>(fFieldCount), UString());
  int32_t filled = 0;
  size_t start = 0;
  // The <= also visits the empty tail after a final separator or in an empty text, and the
  // emptiness check then skips it.
  while (start <= text.size()) {
    size_t end = text.find(entrySeparator, start);
    if (end == UString::npos) end = text.size();
    const UString entry = text.substr(start, end - start);
    start = end + 1;
    if (StripSpaces(entry).empty()) continue;
    const size_t split = entry.find(keySeparator);
    if (split == UString::npos) return -1;
    const UString key = StripSpaces(entry.substr(0, split));
    for (const TKey& known : fKeys) {
      if (!SameTextIgnoreCase(known.Name, key)) continue;
      // Values keep their spaces. A repeated key overwrites its field and is counted again, so
      // filled can exceed FieldCount.
      fields[static_cast<size_t>(known.Field)] = entry.substr(split + 1);
      ++filled;
      break;
    }
  }
  return filled;
}

}  // namespace tamrel
