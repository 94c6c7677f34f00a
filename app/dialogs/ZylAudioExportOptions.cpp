/*
 * Builds and runs the options dialog of the sound-track export. ExecuteAudioExportOptions creates
 * a dialog window and builds an options list of two lines, a format combo and a bit-rate combo. It
 * then preselects the format, sizes the window, runs it modally and, after OK, reads the shown bit
 * rate and the chosen format back. HandleEvent watches the caption shown by the format combo, and
 * each change goes to UpdateBitRateLine, which shows the bit-rate line only for MP3 and realigns
 * the list. LayoutDialog runs after the preselection, so the line heights it measures already
 * reflect the bit-rate line's visibility.
 */
#include "app/dialogs/ZylAudioExportOptions.h"

#include <array>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// 96-DPI units.
constexpr int32_t kListMargin = 15;
// Left edge of the value column before LayoutDialog pushes it right for a long caption.
constexpr int32_t kValueColumn = 100;
constexpr int32_t kDialogWidth = 300;

// The line format of the caption and value columns.
constexpr int32_t kColumnsFormat = 1;

// Positions in the "MP3|WAV" item list, as FormatIndex reports them.
constexpr int32_t kFormatIndexMp3 = 0;
constexpr int32_t kFormatIndexWav = 1;

// The caption on a combo cell's button holds the text the cell shows. The result is null when the
// cell or its button is missing.
TFrameCaption* ShownCaption(TComboProp* cell) {
  TFrameButton* button = cell ? cell->Button() : nullptr;
  return button ? button->GetCaption() : nullptr;
}

}  // namespace

// The list reference is dropped and the raw pointers into it cleared before the base cleanup.
void TFrameAudioExport::Cleanup() {
  fOptionsList.Reset();
  fBitRateCell = nullptr;
  fFormatCell = nullptr;
  fBitRateLine = nullptr;
  fOkButton = nullptr;
  fCancelButton = nullptr;
  TFrameDialogForm::Cleanup();
}

void TFrameAudioExport::BuildContent(const UString& bitRateItems, const UString& bitRate,
                                     const UString& bitRateLabel, const UString& okCaption,
                                     const UString& cancelCaption) {
  fOptionsList = TFormComponent::Create<TFrameOptionsList>(GetClientPanel(), true, true, false);
  fOptionsList->MarginLeft = ScaleX(kListMargin);
  fOptionsList->MarginTop = ScaleY(kListMargin);
  fOptionsList->MarginRight = ScaleX(kListMargin);
  fOptionsList->MarginBottom = ScaleY(kListMargin);
  // Format 0 is emptied; format 1 gets two columns, captions at 0 and values at S(100), and both
  // lines use it.
  fOptionsList->GetLineFormat(0)->Clear();
  TOptionsLineFormat* columns = fOptionsList->GetLineFormat(kColumnsFormat);
  columns->Clear();
  columns->AddColumn(0);
  columns->AddColumn(ScaleX(kValueColumn));

  TOptionsLine* formatLine = fOptionsList->AddLine(kColumnsFormat);
  formatLine->AddProp(&NewCaptionProp, Translate(u"SoundRecForm", u"10", UString()));
  // The dynamic_cast gives null if the added prop is not a combo; ShownCaption, FormatIndex and
  // PreselectFormat all check for that.
  fFormatCell = dynamic_cast<TComboProp*>(formatLine->AddProp(&NewComboProp, UString(u"MP3|WAV")));
  // The shown text changes both on a choice from the list and on SetValue.
  if (TFrameCaption* shown = ShownCaption(fFormatCell)) TFrameControl::GetEvents(shown)->Subscribe(kCtlChanged, this);

  fBitRateLine = fOptionsList->AddLine(kColumnsFormat);
  fBitRateLine->AddProp(&NewCaptionProp, bitRateLabel);
  fBitRateCell = dynamic_cast<TComboProp*>(fBitRateLine->AddProp(&NewComboProp, bitRateItems));
  // The bit rate is written straight into the shown caption rather than chosen by index, so a
  // value missing from bitRateItems still shows and BitRateText returns it.
  if (TFrameCaption* shown = ShownCaption(fBitRateCell)) shown->SetText(bitRate);

  if (TFramePanel* content = fOptionsList->Content()) TFrameControl::GetEvents(content)->Subscribe(kCtlResized, this);
  fOkButton = AddOkButton(okCaption);
  fCancelButton = AddCancelButton(cancelCaption);
}

void TFrameAudioExport::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Compared with the shown caption, because that control was subscribed, not the cell.
  if (eventId == kCtlChanged && sender && sender == ShownCaption(fFormatCell)) {
    UpdateBitRateLine();
  } else if (eventId == kCtlResized && fOptionsList && sender == fOptionsList->Content()) {
    fOptionsList->Realign(0);
  }
  TFrameDialogForm::HandleEvent(sender, eventId, data);
}

