/*
 * Keeps one process-wide registry of glyph caches, each holding the vectorised outlines and
 * metrics of characters under one key. Texts built here do not own outlines; their lines point
 * into that registry. NewCachedVectorText vectorises each line, adds only the glyphs not yet
 * cached, and records for every glyph a pointer made of key, character, caret position and size.
 * GetGlyphInfo and GetGlyphOutline later look that pointer up and scale the cached outline to the
 * pointer's size. Caches and texts are written to and read from streams, and every count is
 * checked against the bytes left before anything is allocated. InitializeGlyphCache must run
 * before any lookup, since the registry and its lock are created there and freed by
 * FinalizeGlyphCache.
 */
#include "text/vector/kxGlyphCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/streams/kxStream.h"
#include "core/threads/kpThreads2.h"
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {

namespace {

TFontCache* gRegistry = nullptr;
TCriticalSection* gRegistryLock = nullptr;

// Counts of a stream whose size is not known are refused beyond this; no
// laid-out text comes near it.
constexpr int64_t kUnknownSizeCountLimit = 65536;

// Bytes each entry of a count needs at the least.
constexpr int64_t kLineBytes = 4;                       // GlyphCount
// A glyph pointer with an empty key takes exactly these 14 bytes; the key's characters follow
// KeyLength.
constexpr int64_t kPointerBytes = 4 + 4 + 2 + 4;        // CaretX, Size, Char, KeyLength
// A glyph with no path points takes these 30 bytes, in the order SaveToStream writes them.
constexpr int64_t kGlyphBytes = 2 + 5 * 4 + 4 + 4;      // Char, metrics, Size, PointCount
constexpr int64_t kPathEntryBytes = 4 + 4 + 4;          // X, Y, Code
constexpr int64_t kCharBytes = 2;

// A count read from a stream, refused when negative or when the entries it
// announces cannot fit in the bytes left: a damaged or hostile project must
// not make the reader allocate before the short read is noticed.
int32_t ReadCount(TStream* stream, int64_t bytesEach) {
  const int32_t count = stream->ReadInt32();
  if (count < 0) throw EStreamReadError("negative count in a vector text stream");
  const int64_t size = stream->GetSize();
  // A negative size means the size is unknown, so left becomes 65536 entries' worth and any count
  // up to 65536 passes. Example with a known size: 10 path entries of 12 bytes need 120, and with
  // 100 bytes left that count is refused.
  const int64_t left = size >= 0 ? size - stream->GetPosition() : kUnknownSizeCountLimit * bytesEach;
  // The product is taken in 64 bits, so a count near INT32_MAX times bytesEach cannot overflow
  // before the comparison.
  if (static_cast<int64_t>(count) * bytesEach > left)
    throw EStreamReadError("count beyond the end of a vector text stream");
  return count;
}

UString ReadKey(TStream* stream) {
  const int32_t length = ReadCount(stream, kCharBytes);
  UString key(static_cast<std::size_t>(length), u'\0');
  // A zero-length key skips the read; a short read throws instead of leaving trailing zeros in the
  // key.
  if (length > 0 && stream->ReadUnicodeChars(key, 1, length) != length) throw EStreamReadError();
  return key;
}

void WriteKey(TStream* stream, const UString& key) {
  // The length goes first and the characters after it, the layout ReadKey expects.
  stream->WriteInt32(static_cast<int32_t>(key.size()));
  stream->WriteUnicodeChars(key, 1, static_cast<int32_t>(key.size()));
}

// No lock is taken here; NewCachedVectorText calls this while holding TGlyphCacheLock. A key not
// yet present gets a new empty cache that the registry holds.
TGlyphCache* FindOrAddCache(const UString& key) {
  TGlyphCache* cache = gRegistry->FindCache(key);
  if (cache) return cache;
  auto made = MakeRef<TGlyphCache>(key);
  cache = made.Get();
  gRegistry->AddCache(std::move(made));
  return cache;
}

// The registry's glyph behind a pointer, or nil; callers hold the lock.
TGlyphData* FindPointedGlyph(const TGlyphPointer* pointer) {
  if (!pointer || !gRegistry) return nullptr;
  TGlyphCache* cache = gRegistry->FindCache(pointer->Key);
  // The pointer stores its character as int32; it is narrowed to 16 bits for the lookup.
  return cache ? cache->FindGlyph(static_cast<char16_t>(pointer->Char)) : nullptr;
}

}  // namespace

// --- TGlyphCache ---

void TGlyphCache::Cleanup() {
  fGlyphs.clear();
  TRefObject::Cleanup();
}

TGlyphData* TGlyphCache::FindGlyph(char16_t ch, int32_t* index) const noexcept {
  // Linear search in which the first match wins, which matters when a loaded stream holds the same
  // character twice.
  for (std::size_t i = 0; i < fGlyphs.size(); ++i) {
    if (fGlyphs[i]->Info.ID.Char == ch) {
      if (index) *index = static_cast<int32_t>(i);
      return fGlyphs[i].Get();
    }
  }
  if (index) *index = -1;
  return nullptr;
}

TGlyphData* TGlyphCache::AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t* index) {
  auto glyph = MakeRef<TGlyphData>();
  glyph->Info = info;
  // Only the first path.Count items are copied, not the whole capacity of Items.
  glyph->Path.Items.assign(path.Items.begin(), path.Items.begin() + path.Count);
  glyph->Path.Count = path.Count;
  // The index is taken before the push, so it names the new glyph.
  if (index) *index = static_cast<int32_t>(fGlyphs.size());
  fGlyphs.push_back(std::move(glyph));
  return fGlyphs.back().Get();
}

