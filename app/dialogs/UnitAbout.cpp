/*
 * Builds and runs the About dialog. ShowAboutDialog creates a dialog window, puts a TZylAboutFrame
 * in it and calls BuildContent. BuildContent places the logo first and then sets each later
 * control's position from the control above it. The window is then sized from ContentSize and run
 * modally, and a scoped release object detaches the frame and drops both references on every
 * return after the frame exists. The credits memo starts hidden and disabled until a click on its
 * button swaps the two. HandleEvent also opens the web address when the link is clicked and keeps
 * the maker's notice vertically centred when the buttons panel resizes.
 */
#include "app/dialogs/UnitAbout.h"

#include <cmath>

#include "app/data/vcProgramData.h"
#include "app/icons/vcAppIcons.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "imaging/images/kxImage.h"
#include "platform/launch/linuxLaunch.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

#ifndef TAMREL_PRODUCT_WEB_ADDRESS
#error "the build defines the product's web address"
#endif

namespace tamrel {

namespace {

// 96-DPI units.
constexpr int32_t kLogoLeft = 30;
constexpr int32_t kLogoTop = 40;
// kTitleGap is horizontal, from the logo's right edge to the text column; the other gaps run from
// one control's bottom edge to the next one's top, and kTitleRaise lifts the title above the
// logo's top edge.
constexpr int32_t kTitleGap = 35;
constexpr int32_t kTitleRaise = 10;
constexpr int32_t kVersionGap = 10;
constexpr int32_t kLinkGap = 20;
// The credits button and the credits memo both start below the link, 30 and 20 units down, so the
// memo covers the place the button held once it is revealed.
constexpr int32_t kCreditsButtonGap = 30;
constexpr int32_t kCreditsGap = 20;
constexpr int32_t kCreditsWidth = 350;
constexpr int32_t kCreditsHeight = 92;
constexpr int32_t kRightMargin = 40;
constexpr int32_t kBottomMargin = 20;
// ContentSize never returns a width below this value, scaled.
constexpr int32_t kMinimumWidth = 720;
constexpr int32_t kNoticeLeft = 14;

constexpr float kTitleFontSize = 20;
// Multiplies the title size for the version line (20 × 1.2 = 24) and divides the memo's own font
// size for the credits.
constexpr float kVersionFontScale = 1.2f;
constexpr float kCreditsRamp = 0.8f;
constexpr uint8_t kCreditsAlignment = 1;
constexpr TColor kTitleColor = MakeRGB(0, 128, 192);

// The credits' headings and the keys of their translations.
struct THeading {
  const char16_t* Text;
  const char16_t* Key;
};
// FillCredits replaces a credits line only when it equals one of these texts exactly; every other
// line is inserted unchanged.
constexpr THeading kHeadings[] = {
    {u"Developed by:", u"5"},
    {u"Special thanks:", u"6"},
    {u"Translators:", u"7"},
};

// Looks the key up in the About section and passes an empty default text.
UString AboutText(const char16_t* key) { return Translate(u"About", key, UString()); }

// std::nearbyint follows the current rounding mode; under the default round-to-nearest-even mode
// 182.9 gives 183 and 2.5 gives 2.
int32_t Round(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

int32_t Right(const TFrameControl* control) { return control->GetBounds().Right; }
int32_t Bottom(const TFrameControl* control) { return control->GetBounds().Bottom; }

// "." and the build number when it is a whole number other than 0.
UString BuildNumberText(const UString& buildNumber) {
  int32_t number = 0;
  // A zero result from TryTextToInt counts as a parse; "57" gives ".57", while "0" or text it does
  // not parse gives an empty string.
  return TryTextToInt(buildNumber, number) == 0 && number != 0 ? u"." + buildNumber : UString();
}

}  // namespace

// The #error above makes the macro required; placed after u"", the build's narrow literal joins
// it, and the joined literal is a char16_t string.
UString ProductWebAddress() { return UString(u"" TAMREL_PRODUCT_WEB_ADDRESS); }

UString MakerNotice() { return u"\u00A9 2026 The Tamrel developers"; }

// Only the raw pointers are cleared, because the panels' child lists hold the controls; the base
// cleanup runs last.
void TZylAboutFrame::Cleanup() {
  fLogo = nullptr;
  fTitle = nullptr;
  fCredits = nullptr;
  fOkButton = nullptr;
  fCreditsButton = nullptr;
  fLink = nullptr;
  fVersion = nullptr;
  fNotice = nullptr;
  TFrameDialogForm::Cleanup();
}

// The caption becomes a new child frame of parent, and the reference from its creation is dropped,
// so parent's child list holds it. A positive fontSize also applies the title colour. With 0 the
// caption keeps its parent's font. The last SetSize takes the caption's current width and height
// as its size once the text is set.
TFrameCaption* TZylAboutFrame::NewCaption(TFrameControl* parent, const UString& text, float fontSize) {
  auto* caption = new TFrameCaption(parent->NewChildFrame());
  TRefObject::DropReference(caption);
  if (fontSize > 0) {
    TFontParams font;
    caption->GetParentFontParams(font);
    font.Size = fontSize;
    font.Colors.Color1 = ColorToFColor(kTitleColor);
    // Size and colour are the caption's own; name and style follow.
    caption->SetFont(font, FontParamBit(fp_Name) | FontParamBit(fp_Style));
  }
  caption->SetText(text);
  caption->SetSize(caption->GetWidth(), caption->GetHeight());
  return caption;
}

// Positions the logo before its picture is known, so the title column, which starts at the logo's
// right edge, has an anchor even if no icon loads. The shown size is the picture size × window
// scale × kAboutLogoScale. For example, a 256-pixel icon at scale 1.0 gives Round(256 × 0.71453) =
// 183.
void TZylAboutFrame::PlaceLogo() {
  fLogo = NewFrameImage(GetClientPanel()->NewChildFrame());
  TRefObject::DropReference(fLogo);
  fLogo->SetPosition(ScaleX(kLogoLeft), ScaleY(kLogoTop));
  // A picture that does not load leaves the control empty at its size.
  TImage* picture = ProgramIconImage();
  if (!picture) return;
  TControlStyles* styles = GetStyles();
  // Without styles the window scale is taken as 1.0.
  const double scale = (styles ? styles->ScaleX : 1.0) * kAboutLogoScale;
  fLogo->SetImage(picture, false, kImageKeepSize);
  fLogo->SetScaleAligned(static_cast<float>(scale), 0, 0);
  const TPoint size = picture->Params().Size;
  fLogo->SetSize(Round(size.X * scale), Round(size.Y * scale));
}

// Splits the text on CR, LF or CRLF and inserts each piece at the next line index, all inside one
// update. The loop runs while start <= size, so a last line without a break is still read. Empty
// lines in the middle are kept. Tracing "A\r\nB\n" (length 5): "A" ends at 1, the CRLF pair moves
// end to 2 and start to 3, and "B" ends at 4. Start is then 5, and that final empty pass is not
// inserted. Empty credits insert nothing.
void TZylAboutFrame::FillCredits(const UString& credits) {
  fCredits->BeginUpdate();
  int32_t line = 0;
  std::size_t start = 0;
  while (start <= credits.size()) {
    std::size_t end = credits.find_first_of(u"\r\n", start);
    if (end == UString::npos) end = credits.size();
    UString text = credits.substr(start, end - start);
    for (const THeading& heading : kHeadings)
      if (text == heading.Text) text = AboutText(heading.Key);
    // A text ending in a line break has no further line.
    if (end < credits.size() || !text.empty()) fCredits->InsertLine(line++, text);
    if (end < credits.size() && credits[end] == u'\r' && end + 1 < credits.size() && credits[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  fCredits->EndUpdate();
  // Puts the caret and the view back at the first line after the bulk insert.
  fCredits->SetCaret({0, 0});
  fCredits->ScrollToPosition({0, 0});
}

// Lays out a single column of controls at left, which is the logo's right edge plus kTitleGap,
// each taking its top from the bottom of the one above. PlaceLogo must therefore run first.
// ContentSize needs fTitle and fCredits, which are set here.
void TZylAboutFrame::BuildContent(TProgramData* data) {
  TFramePanel* client = GetClientPanel();
  PlaceLogo();

  UString title = data->GetProgramName() + u" ";
  // Only VersionText is compared with "1.0", but the Version member is what gets appended; for
  // "1.0" the title is just the name with a trailing space.
  if (data->VersionText != u"1.0") title += data->Version;
  fTitle = NewCaption(client, title, kTitleFontSize);
  const int32_t left = Right(fLogo) + ScaleX(kTitleGap);
  fTitle->SetPosition(left, fLogo->GetBounds().Top - ScaleY(kTitleRaise));

  // For example, version text "2.3" with build "57" gives the translated "Version" + " 2.3" +
  // ".57" + PlatformText, then a space and the suffix when one is set.
  UString version = AboutText(u"Version") + u" " + data->GetVersionText() + BuildNumberText(data->BuildNumber) +
                    data->PlatformText;
  if (!data->VersionSuffix.empty()) version += u" " + data->VersionSuffix;
  fVersion = NewCaption(client, version, kTitleFontSize * kVersionFontScale);
  fVersion->SetPosition(left, Bottom(fTitle) + ScaleY(kVersionGap));

  fLink = NewCaption(client, ProductWebAddress(), 0);
  fLink->SetNameText(TByteString::FromText(u"link"));
  fLink->SetPosition(left, Bottom(fVersion) + ScaleY(kLinkGap));
  if (THyperlinkHelper* link = GetHyperlinkHelper(fLink)) link->SetAlwaysLink(true);
  // Clicks come back to HandleEvent, which opens ProductWebAddress.
  TFrameControl::GetEvents(fLink)->Subscribe(kCtlClick, this);

  fCreditsButton = NewButton(client->NewChildFrame(), TByteString::FromText(u"btn_team"));
  // NewButton may return null. The memo then stays hidden for good, because only this button's
  // click reveals it.
  if (fCreditsButton) {
    TRefObject::DropReference(fCreditsButton);
    fCreditsButton->GetCaption()->SetText(AboutText(u"BtnTeam"));
    fCreditsButton->SetPosition(left, Bottom(fLink) + ScaleY(kCreditsButtonGap));
    TFrameControl::GetEvents(fCreditsButton)->Subscribe(kCtlClick, this);
  }

  // Disabled controls are still drawn here (greyed), so the credits are also
  // hidden until their button, which stands in their place, reveals them.
  fCredits = NewFrameMemo(client->NewChildFrame(), TByteString::FromText(u"credits"));
  TRefObject::DropReference(fCredits);
  fCredits->SetEnabled(false);
  fCredits->SetVisible(false);
  fCredits->ReadOnly = true;
  fCredits->SetBoundsRect(MakeRect(left, Bottom(fLink) + ScaleY(kCreditsGap), left + ScaleX(kCreditsWidth),
                                   Bottom(fLink) + ScaleY(kCreditsGap) + ScaleY(kCreditsHeight)));
  fCredits->SetAlignment(kCreditsAlignment);
  fCredits->SetColor(0);
  TFontParams font = fCredits->Font();
  // For example, a 12-point memo font becomes Round(12 / 1.2) = 10.
  font.Size = static_cast<float>(Round(font.Size / kVersionFontScale));
  // The ramp colour is used only when styles and their store both exist; otherwise the memo keeps
  // the font colour it had.
  if (TControlStyles* styles = GetStyles(); styles && styles->Store())
    font.Colors.Color1 = ColorToFColor(styles->Store()->RampColor(kCreditsRamp));
  fCredits->SetFont(font);
  FillCredits(data->GetCredits());

  fOkButton = AddOkButton(Translate(u"Common", u"BtnOK", u"OK"));
  if (fOkButton) {
    // As the cancel button, OK also answers Escape; it takes the first focus.
    fOkButton->SetCancel(true);
    fOkButton->TakeFocus();
  }

  TButtonsPanel* buttons = GetButtonsPanel();
  fNotice = NewCaption(buttons, MakerNotice(), 0);
  // Centred vertically in the buttons panel; HandleEvent repeats the same centring whenever that
  // panel is resized, keeping the left offset.
  fNotice->SetPosition(ScaleX(kNoticeLeft), (buttons->Height() - fNotice->Height()) / 2);
}

// Returns {0, 0} until BuildContent has made the title and the credits. Width example at scale 1:
// a title ending at 500 gives max(540, 720) = 720. The height reaches the bottom of the memo even
// while it is hidden, so revealing it needs no resize.
TPoint TZylAboutFrame::ContentSize() {
  if (!fTitle || !fCredits) return {0, 0};
  const int32_t width = std::max(Right(fTitle) + ScaleX(kRightMargin), ScaleX(kMinimumWidth));
  const int32_t height = Bottom(fCredits) + ScaleY(kBottomMargin) + GetButtonsPanel()->Height();
  return {width, height};
}

void TZylAboutFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The credits button counts only while it is enabled, so a repeated click after the swap does
  // nothing. The base handler runs after every event, including the ones handled here.
  if (eventId == kCtlClick && sender) {
    if (sender == fLink) {
      OpenURL(ProductWebAddress());
    } else if (sender == fCreditsButton && fCreditsButton->IsEnabled()) {
      fCreditsButton->SetEnabled(false);
      fCreditsButton->SetVisible(false);
      if (fCredits) {
        fCredits->SetEnabled(true);
        fCredits->SetVisible(true);
      }
    }
  } else if (eventId == kCtlResized && sender == ButtonsPanel() && fNotice) {
    fNotice->SetPosition(fNotice->GetPosition().X, (ButtonsPanel()->Height() - fNotice->Height()) / 2);
  }
  TFrameDialogForm::HandleEvent(sender, eventId, data);
}

// SetFreeOnClose(false) keeps the window alive after the modal run. TRelease frees the frame and
// window instead: it takes the frame out of its parent's child list, then drops the frame
// reference, then the window.
void ShowAboutDialog(TFormServices* owner) {
  TRef<TFormServices> window = CreateFormServices(kWindowKindDialog, true);
  if (!window || !window->RootControl()) return;
  window->SetFreeOnClose(false);
  TRef<TZylAboutFrame> dialog = TFormComponent::Create<TZylAboutFrame>(window->RootControl(), true, true, false);
  if (!dialog) return;
  struct TRelease {
    TRef<TFormServices>& Window;
    TRef<TZylAboutFrame>& Dialog;
    ~TRelease() {
      if (TZylAboutFrame* d = Dialog.Get())
        if (TFrameControl* parent = d->Parent()) parent->RemoveChildAt(d->IndexInParent()).Reset();
      Dialog.Reset();
      Window.Reset();
    }
  } release{window, dialog};

  dialog->BuildContent(ProgramData());
  // Subscribed after BuildContent so fNotice exists when the first resize arrives.
  TFrameControl::GetEvents(dialog->GetButtonsPanel())->Subscribe(kCtlResized, dialog.Get());
  const TPoint size = dialog->ContentSize();
  // The client size is set before centring, so CenterInRect works with the final size.
  window->SetClientSize(size.X, size.Y);
  window->CenterInRect(GetBoundsOrEmpty(owner));
  window->SetCaption(ProgramData()->GetProgramName());
  window->ExecuteModal(owner);
}

}  // namespace tamrel
