// Tool bars and status bars.
//
// A bar is any container control with a TToolBarHelper in its tag list: the
// helper keeps an ordered list of named item controls (children of the bar),
// sizes them to the bar's height, lines them up from the left or the right
// and relays their clicks and other events to its listeners or its click
// handler. A TToolBarStore keeps the named bars of one window and rebuilds
// any of them from a layout list ("<prefix>1" = "name,shown" ...), asking an
// item-factory provider for the controls it has to make.
//
// Layout is batched between nestable HoldRealign / ReleaseRealign: layouts
// asked for while held are dropped, the last release lays out once.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class THashList;
class TIniList;
class TIniSection;
class TTextWriter;
class TToolBarHelper;

// Makes an item control on frame; handler is the helper the control reports
// clicks to. Answers the control with its birth reference (or nil).
using TToolItemFactory = TFrameControl* (*)(TEventHandler* handler, TDrawFrame* frame, const UString& param);
// (out text, item name, default text).
using TCaptionTranslator = TMethod<void(UString& text, const UString& itemName, const UString& defaultText)>;
// (helper, item index).
using TToolClickHandler = TMethod<void(TToolBarHelper* helper, int32_t index)>;
// (item name, bar name, out parameter text) -> factory or nil.
using TItemFactoryProvider = TMethod<TToolItemFactory(const UString& itemName, const UString& barName, UString& param)>;

// The separator: a two-pixel vertical groove in the middle of its width.
class TFrameDivControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void Paint(TDrawSurface* surface) override;
  // The groove's two colours for the control's style sheet (dark sheets
  // answer other ramp positions).
  static void GrooveColors(TFrameControl* control, TColor& left, TColor& right);
};

