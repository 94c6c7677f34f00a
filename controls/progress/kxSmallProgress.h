// The thin horizontal progress bar of the encoder window and the task and
// progress panels: a filled and an empty bar drawn from two nine-patch
// pictures built into the program, filled to an eighth of a pixel, with the
// percentage written across it in two colours that change where the fill
// ends. All bars of a window share one TSmallProgressTheme, attached to the
// style sheet's "SmallProgressTheme" entry, and with it one pair of
// rendered pictures per bar size.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/SysObj.h"
#include "imaging/images/kxImage.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {

// One rendered pair of bar pictures, shared by the bars of one size.
struct TSizedProgressPictures {
  int32_t Id = 0;  // index + 1
  TRef<TImage> Filled;
  TRef<TImage> Empty;
  int32_t UseCount = 0;
};

class TSmallProgressTheme : public TRefObject {
public:
  // The two nine-patches from the built-in pictures, insets 1, 2, 1, 2.
  TSmallProgressTheme();
  void Cleanup() override;

  // Nil for a width or height below 1; else the entry of the size with one
  // more use, its pictures rendered when it had none.
  TSizedProgressPictures* GetSizedPictures(int32_t width, int32_t height);
  // One use less of a known entry; the last gives its pictures back (the
  // entry stays for a later use). Unknown ids are ignored.
  void ReleaseSizedPictures(int32_t id);
  // Nil for an unknown id.
  TSizedProgressPictures* Entry(int32_t id) noexcept;
  int32_t EntryCount() const noexcept { return static_cast<int32_t>(fEntries.size()); }

  TColor EmptyTextColor = 0xFF000000u;
  TColor FilledTextColor = 0xFFFFFFFFu;
  int32_t LeftInset = 1;
  int32_t RightInset = 1;

private:
  std::vector<TSizedProgressPictures> fEntries;
  std::unordered_map<std::string, int32_t> fIndex;  // "width,height" -> id
  TNinePatch fEmptyPatch;
  TNinePatch fFilledPatch;
};

// The theme attached to the window's "SmallProgressTheme" entry, made and
// attached on first use; nil without styles.
TSmallProgressTheme* GetSmallProgressTheme(TFrameControl* control);

class TFrameSmallProgress : public TFrameControl {
public:
  // Value 0; finds the window's theme.
  explicit TFrameSmallProgress(TDrawFrame* frame);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void Resized() override;
  void ParentStyleChanged(bool& cont) override;
  bool ContainsPoint(int32_t x, int32_t y) override;

  // Clamped to 0..100 (NaN counts as 0); fires event 1 when it changed.
  // Asks for a repaint only when the fill's eighths or the written text
  // changed.
  void SetPercent(float value);
  // Shown in place of the percentage; empty brings the percentage back.
  void SetText(const UString& text);

  float Percent() const noexcept { return fPercent; }
  int32_t Tenths() const noexcept { return fTenths; }
  // The text the bar shows, whole (see ShownText).
  UString DisplayText() const;
  // What is written across the bar: the text, or, when it is wider than
  // the bar, its start with an ellipsis at the end.
  UString ShownText() const { return fShownText; }
  bool TextElided() const noexcept { return fShownText != DisplayText(); }
  // In eighths of a pixel.
  int32_t FilledWidth() const noexcept;
  TSmallProgressTheme* Theme() const noexcept { return fTheme.Get(); }
  TSizedProgressPictures* Pictures() const noexcept;
  // The column where the fill ends, made on demand; nil when the fill ends
  // on a pixel boundary.
  TImage* BoundaryColumn();
  TTextElement* TextElement() const noexcept { return fText.Get(); }

  // The percentage without tenths.
  void SetWholePercent(bool value);
  bool WholePercent() const noexcept { return fWholePercent != 0; }

  // The bar is never hit: clicks reach the control under it.
  uint8_t MouseTransparent = 0;

private:
  void LayoutText();
  TRef<TTextElement> MakeTextElement(const UString& text);
  void TakePictures();
  void ReleasePictures();

  TRef<TSmallProgressTheme> fTheme;
  int32_t fPicturesId = 0;
  TRef<TImage> fBoundary;
  float fPercent = 0;
  int32_t fTenths = 0;
  TRef<TTextElement> fText;
  UString fFixedText;
  UString fShownText;
  uint8_t fWholePercent = 0;
};

// A bar on the frame, with a reference for the caller.
TFrameSmallProgress* NewFrameSmallProgress(TDrawFrame* frame);

}  // namespace tamrel
