/*
 * Draws a menu bar and its pull-down menus with the program's own controls instead of native
 * menus. TMenuBarStrip is a child of the root control; it is rebuilt from the services' main menu
 * and reserves its height through SetMenuBarHeight. A press on a title posts a call that asks the
 * services to open that title. TMenuSession keeps a stack of levels, each a popup window holding a
 * TMenuListControl, and Run drives the application's message loop until a choice, a switch to
 * another title, a close, lost activation or a changed menu ends it. The list controls turn mouse
 * and keys into OpenSubmenu, Choose, CloseAbove and CloseAll calls on their session, which leaves
 * its outcome in fChosen or fSwitchTo.
 */
#include "platform/menus/DrawnMenus.h"

#include <algorithm>
#include <utility>

#include "core/base/kpTime.h"
#include "text/elements/kxTextElement.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// When set, it is called once per pass of Run, before messages are processed; it may close the
// session, and Run checks for that straight after.
TMethod<void(TMenuSession* session)> TMenuSession::OnStep;

namespace {

// Form event identifiers: a form fires its change kind + 1, and 21 for the
// mouse.
constexpr int32_t kFormCleanupEventId = 0;
constexpr int32_t kFormMouseEventId = 21;
// A popup form's deactivation arrives under this identifier, by the change kind + 1 rule.
constexpr int32_t kFormDeactivatedEventId = kFormDeactivated + 1;


// Every menu colour is drawn at full alpha, whatever alpha the style store holds.
TColor Opaque(TColor color) noexcept { return SetColorAlpha(color, 255); }

void DrawText(TDrawSurface* surface, TTextElement* text, TPoint position) {
  if (!text) return;
  const TRect bounds = text->GetBoundsRect(position.X, position.Y);
  // The element is clipped to its own bounds at the drawing position.
  surface->DrawTextElement(text, position, {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom});
}

int32_t TextWidth(TTextElement* text) { return text ? text->GetTextWidth() : 0; }

// The top of a line of text centred in a box of that height.
int32_t CentredTop(TTextElement* text, int32_t top, int32_t height) {
  // For example, a 20-pixel box with a 14-pixel font puts the text 3 pixels below the top.
  return text ? top + (height - text->GetFontSize().Height) / 2 : top;
}

TFontParams FontOf(TFrameControl* control) {
  TFontParams font;
  control->GetFontParams(font);
  return font;
}

}  // namespace

TMenuColors MenuColorsOf(TControlStyles* styles) {
  TMenuColors colors;
  // Without styles, the current store is used; without any store, the TMenuColors defaults stay.
  TStylesStore* store = styles ? styles->Store() : CurrentStylesStore();
  if (!store) return colors;
  // Five colours are points on the store's colour ramp; the highlight pair comes from named
  // entries, with the defaults as fallback.
  colors.Background = Opaque(store->RampColor(0.03f));
  colors.Bar = Opaque(store->RampColor(0.07f));
  colors.Text = Opaque(store->RampColor(1.0f));
  colors.Disabled = Opaque(store->RampColor(0.5f));
  colors.Border = Opaque(store->RampColor(0.45f));
  colors.Highlight = Opaque(store->GetColor(u"selfone", colors.Highlight));
  colors.HighlightText = Opaque(store->GetColor(u"selcolor", colors.HighlightText));
  return colors;
}

TRef<TTextElement> MenuText(TDrawFrame* frame, const TFontParams& font, const UString& text, TColor color,
                            TColor background) {
  // An empty text gives no element, so TextWidth reports 0 and nothing is drawn for it.
  if (!frame || text.empty()) return nullptr;
  TFontParams params = font;
  params.Colors.Color1 = ColorToFColor(color);
  params.Colors.Color2 = ColorToFColor(background);
  // The colours are baked into the element, so each colour pair needs its own element; this is why
  // titles and rows keep a plain and a hot version.
  return TDrawFrame::CreateTextElement(frame, text, 0, static_cast<int32_t>(text.size()), params, 0);
}