TFrameControl* NewSeparatorControl(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewSpacerControl(TEventHandler* handler, TDrawFrame* frame, const UString& param);

// A design size times the control's horizontal scale, truncated toward zero.
int32_t TruncScaled(TFrameControl* control, double value);

// The item names the status-label factory serves (case-insensitive).
bool IsStatusLabelName(const UString& name);

class TToolBarHelper : public TEventHandler {
public:
  // attach: the helper appends itself to the bar's tag list (which then
  // holds its birth reference).
  TToolBarHelper(TFrameControl* bar, const UString& name, bool attach);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  virtual void Realign();
  void RequestRealign();
  // True when index was an item: the entry goes, the helper stops following
  // the control; the control stays a child of the bar and in the name index.
  virtual bool DeleteItem(int32_t index);
  // The index, or -1 for a nil control or an index the list refuses. A
  // control that already is an item is moved. Indexes above the count append.
  virtual int32_t InsertItem(int32_t index, const UString& name, TFrameControl* control, bool relayClicks,
                             bool relayChanges);

  int32_t AddItem(int32_t index, TToolItemFactory factory, const UString& name, const UString& param);
  int32_t AddSeparator();
  int32_t AddSpacer();
  bool RemoveControl(TFrameControl* control);
  // The removed control (the caller releases it), nil when no item has the name.
  TFrameControl* RemoveByName(const UString& name);
  // Swaps two items (both indexes must be valid).
  void SwapItems(int32_t i, int32_t j);

  int32_t GetCount() const noexcept { return static_cast<int32_t>(fItems.size()); }
  UString GetItemName(int32_t index) const;
  TFrameControl* GetItemControl(int32_t index) const;
  int32_t IndexOfControl(const TFrameControl* control, int32_t from = 0) const;
  int32_t IndexOfName(const UString& name, int32_t from = 0) const;
  // From the name index: the exact name.
  TFrameControl* FindItemControl(const UString& name) const;
  TFrameControl* FindItemControlFrom(const UString& name, int32_t from) const;

  void HoldRealign() noexcept { ++fHold; }
  void ReleaseRealign();
  int32_t HoldCount() const noexcept { return fHold; }
  // 0 from the left, 1 no placement (from x = 0), 2 from the right.
  void SetAlignment(uint8_t alignment);
  uint8_t Alignment() const noexcept { return fAlignment; }
  void SetSpacing(int32_t spacing);
  int32_t Spacing() const noexcept { return fSpacing; }
  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  TRect GetMargins() const noexcept { return fMargins; }
  void UpdateCaptions();
  UString TranslateCaption(const UString& itemName, const UString& defaultText);

  TFrameControl* Bar() const noexcept { return fBar; }
  const UString& Name() const noexcept { return fName; }
  TEvents* Listeners() const noexcept { return fListeners.Get(); }
  void SetTranslator(TCaptionTranslator translator) noexcept { fTranslator = translator; }
  void SetClickHandler(TToolClickHandler handler) noexcept { fClickHandler = handler; }

protected:
  struct TItem {
    UString Name;
    TFrameControl* Control;
  };
  void AddToNameIndex(const UString& name, TFrameControl* control);
  void RemoveFromNameIndex(const UString& name, TFrameControl* control);
  // An item control destroyed on its own: every trace of it goes.
  virtual void ForgetDestroyedItem(int32_t index);

  std::vector<TItem> fItems;

private:
  void Follow(TFrameControl* control, bool relayClicks, bool relayChanges);

  uint8_t fAlignment = 0;
  TFrameControl* fBar;  // nil once the bar went
  int32_t fHold = 0;
  UString fName;
  TRect fMargins{};  // left, top, right, bottom
  bool fAttached;
  TRef<TEvents> fListeners;
  TRef<THashList> fNameIndex;
  int32_t fSpacing = 0;
  TCaptionTranslator fTranslator;
  TToolClickHandler fClickHandler;
};

class TToolBarHelper_StatusBar : public TToolBarHelper {
public:
  using TToolBarHelper::TToolBarHelper;
  void Cleanup() override;
  void Realign() override;
  bool DeleteItem(int32_t index) override;
  int32_t InsertItem(int32_t index, const UString& name, TFrameControl* control, bool relayClicks,
                     bool relayChanges) override;

  TFrameDivControl* SeparatorAt(int32_t index) const;
  int32_t MinimumWidthAt(int32_t index) const;

protected:
  void ForgetDestroyedItem(int32_t index) override;

private:
  void DropSeparatorAndWidth(int32_t index);

  std::vector<TFrameDivControl*> fSeparators;  // plain links: the bar holds them
  std::vector<int32_t> fMinimumWidths;
};

TToolBarHelper* NewToolBarHelper(TFrameControl* bar, const UString& name, bool attach);
TToolBarHelper* NewStatusBarHelper(TFrameControl* bar, const UString& name, bool attach);

// Releases an item control the bar no longer shows.
void ReleaseItemControl(TFrameControl* control);

class TToolBarStore : public TEventHandler {
public:
  // An INI list is copied item by item, any other writer read as INI text;
  // nil leaves the texts empty.
  explicit TToolBarStore(TTextWriter* source);
  void Cleanup() override;

  // kind 0 tool bar, 1 status bar; nil for other kinds. A bar of the same
  // name is replaced.
  TToolBarHelper* AddBar(const UString& name, TFrameControl* bar, int32_t kind, uint8_t alignment);
  TToolBarHelper* FindBar(const UString& name) const;
  int32_t BarCount() const noexcept { return static_cast<int32_t>(fBars.size()); }
  TToolItemFactory GetItemFactory(const UString& itemName, const UString& barName, UString& param);
  void LoadBar(const UString& barName, TIniList* layout, const UString& keyPrefix);
  void RealignAll();

  TFrameControl* FindItemControl(const UString& name) const;
  TFrameControl* RemoveItem(const UString& name);
  bool IsItemVisible(const UString& name) const;
  bool IsItemEnabled(const UString& name) const;
  void SetItemVisible(const UString& name, bool visible);
  void SetItemEnabled(const UString& name, bool enabled);
  // The output is left as it is for controls without a caption.
  void GetItemCaption(const UString& name, UString& text) const;
  void SetItemCaption(const UString& name, const UString& text);
  // The text of a comment item's edit (empty for other items); set only
  // when it differs.
  UString GetCommentText(const UString& name) const;
  void SetCommentText(const UString& name, const UString& text);
  // The part before the first '|' becomes the item's hint.
  void SetItemHint(const UString& name, const UString& text);
  // The caption translation every AddBar installs.
  void TranslateCaption(UString& text, const UString& itemName, const UString& defaultText);

  void SetProvider(TItemFactoryProvider provider) noexcept { fProvider = provider; }
  TIniSection* Texts() const noexcept { return fTexts.Get(); }

private:
  struct TBar {
    UString Name;
    TRef<TToolBarHelper> Helper;
  };
  TToolBarHelper* BarHolding(const UString& itemName) const;
  void ReleaseFirstItemAnywhere(const UString& name);

  std::vector<TBar> fBars;
  TRef<TIniSection> fTexts;
  TItemFactoryProvider fProvider;
};

// Supplies a store with the factory and parameter text of every item name.
class TToolControlHelper : public TRefObject {
public:
  explicit TToolControlHelper(TTextWriter* source);
  void Cleanup() override;
  TToolItemFactory GetItemFactory(const UString& itemName, const UString& barName, UString& param);
  TIniSection* Section() const noexcept { return fSection.Get(); }

private:
  TRef<TIniSection> fSection;
};

// The factories the control helper answers beyond separators and spacers;
// the tool-bar controls install them at start-up (nil until then).
struct TToolItemFactories {
  TToolItemFactory Comment = nullptr;
  TToolItemFactory PublishButton = nullptr;
  TToolItemFactory ToolButton = nullptr;
  TToolItemFactory LargeButton = nullptr;
  TToolItemFactory FileListSize = nullptr;
  TToolItemFactory StatusLabel = nullptr;
};
extern TToolItemFactories ToolItemFactories;

// Clears the factories the tool-bar controls installed.
void FinalizeToolBars();

}  // namespace tamrel
