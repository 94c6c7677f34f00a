// The resolved colours and fonts of one styles store at one scale, which
// plain controls use without naming a style (TColorStyles), and the window's
// variant with its scale factors (TControlStyles), which every control gets
// from GetStyles. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TFrameDevice;
class TImage;
class TStyleItem;
class TStyleState;
class TStylesStore;

class TColorStyles : public TRefObject {
public:
  // Fills every field from the store at the scale (0: unscaled states).
  TColorStyles(TStylesStore* store, float scale);

  // Reads the states and colours again at the scale.
  void Load(float scale);
  TRef<TImage> GetVectorIcon(const UString& name, int32_t width, int32_t height, TColor color, int32_t angle);
  bool IsDarkTheme() const noexcept;
  TStylesStore* Store() const noexcept { return fStore; }

  // The states belong to the store.
  TStyleState* DefaultState = nullptr;    // "default"/"def"
  TStyleState* TextState = nullptr;       // "txt"/"def"
  TStyleState* SelectionState = nullptr;  // "txt"/"sel"
  TStyleState* HintState = nullptr;       // "default"/"info"
  TFontParams DefaultFont;
  TFontParams TextFont;
  TFontParams SelectionFont;
  // The default font in a muted colour (selection background mixed toward
  // the default frame colour), on the dialog background and on the default
  // background.
  TFontParams DialogFont;
  TFontParams MutedFont;
  TColor DefaultBackground = 0;
  TColor TextBackground = 0;
  TColor SelectionBackground = 0;
  TColor DefaultFrameColor = 0;
  TColor TextFrameColor = 0;
  TColor SelectionFrameColor = 0;
  TColor Light3D = 0;     // "3DLight"
  TColor HiLight3D = 0;   // "3DHiLight"
  TColor Shadow3D = 0;    // "3DShadow"
  TColor DkShadow3D = 0;  // "3DDkShadow"
  TColor HintBackground = 0;
  TColor DialogBackground = 0;
  TColor DarkContrastColor = 0;
  TColor LightContrastColor = 0;

private:
  TStylesStore* fStore;  // stores live for the whole run
};

class TControlStyles : public TColorStyles {
public:
  // Loads unscaled, then again at the device's scale, so that the store's
  // states of that scale exist; a nil device counts as 96 DPI.
  TControlStyles(TStylesStore* store, TFrameDevice* device);
  void Cleanup() override;

  TStyleItem* GetStyleItem(const UString& name);
  TStyleState* GetState(const UString& sectionName, const UString& stateName);
  // Owned; the previous object is released.
  void SetExtra(TRefObject* extra);
  TRefObject* Extra() const noexcept { return fExtra; }

  double ScaleX = 1.0;
  double ScaleY = 1.0;
  // The menu unit's dither pattern, made on first use; owned.
  TImage* DitherPattern = nullptr;

private:
  TRefObject* fExtra = nullptr;
};

}  // namespace tamrel
