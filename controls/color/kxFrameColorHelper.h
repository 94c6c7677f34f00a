// The program's colour chooser: the recent-colour cache, the colour dialog
// (tabbed colour pages and preset palette, the old/new sample, the pipette
// and the recent colours over OK and Cancel) and the swatch helper that
// turns any push button into a colour button opening that dialog.
//
// Colours are ARGB values with alpha in the top byte. The palette's cells
// carry no alpha: a chosen cell takes the dialog's current one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/dialogs/kxFrameModalPanel.h"
#include "core/base/Hooks.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TColorSamplePanel;
class TFrameButton;
class TFrameCheckBox;
class TFrameColorDlgPanel;
class TFrameColorList;
class TFrameColorPage;
class TFrameColorPanelReg;
class TFrameColorSamplePanel;
class TFrameColorPanel_Edits;
class TFramePage;
class TFramePipette;
class TFrameTabControl;
class TFormServices;
class TIniList;

// ---- the recent colours ----

// Up to kColorCacheSize colours without duplicates, newest first, written
// through to an INI list as "Count" and "Color<i>" (the unsigned decimal
// of the ARGB value).
class TColorCache : public TRefObject {
public:
  static constexpr int32_t kColorCacheSize = 16;

  // Starts on an empty list of its own: nothing persists until SetSection.
  TColorCache();
  void Cleanup() override;

  // Moves a cached colour to the front, or puts a new one there (the
  // oldest falls out of a full cache); true when it was new.
  virtual bool AddColor(TColor color);
  // 0 outside 0..Count-1.
  TColor GetColor(int32_t index) const noexcept;
  // Ignored outside 0..Count-1.
  void SetColor(int32_t index, TColor color);
  // Below 0 counts as 0; dropped entries lose their keys, new ones are 0.
  void SetCount(int32_t count);
  // Takes the list (nil: a new empty one of its own) and loads from it.
  void SetSection(TIniList* section);

  int32_t Count() const noexcept { return fCount; }
  TIniList* Section() const noexcept { return fSection.Get(); }
  bool OwnsSection() const noexcept { return fOwnsSection != 0; }

private:
  void Load();
  void WriteColor(int32_t index);
  void WriteCount();

  int32_t fCount = 0;
  std::vector<TColor> fColors;
  // Counted also when the settings lend it, so a released document never
  // leaves the cache writing into freed memory.
  TRef<TIniList> fSection;
  uint8_t fOwnsSection = 0;
};

// The process's cache, made on first use.
TColorCache* GetColorCache();
// Replaces it (the cache's reference is taken; nil drops it).
void SetColorCache(TColorCache* cache);

// The page names and default captions of the dialog's tabs, and the
// translation section of its texts.
inline constexpr char16_t kColorPageRGB[] = u"colorid_rgb";
inline constexpr char16_t kColorPageHSL[] = u"colorid_hsl";
inline constexpr char16_t kColorPagePreset[] = u"colorid_preset";
inline constexpr char16_t kColorFormSection[] = u"ColorForm";

// The preset palette, 8 columns by 6 rows, row by row, alpha 0.
inline constexpr int32_t kColorPresetColumns = 8;
inline constexpr int32_t kColorPresetRows = 6;
extern const TColor ColorPresets[kColorPresetColumns * kColorPresetRows];

// Whether the dialog's colour-management box starts checked; the box
// stores its state back when the dialog goes.
extern bool ColorDialogColorManaged;

// ---- the dialog ----

using TColorChangeProc = TMethod<void(TFrameColorDlgPanel* panel)>;

// OK and Cancel of the colour dialog: OK adds the panel's colour to the
// cache; both end the modal run (OK with result 1, Cancel with 0).
class TColorModalHelper : public TModalFormHelper {
public:
  TColorModalHelper(TFrameControl* host, TFormServices* services, TFrameColorDlgPanel* panel);
  void SetServices(TFormServices* services) noexcept { fServices = services; }

private:
  void Finish(TModalFormHelper* helper, int32_t result);

  TFormServices* fServices;     // the dialog's window; not owned
  TFrameColorDlgPanel* fPanel;  // owns this helper
};

class TFrameColorDlgPanel : public TFramePanel {
public:
  explicit TFrameColorDlgPanel(TDrawFrame* frame);
  // Stores the colour-management box's state for the next dialog.
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;

  // The colour as the dialog's start: current colour and the sample's old
  // one; every control follows.
  void SetInitialColor(TColor color);
  // Every control follows; the change callback runs.
  void SetColor(TColor color) { ChangeColor(color, nullptr); }
  TColor Color() const noexcept { return fColor; }
  // Without alpha only opaque recent colours are listed.
  void SetAlphaMode(bool useAlpha);
  bool AlphaMode() const noexcept { return fUseAlpha != 0; }
  // The cache's colours, oldest first, so the newest stands first.
  void FillRecentColors();
  void UpdateCaptions();
  // The size the layout wants (its width at least the preferred width).
  TPoint GetLayoutSize();
  int32_t GetPreferredWidth();
  int32_t GetPreferredHeight();

  // The window whose modal run OK and Cancel end, and whose client area
  // FitWindow sizes (nil: none).
  void SetServices(TFormServices* services);
  // The window's client area and the panel take the layout size.
  void FitWindow();

