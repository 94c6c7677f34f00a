// The style sheet ("styles.txt", an object-text document) and its store:
// one TStylesStore per theme kind (0 light, 1 dark), loaded once from the
// sheet beside the application, else from the developer tree, else from the
// built-in copy. A store parses the sheet's colour notation (colour texts,
// fractions on its light-to-dark ramp, keys of its colour section),
// resolves named states of named control styles into TStyleStates per
// display scale, and recolours pictures for the dark theme. Main thread
// only; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxMaps.h"
#include "core/text/kxByteString.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TBoxGenerator;
class TDirectBitmap;
class TImage;
class TIniFile;
class TIniItem;
class TIniList;
class TList;
class TStageView;
class TStream;
class TStyleItem;
class TStyleState;
class TStylesStore;
class TVectorIcon;

// The theme kind of windows created from now on: 0 light, 1 dark. Start-up
// sets it from the settings; until then it is 1.
extern uint8_t ThemeKind;

// The section that holds a style of that name instead of the sheet's own
// lookup, or nil to let the sheet decide.
using TFindStyleSectionHook = TMethod<TIniList*(TStylesStore* store, const UString& name)>;
extern TFindStyleSectionHook FindStyleSectionHook;
// In a light store "btn" and "spdbtn" (exact case) take the "light_"
// sections when the sheet has them; nil for every other case.
TIniList* LightButtonSectionHook(TStylesStore* store, const UString& name);

// The default font of a new store: the style start-up installs one that
// asks the font services (FontUtils) and takes FallbackDefaultFont while
// they have not started.
using TStylesDefaultFontFunc = TMethod<void(TFontParams& font)>;
extern TStylesDefaultFontFunc StylesDefaultFontHook;
// "default", 12 points, no style, black on white, transparent.
void FallbackDefaultFont(TFontParams& font);

// The cached store of a kind (loaded on the first request only), or nil
// when it could not be made. The unit keeps the reference.
TStylesStore* GetStylesStore(int32_t kind);
TStylesStore* CurrentStylesStore();
// A new store of the kind: "styles.txt" resolved against the application
// folder, then the developer tree's copy, then the built-in sheet.
TRef<TStylesStore> LoadStylesStore(int32_t kind);
// The colour section of a kind: "lightcolors" (0) or "darkcolors".
UString ColorSectionName(int32_t kind);

// Blue, green and red each become that channel of ramp[255 - value]; alpha
// stays.
TColor RecolorColor(TColor color, const TColor* ramp) noexcept;
// An "A8R8G8B8" copy of the image whose pixels keep their grey level and
// take the colour's hue in proportion to their own saturation (the most
// saturated pixel moving 255/256 of the way); nil for a nil image.
TRef<TDirectBitmap> ColorizeImage(TImage* image, TColor color);
// Keeps view on the state's view of the size: true when it changed. A nil
// state drops the view held (true when there was one).
bool UpdateBoxImage(TStyleState* state, TRef<TStageView>& view, int32_t width, int32_t height);
// Drops the reference held in the variable and clears it.
template <class T>
void FreeRefAndClear(T*& object) {
  TRefObject* held = object;
  object = nullptr;
  if (held) TRefObject::DropReference(held);
}

class TStylesStore : public TRefObject {
public:
  static constexpr int32_t kRampSize = 256;
  // How many colour keys a colour text may pass through before it counts
  // as unresolved (a key that names itself, directly or through others).
  static constexpr int32_t kMaxColorKeyChain = 16;

  // Reads the whole stream; an unreadable one leaves an empty document and
  // the store works on its defaults.
  TStylesStore(TStream* stream, const UString& colorSectionName);
  void Cleanup() override;

  // "#RRGGBB[,alpha]", a number (a ramp position; the text after it is
  // ignored), or a key of the colour section; the default for an empty,
  // malformed or unresolved text.
  TColor ParseColor(const TByteString& text, TColor defaultColor) const;
  TColor ParseColor(const UString& text, TColor defaultColor) const;
  // The key's value in the colour section; a key that is not there is read
  // as a colour text itself ("0.5", "#F0F0F0").
  TColor GetColor(const UString& key, TColor defaultColor) const;
  // Each channel min + round((max - min) x t) in single precision, ties to
  // even, limited to 0..255.
  TColor RampColor(float t) const noexcept;
  // Light stores answer the image itself; dark stores a new image whose
  // channels went through the ramp inverted (RecolorColor).
  TRef<TImage> RecolorImage(TRef<TImage> image) const;

  TIniList* FindStyleSection(const UString& name);
  // The item of a style name (without regard to case), made on the first
  // request; it lives as long as the store.
  TStyleItem* GetStyleItem(const UString& name);
  TStyleState* GetState(const UString& sectionName, const UString& stateName, float scale);
  // The state named in the section (a block or a reference), else in the
  // default section, else the def object; one TStyleState per block and
  // scale, the unscaled one taken over by the first scaled request.
  TStyleState* ResolveState(TIniList* section, const UString& stateName, float scale);
  TColor GetStateColor(const UString& sectionName, const UString& stateName, const UString& key,
                       TColor defaultColor);
  // The icon of the "icons" section rendered (TVectorIcon::Render); nil for
  // a missing icon or one without drawable layers.
  TRef<TImage> GetVectorIcon(const UString& name, int32_t width, int32_t height, TColor color, int32_t angle);

