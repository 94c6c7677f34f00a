/*
 * A button is an image object whose picture is fetched from the host's file accessor by a name
 * built from theme, state, fitted width and colour shift. ApplyTheme loads a theme through a
 * producer, which sets the picture height, filtering and text colour. While no picture is held, it
 * also sets the offset, caption inset and minimum width. The caption is the first child when it is
 * exactly a TZylText; its first key frame's ScaleX stores the inset. LoadImage widens the picture
 * to fit the caption, and PrepareTextures caches the hover and pressed pictures before returning
 * to the normal state.
 */
#include "slides/objects/ZylButtonObject.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

// Widths far past any picture are cut before they become integers.
int32_t RoundedWidth(double value) {
  // Zero, negative and NaN widths give 0, and larger ones are capped at kMaxButtonWidth + 1 so the
  // integer conversion stays in range.
  if (!(value > 0)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::min(value, double{kMaxButtonWidth} + 1)));
}

}  // namespace

TZylButton::TZylButton(TZylObject* parent, TZylObjectProps* props) : TZylImage(parent, props) {}

void TZylButton::Cleanup() {
  for (TRef<TImage>& image : fStateImages) image.Reset();
  TZylImage::Cleanup();
}

// --- Setters ---

void TZylButton::SetTheme(const UString& name) {
  // This skips only after a theme has been applied; because ApplyTheme may swap in kFallbackTheme,
  // asking again for a missing theme tries it again.
  if (fThemeApplied && SameTextIgnoreCase(name, Theme)) return;
  Theme = name;
  ApplyTheme();
}

void TZylButton::SetState(uint8_t state) {
  if (state == State || state >= kButtonStateCount) return;
  State = state;
  NeedsRebuild = true;
  Dirty = true;
  LoadImage();
}

void TZylButton::SetBtnOpacity(float value) {
  if (BtnOpacity == value) return;
  BtnOpacity = value;
  Changed = true;
}

void TZylButton::SetTxtOpacity(float value) {
  if (TxtOpacity == value) return;
  TxtOpacity = value;
  Changed = true;
}

void TZylButton::SetBtnOffsetX(float value) {
  if (BtnOffsetX == value) return;
  BtnOffsetX = value;
  Changed = true;
}

void TZylButton::SetBtnMinWidth(float value) {
  if (BtnMinWidth == value) return;
  BtnMinWidth = value;
  Changed = true;
}

void TZylButton::SetHue(int32_t value) {
  if (Hue == value) return;
  // The colour shift is part of the picture name, so it forces a rebuild; offsets and widths only
  // mark a change and reach the width at the next FitWidth.
  Hue = value;
  NeedsRebuild = true;
  Changed = true;
}

void TZylButton::SetSaturation(int32_t value) {
  if (Saturation == value) return;
  Saturation = value;
  NeedsRebuild = true;
  Changed = true;
}

void TZylButton::SetLightness(int32_t value) {
  if (Lightness == value) return;
  Lightness = value;
  NeedsRebuild = true;
  Changed = true;
}

void TZylButton::Invalidate() {
  NeedsRebuild = true;
  Changed = true;
}

// --- The caption ---

TZylText* TZylButton::Caption() const {
  TZylObject* first = GetChild(0);
  // typeid accepts exactly TZylText, so a subclass, or a text that is not the first child, is not
  // the caption.
  return first && typeid(*first) == typeid(TZylText) ? static_cast<TZylText*>(first) : nullptr;
}

void TZylButton::InitCaption(TZylText* caption) {
  caption->TranspForClick = true;
  caption->SetShadowEnable(false);
  caption->SetTextColor(ThemeTextColor);
  caption->SetTextColorHover(ThemeTextColor);
  caption->SetTextColorClick(ThemeTextColor);
}

namespace {

TZylKeyFrame* FirstKeyFrame(const TZylText* caption) {
  return caption ? caption->Props()->KeyFrames().At(0) : nullptr;
}

// The key frame of a caption that has exactly one.
TZylKeyFrame* OnlyKeyFrame(const TZylText* caption) {
  return caption && caption->Props()->KeyFrames().Count() == 1 ? caption->Props()->KeyFrames().At(0) : nullptr;
}

}  // namespace

float TZylButton::GetCaptionInset() const {
  const TZylKeyFrame* keyFrame = FirstKeyFrame(Caption());
  // The inset is stored as the caption's ScaleX, so ScaleX 80 reads as inset 20.
  return keyFrame ? 100 - keyFrame->ValueOf(kParamScaleX) : 0;
}

void TZylButton::SetCaptionInset(float value) {
  TZylKeyFrame* keyFrame = FirstKeyFrame(Caption());
  if (!keyFrame || 100 - value == keyFrame->ValueOf(kParamScaleX)) return;
  keyFrame->SetValue(kParamScaleX, 100 - value);
  keyFrame->SetValue(kParamScaleY, 100 - value);
}

float TZylButton::GetCaptionPosX() const {
  // A caption with more than one key frame reads position 0 and ignores the position setters,
  // while the inset uses the first key frame of any caption.
  const TZylKeyFrame* keyFrame = OnlyKeyFrame(Caption());
  return keyFrame ? keyFrame->ValueOf(kParamPosX) : 0;
}

