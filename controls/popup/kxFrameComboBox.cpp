/*
 * Attaches a drop-down list to an edit, button or speed button and keeps the list and the
 * control's text in step. TPopupHelper keeps one TComboData per attached control, listens to its
 * clicks, keys, wheel and cleanup, and routes them to OpenPopup, Step and KeyBubble. TComboHelper
 * adds the item list: it builds the pop-up menu from the items, places and opens it, follows
 * typing and focus in the list, and writes the chosen or restored text through OnSelect or the
 * data's SetText. While a pop-up is open, fCurrentControl names its control; PopupClosed clears it
 * and records the close time that holds off an immediate reopen. The Attach functions create a
 * helper that lives in the control's tag list, and NewDropDownArrow draws a triangle that a
 * TIconAnchorHelper keeps at the control's right edge.
 */
#include "controls/popup/kxFrameComboBox.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/containers/kxLists.h"
#include "core/text/kxCaseFolding.h"
#include "core/time/kxClock.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

namespace {

// Rows moved by Page Up and Page Down in KeyBubble.
constexpr int32_t kPageStep = 4;

// Truncated to 32 bits; the helpers compare ticks by unsigned subtraction, which stays correct
// when the counter wraps.
uint32_t TickNow() { return static_cast<uint32_t>(ClockMs()); }

// With no ItemFactory, an item with exactly this text becomes a divider row instead of a choice.
bool IsDividerText(const UString& text) { return text == u"-"; }

// Whether text begins with prefix, without case.
bool BeginsWith(const UString& text, const UString& prefix) {
  // An empty prefix matches every text, so IndexOfPrefix with empty text returns its start
  // whenever start is below the count.
  return text.size() >= prefix.size() && SameTextIgnoreCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

void SetButtonDown(TFrameControl* control, bool down) {
  // A control that is not a TFrameButton is left as it is.
  if (auto* button = dynamic_cast<TFrameButton*>(control)) button->SetDown(down);
}

// A null owner falls back to the control itself.
TComboHelper* NewTaggedHelper(TFrameControl* owner, TFrameControl* control) {
  auto* helper = new TComboHelper();
  helper->OwnerControl = owner ? owner : control;
  // The tag list takes the birth reference.
  control->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

// Falls back to 1.0 when the control has no styles, so sizes derived from it are then unscaled.
double ControlScaleX(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Climbs to the topmost parent; a null control stays null.
TFrameControl* RootOf(TFrameControl* control) {
  while (control && control->Parent()) control = control->Parent();
  return control;
}

}  // namespace

// Gives empty text when no GetText reader is set.
UString TComboData::ReadText() const {
  UString text;
  if (GetText) GetText(text, Display);
  return text;
}

// Returns the first item at or after start whose text begins with text, ignoring case, or -1. A
// negative start counts as 0. Example: items "Red", "Green", "Grey", text "gr" and start 0 give 1;
// start 2 gives 2.
int32_t IndexOfPrefix(TStringList& items, const UString& text, int32_t start) {
  const int32_t count = items.ItemCount();
  if (start < 0) start = 0;
  for (int32_t i = start; i < count; ++i) {
    if (BeginsWith(items.TextAt(i), text)) return i;
  }
  return -1;
}

// ---- TPopupHelper ----

void TPopupHelper::Cleanup() {
  // Unsubscribes from each control and, when it is a separate control, from its display, so no
  // event reaches the helper afterwards.
  for (const auto& data : fData) {
    TFrameControl::GetEvents(data->Control)->UnsubscribeAll(this);
    if (data->Display && data->Display != data->Control) TFrameControl::GetEvents(data->Display)->UnsubscribeAll(this);
  }
  fData.clear();
  fCurrentControl = nullptr;
  // The pop-up leaves fPopup before it is freed, so OpenList and IsOpen report no pop-up. Its
  // closed callback is cleared first, so freeing it does not run PopupClosed.
  if (TRef<TPopupMenu> popup = std::move(fPopup)) {
    popup->OnClosed = TPopupFormClosedProc();
    popup->FreeWindow();
  }
  TEventHandler::Cleanup();
}

// Linear search; the first match wins, and AddControl keeps controls unique.
TComboData* TPopupHelper::DataOf(TFrameControl* control) const noexcept {
  for (const auto& data : fData)
    if (data->Control == control) return data.get();
  return nullptr;
}

TComboData* TPopupHelper::DataOfDisplay(TFrameControl* display) const noexcept {
  for (const auto& data : fData)
    if (data->Display == display) return data.get();
  return nullptr;
}

// Returns null for a null control or one already added, so each control has at most one
// TComboData. The display gets only its wheel subscription here; its key and change events are
// subscribed only while the pop-up is open.
TComboData* TPopupHelper::AddControl(TFrameControl* control, TFrameControl* display, TComboGetText getText,
                                     TComboSetText setText, TComboSetDown setDown, bool takeFocus) {
  if (!control || DataOf(control)) return nullptr;
  auto data = std::make_unique<TComboData>();
  data->Control = control;
  data->Display = display;
  data->GetText = getText;
  data->SetText = setText;
  data->SetDown = setDown;
  data->TakeFocus = takeFocus;
  if (display) TFrameControl::GetEvents(display)->Subscribe(kCtlMouseEvent, this);
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  for (int32_t code : {kCtlClick, kCtlKeyBubble, kCtlCleanup, kCtlMouseEvent}) events->Subscribe(code, this);
  fData.push_back(std::move(data));
  // The object is owned by a unique_ptr, so the returned pointer stays valid until RemoveControl
  // or Cleanup, even when the vector grows.
  return fData.back().get();
}

// Does nothing for a control that was never added.
void TPopupHelper::RemoveControl(TFrameControl* control) {
  auto it = std::find_if(fData.begin(), fData.end(), [control](const auto& d) { return d->Control == control; });
  if (it == fData.end()) return;
  TFrameControl::GetEvents(control)->UnsubscribeAll(this);
  // A display that is the control itself was already unsubscribed on the line above.
  if ((*it)->Display && (*it)->Display != control) TFrameControl::GetEvents((*it)->Display)->UnsubscribeAll(this);
  fData.erase(it);
}

void TPopupHelper::KeyBubble(TFrameControl* control, TKeyboardData* key) {
  TComboData* data = DataOf(control);
  // Only an unhandled key-down can open the pop-up, and the key is marked handled before opening.
  if (!data || !key || key->Handled || key->Kind != kKeyboardDown) return;
  if (key->Key == kComboOpenKey && key->Shift == kComboOpenShift) {
    key->Handled = 1;
    OpenPopup(data);
  }
}

void TPopupHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* eventData) {
  auto* control = dynamic_cast<TFrameControl*>(sender);
  if (!control) return;
  // Keeps the helper alive until this call returns, even if a handler below releases every other
  // reference.
  TRef<TPopupHelper> hold = TRef<TPopupHelper>::Share(this);
  TComboData* data = DataOf(control);
  switch (eventId) {
    case kCtlCleanup:
      if (data) {
        // A control that is cleaned up while its pop-up is open closes that pop-up before its data
        // is removed.
        if (control == fCurrentControl) {
          fCurrentControl = nullptr;
          if (fPopup) fPopup->Close();
        }
        RemoveControl(control);
      }
      break;
    case kCtlChanged:
      // Skipped while fWriting, so the helper's own writes to the display do not run TextChanged
      // again.
      if (fCurrentControl && !fWriting) {
        TComboData* current = DataOf(fCurrentControl);
        if (current && current->Display == control) TextChanged(current);
      }
      break;
    case kCtlMouseEvent: {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(eventData);
      // Any nonzero wheel moves exactly one item: fewer than 1 step goes back, anything else goes
      // forward. Example: 3 steps give +1 and -2 give -1. Wheel events on a display map to its
      // control through DataOfDisplay.
      if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseWheel && mouse->Wheel.VertSteps != 0) {
        TComboData* target = data ? data : DataOfDisplay(control);
        if (target) Step(target->Control, mouse->Wheel.VertSteps < 1 ? -1 : 1);
      }
      break;
    }
    case kCtlClick:
      // With no MayOpen check set, every click opens.
      if (data && (!data->MayOpen || data->MayOpen(control))) OpenPopup(data);
      break;
    case kCtlKeyToFocused:
      // Keys sent to a focused display reach KeyDown only while that display's control owns the
      // open pop-up.
      if (fCurrentControl) {
        TComboData* current = DataOf(fCurrentControl);
        if (current && current->Display == control) KeyDown(dynamic_cast<TKeyboardData*>(eventData));
      }
      break;
    case kCtlKeyBubble:
      if (data) KeyBubble(control, dynamic_cast<TKeyboardData*>(eventData));
      break;
    default:
      break;
  }
}

// ---- TComboHelper ----

TComboHelper::TComboHelper() { Items.SetIgnoreCase(true); }

// Hands ItemsOwnObjects to the item release before the base cleanup frees the pop-up.
void TComboHelper::Cleanup() {
  Items.ReleaseItemsAndObjects(ItemsOwnObjects);
  TPopupHelper::Cleanup();
}

// Null while no pop-up exists; an existing pop-up may also be hidden.
TFrameList* TComboHelper::OpenList() const noexcept { return fPopup ? fPopup->List() : nullptr; }

bool TComboHelper::IsOpen() { return fPopup && fPopup->IsShown(); }

UString TComboHelper::GetItemText(int32_t index) { return Items.TextAt(index); }

void TComboHelper::AddStrings(std::span<const UString> texts, int32_t count) {
  // A negative count appends every text; otherwise at most count. Example: 5 texts with count 2
  // append 2, and with count 9 append 5.
  const std::size_t n = count < 0 ? texts.size() : std::min(texts.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < n; ++i) Items.AppendString(texts[i]);
}

// Exact matches only, without case because the constructor makes Items ignore case; -1 when there
// is no reader or no match.
int32_t TComboHelper::GetItemIndex(TFrameControl* control) {
  TComboData* data = DataOf(control);
  if (!data || !data->GetText) return -1;
  const UString text = data->ReadText();
  for (int32_t i = 0; i < Items.ItemCount(); ++i)
    if (Items.SameTexts(Items.TextAt(i), text)) return i;
  return -1;
}

TFrameList* TComboHelper::GetMenuList() {
  // Creating the menu also fills it from Items.
  if (!fPopup) GetPopupMenu(true);
  return OpenList();
}

// The first call creates the menu, binds PopupClosed, cuts MaxHeight to two thirds with integer
// division and forces a rebuild. Example: a MaxHeight of 500 becomes 166 * 2 = 332.
TPopupMenu* TComboHelper::GetPopupMenu(bool rebuild) {
  if (!fPopup) {
    fPopup = TPopupMenu::CreateMenu(this);
    if (!fPopup) return nullptr;
    fPopup->OnClosed = TPopupFormClosedProc::Bind<&TComboHelper::PopupClosed>(this);
    fPopup->MaxHeight = (fPopup->MaxHeight / 3) * 2;
    rebuild = true;
  }
  TFrameList* list = fPopup->List();
  if (rebuild && list) {
    // Holds list updates until the rebuild finishes.
    TFrameList::TUpdateHold hold(list);
    list->Clear();
    for (int32_t i = 0; i < Items.ItemCount(); ++i) {
      const UString text = Items.TextAt(i);
      if (ItemFactory) {
        // Factory rows get the pop-up subscribed to their clicks; a null row adds nothing for that
        // item.
        if (TFrameListItem* row = ItemFactory(DataOf(fCurrentControl), list, i, text))
          TFrameControl::GetEvents(row)->Subscribe(kCtlClick, fPopup.Get());
      } else if (IsDividerText(text)) {
        fPopup->AddDivider();
      } else {
        fPopup->AddItem(text);
      }
    }
  }
  return fPopup.Get();
}

// OnSelect, when set, replaces SetText entirely: OnSelect receives final, while SetText receives
// apply.
void TComboHelper::Write(TComboData* data, const UString& text, bool final, bool apply) {
  if (!data) return;
  // fWriting stays set for the whole write and TRestore puts back the earlier value on any exit,
  // so change events from the display are ignored during it.
  const bool saved = std::exchange(fWriting, true);
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{fWriting, saved};
  if (OnSelect)
    OnSelect(this, data->Display, text, final);
  else if (data->SetText)
    data->SetText(data->Control, data->Display, text, apply);
}

void TComboHelper::Step(TFrameControl* control, int32_t delta) {
  TComboData* data = DataOf(control);
  // Ignored unless the control has focus.
  if (!data || !control->Focused()) return;
  const int32_t found = IndexOfPrefix(Items, data->ReadText(), FirstIndex);
  // Starts from the first item at or after FirstIndex that the current text begins, or from -1
  // when none matches, then clamps to FirstIndex and the last item. Example: FirstIndex 0, 10
  // items, a match at 8 and delta 4 give 12, clamped to 9; with no match and delta 1 the result is
  // 0.
  int32_t i = (found >= 0 ? found : -1) + delta;
  if (i < FirstIndex)
    i = FirstIndex;
  else if (i > Items.ItemCount() - 1)
    i = Items.ItemCount() - 1;
  Write(data, GetItemText(i), false, true);
}

void TComboHelper::KeyBubble(TFrameControl* control, TKeyboardData* key) {
  // The base handles the open shortcut first; only keys without Shift state step through the
  // items.
  TPopupHelper::KeyBubble(control, key);
  if (!key || key->Handled || key->Kind != kKeyboardDown || key->Shift != 0 || !DataOf(control)) return;
  const int32_t count = Items.ItemCount();
  int32_t delta = 0;
  switch (key->Key) {
    case kKeyPageUp: delta = -kPageStep; break;
    case kKeyPageDown: delta = kPageStep; break;
    // Home and End use plus or minus the item count so the clamp in Step lands on the first or
    // last item.
    case kKeyEnd: delta = count; break;
    case kKeyHome: delta = -count; break;
    case kKeyUp: delta = -1; break;
    case kKeyDown: delta = 1; break;
    default: return;
  }
  // Marked handled even when Step then does nothing because the control lacks focus.
  key->Handled = 1;
  Step(control, delta);
}

void TComboHelper::FocusRow(int32_t index) {
  TFrameList* list = OpenList();
  if (!list) return;
  // Does nothing when the list is closed or has no row at that index.
  if (TFrameListItem* row = list->ItemAt(index)) list->FocusItem(row);
}

void TComboHelper::TypeAhead(TFrameControl* control, TKeyboardData* key) {
  if (!DataOf(control) || !key) return;
  const uint32_t now = TickNow();
  // A key within kComboTypeAheadMs of the previous one extends the search text; a longer gap
  // starts a new one. Example: "g" then "r" in quick succession search "gr".
  if (now - fTypeAheadTick > kComboTypeAheadMs) fTypeAheadText.clear();
  fTypeAheadTick = now;
  // The key code is taken as the typed character.
  fTypeAheadText.push_back(static_cast<char16_t>(key->Key));
  TFrameList* list = OpenList();
  TFrameListItem* focused = list ? list->FocusedItem() : nullptr;
  if (focused) {
    // A focused row that still begins with the typed text keeps focus.
    if (BeginsWith(GetItemText(focused->Index()), fTypeAheadText)) return;
  }
  const int32_t found = IndexOfPrefix(Items, fTypeAheadText, FirstIndex);
  if (found < 0) return;
  // fTyping lets the list change caused by FocusRow write the row's text in HandleEvent.
  fTyping = true;
  FocusRow(found);
  fTyping = false;
}

// Follows edits in the display while the list is open; a focused row that still begins with the
// text is kept.
void TComboHelper::TextChanged(TComboData* data) {
  TFrameList* list = OpenList();
  if (!list || !data) return;
  const UString text = data->ReadText();
  if (TFrameListItem* focused = list->FocusedItem()) {
    if (BeginsWith(GetItemText(focused->Index()), text)) return;
  }
  const int32_t found = IndexOfPrefix(Items, text, FirstIndex);
  if (found >= 0) FocusRow(found);
}

void TComboHelper::KeyDown(TKeyboardData* key) {
  if (!key || key->Kind != kKeyboardDown || !fPopup) return;
  // Escape marks the pop-up cancelled, so PopupClosed writes back SavedText; the open shortcut
  // closes it and keeps the focused choice.
  if (key->Key == kKeyEscape) {
    key->Handled = 1;
    fPopup->Cancelled = true;
    fPopup->Close();
  } else if (key->Key == kComboOpenKey && key->Shift == kComboOpenShift) {
    key->Handled = 1;
    fPopup->Close();
  }
}

void TComboHelper::OpenPopup(TComboData* data) {
  if (!data) return;
  // For kComboReopenGuardMs after a close, open requests do nothing, so a click that arrives just
  // after the pop-up closed does not reopen it.
  if (fHasClosed && TickNow() - fLastChoiceTick < kComboReopenGuardMs) return;
  // Opening an open pop-up closes it instead.
  if (IsOpen()) {
    fPopup->Close();
    return;
  }
  TFrameControl* control = data->Control;
  fCurrentControl = control;
  // BeforeOpen may open another control or refresh the items; if fCurrentControl no longer names
  // this control, the opening is dropped below.
  if (BeforeOpen) BeforeOpen(control);
  TPopupMenu* popup = GetPopupMenu(RebuildOnOpen);
  if (!popup || fCurrentControl != control) {
    fCurrentControl = nullptr;
    return;
  }
  TFrameList* list = popup->List();
  // Clears earlier list subscriptions so the ones added after showing are never doubled.
  TFrameControl::GetEvents(list)->UnsubscribeAll(this);
  popup->AdjustSize(control->Width());
  // SavedText is what PopupClosed writes back on cancel or when nothing is chosen.
  data->SavedText.clear();
  if (data->GetText) {
    data->SavedText = data->ReadText();
    // Searches from 0, not from FirstIndex, so items before FirstIndex can still be focused on
    // opening.
    const int32_t found = IndexOfPrefix(Items, data->SavedText, 0);
    if (found >= 0) FocusRow(found);
  }
  if (data->Display) {
    TEventsWithTags* events = TFrameControl::GetEvents(data->Display);
    events->Subscribe(kCtlKeyToFocused, this);
    events->Subscribe(kCtlChanged, this);
    if (data->TakeFocus) data->Display->TakeFocus();
  }
  if (data->SetDown) data->SetDown(control, true);
  popup->Cancelled = false;

  // Below the control with left edges aligned, unless that crosses the
  // display: then right-aligned, and above only when the room above holds
  // the whole list (else it stays below and the pop-up clamps it).
  bool dropUp = DropUp;
  bool alignRight = AlignRight;
  const TRect window = popup->Window()->GetBounds();
  const int32_t w = RectWidth(window);
  const int32_t h = RectHeight(window);
  const TPoint below = TFrameControl::LocalToForm(control, 0, control->Height());
  TRect display;
  // The alignment is adjusted only when the display bounds are known. Example: below.X 1800, width
  // 200 and display.Right 1920 give 2000 > 1920, so the list aligns right.
  if (DisplayBoundsFromRect(RectFromBounds(below.X, below.Y, w, h), display)) {
    if (below.X + w > display.Right) alignRight = true;
    // below.Y is the control's bottom edge on the form, so this is its top edge.
    const int32_t controlTop = below.Y - control->Height();
    if (below.Y + h > display.Bottom && controlTop - display.Top >= h) dropUp = true;
  }
  if (!popup->PopupAtControl(control, dropUp, alignRight)) {
    // Nothing was shown: undo the opening.
    if (data->Display) {
      TFrameControl::GetEvents(data->Display)->Unsubscribe(kCtlKeyToFocused, this);
      TFrameControl::GetEvents(data->Display)->Unsubscribe(kCtlChanged, this);
    }
    if (data->SetDown) data->SetDown(control, false);
    fCurrentControl = nullptr;
    return;
  }
  // Gives focus back to the control after the pop-up is shown.
  if (data->TakeFocus) control->TakeFocus();
  // Keys of the owner window go to its open pop-up, so Escape and Alt+Down
  // reach the list rather than the display.
  for (int32_t code : {kCtlChanged, kCtlFocusChangeEnd, kCtlKeyToFocused})
    TFrameControl::GetEvents(list)->Subscribe(code, this);
  list->TakeFocus();
  // A wheel step is one row and a page is the list box height less one row, but never under one
  // row. Example: rows of 20 in a box of 150 give a page of 130; a box of 30 gives 10, raised to
  // 40.
  if (list->Count() > 0) {
    const int32_t line = list->ItemAt(0)->Height();
    int32_t page = popup->ListBox()->Height() - line;
    if (page < line) page = 2 * line;
    popup->ListBox()->SetVertSteps(line, page);
  }
}

void TComboHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* eventData) {
  // The base handles events of attached controls; the rest handles only list events while a pop-up
  // belongs to a control.
  TPopupHelper::HandleEvent(sender, eventId, eventData);
  TFrameList* list = OpenList();
  if (!list || sender != static_cast<TRefObject*>(list) || !fCurrentControl) return;
  if (eventId == kCtlKeyToFocused) {
    KeyDown(dynamic_cast<TKeyboardData*>(eventData));
    return;
  }
  if (eventId != kCtlChanged && eventId != kCtlFocusChangeEnd) return;
  TFrameListItem* focused = list->FocusedItem();
  if (!focused || !LiveSelection) return;
  // A plain list change writes only during type-ahead; the end of a focus change always writes.
  if (eventId != kCtlFocusChangeEnd && !fTyping) return;
  // With NoHoverPreview, rows focused by hovering are not written.
  if (NoHoverPreview && list->HoverFocus()) return;
  if (dynamic_cast<TDivItem*>(focused)) return;
  // Not final; apply only while typing, so a hover or arrow preview reaches OnSelect but not
  // WriteEditText.
  Write(DataOf(fCurrentControl), GetItemText(focused->Index()), false, fTyping);
}