  TIniFile* Document() const noexcept { return fDocument.Get(); }
  TIniList* ColorSection() const noexcept { return fColorSection; }
  TIniList* DefaultSection() const noexcept { return fDefaultSection; }
  TIniList* DefObject() const noexcept { return fDefObject; }
  TColor MinColor() const noexcept { return fMinColor; }
  TColor MaxColor() const noexcept { return fMaxColor; }
  TColor DefaultTextColor() const noexcept { return fDefaultTextColor; }
  TColor DefaultBackground() const noexcept { return fDefaultBackground; }
  const TFontParams& DefaultFont() const noexcept { return fDefaultFont; }
  bool IsDark() const noexcept { return fDark; }
  const TColor* Ramp() const noexcept { return fRamp; }
  int32_t StateCount() const noexcept { return static_cast<int32_t>(fStates.size()); }
  TStyleState* StateAt(int32_t index) const noexcept;

private:
  TColor ParseColorChain(const TByteString& text, TColor defaultColor, int32_t hops) const;
  TIniList* ReferencedBlock(TIniList* section, const UString& stateName);
  // The state whose index the item holds, when it is one made for block.
  TStyleState* CachedState(TIniItem* item, TIniList* block) const;

  TRef<TIniFile> fDocument;
  TObjMap fItemMap;
  std::vector<TRef<TStyleItem>> fItems;
  TIniList* fColorSection = nullptr;
  TIniList* fDefaultSection = nullptr;
  TIniList* fDefObject = nullptr;
  std::vector<TRef<TStyleState>> fStates;
  TColor fMinColor = 0xFFFFFFFF;
  TColor fMaxColor = 0xFF000000;
  TColor fDefaultTextColor = 0;
  TColor fDefaultBackground = 0;
  TFontParams fDefaultFont;
  TRef<TVectorIcon> fVectorIcon;
  bool fDark = false;
  TColor fRamp[kRampSize] = {};
};

class TStyleItem : public TRefObject {
public:
  TStyleItem(const TByteString& name, TStylesStore* store, TIniList* section);
  void Cleanup() override;

  const TByteString& Name() const noexcept { return fName; }
  TStylesStore* Store() const noexcept { return fStore; }
  // The keys and states of the style (a section of the sheet).
  TIniList* Section() const noexcept { return fSection; }
  TStyleState* GetState(const UString& stateName, float scale);
  // Controls keep their style objects here; made on first use, its items
  // released with the item.
  TList* GetAttachedList();

private:
  TByteString fName;
  TStylesStore* fStore;  // the store owns the item
  TIniList* fSection;    // in the store's document
  TRef<TList> fAttached;
};

class TStyleState : public TRefObject {
public:
  static constexpr uint8_t kBoxKind = 0;
  static constexpr uint8_t kNinePatchKind = 1;

  TStyleState(TStylesStore* store, float scale, TIniList* block);
  void Cleanup() override;

  // Colours, font and kind from the block.
  void Load();
  // The key's value in this state's own block, parsed by the store.
  TColor GetColor(const UString& key, TColor defaultColor) const;
  // A new box generator from the block's colours, "frame" and "round";
  // nothing for a nine-patch state.
  void MakeBoxGenerator();
  // The generator's view of the size with a reference for the caller
  // (the generator made on first use); nil for a nine-patch state.
  TRef<TStageView> GetBoxImage(int32_t width, int32_t height);

  TStylesStore* Store() const noexcept { return fStore; }
  float Scale() const noexcept { return fScale; }
  void SetScale(float scale) noexcept { fScale = scale; }
  TIniList* Block() const noexcept { return fBlock; }
  TColor FrameColor() const noexcept { return fFrameColor; }
  TColor Background() const noexcept { return fBackground; }
  TColor TextColor() const noexcept { return fTextColor; }
  const TFontParams& Font() const noexcept { return fFont; }
  uint8_t Kind() const noexcept { return fKind; }
  TBoxGenerator* BoxGenerator() const noexcept { return fGenerator.Get(); }

private:
  TStylesStore* fStore;  // the store owns the state
  float fScale;
  TIniList* fBlock;  // in the store's document
  TColor fFrameColor = 0;
  TColor fBackground = 0;
  TColor fTextColor = 0;
  TFontParams fFont;
  uint8_t fKind = kBoxKind;
  TRef<TBoxGenerator> fGenerator;
};

// Called by the UI core's start-up and shut-down: the section hook, and the
// release of both stores.
void InitializeControlStyles();
void FinalizeControlStyles();

}  // namespace tamrel
