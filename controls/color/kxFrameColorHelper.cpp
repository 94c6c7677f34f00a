/*
 * Provides the colour dialog and the pieces around it: a recent-colour cache stored in an ini
 * section, and the dialog panel. The panel ties two colour pages, presets, a recent list, a
 * pipette, a sample and the numeric edits to one colour, with alpha in the top byte. Every child
 * reports kCtlChanged to the panel, and ChangeColor stores the colour and pushes it to every view
 * except the one that sent it, then calls OnChange. ShowColorDialog builds a modal window around
 * the panel; on OK, TColorModalHelper adds the colour to the front of the cache, which later
 * panels read into their recent list. TColorDlgHelper turns a button into a swatch that opens the
 * dialog.
 */
#include "controls/color/kxFrameColorHelper.h"

#include <algorithm>

#include "controls/color/kxColorModels.h"
#include "controls/color/kxFrameColorEdits.h"
#include "controls/color/kxFrameColorPage.h"
#include "controls/color/kxFrameColorPanel.h"
#include "controls/color/kxFrameColorSamplePanel.h"
#include "controls/color/kxFramePipette.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/tabs/kxThemedTabControl.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/program/ProgramTypes.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// The size in pixels of each checker cell behind a translucent swatch.
constexpr int32_t kSwatchChecker = 6;
constexpr TColor kSwatchCheckerDark = 0xFFCCCCCCu;
// Translucent black, blended over the swatch's border pixels.
constexpr TColor kSwatchOutline = 0x40000000u;

constexpr TColor WithFullAlpha(TColor color) noexcept { return color | 0xFF000000u; }
constexpr TColor Rgb(TColor color) noexcept { return color & 0x00FFFFFFu; }

template <class T, class... Args>
T* AddHelperChild(TFrameControl* parent, Args... args) {
  // Any extra arguments are passed to the constructor after the child frame.
  auto* child = new T(parent->NewChildFrame(), args...);
  // The parent's child list holds it.
  TRefObject::DropReference(child);
  return child;
}

TRef<TColorCache>& CacheSlot() {
  // Created on first use by GetColorCache and released by FinalizeColorHelper.
  static TRef<TColorCache> cache;
  return cache;
}

}  // namespace

// Read row by row in BuildPages, column + row times the column count.
const TColor ColorPresets[kColorPresetColumns * kColorPresetRows] = {
    0xFF8080, 0xFFFF80, 0x80FF80, 0x00FF80, 0x80FFFF, 0x0080FF, 0xFF80C0, 0xFF80FF,  //
    0xFF0000, 0xFFFF00, 0x80FF00, 0x00FF40, 0x00FFFF, 0x0080C0, 0x8080C0, 0xFF00FF,  //
    0x804040, 0xFF8040, 0x00FF00, 0x008080, 0x004080, 0x8080FF, 0x800040, 0xFF0080,  //
    0x800000, 0xFF8000, 0x008000, 0x008040, 0x0000FF, 0x0000A0, 0x800080, 0x8000FF,  //
    0x400000, 0x804000, 0x004000, 0x004040, 0x000080, 0x000040, 0x400040, 0x400080,  //
    0x000000, 0x808000, 0x808040, 0x808080, 0x408080, 0xC0C0C0, 0x400040, 0xFFFFFF,
};

// The starting state of the colour management box; Cleanup stores the box's last state back into
// it.
bool ColorDialogColorManaged = true;

// ---- TColorCache ----

TColorCache::TColorCache() { SetSection(nullptr); }

void TColorCache::Cleanup() {
  fSection.Reset();
  fColors.clear();
  fCount = 0;
  TRefObject::Cleanup();
}

void TColorCache::SetSection(TIniList* section) {
  if (section) {
    // A shared section stays owned by the caller; with none, the cache creates and owns a fresh
    // section. Either way the colours are loaded again.
    fSection = TRef<TIniList>::Share(section);
    fOwnsSection = 0;
  } else {
    fSection = TRef<TIniList>::Adopt(new TIniSection());
    fOwnsSection = 1;
  }
  Load();
}

void TColorCache::Load() {
  // A damaged "Count" must not make the cache allocate without bound: more
  // than the cache ever keeps counts as a full cache.
  fCount = std::clamp(IniGetInteger(IniFindItem(fSection.Get(), u"Count"), 0), 0, kColorCacheSize);
  // A missing "Color" item reads as 0.
  fColors.assign(static_cast<std::size_t>(fCount), 0);
  for (int32_t i = 0; i < fCount; ++i)
    fColors[static_cast<std::size_t>(i)] =
        static_cast<TColor>(IniGetInt64(IniFindItemNumbered(fSection.Get(), u"Color", i), 0));
}