void TComboHelper::PopupClosed(TPopupForm*, int32_t) {
  // Keeps the helper alive through the writes; fCurrentControl is cleared first, so events during
  // them do not treat the pop-up as open.
  TRef<TComboHelper> hold = TRef<TComboHelper>::Share(this);
  if (TFrameList* list = OpenList()) TFrameControl::GetEvents(list)->UnsubscribeAll(this);
  TFrameControl* control = std::exchange(fCurrentControl, nullptr);
  TComboData* data = DataOf(control);
  // The control was removed while open: only the close time is recorded.
  if (!data) {
    ChoiceMade(true, UString());
    return;
  }
  if (data->SetDown) data->SetDown(control, false);
  if (data->Display) {
    TFrameControl::GetEvents(data->Display)->Unsubscribe(kCtlKeyToFocused, this);
    TFrameControl::GetEvents(data->Display)->Unsubscribe(kCtlChanged, this);
  }
  const int32_t chosen = fPopup ? fPopup->GetChosenIndex() : -1;
  // Cancel, a missing pop-up or no chosen row writes SavedText back as final, and ChoiceMade gets
  // true for a cancelled choice.
  if (!fPopup || fPopup->Cancelled || chosen < 0) {
    fChosenText = data->SavedText;
    Write(data, fChosenText, true, true);
    ChoiceMade(true, fChosenText);
    return;
  }
  fChosenText = GetItemText(chosen);
  Write(data, fChosenText, true, true);
  ChoiceMade(false, fChosenText);
}

