// The numeric side of the colour chooser. TColorComponentEdit is one row:
// a caption, a spin edit and a slider kept in step with one value.
// TFrameColorPanel_Edits stacks six rows (red, green, blue; hue, saturation,
// brightness) with a hexadecimal edit and an alpha edit below, and keeps all
// of them consistent with one colour. Both fire event 1 (no data) only when
// the user changed something; the setters fire nothing except where the
// colour reaches the rows through the hex text (SetRGBColor, SetHSB).
//
// A hex text that is not six hex digits leaves the colour alone and is put
// back when the edit is left; a grey shows "-1" as its hue.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/color/kxColorModels.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;
class TFrameEdit;
class TFrameMediaTracker;
class TSpinEditHelper;

// An edit's event 1 also reports selection changes: this tells a new text.
class TTextWatch {
public:
  // True when text differs from the one seen last; it becomes the last.
  bool Update(const UString& text) {
    if (text == fLast) return false;
    fLast = text;
    return true;
  }

private:
  UString fLast;
};

class TColorComponentEdit : public TFrameControl {
public:
  explicit TColorComponentEdit(TDrawFrame* frame);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The edit's height.
  int32_t GetHeight() override;

  void SetCaption(const UString& text);
  // The range runs from the smaller to the larger bound.
  void SetRange(double a, double b);
  // Shows round(value) and moves the slider; fires nothing.
  void SetValue(double value);
  double GetValue() const noexcept { return fValue; }
  // 0 or less: the caption's own width plus the margin.
  void SetCaptionWidth(int32_t width);
  void SetEditSize(int32_t width, int32_t height);
  // A text that stands for no value (a grey's hue); the value stays.
  void ShowText(const UString& text);

  TFrameCaption* Caption() const noexcept { return fCaption; }
  TFrameEdit* Edit() const noexcept { return fEdit; }
  TFrameMediaTracker* Slider() const noexcept { return fSlider; }
  TSpinEditHelper* Spin() const noexcept { return fSpin; }
  int32_t CaptionWidth() const noexcept { return fCaptionWidth; }

private:
  double SliderPosition() const;
  void MoveSlider();
  void EditChanged();
  void SliderChanged();

  // Children, held by the control's list.
  TFrameCaption* fCaption = nullptr;
  TFrameEdit* fEdit = nullptr;
  int32_t fCaptionWidth = 0;
  TFrameMediaTracker* fSlider = nullptr;
  double fValue = 0;
  int32_t fUpdateDepth = 0;
  TSpinEditHelper* fSpin = nullptr;  // in the edit's tag list
  TTextWatch fEditText;
};

class TFrameColorPanel_Edits : public TFrameControl {
public:
  explicit TFrameColorPanel_Edits(TDrawFrame* frame);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The size the last layout asked for.
  int32_t GetWidth() override { return fPreferredWidth; }
  int32_t GetHeight() override { return fPreferredHeight; }

  // Keeps the current alpha; the rows follow through the hex text.
  void SetRGBColor(TColor color);
  // Hue in degrees, saturation and brightness 0..1; fires event 1.
  void SetHSB(double hue, double saturation, double brightness);
  void SetAlpha(int32_t alpha);
  void SetAlphaEnabled(bool enabled);
  // 255 without an alpha edit.
  int32_t GetAlpha() const;
  bool IsAlphaEnabled() const;
  TColor GetColor() const noexcept { return fColor & 0xFFFFFFu; }
  THSB GetHSB() const;
  void SetRowSpacing(int32_t pixels);

  // 0..2 red, green, blue; 3..5 hue, saturation, brightness.
  TColorComponentEdit* Row(int32_t index) const noexcept { return fRows[index]; }
  TFrameEdit* HexEdit() const noexcept { return fHexEdit; }
  TFrameEdit* AlphaEdit() const noexcept { return fAlphaEdit; }
  TFrameCaption* AlphaCaption() const noexcept { return fAlphaCaption; }
  int32_t RowSpacing() const noexcept { return fRowSpacing; }

private:
  enum { kRed, kGreen, kBlue, kHue, kSaturation, kBrightness, kRowCount };

  TColorComponentEdit* AddRow(const char16_t* caption, double maximum);
  TFrameEdit* AddEdit(TFrameCaption*& caption, const char16_t* captionText, int32_t buttonKind);
  void MakeAlphaEdit();
  void RowChanged(int32_t row);
  void HexChanged();
  void HexLeft();
  // The rows (RGB, HSB) and the hex text from the colour.
  void ShowColor(bool rgbRows, bool hsbRows, bool hex);
  int32_t RowIndex(TRefObject* sender) const;

  int32_t fRowSpacing = 0;
  TColorComponentEdit* fRows[kRowCount] = {};
  TFrameEdit* fHexEdit = nullptr;
  TFrameCaption* fHexCaption = nullptr;
  TFrameEdit* fAlphaEdit = nullptr;
  TFrameCaption* fAlphaCaption = nullptr;
  TColor fColor = 0;
  int32_t fUpdateDepth = 0;
  TTextWatch fHexText;
  TTextWatch fAlphaText;
  int32_t fPreferredWidth = 0;
  int32_t fPreferredHeight = 0;
};

}  // namespace tamrel
