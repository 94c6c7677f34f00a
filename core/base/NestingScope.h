// A nesting level counted for as long as a scope lives, also when the scope
// is left by an exception: update guards such as "while the page sets its
// own controls, their change events are not the user's".
#pragma once

#include <cstdint>

namespace tamrel {

class TNestingScope {
public:
  explicit TNestingScope(int32_t& depth) noexcept : fDepth(depth) { ++fDepth; }
  ~TNestingScope() { --fDepth; }
  TNestingScope(const TNestingScope&) = delete;
  TNestingScope& operator=(const TNestingScope&) = delete;

private:
  int32_t& fDepth;
};

}  // namespace tamrel
