// Font services that hand every call to the installed ones and count the
// renderings, installed for the life of the object.
#pragma once

#include "text/fonts/kxTextServices.h"

namespace tamrel {

class TCountingFontUtils : public TFontUtils {
public:
  explicit TCountingFontUtils(TFontUtils* inner) : fInner(inner) {}

  void GetDefaultFont(TFontParams& params) override { fInner->GetDefaultFont(params); }
  void GetFontSize(kxTextElement::TFontSize& size, const TFontParams& params) override {
    ++FontSizes;
    fInner->GetFontSize(size, params);
  }
  void GetUnderlineMetrics(const TFontParams& params, int32_t& position, int32_t& thickness) override {
    ++UnderlineFetches;
    fInner->GetUnderlineMetrics(params, position, thickness);
  }
  int32_t MeasureTextEx(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                        int32_t& leftBearing, int32_t& rightOverhang) override {
    ++Measures;
    return fInner->MeasureTextEx(params, text, start, count, leftBearing, rightOverhang);
  }
  TRef<TImage> DrawText(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                        TPoint& offset) override {
    ++Draws;
    LastDrawn = params;
    return fInner->DrawText(params, text, start, count, offset);
  }

  int32_t FontSizes = 0;
  int32_t UnderlineFetches = 0;
  int32_t Measures = 0;
  int32_t Draws = 0;
  TFontParams LastDrawn;

private:
  TFontUtils* fInner;
};

// Puts a counting instance in FontUtils and the engine's back at the end.
class TCountingInstall {
public:
  TCountingInstall() : fInner(FontUtils), fCounting(MakeRef<TCountingFontUtils>(fInner)) { FontUtils = fCounting.Get(); }
  ~TCountingInstall() { FontUtils = fInner; }
  TCountingInstall(const TCountingInstall&) = delete;
  TCountingInstall& operator=(const TCountingInstall&) = delete;

  TCountingFontUtils* operator->() const noexcept { return fCounting.Get(); }

private:
  TFontUtils* fInner;
  TRef<TCountingFontUtils> fCounting;
};

// FontUtils nil for the life of the object.
class TNoFontUtils {
public:
  TNoFontUtils() : fInner(FontUtils) { FontUtils = nullptr; }
  ~TNoFontUtils() { FontUtils = fInner; }
  TNoFontUtils(const TNoFontUtils&) = delete;
  TNoFontUtils& operator=(const TNoFontUtils&) = delete;

private:
  TFontUtils* fInner;
};

}  // namespace tamrel