// ---- TMenuBarStrip ----

TMenuBarStrip::TMenuBarStrip(TDrawFrame* frame, TLinuxMenuServices* services)
    : TFramePanel(frame), fServices(services) {}

// The strip stays hidden until Rebuild finds a title. It follows the root's resizes for its width,
// and the root's clean-up so that it drops its pointer in time.
TRef<TMenuBarStrip> TMenuBarStrip::Create(TRootControl* root, TLinuxMenuServices* services) {
  if (!root) return nullptr;
  auto strip = MakeRef<TMenuBarStrip>(root->NewChildFrame(), services);
  strip->fRoot = root;
  strip->SetVisible(false);
  TFrameControl::GetEvents(root)->Subscribe(kCtlResized, strip.Get());
  TFrameControl::GetEvents(root)->Subscribe(kCtlCleanup, strip.Get());
  return strip;
}

// The pending open is dropped first, so a posted call finds no services. std::exchange makes a
// second Detach skip the root. The bar height is given back before the strip leaves the root.
void TMenuBarStrip::Detach() {
  fPendingOpen.Reset();
  fServices = nullptr;
  fTitles.clear();
  if (TRootControl* root = std::exchange(fRoot, nullptr)) {
    TFrameControl::GetEvents(root)->UnsubscribeAll(this);
    root->SetMenuBarHeight(0);
    if (Parent() == root) root->RemoveChildAt(IndexInParent()).Reset();
  }
}

void TMenuBarStrip::Cleanup() {
  Detach();
  TFramePanel::Cleanup();
}

void TMenuBarStrip::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Only the root's events are handled here; the fRoot test keeps the handler idle once the root
  // has cleaned up.
  if (sender == fRoot && fRoot) {
    if (eventId == kCtlResized) SetSize(fRoot->Width(), Height());
    if (eventId == kCtlCleanup) {
      TFrameControl::GetEvents(fRoot)->UnsubscribeAll(this);
      // The root is going away: it is forgotten so that Detach and Rebuild no longer touch it.
      fRoot = nullptr;
    }
  }
  TFramePanel::HandleEvent(sender, eventId, data);
}

// Hidden entries are skipped, but Index keeps the menu position: for [A, hidden B, C] the titles
// carry 0 and 2, and TitleAt and TitleRect work in these positions.
void TMenuBarStrip::Rebuild() {
  fTitles.clear();
  TLinuxMenu* menu = fServices ? fServices->MainMenu() : nullptr;
  const TMenuColors colors = MenuColorsOf(fServices ? fServices->Styles() : nullptr);
  const TFontParams font = FontOf(this);
  int32_t x = 0;
  for (int32_t i = 0; menu && i < menu->Count(); ++i) {
    TMenuEntry* entry = menu->ItemAt(i)->Entry();
    if (!entry || entry->Hidden) continue;
    TTitle title;
    title.Index = i;
    title.Enabled = entry->Enabled;
    title.Text = MenuText(Frame(), font, entry->Title, entry->Enabled ? colors.Text : colors.Disabled, colors.Bar);
    title.HotText = MenuText(Frame(), font, entry->Title, colors.HighlightText, colors.Highlight);
    title.Left = x;
    title.Width = TextWidth(title.Text.Get()) + 2 * kMenuBarTitlePadding;
    x += title.Width;
    fTitles.push_back(std::move(title));
  }
  const bool shown = !fTitles.empty();
  SetColor(colors.Bar);
  // Spans the root's width; without a root the strip keeps its own width.
  SetBoundsRect({0, 0, fRoot ? fRoot->Width() : Width(), kMenuBarHeight});
  SetVisible(shown);
  // With no title shown, the reserved height drops to 0, so the form's content takes the space
  // back.
  if (fRoot) fRoot->SetMenuBarHeight(shown ? kMenuBarHeight : 0);
  RequestRedraw();
}

int32_t TMenuBarStrip::ShownTitleCount() const { return static_cast<int32_t>(fTitles.size()); }