// Both arguments are ignored; only the close time and the fHasClosed flag used by the reopen guard
// are set.
void TComboHelper::ChoiceMade(bool, const UString&) {
  fLastChoiceTick = TickNow();
  fHasClosed = true;
}

// ---- Attaching ----

TComboHelper* GetComboHelper(TFrameControl* control) {
  // A null control has no helper.
  return control ? control->FindTagOfClass<TComboHelper>() : nullptr;
}

TComboHelper* AttachEditCombo(TFrameControl* owner, TFrameEdit* edit, bool withButton) {
  if (!edit) return nullptr;
  // A control that already has a helper gets it back instead of a second one.
  if (TComboHelper* helper = GetComboHelper(edit)) return helper;
  if (withButton) edit->SetButtonKind(kEditButtonDropDown);
  TComboHelper* helper = NewTaggedHelper(owner ? owner : RootOf(edit), edit);
  // The edit's text is the display and takes focus on opening; EditMayOpen lets clicks open only
  // while the edit's button is the drop-down kind.
  if (TComboData* data =
          helper->AddControl(edit, edit->Text(), TComboGetText::Of<&ReadEditText>(),
                             TComboSetText::Of<&WriteEditText>(), TComboSetDown(), true))
    data->MayOpen = TComboMayOpen::Of<&EditMayOpen>();
  return helper;
}

