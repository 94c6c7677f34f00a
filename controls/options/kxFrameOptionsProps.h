// The standard property cells of the options list: one factory per kind of
// editor, each answering a TOptionsProp whose value is a text. The caption
// argument of TOptionsLine::AddProp is the cell's caption or, for the
// parametrised kinds, a descriptor: "min:0;max:1000;dec:1;def:15" for the
// numbers, "MP3|WAV" for combos and list boxes, "Color_RGB,usealpha" for
// colours.
//
// Numbers are stored with '.' and shown with the locale's decimal separator
// (DecimalSeparator); typed numbers accept ',' or '.'. Malformed input never
// raises: it gives 0, the float edit's Default or keeps the previous value.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/options/kxFrameOptionsList.h"
#include "core/text/kxByteStringLists.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TColorDlgHelper;
class TComboHelper;
class TFrameButton;
class TFrameEdit;
class TFrameListBox;
class TFrameMediaTracker;

// Descriptor key ids of the numeric properties.
inline constexpr int32_t kNumberKeyMin = 0;
inline constexpr int32_t kNumberKeyMax = 1;
inline constexpr int32_t kNumberKeyDecimals = 2;
inline constexpr int32_t kNumberKeyDefault = 3;

// A position slider mapped onto Min..Max. Reads empty until a number was
// written or the slider moved away from 0.
class TOptionsPropTrackBar : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  // The descriptor (keys Min, Max, Dec); the cell has no caption.
  void SetCaption(const UString& text) override;
  bool ApplyParam(int32_t id, const TByteString& value) override;
  bool HasValue() override { return true; }

  TFrameMediaTracker* Slider() const;

  double Min = 0;
  double Max = 100;
  int32_t Decimals = 0;
  bool HasNumber = false;
};

// A number edit, clamped to Min..Max when Min < Max; Decimals -1 keeps free
// text. The shown text is normalised whenever the edit gains or loses the
// focus.
class TOptionsPropFloatEdit : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  // Resets Min, Max, Default and Decimals, then reads the descriptor (keys
  // Min, Max, Dec, Def).
  void SetCaption(const UString& text) override;
  bool ApplyParam(int32_t id, const TByteString& value) override;
  bool HasValue() override { return true; }

  TFrameEdit* Edit() const;
  // The number of a text (',' or '.'), Default when it has none, clamped.
  double Clamp(const UString& text) const;

  bool HasNumber = false;
  double Min = 0;
  double Max = 0;
  double Default = 0;
  int32_t Decimals = -1;
};

// A button with a drop-down list of items; the value is the shown item's
// index.
class TComboProp : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  // The items text as it was given.
  UString GetCaption() override;
  // Items separated by '|'; the first one is shown.
  void SetCaption(const UString& text) override;
  bool HasValue() override { return true; }

  TFrameButton* Button() const;
  TComboHelper* Combo() const;

  TCommaList ComboItems;
};

// A colour button. Text forms: 0 integer, 1 "#RRGGBB", 2 "r,g,b"; with alpha
// on, a colour that is not opaque gets ",alpha" appended. An empty value is
// the swatch's no-colour state, which reads back the last text written.
class TOptionsProp_Color : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  // "Color_INT", "Color_HEX" or "Color_RGB", then optionally ",usealpha".
  void SetCaption(const UString& text) override;
  bool HasValue() override { return true; }

  TFrameButton* Button() const;
  TColorDlgHelper* ColorHelper() const;

  UString LastText;
  TStringColorFormat TextForm = cfHex;
};

// A list box of items; the value is the focused item's index.
class TOptionsProp_ListBox : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  UString GetCaption() override;
  // Items separated by '|'.
  void SetCaption(const UString& text) override;
  bool HasValue() override { return true; }

  TFrameListBox* ListBox() const;

  TCommaList ListItems;
};

namespace kxFrameOptionsProps {
// The proxy of this unit's accessor-driven kinds (the base's name, kept
// apart in the unit's namespace).
class TOptionsPropProxy : public tamrel::TOptionsPropProxy {
public:
  using tamrel::TOptionsPropProxy::TOptionsPropProxy;
};
}  // namespace kxFrameOptionsProps

// The factories.
TOptionsProp* NewTrackBarProp(TDrawFrame* frame);
TOptionsProp* NewFloatEditProp(TDrawFrame* frame);
TOptionsProp* NewEditProp(TDrawFrame* frame);
TOptionsProp* NewEditTextProp(TDrawFrame* frame);
// Values "0", "1" and "2" (indeterminate).
TOptionsProp* NewCheckBoxProp(TDrawFrame* frame);
TOptionsProp* NewRadioButtonProp(TDrawFrame* frame);
TOptionsProp* NewCaptionProp(TDrawFrame* frame);
TOptionsProp* NewMultilineProp(TDrawFrame* frame);
// The value is the text as one line: "\\" for a backslash, "\n" per break.
TOptionsProp* NewMemoProp(TDrawFrame* frame);
TOptionsProp* NewButtonProp(TDrawFrame* frame);
// A toggle button: "1" while down.
TOptionsProp* NewSpeedButtonProp(TDrawFrame* frame);
TOptionsProp* NewComboProp(TDrawFrame* frame);
TOptionsProp* NewColorProp(TDrawFrame* frame);
TOptionsProp* NewListBoxProp(TDrawFrame* frame);

// The descriptor key maps, filled by the first property of their kind.
TKeywordTable& TrackBarKeys();
TKeywordTable& FloatEditKeys();
// Releases the key maps.
void FinalizeFrameOptionsProps();

}  // namespace tamrel