void TGlyphCache::Clear() { fGlyphs.clear(); }

TGlyphData* TGlyphCache::GetGlyph(int32_t index) const noexcept {
  if (index < 0 || index >= GetCount()) return nullptr;
  return fGlyphs[static_cast<std::size_t>(index)].Get();
}

void TGlyphCache::SaveToStream(TStream* stream) const {
  // The glyph count precedes the key, which is why LoadFromStream checks the count before reading
  // the key.
  stream->WriteInt32(GetCount());
  WriteKey(stream, fKey);
  for (const TRef<TGlyphData>& glyph : fGlyphs) {
    const TGlyphInfo& info = glyph->Info;
    stream->WriteUInt16(info.ID.Char);
    stream->WriteInt32(info.TextSize.LeftBearing);
    stream->WriteInt32(info.TextSize.InkWidth);
    stream->WriteInt32(info.TextSize.RightBearing);
    stream->WriteInt32(info.InkSize.Ascent);
    stream->WriteInt32(info.InkSize.Descent);
    stream->WriteSingle(info.ID.Size);
    stream->WriteInt32(glyph->Path.Count);
    // Exactly Count entries of 12 bytes follow, as kPathEntryBytes assumes.
    for (const TPathItem& item : glyph->Path.Used()) {
      stream->WriteSingle(item.X);
      stream->WriteSingle(item.Y);
      stream->WriteInt32(item.Code);
    }
  }
}