TRect TMenuBarStrip::TitleRect(int32_t index) const {
  for (const TTitle& title : fTitles)
    if (title.Index == index) return {title.Left, 0, title.Left + title.Width, kMenuBarHeight};
  return {};
}

int32_t TMenuBarStrip::TitleAt(int32_t x) const {
  for (const TTitle& title : fTitles)
    if (x >= title.Left && x < title.Left + title.Width) return title.Index;
  return -1;
}

void TMenuBarStrip::SetOpenTitle(int32_t index) {
  if (index == fOpenTitle) return;
  fOpenTitle = index;
  RequestRedraw();
}

void TMenuBarStrip::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }

void TMenuBarStrip::Paint(TDrawSurface* surface) {
  const TMenuColors colors = MenuColorsOf(fServices ? fServices->Styles() : nullptr);
  surface->FillRect({0, 0}, {Width(), Height()}, colors.Bar);
  // The bar's last pixel row is its border line; highlights and text are centred in the height
  // above it.
  surface->FillRect({0, Height() - 1}, {Width(), Height()}, colors.Border);
  for (const TTitle& title : fTitles) {
    const bool open = title.Index == fOpenTitle;
    if (open) surface->FillRect({title.Left, 0}, {title.Left + title.Width, Height() - 1}, colors.Highlight);
    TTextElement* text = open ? title.HotText.Get() : title.Text.Get();
    DrawText(surface, text, {title.Left + kMenuBarTitlePadding, CentredTop(text, 0, Height() - 1)});
  }
}

void TMenuBarStrip::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFramePanel::MouseEvent(mouse);
  if (!mouse || !fServices) return;
  const int32_t index = TitleAt(mouse->Pos.X);
  TMenuSession* session = fServices->Session();
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft) {
    // A session opened from the bar has a title of 0 or more; such a press never starts another
    // posted open.
    if (session && session->BarTitle() >= 0) {
      // A click on the open title closes its menu; on another, opens that one.
      if (index == session->BarTitle() || index < 0)
        session->CloseAll();
      else
        session->SwitchToTitle(index);
      return;
    }
    // A press beside every title, with no menu open, does nothing.
    if (index < 0) return;
    // The menu opens from the main loop, once this press has been handled.
    if (TApplication* app = Application.load())
      fPendingOpen = app->PostCall(TCallProc::Bind<&TMenuBarStrip::PostedOpen>(this), this, index);
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseMove && session && session->BarTitle() >= 0 && index >= 0 &&
             index != session->BarTitle()) {
    // While a menu is open, moving over another title switches to it without a press.
    session->SwitchToTitle(index);
  }
}

void TMenuBarStrip::PostedOpen(TRefObject*, int32_t index, TRefObject*) {
  fPendingOpen.Reset();
  if (!fServices) return;
  // Both are held by reference for the length of OpenTitle, so neither is released while it runs,
  // even if the strip is detached meanwhile.
  TRef<TMenuBarStrip> self = TRef<TMenuBarStrip>::Share(this);
  TRef<TLinuxMenuServices> services = TRef<TLinuxMenuServices>::Share(fServices);
  services->OpenTitle(index);
}

// ---- TMenuListControl ----

TMenuListControl::TMenuListControl(TDrawFrame* frame, TMenuSession* session, TLinuxMenu* menu, int32_t level)
    : TFramePanel(frame), fSession(session), fMenu(TRef<TLinuxMenu>::Share(menu)), fLevel(level) {}

void TMenuListControl::Cleanup() {
  fRows.clear();
  fMenu.Reset();
  TFramePanel::Cleanup();
}

// Gives the same height as Layout: the two borders plus each visible row or separator. For
// example, three items and one separator give 2 * kMenuBorder + 3 * kMenuRowHeight +
// kMenuSeparatorHeight.
int32_t TMenuListControl::MeasureHeight(TLinuxMenu* menu, TControlStyles*) {
  int32_t height = 2 * kMenuBorder;
  if (!menu) return height;
  for (const TRef<TMenuEntry>& entry : menu->Entries())
    if (!entry->Hidden) height += entry->IsSeparator() ? kMenuSeparatorHeight : kMenuRowHeight;
  return height;
}