void TColorCache::WriteColor(int32_t index) {
  IniSetInt64(IniAddItemNumbered(fSection.Get(), u"Color", index), fColors[static_cast<std::size_t>(index)]);
}

void TColorCache::WriteCount() { IniSetInteger(IniAddItem(fSection.Get(), u"Count"), fCount); }

bool TColorCache::AddColor(TColor color) {
  // Only the live first fCount entries are searched.
  const auto begin = fColors.begin(), end = begin + fCount;
  auto found = std::find(begin, end, color);
  const bool isNew = found == end;
  int32_t last = 0;  // the highest entry rewritten
  if (!isNew) {
    last = static_cast<int32_t>(found - begin);
  } else if (fCount >= kColorCacheSize) {
    last = fCount - 1;
  } else {
    ++fCount;
    fColors.resize(static_cast<std::size_t>(fCount));
    last = fCount - 1;
    WriteCount();
  }
  // Moves entries 0..last-1 down by one so the colour goes in front. Example: [A,B,C,D] adding C
  // gives found 2, so [C,A,B,D] with entries 0..2 rewritten. Adding a new E with room gives
  // [E,A,B,C,D]. In a full cache the last entry drops off.
  std::move_backward(fColors.begin(), fColors.begin() + last, fColors.begin() + last + 1);
  fColors[0] = color;
  for (int32_t i = 0; i <= last; ++i) WriteColor(i);
  return isNew;
}

TColor TColorCache::GetColor(int32_t index) const noexcept {
  // Out-of-range indices give 0.
  return index >= 0 && index < fCount ? fColors[static_cast<std::size_t>(index)] : 0;
}

void TColorCache::SetColor(int32_t index, TColor color) {
  // Out-of-range indices are ignored; this never grows the cache.
  if (index < 0 || index >= fCount) return;
  fColors[static_cast<std::size_t>(index)] = color;
  WriteColor(index);
}

void TColorCache::SetCount(int32_t count) {
  count = std::max(count, 0);
  // When shrinking, each entry past the new count is cleared and its "Color" item is removed from
  // the section.
  while (fCount > count) {
    --fCount;
    fColors[static_cast<std::size_t>(fCount)] = 0;
    if (TIniItem* item = IniFindItemNumbered(fSection.Get(), u"Color", fCount))
      fSection->Remove(item->Index()).Reset();
  }
  const int32_t old = fCount;
  fCount = count;
  fColors.resize(static_cast<std::size_t>(count), 0);
  WriteCount();
  // When growing, only indices with no item in the section get one written; existing items keep
  // their stored values.
  for (int32_t i = old; i < count; ++i)
    if (!IniFindItemNumbered(fSection.Get(), u"Color", i)) WriteColor(i);
}

TColorCache* GetColorCache() {
  TRef<TColorCache>& slot = CacheSlot();
  if (!slot) slot = MakeRef<TColorCache>();
  return slot.Get();
}

void SetColorCache(TColorCache* cache) { CacheSlot() = TRef<TColorCache>::Share(cache); }

namespace {
// When the hook supplies a settings section, the cache is bound to it and reloads from it.
void BindSettingsSection(TIniList* section) { GetColorCache()->SetSection(section); }
}  // namespace

void InitializeColorHelper() { InstallHook(BindColorCacheHook, TBindColorCacheProc::Of<&BindSettingsSection>()); }

void FinalizeColorHelper() {
  // Clears the hook and the cache; a later GetColorCache creates a new, empty one.
  BindColorCacheHook = {};
  CacheSlot().Reset();
}

// ---- TColorModalHelper ----

TColorModalHelper::TColorModalHelper(TFrameControl* host, TFormServices* services, TFrameColorDlgPanel* panel)
    : TModalFormHelper(host, kModalButtonsBoth), fServices(services), fPanel(panel) {
  OnResult = TModalResultProc::Bind<&TColorModalHelper::Finish>(this);
}

void TColorModalHelper::Finish(TModalFormHelper*, int32_t result) {
  const bool confirmed = result == kModalResultOk;
  // Only OK with a panel adds the colour, which then becomes the newest entry.
  if (confirmed && fPanel) GetColorCache()->AddColor(fPanel->Color());
  // The window ends with 1 for OK and 0 otherwise; ShowColorDialog treats 1 as confirmed.
  if (fServices) fServices->EndModal(confirmed ? 1 : 0);
}

