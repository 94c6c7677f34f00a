// The About dialog: the program's logo, name and version, a link to the
// product's web page, a button that reveals the credits, the credits, OK
// and the maker's notice. OK is also the cancel button, so Escape closes the
// dialog the same way.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/dialogs/kxFrameDialogForm.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;
class TFrameImage;
class TFrameMemo;
class TProgramData;

// The product's web page, fixed at build time.
UString ProductWebAddress();
// The one-line notice of the program's maker.
UString MakerNotice();

// The draw scale of the logo relative to the window's scale.
inline constexpr double kAboutLogoScale = 0.71453;

class TZylAboutFrame : public TFrameDialogForm {
public:
  using TFrameDialogForm::TFrameDialogForm;
  void Cleanup() override;
  // The link opens the web page; the credits button gives way to the
  // credits. Then the dialog's own handling (OK ends the run with 1).
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Every control, laid out at the window's scale.
  void BuildContent(TProgramData* data);
  // The client size the content needs: at least 720 scaled units wide.
  TPoint ContentSize();

  TFrameImage* Logo() const noexcept { return fLogo; }
  TFrameCaption* Title() const noexcept { return fTitle; }
  TFrameMemo* Credits() const noexcept { return fCredits; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CreditsButton() const noexcept { return fCreditsButton; }
  TFrameCaption* Link() const noexcept { return fLink; }
  TFrameCaption* VersionLine() const noexcept { return fVersion; }
  TFrameCaption* Notice() const noexcept { return fNotice; }

private:
  TFrameCaption* NewCaption(TFrameControl* parent, const UString& text, float fontSize);
  void PlaceLogo();
  void FillCredits(const UString& credits);

  // Children of the client and buttons panels, whose child lists hold them.
  TFrameImage* fLogo = nullptr;
  TFrameCaption* fTitle = nullptr;
  TFrameMemo* fCredits = nullptr;
  TFrameButton* fOkButton = nullptr;
  TFrameButton* fCreditsButton = nullptr;
  TFrameCaption* fLink = nullptr;
  TFrameCaption* fVersion = nullptr;
  TFrameCaption* fNotice = nullptr;
};

// Builds the dialog over the owner window, runs it modally and releases it.
void ShowAboutDialog(TFormServices* owner);

}  // namespace tamrel
