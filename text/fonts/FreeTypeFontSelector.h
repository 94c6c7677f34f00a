// Glyph fallback for vector text: for one character, the first font that
// has a glyph for it. The requested font is tried first, then a fixed list
// of fallback names in a fixed order, each matched by the font engine
// (which answers its best substitute for a name that is not installed; the
// substitute is judged by its glyph test alone). After the list, fontconfig
// proposes any installed face that covers the character, so scripts the
// listed names lack (Chinese, Japanese, Thai, Arabic) still render where
// such fonts exist. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/fonts/FontEngine.h"

namespace tamrel {

// The engine's pixel size for a point size of vector text: points are
// pixels here (vector text is laid out unscaled); 0, below 0 or NaN is 12,
// and sizes are capped at 10000.
float VectorFontPixelSize(float points) noexcept;

class TFontSelector : public TRefObject {
public:
  static constexpr int32_t kStandardNameCount = 34;

  TFontSelector();

  // The font whose glyph for the code unit comes first in the search, at
  // the size, or an invalid font when no installed face covers it. On
  // success LastGlyph holds the glyph; otherwise it keeps its value. Bold
  // and italic count only where the candidate's family has such a face;
  // underline and strike-out play no part.
  TFont FontForChar(char16_t ch, TFontStyleSet style, float size);
  // True when the name already is in the list (exact comparison) or the
  // engine can make a font of it, which is then appended.
  bool AddFontName(const UString& name);
  // The list entry, the index cut to the list.
  UString GetFontName(int32_t index) const;

  uint16_t Count() const noexcept { return static_cast<uint16_t>(fFontNames.size()); }
  uint16_t LastGlyph() const noexcept { return fLastGlyph; }
  float ProbeSize() const noexcept { return fProbeSize; }

  // The requested font's name; empty: the search starts at the list.
  UString PrimaryName;

private:
  // The engine's match of a name and style, kept for the selector's life so
  // a search costs no more than map lookups.
  const TFont& Candidate(const UString& name, bool bold, bool italic);

  std::vector<UString> fFontNames;
  uint16_t fLastGlyph = 0;
  float fProbeSize = 0;
  std::map<std::pair<UString, int>, TFont> fMatches;
};

}  // namespace tamrel