float TZylButton::GetCaptionPosY() const {
  const TZylKeyFrame* keyFrame = OnlyKeyFrame(Caption());
  return keyFrame ? keyFrame->ValueOf(kParamPosY) : 0;
}

void TZylButton::SetCaptionPosX(float value) {
  if (TZylKeyFrame* keyFrame = OnlyKeyFrame(Caption())) keyFrame->SetValue(kParamPosX, value);
}

void TZylButton::SetCaptionPosY(float value) {
  if (TZylKeyFrame* keyFrame = OnlyKeyFrame(Caption())) keyFrame->SetValue(kParamPosY, value);
}

TZylText* TZylButton::AddCaption() {
  if (TZylText* caption = Caption()) return caption;
  // First among the children, so that the text is born as the caption.
  TZylObjectProps* block = Props()->InsertChild(0, u"text_in_button", u"Text");
  if (!block) return nullptr;
  block->AddKeyFrame(0);
  CreateChildren();
  return Caption();
}

// --- The theme ---

TRef<TStream> TZylButton::OpenThemeDocument(const UString& theme) {
  TZylSlideHost* host = GetHost();
  TFileAccessor* accessor = host ? host->FileAccessor() : nullptr;
  if (!accessor) return nullptr;
  const UString& folder = host->ButtonsPath();
  // A folder that is empty or starts with "/" is joined with "/", any other with "\"; the folder
  // itself goes in front of the theme with no separator added.
  const char16_t* separator = folder.empty() || folder.front() == u'/' ? u"/" : u"\\";
  try {
    return accessor->OpenStream(folder + theme + separator + kButtonThemeFile);
  } catch (const std::exception&) {
    return nullptr;  // a file source that raises has no such theme
  }
}

void TZylButton::ApplyTheme() {
  // Set before any exit, so an attempt without a host, or a failed one, still counts as applied
  // for SetTheme.
  fThemeApplied = true;
  TZylSlideHost* host = GetHost();
  if (!host) return;
  TRef<TButtonProducer> producer;
  if (Theme.starts_with(kCustomButtonPrefix)) {
    producer = FindButtonTheme(host, Theme);
    producer->BuildCustomTheme(Theme.substr(std::char_traits<char16_t>::length(kCustomButtonPrefix)),
                               host->FileAccessor());
  } else {
    TRef<TStream> document = OpenThemeDocument(Theme);
    if (!document) {
      // Theme keeps the replacement; if the fallback is missing too, the earlier values stay.
      Theme = kFallbackTheme;
      document = OpenThemeDocument(Theme);
    }
    if (!document) return;
    producer = FindButtonTheme(host, Theme);
    producer->LoadFromStream(document.Get(), Theme);
  }
  ApplyThemeValues(producer->Theme());
}

void TZylButton::ApplyThemeValues(const TButtonTheme& theme) {
  PictureWidth = theme.PictureWidth;
  PictureHeight = theme.PictureHeight;
  ThemeFiltering = theme.Filtering;
  SetFiltering(theme.Filtering);
  ThemeTextColor = theme.TextColor;
  // ReadParams drops the picture before SetTheme, so reading a block takes these values from the
  // theme.
  if (!fPicture) {
    BtnOffsetX = 100;
    SetCaptionInset(theme.BtnOffset);
    BtnMinWidth = theme.BtnMinWidth;
  }
  if (TZylText* caption = Caption()) {
    caption->SetTextColor(theme.TextColor);
    caption->SetTextColorHover(theme.TextColor);
    caption->SetTextColorClick(theme.TextColor);
  }
  NeedsRebuild = true;
  Changed = true;
  // Dropped so that the next LoadImage fetches a picture under the new theme's name.
  fPicture.Reset();
}

// --- Reading ---

void TZylButton::ReadParams() {
  const TZylObjectProps& p = *Props();
  fPicture.Reset();
  Changed = true;
  SetTheme(IniGetString(p.FindKey(u"Theme")));
  SetBtnOpacity(static_cast<float>(IniGetFloat(p.FindKey(u"BtnOpacity"), 100)));
  SetTxtOpacity(static_cast<float>(IniGetFloat(p.FindKey(u"TxtOpacity"), 100)));
  SetHue(IniGetInteger(p.FindKey(u"Hue"), 0));
  SetSaturation(IniGetInteger(p.FindKey(u"Saturation"), 0));
  SetLightness(IniGetInteger(p.FindKey(u"Lightness"), 0));
  TZylImage::ReadParams();
  // The theme says how its pictures are filtered unless the block does.
  if (!p.FindKey(u"Filtering")) SetFiltering(ThemeFiltering);
  SetBtnMinWidth(static_cast<float>(IniGetFloat(p.FindKey(u"BtnMinWidth"), BtnMinWidth)));
  SetBtnOffsetX(static_cast<float>(IniGetFloat(p.FindKey(u"BtnOffsetX"), 100)));
  MipLodBias = 0;
}

// --- The picture ---

