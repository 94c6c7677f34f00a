// The themed selection frame the program's list views show: two embedded
// grey masks become coverage images, tinted from the style sheet and drawn
// as nine-patches. Frames of one size, state and colour share one picture
// (the last one made, found by name) and keep a clone each; a state's
// bitmap is recoloured only when its tint changes. Without the masks the
// frame falls back to the list theme's row look.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/lists/kxSelectionCtrl.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

class TControlStyles;
class TListTheme;

class TZylSelection : public TVirtualSelection {
public:
  using TVirtualSelection::TVirtualSelection;
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void SetViewFocused(bool focused) override;

  TImage* Image() const noexcept { return fImage.Get(); }

private:
  // Made on first need, only while the masks are missing.
  TRef<TListTheme> fListTheme;
  TRef<TImage> fImage;
};

TRef<TVirtualSelection> NewZylSelection(TDrawFrame* frame, TPoint position, TPoint size);

// State = focused item (1) + selected (2); marked turns 0 into 4, 1 into 5
// and 2 and 3 into 3. Sets image to a clone of the shared picture for the
// size, state and tint, or releases it for state 0 or an empty size;
// answers whether the image changed.
bool UpdateSelectionImage(TRef<TImage>& image, int32_t width, int32_t height, bool viewFocused, bool marked,
                          bool focusedItem, bool selected, TControlStyles* styles);
// Decodes the masks and builds the five state records once; false when the
// masks cannot be decoded (then frames use the list theme).
bool PrepareSelectionImages();

// Counts for tests and diagnostics: shared pictures made and state
// bitmaps recoloured since start-up.
struct TSelectionImageCounts {
  int32_t PicturesMade = 0;
  int32_t Recolours = 0;
};
TSelectionImageCounts SelectionImageCounts();
// The alpha of a state record's pixel (state 1..5); -1 outside or
// unprepared.
int32_t SelectionStateAlpha(int32_t state, int32_t x, int32_t y);

void InitializeZylSelectionTheme();
// Clears the records and the shared picture.
void FinalizeZylSelectionTheme();

}  // namespace tamrel