  TFrameTabControl* TabControl() const noexcept { return fTabs; }
  TFrameColorPage* RGBPage() const noexcept { return fRGBPage; }
  TFrameColorPage* HSLPage() const noexcept { return fHSLPage; }
  TFrameColorSamplePanel* Presets() const noexcept { return fPresets; }
  TFrameColorList* RecentColors() const noexcept { return fRecent; }
  TFramePipette* Pipette() const noexcept { return fPipette; }
  TColorSamplePanel* Sample() const noexcept { return fSample; }
  TFrameColorPanel_Edits* Edits() const noexcept { return fEdits; }
  TFrameCheckBox* ColorManagedBox() const noexcept { return fColorManagedBox; }
  TFramePanel* ButtonsPanel() const noexcept { return fButtonsPanel; }
  TColorModalHelper* ModalHelper() const noexcept { return fModalHelper.Get(); }
  bool ColorManaged() const noexcept;

  TColorChangeProc OnChange;

private:
  // The scaled sizes the layout is made of (all truncated).
  struct TLayoutMetrics {
    int32_t Margin = 0;
    int32_t Column = 0;  // height of the tabs and of the right column
    int32_t TabWidth = 0;
    int32_t RightWidth = 0;  // the sample's and the edits' column
    int32_t Row = 0;         // height of the bottom row
    int32_t PipetteSide = 0;
  };
  TLayoutMetrics Metrics();
  void BuildPages();
  // The current colour becomes color; every control but the one that
  // reported it follows, then the callback.
  void ChangeColor(TColor color, TFrameControl* source);
  // Shows the colour in the numeric edits without taking their echo.
  void WriteEdits(TColor color);
  TColor WithCurrentAlpha(TColor color) const noexcept;
  void PageShown();
  // The page's pick becomes the colour when it is not what the panel gave it.
  void TakePagePick(TFrameColorPage* page, TColor given);
  // Sets the page to the colour and notes what it reads back.
  void GivePageColor(TFrameColorPage* page, TColor color, TColor& given);
  void ApplyColorManaged();
  void FitPageContent(TFramePage* page);
  void Layout();

  // Children; the child lists hold them.
  TFrameTabControl* fTabs = nullptr;
  TFrameColorPage* fRGBPage = nullptr;
  TFrameColorPage* fHSLPage = nullptr;
  TFrameColorSamplePanel* fPresets = nullptr;
  TRef<TFrameColorPanelReg> fRegistry;
  TFrameColorList* fRecent = nullptr;
  TFramePipette* fPipette = nullptr;
  TColorSamplePanel* fSample = nullptr;
  TFrameColorPanel_Edits* fEdits = nullptr;
  // Set while the panel writes the edits: their echo is no user change.
  bool fWritingEdits = false;
  TColor fColor = 0xFFFF0000u;
  TFrameCheckBox* fColorManagedBox = nullptr;
  TFramePanel* fButtonsPanel = nullptr;
  TRef<TColorModalHelper> fModalHelper;
  TFramePage* fShownPage = nullptr;
  // What each colour page read back when the panel last set it.
  TColor fRGBPageGiven = 0;
  TColor fHSLPageGiven = 0;
  TFormServices* fWindow = nullptr;  // not owned; cleared before it goes
  uint8_t fUseAlpha = 1;
};

// Runs the colour dialog over the owner window: true and the chosen colour
// on OK. Nothing happens (false) without owner services. Without alpha the
// colour comes back opaque. The callback follows every change meanwhile.
bool ShowColorDialog(TRefObject* owner, TColor& color, bool useAlpha, TColorChangeProc onChange = {});

// ---- the swatch on a colour button ----

inline constexpr uint8_t kColorRunIdle = 0;
inline constexpr uint8_t kColorRunRunning = 1;
inline constexpr uint8_t kColorRunConfirmed = 2;
inline constexpr uint8_t kColorRunRestored = 3;

class TColorDlgHelper;
// The window the dialog runs over; answers that are no TFormServices
// fall back to the button's window.
using TColorOwnerProc = TMethod<TRefObject*(TColorDlgHelper* helper)>;

class TColorDlgHelper : public TFrameControl {
public:
  // A child of the button: follows its clicks and its size.
  explicit TColorDlgHelper(TFrameButton* host);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void Paint(TDrawSurface* surface) override;
  // Clicks go to the button.
  bool ContainsPoint(int32_t, int32_t) override { return false; }

  // Made opaque without UseAlpha; clears the mixed state.
  void SetColor(TColor color);
  void SetMixed(bool mixed);
  TColor Color() const noexcept { return fColor; }
  bool Mixed() const noexcept { return fMixed != 0; }
  uint8_t RunState() const noexcept { return fRunState; }
  TFrameButton* Host() const noexcept { return fHost; }
  TFormServices* OwnerWindow() const noexcept { return fOwnerWindow; }
  TImage* Swatch() const noexcept { return fSwatch.Get(); }
  // Sizes the helper to the button less the margin, centred.
  void LayoutInHost();
  // Opens the dialog as a click on the button does.
  void RunDialog();

  uint8_t UseAlpha = 0;
  uint8_t LivePreview = 0;
  TColor DefaultColor = 0xFFFFFFFFu;
  TColorOwnerProc OnGetOwner;

private:
  void RebuildSwatch();
  void Preview(TFrameColorDlgPanel* panel);
  void Notify();

  TFormServices* fOwnerWindow = nullptr;  // only during a run
  TFrameButton* fHost;                    // the parent
  TColor fColor = 0xFFFFFFFFu;
  TRef<TImage> fSwatch;
  uint8_t fRunState = kColorRunIdle;
  uint8_t fMixed = 0;
};

// The helper among the button's children, made when there is none; nil
// for nil.
TColorDlgHelper* GetColorDlgHelper(TFrameButton* button);

// Releases the process's colour cache.
// Lets the program settings bind the cache to their "ColorCache" section.
void InitializeColorHelper();
void FinalizeColorHelper();

}  // namespace tamrel
