/*
 * Builds and runs the message box. TFrameMessageBox keeps plain links to a content panel (icon,
 * wrapped text lines, extra controls) and a button strip under it, and every Add… or SetIcon call
 * ends in Realign, which places everything and sets the window's client size. ExecuteMessageBox
 * makes the window with NewMessageBox and fills it: check box, icon, buttons, then text. It
 * centres and runs the window modally, then reads the clicked index that HandleEvent stored.
 * TMessageBoxRelease takes the box out of its parent and drops both references when the run ends,
 * including when it raises.
 */
#include "controls/dialogs/kxFrameMessageBox.h"

#include <algorithm>

#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxByteString.h"
#include "imaging/images/kxImage.h"
#include "imaging/icons/kxIconUtils.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// Layout in 96-DPI units.
constexpr int32_t kStripMargin = 10;
constexpr int32_t kMessageButtonSpacing = 8;
constexpr int32_t kContentMargin = 24;
constexpr int32_t kTextMargin = 16;
constexpr int32_t kExtraGap = 15;
constexpr int32_t kMinWidth = 250;
// Fit the caption, at least the style's default width.
constexpr uint8_t kMessageButtonSizeMode = kButtonSizeAtLeastDefault | kButtonSizeFollowCaption;

// Adds one only to odd values, e.g. 45 → 46 and 46 stays 46, which keeps sizes even.
int32_t RoundUpToEven(int32_t value) noexcept { return value + (value & 1); }

// Control names are byte strings, so each literal name is converted here.
TByteString MessageNameBytes(const UString& name) { return TByteString::FromText(name); }

// Drops the window and its tree also when the run raises.
class TMessageBoxRelease {
public:
  explicit TMessageBoxRelease(TMessageBoxWindow& parts) noexcept : fParts(parts) {}
  // The box leaves its parent's child list before its own reference is reset, and only then is the
  // window reference dropped.
  ~TMessageBoxRelease() {
    if (TFrameMessageBox* box = fParts.Box.Get())
      if (TFrameControl* parent = box->Parent()) parent->RemoveChildAt(box->IndexInParent()).Reset();
    fParts.Box.Reset();
    fParts.Window.Reset();
  }
  TMessageBoxRelease(const TMessageBoxRelease&) = delete;
  TMessageBoxRelease& operator=(const TMessageBoxRelease&) = delete;

private:
  TMessageBoxWindow& fParts;
};

}  // namespace

// Every ampersand is removed, so "&&" leaves nothing either; "&Save" becomes "Save".
UString StripHotkeyMarks(const UString& text) {
  UString result = text;
  std::erase(result, u'&');
  return result;
}

// --- TFrameMessageBox ---

void TFrameMessageBox::Init() {
  // The creation reference of each new control is dropped, so the parent's child list holds it and
  // the fields stay plain links.
  TControlStyles* styles = GetStyles();
  fContentPanel = NewFramePanel(NewChildFrame(), MessageNameBytes(u"content"));
  TRefObject::DropReference(fContentPanel);
  fButtonStrip = NewFramePanel(NewChildFrame(), MessageNameBytes(u"buttons"));
  TRefObject::DropReference(fButtonStrip);
  if (styles) {
    fContentPanel->SetColor(styles->DialogBackground);
    fButtonStrip->SetColor(styles->DefaultBackground);
  }
  fIcon = NewFrameImage(fContentPanel->NewChildFrame());
  TRefObject::DropReference(fIcon);
  // A zero-width icon tells Realign to lay out the text without an icon column.
  fIcon->SetSize(0, 0);
  fButtons.reserve(4);
  Realign();
}

// The links are cleared before the base clean-up, so nothing reaches the freed controls through
// them afterwards.
void TFrameMessageBox::Cleanup() {
  fButtons.clear();
  fLines.clear();
  fExtras.clear();
  fContentPanel = nullptr;
  fButtonStrip = nullptr;
  fIcon = nullptr;
  TFormComponent::Cleanup();
}

void TFrameMessageBox::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The base handling runs first; then a resize of the owner relayouts, and a click by a button of
  // this box records the button's position in fButtons and ends the modal run with 1, which
  // ExecuteMessageBox reads as "a button answered".
  TFormComponent::HandleEvent(sender, eventId, data);
  if (eventId == kCtlResized && sender == Owner() && Owner()) {
    Realign();
  } else if (eventId == kCtlClick) {
    const auto found = std::find(fButtons.begin(), fButtons.end(), sender);
    // Clicks from controls that are not among the buttons, such as the check box, are ignored.
    if (found == fButtons.end()) return;
    fClickedIndex = static_cast<int32_t>(found - fButtons.begin());
    if (TFormServices* services = FormServicesOfControl(this)) services->EndModal(1);
  }
}

