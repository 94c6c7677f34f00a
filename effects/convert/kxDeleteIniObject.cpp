/*
 * Removes objects of one class depth-first, asking the veto before each object is detached.
 */
#include "effects/convert/kxDeleteIniObject.h"

#include "formats/objtext/kxIni.h"

namespace tamrel {

bool TIniObjectDelete::DeleteObjects(TIniList* list, const UString& className) {
  TIniObject* object = IniFirstObject(list);
  while (object) {
    // Fetched before the object may be freed.
    TIniObject* next = IniNextObject(object);
    // Children are handled first, so a veto deep inside stops the walk before this object is
    // touched, and removals already made stay made.
    if (!DeleteObjects(object, className)) return false;
    if (object->Value().CompareTextIgnoreCase(className) == 0) {
      bool keep = false;
      if (OnVeto) OnVeto(object, keep);
      if (keep) return false;
      IniDetachItem(object);
    }
    object = next;
  }
  return true;
}

}  // namespace tamrel