// ---- TFrameColorDlgPanel ----

TFrameColorDlgPanel::TFrameColorDlgPanel(TDrawFrame* frame)
    : TFramePanel(frame), fRegistry(TRef<TFrameColorPanelReg>::Adopt(new TFrameColorPanelReg())) {
  // The pages come first, so the pipette below can register their bars and carets.
  BuildPages();
  // The box exists only when colour management is on and the output profile is not sRGB.
  if (ColorManagementEnabled.load() && GetOutputColorProfile() != ProfileSRGB) {
    fColorManagedBox = NewCheckBox(NewChildFrame(), TByteString::FromText(u"colormanaged"));
    if (fColorManagedBox) {
      // Drops the creation reference, as AddHelperChild does, leaving the child list to hold the
      // box.
      TRefObject::DropReference(fColorManagedBox);
      fColorManagedBox->GetCaption()->SetText(
          Translate(u"FormProgramSettings", u"ColorManEnable", u"Enable Color Management"));
      fColorManagedBox->SetChecked(ColorDialogColorManaged);
    }
  }
  fPipette = AddHelperChild<TFramePipette>(this);
  for (TFrameColorPage* page : {fRGBPage, fHSLPage}) {
    fPipette->Register(page->Bar());
    fPipette->Register(page->Caret());
  }
  fRecent = AddHelperChild<TFrameColorList>(this);
  // The recent list holds as many colours as the cache keeps.
  fRecent->SetCapacity(TColorCache::kColorCacheSize);
  fSample = AddHelperChild<TColorSamplePanel>(this, fColor, fRegistry.Get());
  fSample->SetNameText(TByteString::FromText(u"colorsample"));
  fEdits = AddHelperChild<TFrameColorPanel_Edits>(this);
  fEdits->SetNameText(TByteString::FromText(u"coloredits"));
  fEdits->SetAlphaEnabled(true);
  // Seven tenths of the scaled margin; for example, 10 at scale 1.5 gives 15 * 7 / 10 = 10.
  fEdits->SetRowSpacing(TruncatedScaleX(this, 10) * 7 / 10);
  fButtonsPanel = AddHelperChild<TFramePanel>(this);
  fButtonsPanel->SetColor(0);
  // The helper has no window services until SetServices provides them.
  fModalHelper = MakeRef<TColorModalHelper>(fButtonsPanel, nullptr, this);
  FillRecentColors();
  ApplyColorManaged();

  // Controls that were not created, such as the box, are skipped.
  for (TFrameControl* control : std::initializer_list<TFrameControl*>{
           fRGBPage, fHSLPage, fPresets, fRecent, fPipette, fSample, fEdits, fTabs, fColorManagedBox})
    if (control) GetEvents(control)->Subscribe(kCtlChanged, this);
  // Pushes the starting colour to every view, with no source.
  ChangeColor(fColor, nullptr);
}

void TFrameColorDlgPanel::BuildPages() {
  fTabs = NewTabControl(NewChildFrame());
  TRefObject::DropReference(fTabs);
  const char16_t* names[] = {kColorPageRGB, kColorPageHSL, kColorPagePreset};
  TFramePage* pages[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    pages[i] = fTabs->AddPage();
    pages[i]->SetNameText(TByteString::FromText(names[i]));
    // Each page's resize lets the panel stretch the page's content over it.
    GetEvents(pages[i])->Subscribe(kCtlResized, this);
  }
  // Both colour pages pick by the HSB model: hue on the bar of the first,
  // brightness on the bar of the second.
  fRGBPage = AddHelperChild<TFrameColorPage>(pages[0], kColorModelHSB, kColorModeHue);
  fRGBPage->SetNameText(TByteString::FromText(u"style1"));
  fHSLPage = AddHelperChild<TFrameColorPage>(pages[1], kColorModelHSB, kColorModeBrightness);
  fHSLPage->SetNameText(TByteString::FromText(u"style2"));
  fPresets = AddHelperChild<TFrameColorSamplePanel>(pages[2]);
  fPresets->SetNameText(TByteString::FromText(u"style3"));
  fPresets->SetColumns(kColorPresetColumns);
  fPresets->SetRows(kColorPresetRows);
  for (int32_t row = 0; row < kColorPresetRows; ++row)
    for (int32_t column = 0; column < kColorPresetColumns; ++column)
      fPresets->SetCellColor(column, row, ColorPresets[row * kColorPresetColumns + column]);
  // fShownPage tracks the visible tab so PageShown can tell which page was left.
  fTabs->SetActivePage(pages[0]);
  fShownPage = pages[0];
}

