// The media file information dialog: one read-only options list with what
// is known about a file: name, kind, folder, size and dates, then either
// the picture's details (size, colour profile, EXIF, IPTC) or the streams'
// (video, audio, container metadata) read through FFmpeg. Every label is
// the language's "FileInfoFormEx" text of a numeric key; the close button
// and Escape close it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "controls/dialogs/kxFrameDialogForm.h"

namespace tamrel {

class TFrameButton;
class TFrameOptionsList;

// What the caller says the file is: 0 selects the picture's details, any
// other kind the streams'.
inline constexpr uint8_t kFileInfoPicture = 0;
inline constexpr uint8_t kFileInfoAudio = 1;
inline constexpr uint8_t kFileInfoVideo = 2;

class TZylFileInfo : public TFrameDialogForm {
public:
  using TFrameDialogForm::TFrameDialogForm;
  void Cleanup() override;
  // The close button and Escape end the run with 1; a resize of the list's
  // inner panel realigns it. Then the dialog's own handling.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The list, its lines and the close button for an existing file.
  void BuildContent(const UString& fileName, uint8_t kind);

  // Information lines: the translated key and a read-only value.
  void AddLine(const UString& key, const UString& value);
  void AddLineIfSet(const UString& key, const UString& value);
  // The first entry, when there is one.
  void AddFirstOfList(const UString& key, std::span<const UString> values);
  void AddGroup(const UString& key);

  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList.Get(); }
  const UString& FileName() const noexcept { return fFileName; }
  uint8_t Kind() const noexcept { return fKind; }
  TFrameButton* CloseButton() const noexcept { return fCloseButton; }

private:
  void AddGeneralGroup();
  void AddPictureDetails();
  void AddVideoDetails();
  void AddAudioDetails();
  void Close();

  TRef<TFrameOptionsList> fOptionsList;
  UString fFileName;
  uint8_t fKind = kFileInfoVideo;
  TFrameButton* fCloseButton = nullptr;  // the buttons panel holds it
};

// The texts of the values.
// "16 : 9", "4 : 3" or empty for other shapes.
UString AspectRatioText(double displayAspect);
// N / D with up to 3 decimals; the key "39" text above 100 frames per second
// or for a rate with a zero term.
UString FrameRateText(int32_t numerator, int32_t denominator);
// DD.MM.YYYY, two spaces, HH:MM:SS.
UString FileInfoDateText(const TDateTime& dateTime);

// Shows the dialog modally over the owner (or centred on the screen) for the
// file, after expanding its path macros; false, and nothing shown, when the
// path names no existing file.
bool ShowFileInfo(const UString& fileName, uint8_t kind, TFormServices* owner);

}  // namespace tamrel
