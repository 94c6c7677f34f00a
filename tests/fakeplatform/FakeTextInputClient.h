// A text-input client of the fake platform: records replacements and lets
// the test begin and end compositions.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/input/kxTextInputClient.h"

namespace tamrel {

class TFakeTextInputClient : public TTextInputClient {
public:
  struct TReplacement {
    UString Text;
    int32_t Start;
    int32_t Length;
  };

  bool ReplaceText(const UString& text, int32_t start, int32_t length) override {
    Replacements.push_back({text, start, length});
    return true;
  }
  bool BeginComposition(TRefObject* data = nullptr) { return Notify(kTextInputCompositionBegins, data); }
  bool EndComposition(TRefObject* data = nullptr) { return Notify(kTextInputCompositionEnds, data); }

  std::vector<TReplacement> Replacements;
};

}  // namespace tamrel