void TFrameColorDlgPanel::Cleanup() {
  // The next dialog opens with the box in the same state.
  if (fColorManagedBox) ColorDialogColorManaged = fColorManagedBox->IsChecked();
  // The helper is moved out of the member before it is freed.
  if (TRef<TColorModalHelper> helper = std::move(fModalHelper)) TRefObject::Free(helper.Detach());
  // Clears the plain pointers; the child lists own those controls.
  fTabs = nullptr;
  fRGBPage = fHSLPage = nullptr;
  fPresets = nullptr;
  fRecent = nullptr;
  fPipette = nullptr;
  fSample = nullptr;
  fEdits = nullptr;
  fColorManagedBox = nullptr;
  fButtonsPanel = nullptr;
  fShownPage = nullptr;
  SetServices(nullptr);
  TFramePanel::Cleanup();
  // The registry is freed only after the base cleanup has run.
  if (TRef<TFrameColorPanelReg> registry = std::move(fRegistry)) TRefObject::Free(registry.Detach());
}

bool TFrameColorDlgPanel::ColorManaged() const noexcept {
  // False when there is no box.
  return fColorManagedBox && fColorManagedBox->IsChecked();
}

void TFrameColorDlgPanel::SetServices(TFormServices* services) {
  if (fModalHelper) fModalHelper->SetServices(services);
  fWindow = services;
}

void TFrameColorDlgPanel::FitWindow() {
  const TPoint size = GetLayoutSize();
  if (fWindow) fWindow->SetClientSize(size.X, size.Y);
  SetBoundsRect(MakeRect(0, 0, size.X, size.Y));
}

TColor TFrameColorDlgPanel::WithCurrentAlpha(TColor color) const noexcept {
  // Example: colour 0x12345678 with fColor 0x80FFFFFF gives 0x80345678.
  return Rgb(color) | (fColor & 0xFF000000u);
}

void TFrameColorDlgPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFramePanel::HandleEvent(sender, eventId, data);
  if (eventId == kCtlResized) {
    if (auto* page = dynamic_cast<TFramePage*>(sender)) FitPageContent(page);
    return;
  }
  // Without tabs, during construction or after Cleanup, change events are ignored.
  if (eventId != kCtlChanged || !fTabs) return;
  if (sender == fTabs) {
    PageShown();
  } else if (sender == fRGBPage || sender == fHSLPage) {
    // The other page catches up when its tab is shown.
    auto* page = static_cast<TFrameColorPage*>(sender);
    // A page's pick does not pass through ChangeColor, so neither page is handed the colour back.
    fColor = WithCurrentAlpha(page->GetColor());
    fSample->SetNewColor(fColor);
    WriteEdits(fColor);
    if (OnChange) OnChange(this);
  } else if (sender == fPresets) {
    TColor cell = 0;
    // Acts only when a cell has focus, and keeps the current alpha.
    if (fPresets->GetFocusedColor(cell)) ChangeColor(WithCurrentAlpha(cell), fPresets);
  } else if (sender == fRecent) {
    // A recent colour brings its own alpha.
    ChangeColor(fRecent->GetSelectedColor(), fRecent);
  } else if (sender == fPipette) {
    ChangeColor(WithCurrentAlpha(fPipette->GetColor()), fPipette);
  } else if (sender == fSample) {
    ChangeColor(fSample->GetNewColor(), fSample);
  } else if (sender == fEdits) {
    // Change events raised by WriteEdits are the panel's own echoes and are ignored.
    if (fWritingEdits) return;
    // The alpha edit is used when it is enabled; otherwise the current alpha is kept. For example,
    // an edit value of 128 gives 0x80000000.
    const TColor alpha = fEdits->IsAlphaEnabled() ? TColor(fEdits->GetAlpha()) << 24 : fColor & 0xFF000000u;
    ChangeColor(Rgb(fEdits->GetColor()) | alpha, fEdits);
  } else if (sender == fColorManagedBox) {
    ApplyColorManaged();
  }
}

void TFrameColorDlgPanel::PageShown() {
  TFramePage* shown = fTabs->GetActivePage();
  if (shown == fShownPage) return;
  TFramePage* left = fShownPage;
  fShownPage = shown;
  // Leaving a colour page makes its pick current; the palette's cells were
  // taken when chosen. A page that still shows what the panel gave it keeps
  // the colour as it is: its pick is the nearest point of its picture,
  // which would move the colour by a level on a mere look at the page.
  if (left && fRGBPage->Parent() == left) TakePagePick(fRGBPage, fRGBPageGiven);
  else if (left && fHSLPage->Parent() == left) TakePagePick(fHSLPage, fHSLPageGiven);
}

