// The names of an element's children in order, the shape the DOM and the
// analyzer tests compare.
#pragma once

#include <vector>

#include "formats/xml/kxDOM.h"

namespace tamrel {

inline std::vector<UString> ChildNames(TXMLElement* parent) {
  std::vector<UString> names;
  for (TXMLElement* child = parent->GetChild(0); child; child = child->NextSibling()) names.push_back(child->GetName());
  return names;
}

}  // namespace tamrel