TComboHelper* AttachButtonCombo(TFrameControl* owner, TFrameButton* button, bool withArrow) {
  if (!button) return nullptr;
  if (TComboHelper* helper = GetComboHelper(button)) return helper;
  // The caption first, so the arrow keeps it clear of itself.
  button->GetCaption();
  TFrameImage* arrow = withArrow ? NewDropDownArrow(button) : nullptr;
  // The owner defaults to the topmost parent of the button.
  TComboHelper* helper = NewTaggedHelper(owner ? owner : RootOf(button), button);
  helper->ArrowImage = arrow;
  // The button's caption is the display, the button looks pressed while the pop-up is open, and
  // focus is not moved.
  helper->AddControl(button, button->GetCaption(), TComboGetText::Of<&ReadCaptionText>(),
                     TComboSetText::Of<&WriteCaptionText>(), TComboSetDown::Of<&SetButtonDown>(), false);
  return helper;
}

TComboHelper* AttachSpeedButtonCombo(TFrameControl* owner, TFrameSpeedButton* button, bool withArrow) {
  if (!button) return nullptr;
  if (TComboHelper* helper = GetComboHelper(button)) return helper;
  // The caption first, so the arrow keeps it clear of itself.
  button->GetCaption();
  TFrameImage* arrow = withArrow ? NewDropDownArrow(button) : nullptr;
  TComboHelper* helper = NewTaggedHelper(owner ? owner : RootOf(button), button);
  helper->ArrowImage = arrow;
  // As for a plain button, but SetSpeedButtonDown shows the pressed state.
  helper->AddControl(button, button->GetCaption(), TComboGetText::Of<&ReadCaptionText>(),
                     TComboSetText::Of<&WriteCaptionText>(), TComboSetDown::Of<&SetSpeedButtonDown>(), false);
  return helper;
}