// Rebuilds the rows and clears the hot row, then returns the list's size. fMenu must be set; Open
// makes lists only for a non-null menu.
TPoint TMenuListControl::Layout() {
  fRows.clear();
  fHotRow = -1;
  fColors = MenuColorsOf(fSession && fSession->Services() ? fSession->Services()->Styles() : GetStyles());
  const TFontParams font = FontOf(this);
  int32_t top = kMenuBorder;
  int32_t captionWidth = 0;
  int32_t shortcutWidth = 0;
  bool anySubmenu = false;
  for (int32_t i = 0; i < fMenu->Count(); ++i) {
    TLinuxMenuItem* item = fMenu->ItemAt(i);
    TMenuEntry* entry = item->Entry();
    if (!entry || entry->Hidden) continue;
    TRow row;
    row.Position = i;
    row.Top = top;
    row.Separator = entry->IsSeparator();
    row.Height = row.Separator ? kMenuSeparatorHeight : kMenuRowHeight;
    if (!row.Separator) {
      const TColor color = entry->Enabled ? fColors.Text : fColors.Disabled;
      row.Caption = MenuText(Frame(), font, entry->Title, color, fColors.Background);
      row.HotCaption = MenuText(Frame(), font, entry->Title, fColors.HighlightText, fColors.Highlight);
      // The key equivalent's text, also for an item of an inert menu; none
      // for a key that can never be an equivalent, so no row promises a
      // shortcut that does nothing.
      const UString keys =
          HasKeyEquivalent(ShortcutKey(item->Shortcut)) ? ShortcutToText(item->Shortcut) : UString();
      row.Shortcut = MenuText(Frame(), font, keys, entry->Enabled ? fColors.Text : fColors.Disabled, fColors.Background);
      row.HotShortcut = MenuText(Frame(), font, keys, fColors.HighlightText, fColors.Highlight);
      captionWidth = std::max(captionWidth, TextWidth(row.Caption.Get()));
      shortcutWidth = std::max(shortcutWidth, TextWidth(row.Shortcut.Get()));
      anySubmenu = anySubmenu || item->SubMenu();
    }
    top += row.Height;
    fRows.push_back(std::move(row));
  }
  // The shortcut gap counts only when some row has a shortcut, and the arrow column only when some
  // item has a submenu. Very narrow menus are widened to 80 pixels.
  fWidth = kMenuCheckColumn + captionWidth + (shortcutWidth > 0 ? kMenuShortcutGap + shortcutWidth : 0) +
           (anySubmenu ? kMenuArrowColumn : 0) + kMenuRightPadding + 2 * kMenuBorder;
  fWidth = std::max(fWidth, 80);
  SetColor(fColors.Background);
  RequestRedraw();
  return {fWidth, top + kMenuBorder};
}

TRect TMenuListControl::RowRect(int32_t row) const {
  // The argument is an index into fRows, not a menu position; out of range, it gives an empty
  // rectangle.
  if (row < 0 || row >= RowCount()) return {};
  const TRow& r = fRows[static_cast<std::size_t>(row)];
  return {kMenuBorder, r.Top, Width() - kMenuBorder, r.Top + r.Height};
}

int32_t TMenuListControl::RowAt(int32_t y) const {
  for (int32_t i = 0; i < RowCount(); ++i) {
    const TRow& r = fRows[static_cast<std::size_t>(i)];
    if (y >= r.Top && y < r.Top + r.Height) return i;
  }
  return -1;
}

TLinuxMenuItem* TMenuListControl::RowItem(int32_t row) const {
  // Turns a list row into its menu position, so hidden entries never shift the item that is looked
  // up.
  return row >= 0 && row < RowCount() ? fMenu->ItemAt(fRows[static_cast<std::size_t>(row)].Position) : nullptr;
}