void TFrameAudioExport::PreselectFormat(uint8_t entryCode) {
  // Entry code 1 sets value "0" (MP3); every other code sets "1" (WAV). UpdateBitRateLine is
  // called directly here, and it returns at once when the line's visibility already matches, so a
  // later change event changes nothing.
  if (fFormatCell) fFormatCell->SetValue(entryCode == kAudioExportEntryMp3 ? u"0" : u"1");
  UpdateBitRateLine();
}

// Without a format cell it reports MP3.
int32_t TFrameAudioExport::FormatIndex() const { return fFormatCell ? fFormatCell->GetIntValue() : kFormatIndexMp3; }

UString TFrameAudioExport::BitRateText() const {
  TFrameCaption* shown = ShownCaption(fBitRateCell);
  return shown ? shown->Text() : UString();
}

void TFrameAudioExport::UpdateBitRateLine() {
  if (!fBitRateLine) return;
  const bool mp3 = FormatIndex() == kFormatIndexMp3;
  // Returns early when the visibility already matches, so the list is realigned only on a real
  // switch.
  if (fBitRateLine->IsVisible() == mp3) return;
  fBitRateLine->SetVisible(mp3);
  if (fOptionsList) fOptionsList->Realign(0);
}

// For example, at scale 1 with a caption 30 units short: the column moves to 130 and the width
// grows from 300 to 330. The height is the list's realigned height plus the buttons panel.
void TFrameAudioExport::LayoutDialog() {
  if (!fOptionsList) return;
  int32_t width = ScaleX(kDialogWidth);
  TOptionsLineFormat* columns = fOptionsList->GetLineFormat(kColumnsFormat);
  // The column goes back to the unshifted S(100) first, so running the layout again does not add
  // the shortfall twice.
  columns->SetColumns(std::array{ScaleX(kValueColumn)}, 1);
  // Measure the lines at the final width.
  fOptionsList->SetSize(width, fOptionsList->Height());
  fOptionsList->Realign(0);
  // A caption a translation makes longer moves the value column right and
  // widens the window by as much, so the value cells keep their width.
  if (const int32_t shortfall = fOptionsList->CaptionShortfall(); shortfall > 0) {
    columns->SetColumns(std::array{ScaleX(kValueColumn) + shortfall}, 1);
    width += shortfall;
    fOptionsList->SetSize(width, fOptionsList->Height());
  }
  // The value Realign returns is taken as the lines' height, measured after any widening.
  const int32_t height = fOptionsList->Realign(0) + GetButtonsPanel()->GetHeight();
  // Inside a window the client area takes the size; otherwise the control itself does.
  if (TFormServices* services = FormServicesOfControl(this)) services->SetClientSize(width, height);
  else SetSize(width, height);
}

// Falls back to the window's root control when no owner control is given; gives an empty reference
// when neither exists.
TRef<TFrameAudioExport> NewAudioExportDialog(TFormServices* window, TFrameControl* owner) {
  if (!owner) owner = window ? window->RootControl() : nullptr;
  if (!owner) return {};
  return TFormComponent::Create<TFrameAudioExport>(owner, true, true, false);
}

// formatCode is read for the preselection and overwritten only after OK. After Cancel or a failed
// setup it keeps the caller's value, as does bitRate. The TRelease guard frees the dialog on every
// return after it is made: it takes the dialog out of its parent's child list, then drops the
// dialog reference, then the window.
bool ExecuteAudioExportOptions(TFormServices* owner, uint8_t& formatCode, UString& bitRate,
                               const UString& bitRateItems, const UString& bitRateLabel, const UString& title,
                               const UString& okCaption, const UString& cancelCaption) {
  TRef<TFormServices> window = CreateFormServices(kWindowKindDialog, true);
  if (!window || !window->RootControl()) return false;
  window->SetFreeOnClose(false);
  TRef<TFrameAudioExport> dialog = NewAudioExportDialog(window.Get(), nullptr);
  if (!dialog) return false;
  struct TRelease {
    TRef<TFormServices>& Window;
    TRef<TFrameAudioExport>& Dialog;
    ~TRelease() {
      if (TFrameAudioExport* d = Dialog.Get())
        if (TFrameControl* parent = d->Parent()) parent->RemoveChildAt(d->IndexInParent()).Reset();
      Dialog.Reset();
      Window.Reset();
    }
  } release{window, dialog};

  dialog->BuildContent(bitRateItems, bitRate, bitRateLabel, okCaption, cancelCaption);
  dialog->PreselectFormat(formatCode);
  dialog->LayoutDialog();
  window->CenterInRect(GetBoundsOrEmpty(owner));
  window->SetCaption(title);

  if (window->ExecuteModal(owner) != kDialogResultOk) return false;
  bitRate = dialog->BitRateText();
  // Index 1 (WAV) maps to kAudioExportResultWav; index 0, or a missing cell, maps to MP3.
  formatCode = dialog->FormatIndex() == kFormatIndexWav ? kAudioExportResultWav : kAudioExportResultMp3;
  return true;
}

}  // namespace tamrel