void TFrameColorDlgPanel::TakePagePick(TFrameColorPage* page, TColor given) {
  const TColor pick = page->GetColor();
  if (pick != given) ChangeColor(WithCurrentAlpha(pick), page);
}

void TFrameColorDlgPanel::GivePageColor(TFrameColorPage* page, TColor color, TColor& given) {
  page->SetColor(Rgb(color));
  // Stores the page's read-back rather than the colour given, since the page snaps the colour to
  // its picture. TakePagePick then compares against this value.
  given = page->GetColor();
}

void TFrameColorDlgPanel::ChangeColor(TColor color, TFrameControl* source) {
  // Without alpha mode every colour is forced opaque.
  if (!fUseAlpha) color = WithFullAlpha(color);
  fColor = color;
  // The view that sent the change is skipped, so its own input is not overwritten.
  if (fRGBPage && source != fRGBPage) GivePageColor(fRGBPage, color, fRGBPageGiven);
  if (fHSLPage && source != fHSLPage) GivePageColor(fHSLPage, color, fHSLPageGiven);
  if (fSample && source != fSample) fSample->SetNewColor(color);
  if (source != fEdits) WriteEdits(color);
  if (OnChange) OnChange(this);
}

void TFrameColorDlgPanel::WriteEdits(TColor color) {
  if (!fEdits) return;
  // Set while the edits are written, so the change events they fire are dropped at the fEdits
  // branch.
  fWritingEdits = true;
  fEdits->SetRGBColor(Rgb(color));
  fEdits->SetAlpha(static_cast<int32_t>(color >> 24));
  fWritingEdits = false;
}

void TFrameColorDlgPanel::SetInitialColor(TColor color) {
  if (!fUseAlpha) color = WithFullAlpha(color);
  // The sample shows the starting colour as the old colour beside the new one.
  fSample->SetOldColor(color);
  ChangeColor(color, nullptr);
}

void TFrameColorDlgPanel::SetAlphaMode(bool useAlpha) {
  fUseAlpha = useAlpha ? 1 : 0;
  if (!useAlpha) fColor = WithFullAlpha(fColor);
  if (fEdits) {
    fEdits->SetAlphaEnabled(useAlpha);
    fWritingEdits = true;
    fEdits->SetAlpha(static_cast<int32_t>(fColor >> 24));
    fWritingEdits = false;
  }
  // The recent list is refilled because which colours it shows depends on alpha mode.
  FillRecentColors();
}

void TFrameColorDlgPanel::FillRecentColors() {
  fRecent->Clear();
  TColorCache* cache = GetColorCache();
  const int32_t count = std::min(cache->Count(), TColorCache::kColorCacheSize);
  // Walks from the oldest entry at the highest index to the newest at index 0. Outside alpha mode
  // only fully opaque colours are listed.
  for (int32_t i = count - 1; i >= 0; --i) {
    const TColor color = cache->GetColor(i);
    if (fUseAlpha || (color >> 24) == 0xFF) fRecent->AddColor(color);
  }
}

void TFrameColorDlgPanel::ApplyColorManaged() {
  const bool managed = ColorManaged();
  // The registry is switched and refreshed first, then each view.
  fRegistry->SetColorManaged(managed);
  fRegistry->RefreshAll();
  fPipette->SetColorManaged(managed);
  fRecent->SetColorManaged(managed);
  fRGBPage->SetColorManaged(managed);
  fHSLPage->SetColorManaged(managed);
  fPresets->SetColorManaged(managed);
}

void TFrameColorDlgPanel::UpdateCaptions() {
  const char16_t* names[] = {kColorPageRGB, kColorPageHSL, kColorPagePreset};
  const char16_t* captions[] = {u"RGB", u"HSL", u"Presets"};
  for (int32_t i = 0; i < 3; ++i)
    if (TFramePage* page = fTabs->GetPage(i))
      if (TFrameCaption* caption = page->GetCaption())
        caption->SetText(Translate(kColorFormSection, names[i], captions[i]));
  fSample->Translate();
  if (fModalHelper) fModalHelper->UpdateCaptions();
  // Translated captions can change sizes, so the layout runs again.
  Layout();
}

void TFrameColorDlgPanel::FitPageContent(TFramePage* page) {
  for (int32_t i = 0; i < page->ChildCount(); ++i)
    if (TFrameControl* content = page->ChildAt(i))
      content->SetBoundsRect(MakeRect(0, 0, page->Width(), page->Height()));
}