bool TMenuListControl::Selectable(int32_t row) const {
  TLinuxMenuItem* item = RowItem(row);
  TMenuEntry* entry = item ? item->Entry() : nullptr;
  return entry && !entry->IsSeparator() && entry->Enabled;
}

void TMenuListControl::SetHotRow(int32_t row) {
  // A separator, disabled item or out-of-range row clears the highlight rather than taking it.
  if (!Selectable(row)) row = -1;
  if (row == fHotRow) return;
  fHotRow = row;
  RequestRedraw();
}

int32_t TMenuListControl::NextSelectable(int32_t from, int32_t step) const {
  const int32_t count = RowCount();
  if (count == 0) return -1;
  int32_t row = from;
  for (int32_t n = 0; n < count; ++n) {
    // Wraps around in both directions: from -1, step 1 starts at row 0 and step -1 at the last
    // row; with 4 rows, row 3 plus 1 gives 0. Each row is tried at most once, and -1 means none is
    // selectable.
    row = row < 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
    if (Selectable(row)) return row;
  }
  return -1;
}

void TMenuListControl::Activate(int32_t row) {
  if (!Selectable(row) || !fSession) return;
  TLinuxMenuItem* item = RowItem(row);
  if (item->SubMenu())
    fSession->OpenSubmenu(fLevel, row);
  else
    fSession->Choose(item);
}

void TMenuListControl::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }

void TMenuListControl::Paint(TDrawSurface* surface) {
  const int32_t w = Width();
  const int32_t h = Height();
  // The whole area is filled with the border colour and then the inside with the background,
  // leaving a frame kMenuBorder pixels wide.
  surface->FillRect({0, 0}, {w, h}, fColors.Border);
  surface->FillRect({kMenuBorder, kMenuBorder}, {w - kMenuBorder, h - kMenuBorder}, fColors.Background);
  for (int32_t i = 0; i < RowCount(); ++i) {
    const TRow& row = fRows[static_cast<std::size_t>(i)];
    const TRect rect = RowRect(i);
    if (row.Separator) {
      const int32_t y = row.Top + row.Height / 2;
      // A one-pixel line across the row's middle, inset 4 pixels on each side.
      surface->FillRect({rect.Left + 4, y}, {rect.Right - 4, y + 1}, fColors.Border);
      continue;
    }
    const bool hot = i == fHotRow;
    if (hot) surface->FillRect({rect.Left, rect.Top}, {rect.Right, rect.Bottom}, fColors.Highlight);
    TLinuxMenuItem* item = RowItem(i);
    TMenuEntry* entry = item->Entry();
    const TColor ink = hot ? fColors.HighlightText : (entry->Enabled ? fColors.Text : fColors.Disabled);
    if (entry->Checked) {
      // A check mark: a short and a long stroke.
      const int32_t cx = rect.Left + 6;
      const int32_t cy = row.Top + row.Height / 2;
      // The short stroke is three 2-pixel squares stepping down and right; the long stroke is six
      // squares stepping up and right from its foot.
      for (int32_t d = 0; d < 3; ++d) surface->FillRect({cx + d, cy + d - 1}, {cx + d + 2, cy + d + 1}, ink);
      for (int32_t d = 0; d < 6; ++d) surface->FillRect({cx + 3 + d, cy + 1 - d}, {cx + 5 + d, cy + 3 - d}, ink);
    }
    TTextElement* caption = hot ? row.HotCaption.Get() : row.Caption.Get();
    // rect.Left is kMenuBorder, so the caption begins kMenuCheckColumn pixels from the control's
    // edge, past the check mark.
    DrawText(surface, caption, {rect.Left + kMenuCheckColumn - kMenuBorder, CentredTop(caption, row.Top, row.Height)});
    int32_t right = rect.Right - kMenuRightPadding;
    if (item->SubMenu()) {
      // A small triangle pointing to the side the submenu opens on.
      const int32_t ax = rect.Right - kMenuArrowColumn;
      const int32_t ay = row.Top + row.Height / 2;
      // Four columns 8, 6, 4 and 2 pixels high, each centred on the row's middle.
      for (int32_t d = 0; d < 4; ++d) surface->FillRect({ax + d, ay - 4 + d}, {ax + d + 1, ay + 4 - d}, ink);
      right -= kMenuArrowColumn;
    }
    TTextElement* keys = hot ? row.HotShortcut.Get() : row.Shortcut.Get();
    // Right-aligned against the padding, and left of the arrow when there is one.
    if (keys) DrawText(surface, keys, {right - TextWidth(keys), CentredTop(keys, row.Top, row.Height)});
  }
}

