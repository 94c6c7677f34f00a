// Removes every nested object of one class from a part of a document, the
// deepest first, with an optional veto that keeps an object and stops the
// whole removal.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniList;
class TIniObject;

// keep starts clear; setting it keeps the object and ends the walk.
using TIniObjectDeleteVeto = TMethod<void(TIniObject* object, bool& keep)>;

// A plain object: it owns nothing and is used on one thread.
class TIniObjectDelete {
public:
  TIniObjectDeleteVeto OnVeto;

  // Walks the child objects of the list in order, each one's children
  // before the object itself; every object of the class (case ignored) is
  // removed from its parent and freed unless the veto keeps it. False when
  // a veto stopped the walk.
  bool DeleteObjects(TIniList* list, const UString& className);
};

}  // namespace tamrel
