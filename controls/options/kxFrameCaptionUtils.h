// Captions that act as hyperlinks, and the path caption.
//
// A THyperlinkHelper in a caption's tag list makes the caption hit-testable,
// paints it in the link colour and underlines it while the pointer is over
// its text. What a click does is up to whoever follows the caption's click
// event: the whole caption is the link.
//
// A path caption shows a file path as its folder part, with the name part in
// a child caption ("fn") placed after the text as a glyph, so that a narrow
// caption cuts the folder and keeps the name.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {

class TColorStyles;

// The styles' link colour: the selection fill moved 96/256 of the way
// towards the default text colour.
TColor LinkColorOf(const TColorStyles& styles) noexcept;

class THyperlinkHelper : public TEventHandler {
public:
  // Use GetHyperlinkHelper: it tags the helper on the caption.
  explicit THyperlinkHelper(TFrameCaption* caption);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Cleanup() override;

  // Each setter does nothing when the value does not change.
  void SetAlwaysLink(bool value);
  // A disabled helper no longer follows the mouse; its look stays until
  // the next restyle.
  void SetDisabled(bool value);
  // While disabled, clicks also pass through the caption to what lies under it.
  void SetPassThrough(bool value);
  // The normal font (the look while not hot); restyles.
  void SetFont(const TFontParams& font);
  // link: the link colour, else the normal font's colour; restyles.
  void SetColor(bool link, TColor color);
  // Gives the caption the font of the current state.
  void Apply();

  TFrameCaption* Caption() const noexcept { return fCaption; }
  bool AlwaysLink() const noexcept { return fAlwaysLink; }
  bool Disabled() const noexcept { return fDisabled; }
  bool PassThrough() const noexcept { return fPassThrough; }
  bool Hot() const noexcept { return fHot; }
  const TFontParams& NormalFont() const noexcept { return fNormalFont; }
  TColor LinkColor() const noexcept { return fLinkColor; }

private:
  void SetHot(bool hot);

  TFrameCaption* fCaption;  // nil once the caption went
  bool fAlwaysLink = false;
  bool fDisabled = false;
  bool fPassThrough = false;
  bool fHot = false;
  TFontParams fNormalFont;
  TColor fLinkColor = 0;
};

// The caption's helper, made and tagged on first use; nil for nil.
THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* caption);

// The name part of a path caption: it keeps its width and follows the
// height of its parent caption.
class TCaption2 : public TFrameCaption {
public:
  using TFrameCaption::TFrameCaption;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
};

// The folder part (without its final '/') in the caption and "/" + name in
// the name caption; a path without folder shows whole and drops the name
// caption.
void SetPathText(TFrameCaption* caption, const UString& path);
// The caption's text followed by its name caption's text.
UString GetPathText(TFrameCaption* caption);

}  // namespace tamrel