void TGlyphCache::LoadFromStream(TStream* stream) {
  // Loading replaces any glyphs held. If a read throws partway, the cache keeps the glyphs
  // completed so far.
  Clear();
  const int32_t count = ReadCount(stream, kGlyphBytes);
  fKey = ReadKey(stream);
  for (int32_t i = 0; i < count; ++i) {
    TGlyphInfo info;
    info.ID.Char = stream->ReadUInt16();
    info.TextSize.LeftBearing = stream->ReadInt32();
    info.TextSize.InkWidth = stream->ReadInt32();
    info.TextSize.RightBearing = stream->ReadInt32();
    info.InkSize.Ascent = stream->ReadInt32();
    info.InkSize.Descent = stream->ReadInt32();
    info.ID.Size = stream->ReadSingle();
    // Wrapping sums: the stored values are whatever the stream holds.
    info.TextSize.Advance = static_cast<int32_t>(static_cast<uint32_t>(info.TextSize.LeftBearing) +
                                                 static_cast<uint32_t>(info.TextSize.InkWidth) +
                                                 static_cast<uint32_t>(info.TextSize.RightBearing));
    // Advance and Height are never stored; they are rebuilt here from their parts, for example
    // Ascent 10 and Descent 3 give Height 13.
    info.InkSize.Height =
        static_cast<int32_t>(static_cast<uint32_t>(info.InkSize.Ascent) + static_cast<uint32_t>(info.InkSize.Descent));
    const int32_t points = ReadCount(stream, kPathEntryBytes);
    auto glyph = MakeRef<TGlyphData>();
    glyph->Info = info;
    // Count advances with each item read, so it never covers an unread slot.
    glyph->Path.Items.resize(static_cast<std::size_t>(points));
    for (int32_t k = 0; k < points; ++k) {
      TPathItem& item = glyph->Path.Items[static_cast<std::size_t>(k)];
      item.X = stream->ReadSingle();
      item.Y = stream->ReadSingle();
      item.Code = stream->ReadInt32();
      glyph->Path.Count = k + 1;
    }
    // A glyph is added only after all its points are read, so an exception leaves it out.
    fGlyphs.push_back(std::move(glyph));
  }
}

// --- TFontCache ---

void TFontCache::Cleanup() {
  fCaches.clear();
  TRefObject::Cleanup();
}

TGlyphCache* TFontCache::FindCache(const UString& key, int32_t* index) {
  TGlyphCacheLock lock;
  for (std::size_t i = 0; i < fCaches.size(); ++i) {
    if (fCaches[i]->Key() == key) {
      if (index) *index = static_cast<int32_t>(i);
      return fCaches[i].Get();
    }
  }
  if (index) *index = -1;
  return nullptr;
}

void TFontCache::AddCache(TRef<TGlyphCache> cache) {
  // A nil cache is ignored.
  if (cache) fCaches.push_back(std::move(cache));
}

TGlyphCache* TFontCache::GetCache(int32_t index) const noexcept {
  if (index < 0 || index >= GetCount()) return nullptr;
  return fCaches[static_cast<std::size_t>(index)].Get();
}

void TFontCache::Clear() {
  TGlyphCacheLock lock;
  fCaches.clear();
}

void TFontCache::SetOwnerKey(const UString& key) {
  TGlyphCacheLock lock;
  // Setting the same key keeps every cache; a different key empties the registry.
  if (key == fOwnerKey) return;
  fOwnerKey = key;
  Clear();
}

TGlyphCache* TFontCache::LoadCache(TStream* stream) {
  TGlyphCacheLock lock;
  auto made = MakeRef<TGlyphCache>();
  TGlyphCache* cache = made.Get();
  // The cache is registered before it is filled, so if LoadFromStream throws, the partly loaded
  // cache stays in the registry.
  AddCache(std::move(made));
  cache->LoadFromStream(stream);
  return cache;
}

TFontCache* GlyphCaches() noexcept { return gRegistry; }

// Needs InitializeGlyphCache to have created the lock.
void LockGlyphCaches() { gRegistryLock->Enter(); }
void UnlockGlyphCaches() { gRegistryLock->Leave(); }

void InitializeGlyphCache() {
  // Each object is created only when absent, so a repeated call keeps the existing registry and
  // its caches.
  if (!gRegistryLock) gRegistryLock = new TCriticalSection();
  if (!gRegistry) gRegistry = new TFontCache();
}

void FinalizeGlyphCache() {
  // The globals are cleared before freeing, so GlyphCaches answers nil afterwards.
  TRefObject::Free(std::exchange(gRegistry, nullptr));
  TRefObject::Free(std::exchange(gRegistryLock, nullptr));
}

// --- Lines of cached texts ---

void TGlyphLine::Cleanup() {
  Clear();
  TRefObject::Cleanup();
}

