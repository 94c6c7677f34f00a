/*
 * Checks the byte layout WriteTagPair writes to a memory stream. It also checks ExpandPathMacros
 * with and without its replaceable hook, and how KeySourcePart cuts a key at its first '|'.
 */
#include "formats/services/ProjectServices.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/streams/kxStream.h"

namespace tamrel {
namespace {

// Copies the stream's whole written content, whatever its current position.
std::vector<uint8_t> MemoryBytes(TMemoryStream* stream) {
  return std::vector<uint8_t>(stream->Memory(), stream->Memory() + stream->GetSize());
}

// Each string is written as a 16-bit little-endian count of its UTF-8 bytes, followed by those
// bytes. "/a/é.png|2" has 10 units, but é takes two bytes (C3 A9), so its count is 11. An empty
// value writes just 0,0.
TEST(ProjectServices, TagPairsAreCountedUtf8) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  WriteTagPair(stream.Get(), u"File", u"/a/\u00E9.png|2");
  WriteTagPair(stream.Get(), u"Width", u"");
  const std::vector<uint8_t> expected = {4,   0,   'F', 'i', 'l', 'e', 11,  0,   '/', 'a', '/', 0xC3, 0xA9, '.',
                                         'p', 'n', 'g', '|', '2', 5,   0,   'W', 'i', 'd', 't', 'h',  0,    0};
  EXPECT_EQ(MemoryBytes(stream.Get()), expected);

  // A count that does not fit 16 bits would corrupt the file.
  EXPECT_THROW(WriteTagPair(stream.Get(), u"File", UString(65536, u'x')), EStreamWriteError);
  TRef<TMemoryStream> fits = MakeRef<TMemoryStream>();
  // 65535 is the largest count that fits, so the stream grows by 2 + 65535 + 2 bytes.
  WriteTagPair(fits.Get(), UString(65535, u'x'), u"");
  EXPECT_EQ(fits->GetSize(), 2 + 65535 + 2);
}

// A test hook that maps a leading "%RES%" (5 units) to "/res" and leaves other paths as they are.
UString ExpandResourcePath(const UString& path) {
  return path.starts_with(u"%RES%") ? u"/res" + path.substr(5) : path;
}

TEST(ProjectServices, PathMacrosAndKeySources) {
  // With no hook installed, the text comes back unchanged, macro included.
  EXPECT_EQ(ExpandPathMacros(u"%RES%/a.png|x"), u"%RES%/a.png|x");
  const TExpandPathMacrosHook previous =
      InstallHook(ExpandPathMacrosHook, TExpandPathMacrosHook::Of<&ExpandResourcePath>());
  EXPECT_EQ(ExpandPathMacros(u"%RES%/a.png|x"), u"/res/a.png|x");
  InstallHook(ExpandPathMacrosHook, previous);

  // Only the text before the first '|' is kept; without a bar the whole string is kept, and a
  // leading bar leaves an empty source.
  EXPECT_EQ(KeySourcePart(u"/a/b.png|thumb|2"), u"/a/b.png");
  EXPECT_EQ(KeySourcePart(u"/a/b.png"), u"/a/b.png");
  EXPECT_EQ(KeySourcePart(u"|q"), u"");
}

}  // namespace
}  // namespace tamrel