void TMenuListControl::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFramePanel::MouseEvent(mouse);
  // A closed session ignores the mouse. The list is held by reference because the calls below can
  // close levels, and CloseLevel removes this list from its window.
  if (!mouse || !fSession || fSession->Closed()) return;
  TRef<TMenuListControl> self = TRef<TMenuListControl>::Share(this);
  const bool inside = TFrameControl::ContainsPoint(mouse->Pos.X, mouse->Pos.Y);
  // A position outside the control gives no row, even when y would fall within one.
  const int32_t row = inside ? RowAt(mouse->Pos.Y) : -1;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      if (row < 0) return;
      SetHotRow(row);
      // Hovering a plain item also calls OpenSubmenu; with no submenu to show, that call only
      // closes the deeper levels.
      if (Selectable(row)) fSession->OpenSubmenu(fLevel, row);
      break;
    case kxDrawFrameUtils::kMouseUp:
      // Separators and disabled items choose nothing.
      if (mouse->Button == kMouseButtonLeft && row >= 0) Activate(row);
      break;
    default:
      break;
  }
}

void TMenuListControl::KeyToFocused(TKeyboardData* key) {
  TFramePanel::KeyToFocused(key);
  // Keys that the base handler already took are left alone.
  if (!key || key->Handled || !fSession || key->Kind != kKeyEventDown) return;
  TRef<TMenuListControl> self = TRef<TMenuListControl>::Share(this);
  switch (key->Key) {
    case kKeyUp:
      SetHotRow(NextSelectable(fHotRow, -1));
      break;
    case kKeyDown:
      SetHotRow(NextSelectable(fHotRow, 1));
      break;
    case kKeyRight:
      if (TLinuxMenuItem* item = RowItem(fHotRow); item && item->SubMenu()) {
        fSession->OpenSubmenu(fLevel, fHotRow);
        // The new level's first selectable row becomes hot, so the arrows carry on inside it;
        // Right on a plain item does nothing.
        if (TMenuListControl* sub = fSession->LevelList(fLevel + 1)) sub->SetHotRow(sub->NextSelectable(-1, 1));
      }
      break;
    case kKeyLeft:
      // Left on the top level does nothing.
      if (fLevel > 0) fSession->CloseAbove(fLevel - 1);
      break;
    case kKeyEnter:
      Activate(fHotRow);
      break;
    case kKeyEscape:
      if (fLevel > 0)
        fSession->CloseAbove(fLevel - 1);
      else
        fSession->CloseAll();
      break;
    default:
      // Other keys stay unhandled and pass on.
      return;
  }
  key->Handled = 1;
}

// ---- TMenuSession ----

TMenuSession::TMenuSession(TLinuxMenuServices* services, int32_t barTitle)
    : fServices(services), fBarTitle(barTitle) {
  // Follows the owner form's mouse, to end the run on a press outside the bar, and its clean-up,
  // to drop the pointer.
  if (TServiceForm* form = services ? services->Form() : nullptr) {
    fOwnerForm = form;
    form->Events()->Subscribe(kFormMouseEventId, this);
    form->Events()->Subscribe(kFormCleanupEventId, this);
  }
}

void TMenuSession::Cleanup() {
  // The windows are closed before the owner's events are left.
  CloseAll();
  if (TKxForm* form = std::exchange(fOwnerForm, nullptr))
    if (form->Events()) form->Events()->UnsubscribeAll(this);
  TEventHandler::Cleanup();
}

