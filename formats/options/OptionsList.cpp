/*
 * Walks an options list's lines, and each line's properties, in index order; nil entries are
 * skipped, and with the flag so are properties that hold no value. A visitor that sets stop ends
 * the walk with false.
 */
#include "formats/options/OptionsList.h"

namespace tamrel {

bool ForEachProp(IFrameOptionsList* list, TOptionsPropVisitor visit, bool onlyValueHolders) {
  if (!list) return true;
  for (int32_t lineIndex = 0; lineIndex < list->LineCount(); ++lineIndex) {
    IOptionsLine* line = list->LineAt(lineIndex);
    if (!line) continue;
    for (int32_t propIndex = 0; propIndex < line->PropCount(); ++propIndex) {
      IOptionsProp* prop = line->PropAt(propIndex);
      if (!prop || (onlyValueHolders && !prop->HoldsValue())) continue;
      bool stop = false;
      visit(prop, stop);
      if (stop) return false;
    }
  }
  return true;
}

}  // namespace tamrel