int32_t TFrameColorDlgPanel::GetPreferredWidth() {
  const int32_t m = TruncatedScaleX(this, 10);
  // At scale 1 this is 256 + 25 + 80 + 208 = 569.
  return TruncatedScaleX(this, 256) + TruncatedScaleX(this, 25) + 8 * m + TruncatedScaleX(this, 208);
}

int32_t TFrameColorDlgPanel::GetPreferredHeight() {
  const int32_t m = TruncatedScaleX(this, 10);
  // At scale 1 this is 60 + 256 + 50 = 366, plus a margin and the box when it exists.
  const int32_t height = 6 * m + TruncatedScaleX(this, 256) + 2 * TruncatedScaleX(this, 25);
  return fColorManagedBox ? height + m + fColorManagedBox->Height() : height;
}

void TFrameColorDlgPanel::Resized() {
  TFramePanel::Resized();
  Layout();
}

TFrameColorDlgPanel::TLayoutMetrics TFrameColorDlgPanel::Metrics() {
  TLayoutMetrics metrics;
  metrics.Margin = TruncatedScaleX(this, 10);
  // The tab column is at least 281 at scale 1, or taller when the sample and edits need more.
  metrics.Column = std::max(fSample->GetHeight() + fEdits->GetHeight(),
                            TruncatedScaleX(this, 256) + TruncatedScaleX(this, 25));
  // Example: margin 10 and column 281 give 20 + 281 + 4 = 305.
  metrics.TabWidth = 2 * metrics.Margin + metrics.Column + 2 * TruncatedScaleX(this, 2);
  // Wider than its least when a translation needs it for the sample's
  // captions.
  metrics.RightWidth = std::max({TruncatedScaleX(this, 28), fEdits->GetWidth(), fSample->GetWidth()});
  TFrameButton* ok = fModalHelper ? fModalHelper->OkButton() : nullptr;
  // The bottom row is as high as the OK button; the pipette a square in it.
  metrics.Row = ok ? ok->Height() : 0;
  // The pipette's side is at most 40 scaled and never taller than the row.
  metrics.PipetteSide = std::min(TruncatedScaleX(this, 40), metrics.Row);
  return metrics;
}

TPoint TFrameColorDlgPanel::GetLayoutSize() {
  const TLayoutMetrics l = Metrics();
  // The tabs, the bottom row and three margins: above, between and below.
  int32_t height = l.Column + l.Row + 3 * l.Margin;
  int32_t width = std::max(l.TabWidth + l.RightWidth + 3 * l.Margin, GetPreferredWidth());
  // Long captions of OK and Cancel (they stand right of the tabs) or of the
  // box widen the window.
  if (fModalHelper) width = std::max(width, l.Margin + l.TabWidth + fModalHelper->GetPreferredWidth());
  if (fColorManagedBox) {
    height += l.Margin + fColorManagedBox->Height();
    // A wide box caption widens the window to fit it with a margin on each side.
    width = std::max(width, 2 * l.Margin + fColorManagedBox->Width());
  }
  return {width, height};
}

void TFrameColorDlgPanel::Layout() {
  if (!fTabs) return;
  const TLayoutMetrics l = Metrics();
  const int32_t m = l.Margin;
  fTabs->SetBoundsRect(MakeRect(m, m, m + l.TabWidth, m + l.Column));
  int32_t bottom = m + l.Column;
  if (fColorManagedBox) {
    // The box takes its own size from its caption.
    fColorManagedBox->SetBoundsRect(MakeRect(m, bottom + m, m, bottom + m));
    // Everything below follows the box's bottom.
    bottom = fColorManagedBox->GetBounds().Bottom;
  }
  // The right column takes what the tabs leave, less the right margin.
  const int32_t rightLeft = m + l.TabWidth + m;
  // The sample sits at the top of the right column, RightWidth wide.
  fSample->SetBoundsRect(MakeRect(rightLeft, m, rightLeft + l.RightWidth, m + fSample->GetHeight()));
  // The edits keep the size their own layout asks for.
  const int32_t editsTop = m + fSample->GetHeight();
  fEdits->SetBoundsRect(MakeRect(rightLeft, editsTop, rightLeft + fEdits->GetWidth(), editsTop + fEdits->GetHeight()));

  // Centres the pipette square in the row; for example, row 50 and side 40 give an offset of 5.
  const int32_t top = bottom + m, squareTop = top + (l.Row - l.PipetteSide) / 2;
  fPipette->SetBoundsRect(MakeRect(m, squareTop, m + l.PipetteSide, squareTop + l.PipetteSide));
  fRecent->SetBoundsRect(MakeRect(m + l.PipetteSide + m, squareTop, m + l.TabWidth, squareTop + l.PipetteSide));
  // The buttons' row beside the recent colours; the helper aligns them right.
  fButtonsPanel->SetBoundsRect(MakeRect(m + l.TabWidth, top, Width(), top + l.Row));
}

