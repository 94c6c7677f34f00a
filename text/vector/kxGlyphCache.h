// The outlines and metrics of every glyph the process has vectorised, once
// per font key and character, shared by every thread that renders text; and
// the vector text whose lines only name cached glyphs. Both can be written
// to streams and read back, so that a project carries its texts laid out
// ("VectTxt2: " and "VectTextCache: " resources) and renders them without
// the fonts. One process-wide recursive lock guards the registry.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "text/elements/kxTextElementEx.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

class TStream;

// One glyph: its metrics and its outline at Info.ID.Size, baseline at y 0,
// y downwards.
class TGlyphData : public TRefObject {
public:
  TGlyphInfo Info;
  TPath Path;
};

// The glyphs of one font key.
class TGlyphCache : public TRefObject {
public:
  explicit TGlyphCache(const UString& key = UString()) : fKey(key) {}
  void Cleanup() override;

  const UString& Key() const noexcept { return fKey; }
  // The first glyph of the character (as a 16-bit value) and its index, or
  // nil and -1.
  TGlyphData* FindGlyph(char16_t ch, int32_t* index = nullptr) const noexcept;
  // Appends copies; the new glyph and its index.
  TGlyphData* AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t* index = nullptr);
  void Clear();
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fGlyphs.size()); }
  TGlyphData* GetGlyph(int32_t index) const noexcept;

  void SaveToStream(TStream* stream) const;
  // Clears first. A stream that ends early or holds counts it cannot hold
  // raises EStreamReadError; the glyphs read so far stay.
  void LoadFromStream(TStream* stream);

private:
  UString fKey;
  std::vector<TRef<TGlyphData>> fGlyphs;
};

// The glyph-cache registry: GlyphCaches() is the one instance.
class TFontCache : public TRefObject {
public:
  void Cleanup() override;

  // Exact (case-sensitive) key comparison; sets *index to its position or -1.
  TGlyphCache* FindCache(const UString& key, int32_t* index = nullptr);
  // Appends, taking over the reference; callers hold the lock.
  void AddCache(TRef<TGlyphCache> cache);
  TGlyphCache* GetCache(int32_t index) const noexcept;
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fCaches.size()); }
  void Clear();
  const UString& OwnerKey() const noexcept { return fOwnerKey; }
  // A key other than the current one is stored and empties the registry, so
  // that glyphs never mix between shows.
  void SetOwnerKey(const UString& key);
  // A new cache is registered first, then filled from the stream; it stays
  // registered with what was read when the stream raises.
  TGlyphCache* LoadCache(TStream* stream);

private:
  std::vector<TRef<TGlyphCache>> fCaches;
  UString fOwnerKey;
};

// The registry and its lock; both exist between InitializeGlyphCache and
// FinalizeGlyphCache.
TFontCache* GlyphCaches() noexcept;
void LockGlyphCaches();
void UnlockGlyphCaches();

class TGlyphCacheLock {
public:
  TGlyphCacheLock() { LockGlyphCaches(); }
  ~TGlyphCacheLock() { UnlockGlyphCaches(); }
  TGlyphCacheLock(const TGlyphCacheLock&) = delete;
  TGlyphCacheLock& operator=(const TGlyphCacheLock&) = delete;
};

void InitializeGlyphCache();
void FinalizeGlyphCache();

// A glyph of a cached text: which cache and character, where in its line,
// at what size.
class TGlyphPointer : public TRefObject {
public:
  int32_t Char = 0;
  UString Key;
  int32_t CaretX = 0;  // scale-1 pixels
  float Size = 0;
};

class TGlyphLine : public TRefObject {
public:
  void Cleanup() override;

  void AddGlyph(const UString& key, int32_t ch, int32_t caretX, float size);
  TGlyphPointer* GetPointer(int32_t index) const noexcept;
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fGlyphs.size()); }
  void Clear();

private:
  std::vector<TRef<TGlyphPointer>> fGlyphs;
};

// A vector text drawn from the registry. A missing cache or glyph gives zero
// metrics and an empty outline; an outline cached at one size is scaled to
// the text's size, the stored metrics kept.
class TCachedVectorText : public TVectorText {
public:
  explicit TCachedVectorText(int32_t lineCount);
  void Cleanup() override;

  void GetGlyphInfo(TSmallGlyphInfo& info, int32_t line, int32_t index) override;
  void GetGlyphOutline(TPath& path, int32_t line, int32_t index) override;
  int32_t GetGlyphCount(int32_t line) override;

  TGlyphLine* Line(int32_t line) const noexcept;

private:
  std::vector<TRef<TGlyphLine>> fLines;
};

// Vectorises the lines with a vectorizer of the calling thread, adding the
// glyphs the registry lacks; a font the vectorizer cannot render becomes
// "Arial" (in the caller's record too). Nil without a vectorizer.
TRef<TCachedVectorText> NewCachedVectorText(TFontParams& font, const std::vector<UString>& lines);

// Asked for every glyph read, with the glyph's font key, so that the caller
// can bring that key's cache into the registry.
using TReadCacheCallBack = TMethod<TGlyphCache*(const UString& fontId)>;

// Writes from the stream's position.
void SaveToStream(TCachedVectorText* text, TStream* stream);
// Reads from position 0. Counts the stream cannot hold, negative ones and an
// early end raise EStreamReadError.
TRef<TCachedVectorText> LoadFromStream(TStream* stream, const TReadCacheCallBack& resolve);

}  // namespace tamrel