TFrameButton* TFrameMessageBox::AddButton(const UString& caption) {
  if (!fButtonStrip) return nullptr;
  TFrameButton* button =
      NewButton(fButtonStrip->NewChildFrame(), MessageNameBytes(u"Button" + IntegerToText(ButtonCount())));
  if (!button) return nullptr;
  // The strip's child list holds the button.
  TRefObject::DropReference(button);
  button->SetWidthMode(kMessageButtonSizeMode);
  button->GetCaption()->SetText(StripHotkeyMarks(caption));
  // The box hears the click itself; HandleEvent turns it into the answer.
  TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  fButtons.push_back(button);
  Realign();
  return button;
}

TFrameButton* TFrameMessageBox::GetButton(int32_t index) const noexcept {
  return index >= 0 && index < ButtonCount() ? fButtons[static_cast<std::size_t>(index)] : nullptr;
}

TFrameCaption* TFrameMessageBox::Line(int32_t index) const noexcept {
  return index >= 0 && index < LineCount() ? fLines[static_cast<std::size_t>(index)] : nullptr;
}

// The loop measures the whole text, then cuts off trailing words until it fits. For "aa bb cc", if
// that is too wide, "cc" moves to pending; if "aa bb " is still too wide, pending becomes "bb cc".
// The rest goes to a new caption through the recursive call, which wraps it the same way.
void TFrameMessageBox::AddTextLine(const UString& text, int32_t maxWidth) {
  if (!fContentPanel) return;
  UString current = StripHotkeyMarks(text);
  UString pending;
  TFrameCaption* caption = NewFrameCaption(fContentPanel->NewChildFrame(), MessageNameBytes(u"line"));
  TRefObject::DropReference(caption);
  int32_t width = 0;
  for (;;) {
    caption->SetText(current);
    width = caption->GetWidth();
    if (width <= maxWidth) break;
    // Split off the last word with the blanks after it.
    std::size_t start = current.size();
    while (start > 0 && current[start - 1] <= u' ') --start;
    while (start > 0 && current[start - 1] > u' ') --start;
    // A single word wider than the line keeps it at its full width.
    if (start == 0) break;
    pending = current.substr(start) + pending;
    current.resize(start);
  }
  // The caption is sized to the measured width of the text it kept.
  caption->SetSize(width, caption->GetHeight());
  fLines.push_back(caption);
  // Only the last call of the recursion relayouts, once all the pieces are added.
  if (!pending.empty()) AddTextLine(pending, maxWidth);
  else Realign();
}

// For "a\rb\r" with separator "\r" this adds "a", "b" and a final empty line and answers 3. An
// empty separator or empty text adds one line.
int32_t TFrameMessageBox::AddTextLines(const UString& text, const UString& separator, int32_t maxWidth) {
  int32_t count = 0;
  std::size_t start = 0;
  if (!separator.empty()) {
    for (std::size_t at = text.find(separator); at != UString::npos; at = text.find(separator, start)) {
      AddTextLine(text.substr(start, at - start), maxWidth);
      ++count;
      start = at + separator.size();
    }
  }
  AddTextLine(text.substr(start), maxWidth);
  return count + 1;
}

void TFrameMessageBox::AddControl(TFrameControl* control) {
  if (!control) return;
  fExtras.push_back(control);
  Realign();
}

void TFrameMessageBox::SetIcon(const TIconRecord& icon) {
  if (!fIcon) return;
  TImage* image = icon.Image.Get();
  // The control owns a reference of its own.
  if (image) TRefObject::AddReference(image);
  // A null image clears the control and the icon size drops to 0, so the text moves back to the
  // left.
  fIcon->SetImage(image, true, kImageSizeToImage);
  if (!image) {
    fIcon->SetSize(0, 0);
  } else if (icon.Width > 0 && icon.Height > 0 &&
             (icon.Width != image->Params().Size.X || icon.Height != image->Params().Size.Y)) {
    // For a requested 32×32 over a 16×16 image, both factors are 2.0 and the control takes the
    // requested size. With a zero request or a matching size, SetImage's sizing stands.
    const float sx = static_cast<float>(icon.Width) / static_cast<float>(image->Params().Size.X);
    const float sy = static_cast<float>(icon.Height) / static_cast<float>(image->Params().Size.Y);
    fIcon->SetSize(icon.Width, icon.Height);
    fIcon->SetDrawParams({0, 0}, {0, 0}, {sx, 0}, {0, sy});
  }
  Realign();
}