// ---- ShowColorDialog ----

bool ShowColorDialog(TRefObject* owner, TColor& color, bool useAlpha, TColorChangeProc onChange) {
  // An owner that is not a window returns false without showing anything.
  auto* ownerWindow = dynamic_cast<TFormServices*>(owner);
  if (!ownerWindow) return false;
  TRef<TFormServices> dialog = CreateFormServices(kWindowKindDialog, true);
  if (!dialog || !dialog->RootControl()) return false;
  // The window is not freed on close, so the panel can still be read afterwards.
  dialog->SetFreeOnClose(false);
  auto* panel = AddHelperChild<TFrameColorDlgPanel>(dialog->RootControl());
  // Keep the panel over the run: a closing window may drop its tree.
  TRef<TFrameColorDlgPanel> keep = TRef<TFrameColorDlgPanel>::Share(panel);
  panel->SetServices(dialog.Get());
  // Alpha mode is set first so that SetInitialColor below forces the colour opaque when it is off.
  panel->SetAlphaMode(useAlpha);
  panel->UpdateCaptions();
  panel->FitWindow();
  dialog->CenterInRect(ownerWindow->GetBounds());
  dialog->KeepOnScreen(false);
  panel->SetInitialColor(color);
  // OnChange is attached after the initial colour, so that colour does not reach the callback.
  panel->OnChange = onChange;
  dialog->SetCaption(Translate(kColorFormSection, u"caption", u"Color Dialog"));

  const bool confirmed = dialog->ExecuteModal(ownerWindow) == 1;
  if (confirmed) color = panel->Color();
  // The callback and the services are detached before the panel is released.
  panel->OnChange = {};
  panel->SetServices(nullptr);
  ReleaseColorChild(panel);
  return confirmed;
}

// ---- TColorDlgHelper ----

TColorDlgHelper::TColorDlgHelper(TFrameButton* host) : TFrameControl(host->NewChildFrame()), fHost(host) {
  TEventsWithTags* events = GetEvents(host);
  events->Subscribe(kCtlClick, this);
  events->Subscribe(kCtlResized, this);
  // The helper fills the host at once, and again on each resize of the host.
  LayoutInHost();
}

TColorDlgHelper* GetColorDlgHelper(TFrameButton* button) {
  if (!button) return nullptr;
  // Returns the button's existing helper, so a button has at most one.
  for (int32_t i = 0; i < button->ChildCount(); ++i)
    if (auto* helper = dynamic_cast<TColorDlgHelper*>(button->ChildAt(i))) return helper;
  auto* helper = new TColorDlgHelper(button);
  // The button's child list holds the helper.
  TRefObject::DropReference(helper);
  return helper;
}

void TColorDlgHelper::Cleanup() {
  fSwatch.Reset();
  fOwnerWindow = nullptr;
  TFrameControl::Cleanup();
}

void TColorDlgHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (sender != fHost) return;
  if (eventId == kCtlResized) LayoutInHost();
  else if (eventId == kCtlClick) RunDialog();
}

void TColorDlgHelper::LayoutInHost() {
  const int32_t m = TruncatedDialogMargin(fHost);
  const int32_t w = std::max(0, fHost->Width() - m), h = std::max(0, fHost->Height() - m);
  // Example: host 100x30 with margin 8 gives a 92x22 helper at (4, 4).
  SetBoundsRect(MakeRect((fHost->Width() - w) / 2, (fHost->Height() - h) / 2, (fHost->Width() - w) / 2 + w,
                         (fHost->Height() - h) / 2 + h));
}

void TColorDlgHelper::Resized() {
  TFrameControl::Resized();
  RebuildSwatch();
}

void TColorDlgHelper::Paint(TDrawSurface* surface) {
  if (fSwatch) surface->DrawImage(fSwatch.Get(), {0, 0}, {Width(), Height()}, 0, 0);
}