// ---- The drop-down arrow ----

TIconAnchorHelper::TIconAnchorHelper(TFrameControl* control, TFrameControl* image) : fControl(control), fImage(image) {
  // The image's tag list takes the birth reference.
  image->GetTagList()->Append(static_cast<TRefObject*>(this));
  // Follows the image's cleanup, the control's resize and cleanup, and the first TFrameCaption
  // child of the control.
  TFrameControl::GetEvents(image)->Subscribe(kCtlCleanup, this);
  if (control) {
    TFrameControl::GetEvents(control)->Subscribe(kCtlResized, this);
    TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
    // The loop stops at the first caption child found.
    for (int32_t i = 0; i < control->ChildCount() && !fCaption; ++i)
      fCaption = dynamic_cast<TFrameCaption*>(control->ChildAt(i));
    if (fCaption) {
      TFrameControl::GetEvents(fCaption)->Subscribe(kCtlResized, this);
      TFrameControl::GetEvents(fCaption)->Subscribe(kCtlCleanup, this);
    }
  }
  // The image is placed at once, before any resize.
  Place();
}

void TIconAnchorHelper::Cleanup() {
  // Each followed control is nulled before it is unsubscribed.
  for (TFrameControl* followed : {static_cast<TFrameControl*>(std::exchange(fCaption, nullptr)),
                                  std::exchange(fControl, nullptr)})
    if (followed) TFrameControl::GetEvents(followed)->UnsubscribeAll(this);
  fImage = nullptr;
  TEventHandler::Cleanup();
}

void TIconAnchorHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // The image's cleanup drops every subscription; the control's or caption's own cleanup only
  // forgets that pointer.
  if (eventId == kCtlCleanup) {
    if (sender == static_cast<TRefObject*>(fCaption)) fCaption = nullptr;
    if (sender == static_cast<TRefObject*>(fControl)) fControl = nullptr;
    if (sender == static_cast<TRefObject*>(fImage)) {
      if (fCaption) TFrameControl::GetEvents(fCaption)->UnsubscribeAll(this);
      if (fControl) TFrameControl::GetEvents(fControl)->UnsubscribeAll(this);
      fCaption = nullptr;
      fControl = nullptr;
      fImage = nullptr;
    }
  } else if (eventId == kCtlResized && sender == static_cast<TRefObject*>(fControl)) {
    Place();
  } else if (eventId == kCtlResized && sender == static_cast<TRefObject*>(fCaption)) {
    KeepCaptionClear();
  }
}

int32_t TIconAnchorHelper::ImageLeft() const {
  // Keeps an 8-pixel margin at the control's scale. Example: width 120, image 7 and scale 1 give
  // 105; with scale 1.5, image 10 gives 120 - 10 - 12 = 98.
  return fControl->Width() - fImage->Width() - static_cast<int32_t>(8 * ControlScaleX(fControl));
}

