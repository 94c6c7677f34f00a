// The button generator: a button style (the look of a push button in its
// three states: normal, mouse over, pressed) carried as a compact JSON text,
// and the pictures drawn from it. Every picture is drawn at one base size
// (ButtonBaseSize) and scaled by its consumers, by mip level or by
// nine-patch stretching (GetNinePatchRect).
//
// Style texts come from project files and presets: nothing here raises on
// malformed input. Missing members take the readers' defaults, values that
// cannot be drawn (negative or not finite radii and widths, fill types above
// 4) draw as the nearest sensible look while the stored values are kept.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "slides/generators/ButtonGenerator2.h"  // kButtonStateCount

namespace tamrel {

class TImage;
class TJSONItem;
class TJSONObject;

// Button states by number, as in image names, the wizard's tabs and the
// member names of a style text ("None", "Hot", "Pressed"); the count is the
// slide buttons' own.
inline constexpr int32_t kButtonStateNone = 0;
inline constexpr int32_t kButtonStateHot = 1;
inline constexpr int32_t kButtonStatePressed = 2;

// Fill types of the button face.
inline constexpr uint8_t kButtonFillSolid = 0;          // Color1
inline constexpr uint8_t kButtonFillVertical = 1;       // Color1 at the top, Color2 at the bottom
inline constexpr uint8_t kButtonFillVertical3 = 2;      // ... and Color3 in the middle
inline constexpr uint8_t kButtonFillHorizontal = 3;     // Color1 at the left, Color2 at the right
inline constexpr uint8_t kButtonFillHorizontal3 = 4;    // ... and Color3 in the middle

// The look of one state. Radius is a fraction of half the base height
// (1: 200 pixels), Width a fraction of a quarter of it (1: 100 pixels).
// The own-value flags matter for states 1 and 2 only: false takes state
// 0's value.
struct TButtonStateParams {
  double Radius = 0;
  double Width = 0;
  TColor BorderColor = 0;
  uint8_t FillType = kButtonFillSolid;
  TColor Color1 = 0, Color2 = 0, Color3 = 0;
  bool OwnRadius = false;
  bool OwnWidth = false;
  bool OwnBorderColor = false;
  bool OwnFillType = false;
  bool OwnColor1 = false;
  bool OwnColor2 = false;
  bool OwnColor3 = false;
};

class TButtonGenerator : public TRefObject {
public:
  // State 0: Radius 0.1, Width 0.05, every colour opaque grey, fill type 0;
  // states 1 and 2 copies of it; no name.
  TButtonGenerator();

  const UString& Name() const noexcept { return fName; }
  void SetName(const UString& name) { fName = name; }

  // Reads a style text, then derives the own-value flags of states 1 and 2
  // from what they repeat of state 0. A text that does not parse as a JSON
  // object leaves the name and the records as they were and answers false.
  bool LoadFromText(const UString& styleText);
  // The compact style text (keys unquoted) of the stored records.
  UString SaveToText() const;
  // Reads Name and the three records from a parsed style; missing state
  // members are added to the root as empty objects. The flags stay. Nil or
  // a root that is no object changes nothing.
  void LoadFromJSON(TJSONItem* root);
  TRef<TJSONObject> SaveToJSON() const;

  // The stored record, as the wizard edits it; a state outside 0..2 is
  // state 0.
  TButtonStateParams& StoredState(int32_t state) noexcept { return fStates[StateIndex(state)]; }
  const TButtonStateParams& StoredState(int32_t state) const noexcept { return fStates[StateIndex(state)]; }
  // The resolved look: for states 1 and 2 each value whose own flag is
  // false comes from state 0 (the flags are answered as stored).
  TButtonStateParams GetStateParams(int32_t state) const;
  // The state's picture, (base width + 2) x (base height + 2) pixels; the
  // face covers the top-left base size, the rest stays transparent.
  TRef<TImage> GetImage(int32_t state) const;
  static TRef<TImage> DrawState(const TButtonStateParams& params);
  // The corners of the nine-patch in the base size (left, top, right,
  // bottom) from the stored record: the rounded corner and the border.
  TRect GetNinePatchRect(int32_t state) const;

private:
  static std::size_t StateIndex(int32_t state) noexcept {
    return state >= 0 && state < kButtonStateCount ? static_cast<std::size_t>(state) : 0;
  }
  void DeriveOwnFlags();

  UString fName;
  std::array<TButtonStateParams, kButtonStateCount> fStates;
};

// The button wizard's starting style, as the program holds it: the same
// look in all three states, a vertical three-part red gradient (red, light
// red in the middle, dark red), radius 0.2, width 0.1, an orange border.
inline constexpr char16_t kButtonWizardStartingStyle[] =
    uR"({"None":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}},)"
    uR"("Hot":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}},)"
    uR"("Pressed":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}}})";

// (1200, 400): the face every button picture is drawn for.
TPoint ButtonBaseSize() noexcept;

// Eight upper-case hexadecimal digits, byte order alpha, blue, green, red.
UString ButtonColorToText(TColor color);
// The pairs at offsets 0, 2, 4 and 6 as alpha, blue, green and red; a pair
// with a character that is no hexadecimal digit, or beyond the end, gives 0;
// a single last digit gives its own value.
TColor ButtonTextToColor(const UString& text);

// One state record from its JSON object ("Border" and "FillColor" are added
// when missing); the flags stay. Missing values: Radius and Width 0, a
// transparent border, fill type 0, grey fill colours.
void ReadButtonStateJSON(TButtonStateParams& params, TJSONItem* stateObject);
TRef<TJSONObject> WriteButtonStateJSON(const TButtonStateParams& params);

// The short text form of one record: "Radius,Width,BorderColor,FillType,
// Color1|Color2|Color3".
UString ButtonStateToText(const TButtonStateParams& params);
// False for a text without exactly five fields, a negative or malformed
// Radius or Width, or a fill type outside 0..4; fields read before the
// failing one keep their new values.
bool ButtonStateFromText(TButtonStateParams& params, const UString& text);

// The picture of one state of a parsed style, from a generator of its own.
TRef<TImage> MakeButtonThumbnail(TJSONItem* styleRoot, int32_t state);

// Slide buttons of the "CustomBtn:" kind draw their faces with this
// generator: start-up installs it behind the slide library's face-generator
// hook, and finalisation takes it away.
void InitializeBtnWizzard();
void FinalizeBtnWizzard();

}  // namespace tamrel
