/*
 * Makes captions act as hyperlinks and shows file paths split into a folder part and a name part.
 * A THyperlinkHelper is tagged on its caption by GetHyperlinkHelper and follows the caption's
 * cleanup, mouse and enabled events. It tracks a hot flag, and every setter or state change ends
 * in Apply, which restyles the caption. SetPathText keeps a child TCaption2 named by
 * NameCaptionName that holds "/" plus the name and follows its parent's height on resize.
 * GetPathText joins the two texts back together.
 */
#include "controls/options/kxFrameCaptionUtils.h"

#include <vector>

#include "core/files/kpFileUtils.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// The share of the default text colour in the link colour (of 256).
constexpr int32_t kLinkMix = 96;

// The hot font's whole style: underline, with bold and italic cleared.
constexpr TFontStyleSet kUnderlineOnly = FontStyleBit(fs_Underline);

const TByteString& NameCaptionName() {
  static const TByteString name = TByteString::FromText(u"fn");
  return name;
}

// Only the first child is checked, and only when its name matches; otherwise, including with no
// children, the result is nullptr.
TFrameCaption* FindNameCaption(TFrameCaption* caption) {
  auto* first = dynamic_cast<TFrameCaption*>(caption->FirstChild());
  return first && first->Name() == NameCaptionName() ? first : nullptr;
}

// Sets the control's frame clip to its own size at the origin.
void ClipToBounds(TFrameControl* control) {
  TDrawFrame::SetClip(control->Frame(), MakeRect(0, 0, control->Width(), control->Height()), true);
}

}  // namespace

TColor LinkColorOf(const TColorStyles& styles) noexcept {
  // A styles set without a default state falls back to its default frame colour as the text
  // colour.
  const TColor text = styles.DefaultState ? styles.DefaultState->TextColor() : styles.DefaultFrameColor;
  return MixColors(styles.SelectionBackground, text, kLinkMix);
}

// --- THyperlinkHelper ---

THyperlinkHelper::THyperlinkHelper(TFrameCaption* caption) : fCaption(caption) {
  // A helper built on nil stays inert; every later method checks fCaption first.
  if (!fCaption) return;
  // The caption must take mouse events for hover to be tracked.
  fCaption->MouseTransparent = false;
  static constexpr int32_t kFollowed[] = {kCtlCleanup, kCtlMouseEvent, kCtlMouseLeave, kCtlEnabledChanged};
  TFrameControl::GetEvents(fCaption)->SubscribeTags(kFollowed, this);
  // The font the caption has now becomes the normal look until SetFont replaces it.
  fNormalFont = fCaption->Font();
  // Without styles the link colour stays 0 until SetColor sets it.
  if (TControlStyles* styles = fCaption->GetStyles()) fLinkColor = LinkColorOf(*styles);
  Apply();
}

void THyperlinkHelper::Cleanup() {
  if (fCaption) {
    // The tag is removed while fCaption is still valid, before it is cleared.
    if (TList* tags = fCaption->GetTagList()) tags->RemovePointer(static_cast<TRefObject*>(this));
    fCaption = nullptr;
  }
  TEventHandler::Cleanup();
}

void THyperlinkHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Events from other senders are ignored, and so is everything after the caption's cleanup.
  if (!fCaption || sender != fCaption) return;
  switch (eventId) {
    case kCtlCleanup:
      fCaption = nullptr;
      break;
    case kCtlEnabledChanged:
      Apply();
      break;
    case kCtlMouseEvent:
      // Hot only while the pointer lies inside the caption. A disabled helper skips this, so its
      // hot flag stays as it was.
      if (auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data); mouse && !fDisabled)
        SetHot(fCaption->ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
      break;
    case kCtlMouseLeave:
      if (!fDisabled) SetHot(false);
      break;
    default:
      break;
  }
}

void THyperlinkHelper::SetHot(bool hot) {
  // Skips the restyle on the many mouse moves that change nothing.
  if (hot == fHot) return;
  fHot = hot;
  Apply();
}

