// What the window's menus look like and how they are used: the bar strip
// along the top of a window's client area (TMenuBarStrip), the list of a
// menu in a borderless pop-up window of the UI core (TMenuListControl), and
// the run of open menus from the first pop-up to its deepest submenu
// (TMenuSession). All of it is drawn and handled by the UI core's controls
// and windows; the menus' content is the entries of TLinuxMenu.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/events/kxApplication.h"
#include "imaging/pixels/kxColorTypes.h"
#include "platform/menus/linuxMenuServices.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

class TFormServices;
class TKxForm;
class TMenuEntry;
class TMenuSession;
class TRootControl;
class TTextElement;

// Sizes in pixels.
inline constexpr int32_t kMenuBarHeight = 24;
inline constexpr int32_t kMenuBarTitlePadding = 8;
inline constexpr int32_t kMenuRowHeight = 22;
inline constexpr int32_t kMenuSeparatorHeight = 9;
inline constexpr int32_t kMenuBorder = 1;
inline constexpr int32_t kMenuCheckColumn = 22;
inline constexpr int32_t kMenuRightPadding = 12;
inline constexpr int32_t kMenuShortcutGap = 24;
inline constexpr int32_t kMenuArrowColumn = 14;

// The colours of bar and menus, from the style sheet's ramp and selection
// colours.
struct TMenuColors {
  TColor Background = 0xFFF4F4F4u;
  TColor Bar = 0xFFE8E8E8u;
  TColor Text = 0xFF101010u;
  TColor Disabled = 0xFF909090u;
  TColor Highlight = 0xFF1080C0u;
  TColor HighlightText = 0xFFF0F0F0u;
  TColor Border = 0xFF808080u;
};
TMenuColors MenuColorsOf(TControlStyles* styles);

// A line of text made for a frame in a colour; nil without a frame.
TRef<TTextElement> MenuText(TDrawFrame* frame, const TFontParams& font, const UString& text, TColor color,
                            TColor background);

class TMenuBarStrip : public TFramePanel {
public:
  TMenuBarStrip(TDrawFrame* frame, TLinuxMenuServices* services);
  // A strip as the root's child, as wide as the root; hidden until titles
  // are shown.
  static TRef<TMenuBarStrip> Create(TRootControl* root, TLinuxMenuServices* services);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void GetPaintRect(TRect& rect) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;

  // Lays the shown titles of the main menu out again and gives the root
  // the bar's height (0 without titles).
  void Rebuild();
  // Leaves the root and the services.
  void Detach();
  // The title of the main-menu position whose menu is open (-1: none).
  void SetOpenTitle(int32_t index);
  int32_t OpenTitle() const noexcept { return fOpenTitle; }
  // In the strip's (and the root's) coordinates; empty for a hidden title.
  TRect TitleRect(int32_t index) const;
  // The main-menu position of the title at x, or -1.
  int32_t TitleAt(int32_t x) const;
  int32_t ShownTitleCount() const;

private:
  struct TTitle {
    int32_t Index = -1;  // main-menu position
    int32_t Left = 0;
    int32_t Width = 0;
    bool Enabled = true;
    TRef<TTextElement> Text;
    TRef<TTextElement> HotText;
  };
  void PostedOpen(TRefObject* sender, int32_t index, TRefObject* data);

  TLinuxMenuServices* fServices;  // the services own the strip
  TRootControl* fRoot = nullptr;
  std::vector<TTitle> fTitles;
  int32_t fOpenTitle = -1;
  TRef<TCallHandle> fPendingOpen;
};

class TMenuListControl : public TFramePanel {
public:
  TMenuListControl(TDrawFrame* frame, TMenuSession* session, TLinuxMenu* menu, int32_t level);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void GetPaintRect(TRect& rect) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void KeyToFocused(TKeyboardData* key) override;