void TMenuSession::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (sender == fOwnerForm && fOwnerForm) {
    if (eventId == kFormCleanupEventId) {
      fOwnerForm->Events()->UnsubscribeAll(this);
      fOwnerForm = nullptr;
      CloseAll();
    } else if (eventId == kFormMouseEventId) {
      // A press in the window outside the bar ends the run; the bar handles
      // its own presses.
      auto* mouse = dynamic_cast<kxForms::TMouseData*>(data);
      TRootControl* root = fServices && fServices->Form() ? fServices->Form()->RootControl() : nullptr;
      const int32_t barHeight = root ? root->MenuBarHeight() : 0;
      // Presses within the bar's height are left to TMenuBarStrip, which closes or switches the
      // menu itself.
      if (mouse && mouse->Kind == kMouseEventDown && mouse->Y >= barHeight) CloseAll();
    }
    return;
  }
  // A popup's deactivation only sets a flag here; Run decides afterwards whether any menu window
  // is still active.
  if (eventId == kFormDeactivatedEventId) fFocusMoved = true;
  TEventHandler::HandleEvent(sender, eventId, data);
}

TFormServices* TMenuSession::LevelWindow(int32_t level) const noexcept {
  return level >= 0 && level < LevelCount() ? fLevels[static_cast<std::size_t>(level)].Window.Get() : nullptr;
}

TMenuListControl* TMenuSession::LevelList(int32_t level) const noexcept {
  return level >= 0 && level < LevelCount() ? fLevels[static_cast<std::size_t>(level)].List.Get() : nullptr;
}

// The new list gets the current LevelCount as its level, and the push comes after that, so each
// list's level is its index in fLevels. If the popup cannot be made, nothing is added.
void TMenuSession::Open(TLinuxMenu* menu, TPoint screenTopLeft) {
  if (!menu || fClosed) return;
  TRef<TFormServices> window = CreateFormServices(kWindowKindPopup, false);
  TFrameControl* root = window ? window->RootControl() : nullptr;
  if (!root) return;
  TLevel level;
  level.Window = window;
  level.Menu = TRef<TLinuxMenu>::Share(menu);
  level.Description = menu->Description();
  level.List = MakeRef<TMenuListControl>(root->NewChildFrame(), this, menu, LevelCount());
  const TPoint size = level.List->Layout();
  level.List->SetBoundsRect({0, 0, size.X, size.Y});
  window->SetBounds(screenTopLeft, {screenTopLeft.X + size.X, screenTopLeft.Y + size.Y});
  // The popup's deactivation reaches HandleEvent, which sets fFocusMoved.
  if (TServiceForm* form = ServicesForm(window.Get())) form->Events()->Subscribe(kFormDeactivatedEventId, this);
  // Shown on its own: the owner's clean-up of owned windows on activation
  // changes must not close a menu that has just taken the keys.
  window->ShowOwned(nullptr);
  // The newest level takes the keys, so the arrows act on the deepest open menu.
  level.List->TakeFocus();
  fLevels.push_back(std::move(level));
  // Resized only after the level is stored.
  if (TServiceForm* form = ServicesForm(window.Get())) form->ResizeSurface(true);
}

// The session unsubscribes first, so events the hide may raise never reach it; the extra reference
// keeps the form alive through Hide.
void TMenuSession::CloseLevel(TLevel& level) {
  if (TServiceForm* form = ServicesForm(level.Window.Get())) {
    form->Events()->UnsubscribeAll(this);
    TRef<TServiceForm> keep = TRef<TServiceForm>::Share(form);
    form->Hide();
  }
  if (level.List) {
    TRef<TMenuListControl> list = std::move(level.List);
    // The list is moved out of the level first, then taken off the popup's root.
    if (TFrameControl* parent = list->Parent()) parent->RemoveChildAt(list->IndexInParent()).Reset();
  }
  level.Window.Reset();
  level.Menu.Reset();
}