void TIconAnchorHelper::Place() {
  if (!fControl || !fImage) return;
  // Centred vertically with integer division, so an odd leftover puts the extra pixel below.
  fImage->SetPosition(ImageLeft(), (fControl->Height() - fImage->Height()) / 2);
  KeepCaptionClear();
}

void TIconAnchorHelper::KeepCaptionClear() {
  // A hidden arrow leaves the caption alone.
  if (!fControl || !fImage || !fCaption || !fImage->IsVisible()) return;
  // From the control's size, not the image's place: the control lays its
  // caption out before the image follows its resize.
  const int32_t limit = ImageLeft() - static_cast<int32_t>(2 * ControlScaleX(fControl));
  const TRect bounds = fCaption->GetBounds();
  // Shrinking resizes the caption once more; then it already fits.
  if (bounds.Right > limit)
    fCaption->SetBoundsRect(MakeRect(bounds.Left, bounds.Top, std::max(bounds.Left, limit), bounds.Bottom));
}

TFrameImage* NewDropDownArrow(TFrameControl* control) {
  if (!control) return nullptr;
  const double scale = ControlScaleX(control);
  // 7 by 4 pixels at the control's scale, but never below 1 by 1, in the text colour or black,
  // fully opaque.
  const int32_t width = static_cast<int32_t>(7 * scale);
  const int32_t height = static_cast<int32_t>(4 * scale);
  TControlStyles* styles = control->GetStyles();
  const TFColor text = styles ? styles->TextFont.Colors.Color1 : TFColor{0, 0, 0};
  const TColor color = MakeColor(text.R, text.G, text.B, 255);
  auto bitmap = MakeRef<TDirectBitmap>(std::max(width, 1), std::max(height, 1), FormatA8R8G8B8);
  // A fully transparent background.
  bitmap->FillRect(bitmap->Bounds(), 0);
  // Row r covers columns r .. width - r - 1: a downward triangle.
  for (int32_t r = 0; r < height && r < width - r; ++r) bitmap->FillRect(MakeRect(r, r, width - r, r + 1), color);
  TRef<TImage> image = ImageFromBitmap(bitmap.Detach(), true, UString());
  TFrameImage* view = NewFrameImageShowing(control, image.Detach(), true);
  if (!view) return nullptr;
  // The control's child list holds the view.
  TRefObject::DropReference(view);
  // The anchor helper is not kept here: the image's tag list holds it.
  new TIconAnchorHelper(control, view);
  return view;
}