  // The height a list of the menu takes.
  static int32_t MeasureHeight(TLinuxMenu* menu, TControlStyles* styles);
  // Lays the rows out and answers the list's size.
  TPoint Layout();
  // The row index at a local y, or -1.
  int32_t RowAt(int32_t y) const;
  int32_t RowCount() const noexcept { return static_cast<int32_t>(fRows.size()); }
  // The row's rectangle in the list.
  TRect RowRect(int32_t row) const;
  TLinuxMenuItem* RowItem(int32_t row) const;
  int32_t HotRow() const noexcept { return fHotRow; }
  void SetHotRow(int32_t row);
  // The row whose item can be chosen or opened.
  bool Selectable(int32_t row) const;
  // A click or Return on the row: opens its submenu or chooses its item.
  void Activate(int32_t row);
  TLinuxMenu* Menu() const noexcept { return fMenu.Get(); }
  int32_t Level() const noexcept { return fLevel; }

private:
  struct TRow {
    int32_t Position = -1;  // in the menu
    int32_t Top = 0;
    int32_t Height = 0;
    bool Separator = false;
    TRef<TTextElement> Caption;
    TRef<TTextElement> HotCaption;
    TRef<TTextElement> Shortcut;
    TRef<TTextElement> HotShortcut;
  };
  int32_t NextSelectable(int32_t from, int32_t step) const;

  TMenuSession* fSession;  // the session outlives its lists
  TRef<TLinuxMenu> fMenu;
  int32_t fLevel;
  std::vector<TRow> fRows;
  int32_t fHotRow = -1;
  int32_t fWidth = 0;
  TMenuColors fColors;
};

// One run of open menus. Its first level opens at a screen point; each
// submenu opens beside its row. Run returns when the run is over: an item
// was chosen, Escape closed the first level, a click outside closed them
// all, another bar title was asked for, or a menu's description went.
class TMenuSession : public TEventHandler {
public:
  TMenuSession(TLinuxMenuServices* services, int32_t barTitle);
  void Cleanup() override;
  // The owner window's mouse presses outside the bar close the run.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Opens a level for the menu with its top-left at the screen pixel.
  void Open(TLinuxMenu* menu, TPoint screenTopLeft);
  // Runs the application's messages until the run is over.
  void Run();
  // Opens the submenu of the row of the level's list beside it (closing
  // deeper levels first); a row without a submenu closes the deeper levels.
  void OpenSubmenu(int32_t level, int32_t row);
  // Closes every level above the given one; its list takes the keys.
  void CloseAbove(int32_t level);
  void CloseAll();
  void Choose(TLinuxMenuItem* item);
  void SwitchToTitle(int32_t index);

  bool Closed() const noexcept { return fClosed; }
  int32_t LevelCount() const noexcept { return static_cast<int32_t>(fLevels.size()); }
  TFormServices* LevelWindow(int32_t level) const noexcept;
  TMenuListControl* LevelList(int32_t level) const noexcept;
  TRef<TLinuxMenuItem> Chosen() const { return fChosen; }
  int32_t SwitchTo() const noexcept { return fSwitchTo; }
  int32_t BarTitle() const noexcept { return fBarTitle; }
  TLinuxMenuServices* Services() const noexcept { return fServices; }

  // Called on every turn of a run's loop; tests act on the open menus
  // from here.
  static TMethod<void(TMenuSession* session)> OnStep;

private:
  struct TLevel {
    TRef<TFormServices> Window;
    TRef<TMenuListControl> List;
    TRef<TLinuxMenu> Menu;
    TMenuDesc* Description = nullptr;
  };
  void CloseLevel(TLevel& level);
  bool StillValid() const;

  TLinuxMenuServices* fServices;
  int32_t fBarTitle;
  std::vector<TLevel> fLevels;
  TRef<TLinuxMenuItem> fChosen;
  int32_t fSwitchTo = -1;
  bool fClosed = false;
  bool fFocusMoved = false;
  TKxForm* fOwnerForm = nullptr;  // subscribed while the run lasts
};

}  // namespace tamrel