void TFrameMessageBox::Realign() {
  // fRealigning stops re-entry: setting bounds and the client size can resize the owner, and that
  // resize comes back through HandleEvent to Realign.
  if (!fContentPanel || !fButtonStrip || fRealigning) return;
  fRealigning = true;
  const int32_t buttonCount = ButtonCount();
  // The strip needs both margins, one spacing between neighbours, and every button's width. Two
  // 75-wide buttons at scale 1 need 10+8+10+150 = 178, so the 250 minimum still wins.
  int32_t minWidth = ScaleWidth(kStripMargin) + std::max(buttonCount - 1, 0) * ScaleWidth(kMessageButtonSpacing) +
                     ScaleWidth(kStripMargin);
  for (TFrameButton* button : fButtons) minWidth += button->Width();

  int32_t textHeight = 0;
  int32_t textWidth = 0;
  for (TFrameCaption* line : fLines) {
    textHeight += line->Height();
    textWidth = std::max(textWidth, line->Width());
  }

  const int32_t margin = ScaleWidth(kContentMargin);
  int32_t contentHeight = textHeight;
  int32_t textX = ScaleWidth(kTextMargin);
  // With an icon, the content height is the taller of icon and text, and each is centred within
  // it. The text then starts right of the icon plus the text margin.
  if (fIcon->Width() > 0) {
    contentHeight = std::max(fIcon->Height(), textHeight);
    fIcon->SetPosition(margin, margin + (contentHeight - fIcon->Height()) / 2);
    textX = margin + fIcon->Width() + ScaleWidth(kTextMargin);
  }
  int32_t y = margin + (contentHeight - textHeight) / 2;
  for (TFrameCaption* line : fLines) {
    line->SetPosition(textX, y);
    y += line->Height();
  }
  if (!fExtras.empty()) {
    // Extras stack under the text, each offset by the margin and gap. Text 40 high with one
    // 20-high extra puts it at y = 24+15+41 = 80 at scale 1.
    contentHeight += 1;
    for (TFrameControl* extra : fExtras) {
      extra->SetPosition(textX, margin + ScaleWidth(kExtraGap) + contentHeight);
      contentHeight += extra->Height();
      textWidth = std::max(textWidth, extra->Width());
    }
  }
  // Both margins are added and the result is made even, e.g. 61 + 48 = 109 → 110.
  contentHeight = RoundUpToEven(contentHeight + 2 * margin);
  const int32_t width =
      RoundUpToEven(std::max({textX + textWidth + ScaleWidth(kTextMargin), minWidth, ScaleWidth(kMinWidth)}));
  fContentPanel->SetBoundsRect(MakeRect(0, 0, width, contentHeight));

  const int32_t h = buttonCount > 0 ? fButtons.front()->Height() : 0;
  // The strip is the button height plus half of it above and below, made even: h = 23 gives 23 +
  // 22 = 45 → 46.
  const int32_t stripHeight = RoundUpToEven(h + 2 * (h / 2));
  fButtonStrip->SetBoundsRect(MakeRect(0, contentHeight, width, contentHeight + stripHeight));
  // Right to left: the first caption given stands leftmost.
  int32_t x = width - ScaleWidth(kStripMargin);
  for (auto it = fButtons.rbegin(); it != fButtons.rend(); ++it) {
    TFrameButton* button = *it;
    x -= button->Width();
    button->SetPosition(x, (stripHeight - button->Height()) / 2);
    x -= ScaleWidth(kMessageButtonSpacing);
  }
  // The window is sized to the content panel plus the strip.
  if (TFormServices* services = FormServicesOfControl(this)) services->SetClientSize(width, contentHeight + stripHeight);
  fRealigning = false;
}

// --- Running ---

