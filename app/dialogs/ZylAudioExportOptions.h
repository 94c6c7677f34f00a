// The options dialog of the sound-track export: the output format (MP3 or
// WAV) and, for MP3, the bit rate, on an options list of two lines. The
// caller gives the texts and the bit rates.
//
// The format code differs in its two directions: on entry 1 preselects MP3
// (any other value WAV); after OK 1 means WAV and 0 MP3. The export passes
// 1 and reads 1 as WAV, so the dialog always opens on MP3.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/dialogs/kxFrameDialogForm.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TComboProp;
class TFormServices;
class TFrameButton;
class TFrameOptionsList;
class TOptionsLine;

inline constexpr uint8_t kAudioExportEntryMp3 = 1;
inline constexpr uint8_t kAudioExportResultMp3 = 0;
inline constexpr uint8_t kAudioExportResultWav = 1;

class TFrameAudioExport : public TFrameDialogForm {
public:
  using TFrameDialogForm::TFrameDialogForm;
  void Cleanup() override;
  // The format choice shows or hides the bit-rate line; a resize of the
  // list's inner panel realigns the lines. Then the dialog's own handling
  // (OK and Cancel end the run).
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The two lines and the buttons.
  void BuildContent(const UString& bitRateItems, const UString& bitRate, const UString& bitRateLabel,
                    const UString& okCaption, const UString& cancelCaption);
  // Entry code 1 chooses MP3, anything else WAV.
  void PreselectFormat(uint8_t entryCode);
  // The bit-rate line is visible exactly while MP3 is chosen.
  void UpdateBitRateLine();
  // 0 MP3, 1 WAV.
  int32_t FormatIndex() const;
  // The text the bit-rate cell shows.
  UString BitRateText() const;
  // S(300) wide with the values at S(100), both moved right by as much as
  // a caption (a long translation) lacks to show whole; as tall as the
  // lines and the buttons.
  void LayoutDialog();

  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList.Get(); }
  TComboProp* FormatCell() const noexcept { return fFormatCell; }
  TComboProp* BitRateCell() const noexcept { return fBitRateCell; }
  TOptionsLine* BitRateLine() const noexcept { return fBitRateLine; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }

private:
  TRef<TFrameOptionsList> fOptionsList;
  TComboProp* fBitRateCell = nullptr;  // their lines hold the cells
  TComboProp* fFormatCell = nullptr;
  TOptionsLine* fBitRateLine = nullptr;  // the list holds its lines
  TFrameButton* fOkButton = nullptr;     // the buttons panel holds them
  TFrameButton* fCancelButton = nullptr;
};

// The dialog as a form component of the owner control, or of the window's
// root control without one, following its owner's size.
TRef<TFrameAudioExport> NewAudioExportDialog(TFormServices* window, TFrameControl* owner);

// Runs the dialog modally over the owner window. True after OK: bitRate
// takes the shown bit rate and formatCode 1 for WAV, 0 for MP3. After
// Cancel both stay as they were.
bool ExecuteAudioExportOptions(TFormServices* owner, uint8_t& formatCode, UString& bitRate,
                               const UString& bitRateItems, const UString& bitRateLabel, const UString& title,
                               const UString& okCaption, const UString& cancelCaption);

}  // namespace tamrel