// ---- Readers and writers ----

void ReadEditText(UString& text, TFrameControl* display) {
  // A display that is not an edit text leaves text unchanged.
  if (auto* edit = dynamic_cast<TFrameEditText*>(display)) text = edit->GetText();
}

void ReadCaptionText(UString& text, TFrameControl* display) {
  if (auto* caption = dynamic_cast<TFrameCaption*>(display)) text = caption->Text();
}

bool EditMayOpen(TFrameControl* control) {
  auto* edit = dynamic_cast<TFrameEdit*>(control);
  return edit && edit->ButtonKind() == kEditButtonDropDown;
}

void SetSpeedButtonDown(TFrameControl* control, bool down) {
  if (auto* button = dynamic_cast<TFrameSpeedButton*>(control)) button->SetDown(down);
}

// Does nothing when apply is false. When the new text begins with the current text, ignoring case,
// the span from the old caret to the end is selected. Example: "gr" with the caret at 2 becomes
// "Green" with characters 2 to 5 selected.
void WriteEditText(TFrameControl*, TFrameControl* display, const UString& text, bool apply) {
  auto* edit = dynamic_cast<TFrameEditText*>(display);
  if (!apply || !edit) return;
  const UString current = edit->GetText();
  int32_t caret = -1;
  if (BeginsWith(text, current)) caret = edit->Caret();
  edit->SetText(text);
  if (caret >= 0) edit->SetSelection(static_cast<int32_t>(text.size()), caret);
}

// apply is ignored. The text filter is cleared for SetText, so the text is stored exactly as
// given, and is then put back.
void WriteCaptionText(TFrameControl*, TFrameControl* display, const UString& text, bool) {
  auto* caption = dynamic_cast<TFrameCaption*>(display);
  if (!caption) return;
  const TCaptionTextFilter filter = caption->TextFilter();
  caption->SetTextFilter(TCaptionTextFilter());
  caption->SetText(text);
  caption->SetTextFilter(filter);
}

}  // namespace tamrel
