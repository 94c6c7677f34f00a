// What the option stores see of an options list, the editor of the option
// lists subsystem: lines of property editors, each named by an option path.
// That subsystem implements these interfaces on its controls; the walk
// over them is shared here.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// One property editor.
class IOptionsProp {
public:
  // The editor control's name: the option path it shows.
  virtual UString GetNameText() = 0;
  // The value text as the editor gives it; for a property with an item
  // list, an editor value that indexes the list gives that item's value.
  virtual UString GetValue() = 0;
  // Sets the editor from a text; a text equal to an item's value of the
  // property's item list sets that item's index instead.
  virtual void SetValue(const UString& text) = 0;
  // Only editors that hold a value (track bars, float edits, combo boxes,
  // colour and list-box properties, time edits, proxies with a value
  // callback) take part in loading, saving and comparing.
  virtual bool HoldsValue() { return false; }

protected:
  ~IOptionsProp() = default;
};

class IOptionsLine {
public:
  virtual int32_t PropCount() = 0;
  virtual IOptionsProp* PropAt(int32_t index) = 0;

protected:
  ~IOptionsLine() = default;
};

class IFrameOptionsList {
public:
  virtual int32_t LineCount() = 0;
  virtual IOptionsLine* LineAt(int32_t index) = 0;

protected:
  ~IFrameOptionsList() = default;
};

// Called for each property; setting stop ends the walk.
using TOptionsPropVisitor = TMethod<void(IOptionsProp* prop, bool& stop)>;

// Visits the lines in order and each line's properties in order, with the
// flag only those that hold a value. False when a visit set stop, else true
// (also for a nil list).
bool ForEachProp(IFrameOptionsList* list, TOptionsPropVisitor visit, bool onlyValueHolders);

}  // namespace tamrel