void TGlyphLine::AddGlyph(const UString& key, int32_t ch, int32_t caretX, float size) {
  auto pointer = MakeRef<TGlyphPointer>();
  pointer->Key = key;
  pointer->Char = ch;
  pointer->CaretX = caretX;
  pointer->Size = size;
  fGlyphs.push_back(std::move(pointer));
}

TGlyphPointer* TGlyphLine::GetPointer(int32_t index) const noexcept {
  if (index < 0 || index >= GetCount()) return nullptr;
  return fGlyphs[static_cast<std::size_t>(index)].Get();
}

void TGlyphLine::Clear() { fGlyphs.clear(); }

// --- TCachedVectorText ---

TCachedVectorText::TCachedVectorText(int32_t lineCount) : TVectorText(lineCount) {
  fLines.reserve(static_cast<std::size_t>(LineCount()));
  // One empty line per declared line, so Line(i) is non-nil for every index below LineCount.
  for (int32_t i = 0; i < LineCount(); ++i) fLines.push_back(MakeRef<TGlyphLine>());
}

void TCachedVectorText::Cleanup() {
  fLines.clear();
  TVectorText::Cleanup();
}

TGlyphLine* TCachedVectorText::Line(int32_t line) const noexcept {
  if (line < 0 || static_cast<std::size_t>(line) >= fLines.size()) return nullptr;
  return fLines[static_cast<std::size_t>(line)].Get();
}

int32_t TCachedVectorText::GetGlyphCount(int32_t line) {
  TGlyphLine* l = Line(line);
  return l ? l->GetCount() : 0;
}

void TCachedVectorText::GetGlyphInfo(TSmallGlyphInfo& info, int32_t line, int32_t index) {
  TGlyphCacheLock lock;
  // The reset means a missing line, pointer or glyph yields all zeros. CaretX is still set when
  // only the cached glyph is missing.
  info = {};
  TGlyphLine* l = Line(line);
  const TGlyphPointer* pointer = l ? l->GetPointer(index) : nullptr;
  if (!pointer) return;
  if (const TGlyphData* glyph = FindPointedGlyph(pointer)) {
    info.TextSize = glyph->Info.TextSize;
    info.InkSize = glyph->Info.InkSize;
  }
  info.CaretX = pointer->CaretX;
}

void TCachedVectorText::GetGlyphOutline(TPath& path, int32_t line, int32_t index) {
  TGlyphCacheLock lock;
  path.Count = 0;
  TGlyphLine* l = Line(line);
  const TGlyphPointer* pointer = l ? l->GetPointer(index) : nullptr;
  const TGlyphData* glyph = FindPointedGlyph(pointer);
  if (!glyph) return;
  // Example: a pointer size of 24 over a cached size of 12 gives factor 2, doubling every point. A
  // cached size of 0 gives an infinite or NaN factor, which is replaced by 1.
  float factor = pointer->Size / glyph->Info.ID.Size;
  if (!std::isfinite(factor)) factor = 1;  // a damaged size must not make the outline infinite
  // Count is set only after every item is filled.
  path.Items.resize(static_cast<std::size_t>(glyph->Path.Count));
  for (int32_t k = 0; k < glyph->Path.Count; ++k) {
    const TPathItem& from = glyph->Path.Items[static_cast<std::size_t>(k)];
    path.Items[static_cast<std::size_t>(k)] = {from.X * factor, from.Y * factor, from.Code};
  }
  path.Count = glyph->Path.Count;
}

// --- Making, writing and reading cached texts ---