double TZylButton::CaptionAspect(TZylText* caption) {
  TFloatSize size = caption->Picture() ? caption->Size : caption->MeasureText();
  // A zero, negative or NaN height, a negative width and an infinite ratio all give 0.
  if (!(size.Height > 0) || !(size.Width >= 0)) return 0;
  const double ratio = static_cast<double>(size.Width) / size.Height;
  return std::isfinite(ratio) ? ratio : 0;
}

void TZylButton::FitWidth() {
  TZylText* caption = Caption();
  if (!caption || PictureHeight == 0) return;
  const double ratio = CaptionAspect(caption);
  const double h = PictureHeight;
  // Example: height 40 with inset 20 gives 8; BtnMinWidth 150 gives 60; BtnOffsetX 100 with a
  // caption ratio of 3 gives 40 + 32 * 3 = 136, so the width is max(40, 60, 136) = 136.
  const double inset = std::nearbyint(h * GetCaptionInset() / 100);
  const int32_t minWidth = RoundedWidth(h * BtnMinWidth / 100);
  const int32_t textWidth = RoundedWidth(h * BtnOffsetX / 100 + (h - inset) * ratio);
  PictureWidth = std::max({PictureHeight, minWidth, textWidth});
  // A held picture of another width has to be fetched again.
  if (fPicture && fPicture->Params().Size.X != PictureWidth) NeedsRebuild = true;
}

UString TZylButton::PictureName(uint8_t state) const {
  return MakeButtonName(Theme, state, PictureWidth, Hue, Saturation, Lightness);
}

void TZylButton::LoadImage() {
  FitWidth();
  if (fPicture && !NeedsRebuild) return;
  NeedsRebuild = false;
  // Without a theme there is nothing to ask for.
  if (PictureHeight <= 0) {
    fPicture.Reset();
    return;
  }
  const UString name = PictureName(State);
  // A prepared picture stands for its state while its name (theme, width,
  // colour shift) is still the current one.
  TRef<TImage> picture = fStateImages[State];
  // A state's cached picture serves only while its name still matches; otherwise the accessor is
  // asked for it.
  if (!picture || picture->Params().Name != name) {
    TZylSlideHost* host = GetHost();
    picture = host && host->FileAccessor() ? host->FileAccessor()->GetImage(name) : nullptr;
  }
  if (picture.Get() != fPicture.Get()) {
    fPicture = std::move(picture);
    JustLoaded = true;
  }
  fPreviousPicture.Reset();
  if (!fPicture) return;
  PictureSize = fPicture->Params().Size;
  UpdateLayout();
  SetSourceSize({static_cast<float>(PictureSize.X), static_cast<float>(PictureSize.Y)});
  Changed = true;
}

void TZylButton::PrepareState(uint8_t state, TCustom3DDrawer* drawer) {
  SetState(state);
  LoadImage();
  MarkImageTexture(drawer);
  // The picture moves into the cache and fPicture is left empty, so the next state loads its own
  // picture.
  fStateImages[state] = std::move(fPicture);
}

void TZylButton::PrepareTextures(TCustom3DDrawer* drawer) {
  PrepareState(kStateHover, drawer);
  PrepareState(kStatePressed, drawer);
  // Coming back from pressed loads the normal picture, which is then shared with the cache rather
  // than moved.
  SetState(kStateNormal);
  TZylImage::PrepareTextures(drawer);
  fStateImages[kStateNormal] = fPicture;
}

float TZylButton::DrawOpacity() { return GetOpacity() * BtnOpacity / 100; }

float TZylButton::ShadowRefSize() { return 3 * Size.Height; }

float TZylButton::ShadowScale() {
  // Example: SizeLevel 1 and height 400 give 0.5 * 1 * 1.1 = 0.55.
  return static_cast<float>(std::pow(0.5, SizeLevel) * Size.Height / 400 * 1.1);
}

// --- Geometry ---

void TZylButton::CalcGeometry(bool recursive) {
  LoadImage();
  UpdateShadow();
  // A Scale of s percent makes the button s percent of its parent's
  // height. Without a picture the button has no height to scale from: it
  // collapses instead of sending infinities to the drawer and children.
  const TFloatSize parent = GetParentSize();
  // Example: parent height 600, button height 40 and Scale 50 give k = 0.15 and a factor of 7.5,
  // so the button is 300 high, half of its parent.
  const double k = Size.Height > 0 ? parent.Height / Size.Height / 100 : 0;
  ScaleFactorX = Value(kParamScaleX) * k;
  ScaleFactorY = Value(kParamScaleY) * k;
  PlaceAtScale(false);
  if (fPicture) ChooseSizeLevel();
  if (Size.Height > 0 && parent.Height > 0)
    FitMode = parent.Width / parent.Height >= Size.Width / Size.Height ? kFitPlaceInto : kFitCover;
  if (recursive)
    for (int32_t i = 0; i < ChildCount(); ++i) GetChild(i)->CalcGeometry(true);
}

TZylObject* NewZylButton(TZylObject* parent, TZylObjectProps* props) { return new TZylButton(parent, props); }

}  // namespace tamrel
