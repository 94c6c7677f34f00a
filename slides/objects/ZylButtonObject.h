// The button object (kind "Button"): an image object whose picture is made
// from a button theme at a width that fits its caption, in one of three
// states (normal, hover, pressed). Its caption is the text object that is
// its first child; the caption follows the button's state and takes the
// theme's text colour. The pointer routing switches the states.
#pragma once

#include <array>
#include <cstdint>

#include "slides/generators/ButtonGenerator2.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

class TStream;

class TZylButton : public TZylImage {
public:
  enum : uint8_t { kStateNormal = 0, kStateHover = 1, kStatePressed = 2 };
  // The theme a button falls back to when its own has no "btn.ini".
  static constexpr char16_t kFallbackTheme[] = u"Aqua";

  TZylButton(TZylObject* parent, TZylObjectProps* props);
  void Cleanup() override;

  void CalcGeometry(bool recursive) override;
  void ReadParams() override;
  // Prepares the three state pictures: hover and pressed are kept aside,
  // normal stays the current picture.
  void PrepareTextures(TCustom3DDrawer* drawer) override;
  // Fits the width to the caption and takes the picture of the state: a
  // prepared one while it is current, else the "Button: " picture.
  void LoadImage() override;
  float DrawOpacity() override;

  // Applies the theme when the name differs without regard to case.
  void SetTheme(const UString& name);
  void SetState(uint8_t state);
  void SetBtnOpacity(float value);
  void SetTxtOpacity(float value);
  void SetBtnOffsetX(float value);
  void SetBtnMinWidth(float value);
  void SetHue(int32_t value);
  void SetSaturation(int32_t value);
  void SetLightness(int32_t value);
  // The picture is made again at the next LoadImage.
  void Invalidate();

  // 100 minus the Scale.X of the caption's first key frame; 0 without a
  // caption or key frames. The setter writes 100 - value as the caption's
  // Scale.X and Scale.Y.
  float GetCaptionInset() const;
  void SetCaptionInset(float value);
  // Pos.X and Pos.Y of a caption with exactly one key frame (0 otherwise;
  // the setters do nothing otherwise).
  float GetCaptionPosX() const;
  float GetCaptionPosY() const;
  void SetCaptionPosX(float value);
  void SetCaptionPosY(float value);
  // The caption, made first (a "Text" block named "text_in_button" with a
  // key frame at 0) when the button has none; nil without a block.
  TZylText* AddCaption();
  // The first child when it is exactly a text object.
  TZylText* Caption() const;
  // Called by a text born as the caption: transparent for clicks, and the
  // theme's text colour in every state.
  void InitCaption(TZylText* caption);

  // The width for the caption's aspect (caption width / height):
  // PictureHeight, BtnMinWidth percent of it, or the caption's width plus
  // BtnOffsetX percent, whichever is largest.
  void FitWidth();
  // The "Button: " name of the state at the current width and shifts.
  UString PictureName(uint8_t state) const;
  TImage* StateImage(uint8_t state) const noexcept { return fStateImages[state].Get(); }

  bool NeedsRebuild = true;
  UString Theme;
  int32_t PictureWidth = 0;
  int32_t PictureHeight = 0;
  uint8_t State = kStateNormal;
  float BtnOpacity = 100;
  float TxtOpacity = 100;
  float BtnOffsetX = 100;
  float BtnMinWidth = 0;
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  // The theme's caption colour, 0x00RRGGBB.
  TColor ThemeTextColor = 0;
  uint8_t ThemeFiltering = kFilterDefault;

protected:
  // The shadow follows the button's height, not its area: a widened
  // picture keeps its shadow distance and softness.
  float ShadowRefSize() override;
  float ShadowScale() override;

private:
  void ApplyTheme();
  void ApplyThemeValues(const TButtonTheme& theme);
  // The theme document under ButtonsPath, or nil.
  TRef<TStream> OpenThemeDocument(const UString& theme);
  // The caption's width over its height; 0 without extent.
  double CaptionAspect(TZylText* caption);
  // Moves the state's picture aside as its prepared picture, its texture
  // marked on the drawer.
  void PrepareState(uint8_t state, TCustom3DDrawer* drawer);

  std::array<TRef<TImage>, kButtonStateCount> fStateImages;
  // A first reading applies its theme even when the name is empty, so a
  // block without one falls back to the default theme.
  bool fThemeApplied = false;
};

// Kind 7 of the base object factory.
TZylObject* NewZylButton(TZylObject* parent, TZylObjectProps* props);

}  // namespace tamrel