TMessageBoxWindow NewMessageBox() {
  TMessageBoxWindow parts;
  {
    // Message boxes are made without the program's own window style.
    TNextWindowStyleOff styleOff;
    parts.Window = CreateFormServices(kWindowKindDialog, true);
  }
  // Without a window or a root control, both parts come back empty and callers treat that as
  // failure.
  if (!parts.Window || !parts.Window->RootControl()) return {};
  parts.Window->RootControl()->SetNameText(MessageNameBytes(u"MessageBox"));
  parts.Box = TFormComponent::Create<TFrameMessageBox>(parts.Window->RootControl(), true, true, false);
  parts.Box->Realign();
  return parts;
}

int32_t ExecuteMessageBox(TFormServices* owner, const UString& text, const UString& title, const UString* checkText,
                          const std::vector<UString>& buttons, bool* checkState, const TIconRecord& icon,
                          int32_t defaultIndex, int32_t cancelIndex) {
  TMessageBoxWindow parts = NewMessageBox();
  // Without a box, the call answers as if the user had cancelled.
  if (!parts.Box) return cancelIndex;
  TMessageBoxRelease release(parts);
  TFormServices* window = parts.Window.Get();
  TFrameMessageBox* box = parts.Box.Get();
  // A box is never untitled: without a title of its own it carries its
  // owner's.
  window->SetCaption(title.empty() && owner ? owner->GetCaption() : title);
  // Closing only hides the window, also for the first of the process; the
  // box releases it after the run.
  window->SetFreeOnClose(false);

  TFrameCheckBox* check = nullptr;
  if (checkText) {
    check = NewCheckBox(box->ContentPanel()->NewChildFrame(), MessageNameBytes(u"check"));
    if (check) {
      TRefObject::DropReference(check);
      check->GetCaption()->SetText(StripHotkeyMarks(*checkText));
      check->SetChecked(checkState && *checkState);
      // The box takes its caption's width at its next size change.
      check->SetSize(0, 0);
      box->AddControl(check);
    }
  }
  box->SetIcon(icon);

  for (std::size_t i = 0; i < buttons.size(); ++i) {
    TFrameButton* button = box->AddButton(buttons[i]);
    if (!button) continue;
    // A button that is both default and cancel gets only the default role, because of the else.
    if (static_cast<int32_t>(i) == defaultIndex) {
      button->SetDefault(true);
      button->TakeFocus();
    } else if (static_cast<int32_t>(i) == cancelIndex) {
      button->SetCancel(true);
    }
  }
  if (buttons.empty()) {
    TFrameButton* ok = box->AddButton(u"Ok");
    // The added "Ok" becomes default only when defaultIndex is 0.
    if (ok && defaultIndex == 0) {
      ok->SetDefault(true);
      ok->TakeFocus();
    }
  }
  // With a single button, Escape or closing also lands on it.
  if (box->ButtonCount() == 1) box->GetButton(0)->SetCancel(true);

  const int32_t maxWidth = box->ScaleWidth(kMessageBoxLineWidth);
  // The text is cut at each "\r" and wrapped at the scaled line width. Adding it last means every
  // earlier relayout ran before the final one here.
  box->AddTextLines(text, UString(u"\r"), maxWidth);

  // The window is centred only after all content has set its final size.
  if (owner && owner->IsVisible()) window->CenterInRect(owner->GetBounds());
  else window->CenterOnScreen();

  // The index is reset before the run, so an end without a click keeps -1 until the modal result
  // decides.
  box->ResetClickedIndex();
  // Only a modal result of 1, which HandleEvent sends on a click, reads the clicked index; any
  // other end answers cancelIndex.
  const int32_t answer = window->ExecuteModal(owner) == 1 ? box->ClickedIndex() : cancelIndex;
  // The check state is written back whatever the answer was.
  if (check && checkState) *checkState = check->IsChecked();
  return answer;
}

int32_t ShowMessageBox(TFormServices* owner, const UString& text, const UString& title,
                       const std::vector<UString>& buttons, int32_t defaultIndex, const TIconRecord& icon,
                       int32_t cancelIndex) {
  return ExecuteMessageBox(owner, text, title, nullptr, buttons, nullptr, icon, defaultIndex, cancelIndex);
}

TIconRecord MessageBoxIcon(int32_t kind) {
  const UString name = StandardIconName(kind);
  // A kind without a standard name gives an empty record, so the box shows no icon.
  if (name.empty()) return {};
  return LoadIconRecord(name, 0, 0);
}

}  // namespace tamrel