void TColorDlgHelper::SetColor(TColor color) {
  // Without UseAlpha the colour is forced opaque; setting a colour clears the mixed state.
  fColor = UseAlpha ? color : WithFullAlpha(color);
  fMixed = 0;
  RebuildSwatch();
  fHost->RequestRedraw();
}

void TColorDlgHelper::SetMixed(bool mixed) {
  // An unchanged state does nothing.
  if (fMixed == (mixed ? 1 : 0)) return;
  fMixed = mixed ? 1 : 0;
  RebuildSwatch();
  fHost->RequestRedraw();
}

void TColorDlgHelper::RebuildSwatch() {
  const int32_t w = Width(), h = Height();
  // At zero size the swatch is released and no image is built.
  if (w <= 0 || h <= 0) {
    fSwatch.Reset();
    return;
  }
  TColor color = fColor;
  if (GetOutputColorProfile() != ProfileSRGB)
    color = Rgb(ConvertColorToProfile(nullptr, color)) | (color & 0xFF000000u);
  auto* bitmap = new TDirectBitmap(w, h, FormatA8R8G8B8);
  // The checker shows only for a translucent colour in alpha mode that is not mixed.
  const bool checkered = !fMixed && UseAlpha && (color >> 24) != 0xFF;
  for (int32_t y = 0; y < h; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < w; ++x) {
      if (fMixed) {
        // A mixed state fills with the colour at alpha 0.
        row[x] = TFColorA{ColorBlue(color), ColorGreen(color), ColorRed(color), 0};
      } else if (checkered) {
        // Cells alternate every 6 pixels; x = 7, y = 2 gives 1 + 0, which is odd, so the cell is
        // dark.
        const TColor cell = ((x / kSwatchChecker) + (y / kSwatchChecker)) % 2 ? kSwatchCheckerDark : 0xFFFFFFFFu;
        row[x] = TFColorA{ColorBlue(cell), ColorGreen(cell), ColorRed(cell), 255};
        BlendColorOntoPixel(row[x], color);
      } else {
        row[x] = TFColorA{ColorBlue(color), ColorGreen(color), ColorRed(color), 255};
      }
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) BlendColorOntoPixel(row[x], kSwatchOutline);
    }
  }
  fSwatch = ImageFromBitmap(bitmap, true, u"colorswatch");
  RequestRedraw();
}

void TColorDlgHelper::Notify() {
  // The host reports the change first, then the helper.
  fHost->Changed(nullptr);
  Changed(nullptr);
}

void TColorDlgHelper::Preview(TFrameColorDlgPanel* panel) {
  SetColor(panel->Color());
  // Only the helper reports the preview. Flush makes the owner window show it while the modal loop
  // runs.
  Changed(nullptr);
  if (fOwnerWindow) fOwnerWindow->Flush();
}

void TColorDlgHelper::RunDialog() {
  TRefObject* answer = OnGetOwner ? OnGetOwner(this) : nullptr;
  auto* owner = dynamic_cast<TFormServices*>(answer);
  // With no owner from OnGetOwner, the host's own window is used.
  if (!owner) owner = FormServicesOfControl(fHost);
  // A second click while a dialog runs is ignored.
  if (!owner || fRunState != kColorRunIdle) return;
  // Listeners may release the button while the dialog runs.
  TRef<TColorDlgHelper> keep = TRef<TColorDlgHelper>::Share(this);
  fOwnerWindow = owner;
  const TColor before = fColor;
  const bool wasMixed = fMixed != 0;
  // A mixed swatch opens the dialog at DefaultColor.
  TColor color = wasMixed ? DefaultColor : (UseAlpha ? fColor : WithFullAlpha(fColor));
  fRunState = kColorRunRunning;
  const TColorChangeProc preview =
      LivePreview ? TColorChangeProc::Bind<&TColorDlgHelper::Preview>(this) : TColorChangeProc();
  try {
    if (ShowColorDialog(owner, color, UseAlpha != 0, preview)) {
      // The state is set before SetColor and Notify, so listeners see a confirmed run.
      fRunState = kColorRunConfirmed;
      SetColor(color);
      Notify();
    } else if (LivePreview) {
      SetColor(before);
      // Set before the mixed state returns and Notify runs, so listeners can tell a restore.
      fRunState = kColorRunRestored;
      SetMixed(wasMixed);
      Notify();
    }
  } catch (...) {
    // An exception leaves the helper idle, so a later click can run the dialog again.
    fOwnerWindow = nullptr;
    fRunState = kColorRunIdle;
    throw;
  }
  fOwnerWindow = nullptr;
  fRunState = kColorRunIdle;
}

}  // namespace tamrel
