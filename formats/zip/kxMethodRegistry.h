// A registry of classes by method name: names compare without regard to
// case, a repeated name is appended again and look-ups find the first.
// Filled at unit initialisation and only read afterwards.
#pragma once

#include <algorithm>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/text/kxCaseFolding.h"

namespace tamrel {

template <class TClass>
class TMethodRegistry {
public:
  void Register(const UString& name, TClass methodClass) { fEntries.push_back({name, methodClass}); }

  // Nil when the name was never registered.
  TClass Find(const UString& name) const {
    const auto entry = FindEntry(name);
    return entry == fEntries.end() ? nullptr : entry->Class;
  }

  // Removes the first entry of the name; nothing when absent.
  void Unregister(const UString& name) {
    const auto entry = FindEntry(name);
    if (entry != fEntries.end()) fEntries.erase(entry);
  }

  void Clear() { fEntries.clear(); }

private:
  struct TEntry {
    UString Name;
    TClass Class;
  };

  typename std::vector<TEntry>::const_iterator FindEntry(const UString& name) const {
    return std::find_if(fEntries.begin(), fEntries.end(),
                        [&](const TEntry& entry) { return SameTextIgnoreCase(entry.Name, name); });
  }

  std::vector<TEntry> fEntries;
};

}  // namespace tamrel
