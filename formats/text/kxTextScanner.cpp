/*
 * Steps through a reader's text in a 1-based buffer window whose valid part is 1..fLast; stepping
 * past fLast calls Refill, which adds the used characters to fConsumed so Position stays absolute.
 * At each refill a marked run is saved into fPendingText and its mark moved to the new window's
 * start, so TakeMarked joins the saved part with the part still buffered.
 */
#include "formats/text/kxTextScanner.h"

namespace tamrel {

TTextReaderFactory TextReaderFactory;

// Nil when no factory has been installed.
TRef<TTextReader> NewTextReader(TStream* stream) { return TextReaderFactory ? TextReaderFactory(stream) : nullptr; }

TTextScanner::TTextScanner(TTextReader* reader, bool ownsReader, int32_t bufferSize)
    : fReader(reader), fOwnsReader(ownsReader), fBuffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 0), u'\0') {
  // Balanced by the drop in Cleanup.
  if (fOwnsReader) TRefObject::AddReference(fReader);
  Reset();
}

void TTextScanner::Cleanup() {
  if (fOwnsReader && fReader) TRefObject::DropReference(std::exchange(fReader, nullptr));
  TRefObject::Cleanup();
}

void TTextScanner::Reset() {
  fCurrent = 1;
  fLast = 0;
  fConsumed = 0;
  fReaderAtEnd = false;
  fReader->Reset();
  fMark = 0;
  fPendingText.clear();
  Refill();
}

bool TTextScanner::Refill() {
  if (fReaderAtEnd) return false;
  // Saves the run from the mark to the old window's end: with fMark 5 and fCurrent 9 (fLast 8),
  // buffer characters 5..8 are appended.
  if (fMark > 0) fPendingText.append(fBuffer, fMark - 1, fCurrent - fMark);
  fConsumed += fCurrent - 1;
  fCurrent = 1;
  if (fMark > 0) fMark = fCurrent;
  const int32_t read = fReader->ReadChars(fBuffer, fCurrent, static_cast<int32_t>(fBuffer.size()));
  fLast = read;
  // At the end fLast is 0 or less while fCurrent is 1, so AtEnd holds from then on.
  fReaderAtEnd = read <= 0;
  return !fReaderAtEnd;
}

bool TTextScanner::Next() {
  if (AtEnd()) return false;
  ++fCurrent;
  if (fCurrent > fLast) return Refill();
  return true;
}

bool TTextScanner::SkipWhile(const TByteSet& set) {
  while (!AtEnd()) {
    const char16_t c = Current();
    if (c >= 256 || !set.Contains(static_cast<uint8_t>(c))) return true;
    Next();
  }
  return false;
}

bool TTextScanner::SkipUntil(const TByteSet& set) {
  while (!AtEnd()) {
    const char16_t c = Current();
    if (c < 256 && set.Contains(static_cast<uint8_t>(c))) return true;
    Next();
  }
  return false;
}

void TTextScanner::Mark() {
  if (!AtEnd() && fMark == 0) fMark = fCurrent;
}

UString TTextScanner::TakeMarked() {
  if (fMark == 0) return UString();
  UString text = std::move(fPendingText);
  // At the end the current index lies one past the last character.
  text.append(fBuffer, fMark - 1, fCurrent - fMark);
  fPendingText.clear();
  fMark = 0;
  return text;
}

bool TTextScanner::Unmark() {
  const bool marked = fMark > 0;
  fMark = 0;
  fPendingText.clear();
  return marked;
}

}  // namespace tamrel