void THyperlinkHelper::Apply() {
  if (!fCaption) return;
  // Underline replaces bold and italic while hot. A styled default font is
  // another face, so the hot look may be narrower or wider than the plain.
  TFontParams hotFont = fNormalFont;
  hotFont.Style = kUnderlineOnly;
  TFontParams font = fNormalFont;
  // Priority: a disabled caption gets the Shadow3D colour whatever its hot state. An enabled hot
  // caption gets the underlined font in the link colour. An enabled always-link caption that is
  // not hot keeps the normal font in the link colour. Anything else gets the normal font.
  if (!fCaption->IsEnabled()) {
    if (TControlStyles* styles = fCaption->GetStyles()) font.Colors.Color1 = ColorToFColor(styles->Shadow3D);
  } else if (fHot || fAlwaysLink) {
    if (fHot) font = hotFont;
    font.Colors.Color1 = ColorToFColor(fLinkColor);
  }
  // The caption measures itself in each look it can take, so a size its
  // owner gives it from that holds its whole text in each.
  std::vector<TFontParams> looks{fNormalFont};
  // The hot look is left out only while the helper is disabled and not hot.
  if (!fDisabled || fHot) looks.push_back(hotFont);
  fCaption->SetStateFonts(std::move(looks));
  fCaption->SetFont(font, 0);
}

void THyperlinkHelper::SetAlwaysLink(bool value) {
  if (value == fAlwaysLink) return;
  fAlwaysLink = value;
  Apply();
}

void THyperlinkHelper::SetDisabled(bool value) {
  if (value == fDisabled) return;
  fDisabled = value;
  // The flag is stored even with no caption left.
  if (!fCaption) return;
  // Disabling without pass-through leaves the caption hit-testable and keeps its look.
  if (value) {
    if (fPassThrough) {
      fCaption->MouseTransparent = true;
      // Hover states below the caption follow at once.
      fCaption->RefreshMouseHover();
    }
  } else {
    // Re-enabling restores hit-testing and restyles.
    fCaption->MouseTransparent = false;
    Apply();
  }
}

void THyperlinkHelper::SetPassThrough(bool value) {
  if (value == fPassThrough) return;
  fPassThrough = value;
  // fDisabled is reset so that SetDisabled(true) gets past its no-change check and makes the
  // caption mouse-transparent. Turning pass-through off while disabled does not restore
  // hit-testing until the helper is re-enabled.
  if (value && fDisabled) {
    fDisabled = false;
    SetDisabled(true);
  }
}

void THyperlinkHelper::SetFont(const TFontParams& font) {
  fNormalFont = font;
  Apply();
}

void THyperlinkHelper::SetColor(bool link, TColor color) {
  if (link)
    fLinkColor = color;
  else
    fNormalFont.Colors.Color1 = ColorToFColor(color);
  Apply();
}

THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* caption) {
  if (!caption) return nullptr;
  // An existing helper is reused, so a caption gets at most one from here.
  if (auto* helper = caption->FindTagOfClass<THyperlinkHelper>()) return helper;
  auto* helper = new THyperlinkHelper(caption);
  // The tag list takes the birth reference.
  caption->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

// --- Path captions ---

void TCaption2::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameCaption::HandleEvent(sender, eventId, data);
  // The base handler runs first; only resizes of the parent caption move this one.
  if (eventId != kCtlResized || !sender || sender != Parent()) return;
  // Keeps its own width and takes the parent's height.
  SetSize(Width(), Parent()->Height());
  ClipToBounds(Parent());
}

void SetPathText(TFrameCaption* caption, const UString& path) {
  if (!caption) return;
  // With the path "docs/a.txt", the caption shows "docs" and the name caption shows "/a.txt".
  UString folder = ExtractFolderPart(path, true);
  TFrameCaption* name = FindNameCaption(caption);
  if (folder.empty()) {
    // The removed child's returned reference is released at once.
    if (name) caption->RemoveChildAt(name->IndexInParent()).Reset();
    caption->SetText(path);
    return;
  }
  if (!name) {
    auto* made = new TCaption2(caption->NewChildFrame());
    // The caption's child list holds it.
    TRefObject::DropReference(made);
    made->SetNameText(NameCaptionName());
    // The name caption follows the parent's resize events, so it keeps the parent's height.
    TFrameControl::GetEvents(caption)->Subscribe(kCtlResized, made);
    caption->SetGlyphPlacement(kGlyphsAfterText);
    name = made;
  }
  name->SetText(u"/" + ExtractNamePart(path));
  // Drops the folder's final '/', which the name caption's text begins with instead.
  folder.pop_back();
  // Takes its measured width and the caption's height.
  name->SetSize(name->GetWidth(), caption->Height());
  caption->SetText(folder);
  ClipToBounds(caption);
}

UString GetPathText(TFrameCaption* caption) {
  if (!caption) return {};
  const TFrameCaption* name = FindNameCaption(caption);
  // With no name caption, the caption's text is the whole path.
  return name ? caption->Text() + name->Text() : caption->Text();
}

}  // namespace tamrel