TRef<TCachedVectorText> NewCachedVectorText(TFontParams& font, const std::vector<UString>& lines) {
  TRef<TVectorizer> vectorizer = NewVectorizer();
  if (!vectorizer) return nullptr;
  // font is changed in place, so the caller sees the fallback name.
  if (!vectorizer->IsFontAvailable(font)) font.Name = u"Arial";
  auto text = MakeRef<TCachedVectorText>(static_cast<int32_t>(lines.size()));
  vectorizer->GetFontMetrics(font, text->FontMetrics);
  // Held throughout: the outline requests are serialised with every other
  // thread's, and each glyph is vectorised once.
  TGlyphCacheLock lock;
  // One path is reused for every new glyph, with its Count reset before each outline request.
  TPath path;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TRef<TTextElementEx> element = vectorizer->CreateTextElement(font, lines[i]);
    // A line whose element cannot be made stays empty.
    if (!element) continue;
    TGlyphLine* line = text->Line(static_cast<int32_t>(i));
    const int32_t count = element->GetGlyphCount();
    for (int32_t j = 0; j < count; ++j) {
      TGlyphInfo info;
      element->GetGlyphInfo(j, info);
      TGlyphCache* cache = FindOrAddCache(info.ID.Key);
      // Only a character not yet in its key's cache is vectorised.
      if (!cache->FindGlyph(info.ID.Char)) {
        path.Count = 0;
        vectorizer->GetGlyphOutline(info.ID, path);
        cache->AddGlyph(info, path);
      }
      // Every glyph is recorded in the line, whether it was just cached or already was.
      line->AddGlyph(info.ID.Key, info.ID.Char, info.CaretX, info.ID.Size);
    }
  }
  return text;
}

// Writes the line count, the metrics, and then for each line its count and its glyph pointers.
// Outlines are not written; each pointer carries only the key naming its cache.
void SaveToStream(TCachedVectorText* text, TStream* stream) {
  const TVectorFontMetrics& m = text->FontMetrics;
  stream->WriteInt32(text->LineCount());
  stream->WriteInt32(m.Ascent);
  stream->WriteInt32(m.Descent);
  stream->WriteSingle(m.UnderlinePosition);
  stream->WriteSingle(m.UnderlineThickness);
  stream->WriteSingle(m.StrikeOutPosition);
  stream->WriteSingle(m.StrikeOutThickness);
  for (int32_t i = 0; i < text->LineCount(); ++i) {
    TGlyphLine* line = text->Line(i);
    stream->WriteInt32(line->GetCount());
    for (int32_t j = 0; j < line->GetCount(); ++j) {
      const TGlyphPointer* p = line->GetPointer(j);
      // The field order CaretX, Size, Char, key is what kPointerBytes counts.
      stream->WriteInt32(p->CaretX);
      stream->WriteSingle(p->Size);
      stream->WriteUInt16(static_cast<uint16_t>(p->Char));
      WriteKey(stream, p->Key);
    }
  }
}

TRef<TCachedVectorText> LoadFromStream(TStream* stream, const TReadCacheCallBack& resolve) {
  // Reading always starts at the beginning of the stream, wherever its position was.
  stream->SetPosition(0);
  const int32_t lineCount = ReadCount(stream, kLineBytes);
  auto text = MakeRef<TCachedVectorText>(lineCount);
  TVectorFontMetrics& m = text->FontMetrics;
  m.Ascent = stream->ReadInt32();
  m.Descent = stream->ReadInt32();
  m.UnderlinePosition = stream->ReadSingle();
  m.UnderlineThickness = stream->ReadSingle();
  m.StrikeOutPosition = stream->ReadSingle();
  m.StrikeOutThickness = stream->ReadSingle();
  for (int32_t i = 0; i < lineCount; ++i) {
    TGlyphLine* line = text->Line(i);
    const int32_t glyphs = ReadCount(stream, kPointerBytes);
    for (int32_t j = 0; j < glyphs; ++j) {
      const int32_t caretX = stream->ReadInt32();
      const float size = stream->ReadSingle();
      // Char was written as 16 bits, so it is read back as char16_t.
      const char16_t ch = stream->ReadUInt16();
      const UString key = ReadKey(stream);
      line->AddGlyph(key, ch, caretX, size);
      // resolve is called once per glyph pointer, after the pointer is added, so a key shared by
      // several glyphs is passed each time.
      if (resolve) resolve(key);
    }
  }
  return text;
}

}  // namespace tamrel