void TMenuSession::CloseAbove(int32_t level) {
  // Closes from the deepest level down. With three levels, CloseAbove(0) closes levels 2 and 1 and
  // gives the keys back to level 0; -1 closes them all.
  while (LevelCount() > level + 1) {
    TLevel last = std::move(fLevels.back());
    fLevels.pop_back();
    CloseLevel(last);
  }
  if (TMenuListControl* list = LevelList(level)) list->TakeFocus();
}

void TMenuSession::CloseAll() {
  CloseAbove(-1);
  // Set last: it ends Run's loop and makes later Open calls do nothing.
  fClosed = true;
}

void TMenuSession::OpenSubmenu(int32_t level, int32_t row) {
  TMenuListControl* list = LevelList(level);
  TLinuxMenuItem* item = list ? list->RowItem(row) : nullptr;
  TLinuxMenu* sub = item ? item->SubMenu() : nullptr;
  // The same submenu already open at the next level is left as it is, so moving within its row
  // does not reopen it.
  if (TMenuListControl* open = LevelList(level + 1); open && open->Menu() == sub) return;
  CloseAbove(level);
  if (!sub || !fServices) return;
  // The item is held because ItemClicked runs the program's code, which may change or drop it.
  TRef<TLinuxMenuItem> hold = TRef<TLinuxMenuItem>::Share(item);
  // The submenu's opening lets the program update it first.
  fServices->ItemClicked(item);
  // After that update the session may be closed, the submenu replaced, or the submenu empty; in
  // each case nothing opens.
  if (fClosed || item->SubMenu() != sub || sub->Count() == 0) return;
  const TRect bounds = LevelWindow(level)->GetBounds();
  const TRect rowRect = list->RowRect(row);
  // Opens at the parent window's right edge. Moving up by kMenuBorder puts the submenu's first row
  // level with the chosen row, since rows start kMenuBorder below a list's top.
  Open(sub, {bounds.Right, bounds.Top + rowRect.Top - kMenuBorder});
}

void TMenuSession::Choose(TLinuxMenuItem* item) {
  // The choice is kept for the caller after Run ends.
  fChosen = TRef<TLinuxMenuItem>::Share(item);
  CloseAll();
}

void TMenuSession::SwitchToTitle(int32_t index) {
  // The caller reads fSwitchTo after Run to open that title's menu instead.
  fSwitchTo = index;
  CloseAll();
}

bool TMenuSession::StillValid() const {
  // A missing or hidden owner form ends the run.
  if (!fServices || !fOwnerForm || !fOwnerForm->Visible()) return false;
  // A level whose description went closes the run without a choice.
  for (const TLevel& level : fLevels)
    if (!level.Menu || level.Menu->Description() != level.Description || !level.Description) return false;
  return true;
}

void TMenuSession::Run() {
  // Keeps the session alive through the loop, whatever the processed messages release.
  TRef<TMenuSession> self = TRef<TMenuSession>::Share(this);
  // A menu whose window could not be made has nothing to run.
  if (fLevels.empty()) fClosed = true;
  while (!fClosed) {
    TApplication* app = Application.load();
    if (!app || app->Terminated()) break;
    if (!StillValid()) {
      // A run ended by a changed menu reports no choice.
      fChosen.Reset();
      break;
    }
    if (fFocusMoved) {
      fFocusMoved = false;
      // The run ends only when neither the owner nor any popup is active after a deactivation.
      bool active = fOwnerForm->IsActive();
      for (const TLevel& level : fLevels) active = active || (level.Window && level.Window->IsActive());
      if (!active) break;
    }
    if (OnStep) OnStep(this);
    if (fClosed) break;
    app->ProcessMessages();
    // A 1-millisecond pause between passes keeps the loop from spinning at full speed.
    if (!fClosed) SleepMs(1);
  }
  // Every way out of the loop, each break included, closes the remaining windows and marks the
  // session closed.
  CloseAll();
}

}  // namespace tamrel
