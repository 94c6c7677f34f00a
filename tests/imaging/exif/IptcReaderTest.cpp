// The IPTC reader: first values of the kept datasets, trimming, continued
// resource blocks, and damaged lengths that must never read past the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/exif/IptcReader.h"

namespace tamrel {
namespace {

// Encodes each dataset as the 0x1C marker, the record number, the dataset number and a two-byte
// big-endian length, then the text. The record defaults to 2, the one the tests below expect the
// reader to keep.
std::vector<uint8_t> Records(const std::vector<std::pair<uint8_t, std::string>>& datasets, uint8_t record = 2) {
  std::vector<uint8_t> bytes;
  for (const auto& [dataset, text] : datasets) {
    bytes.insert(bytes.end(), {0x1C, record, dataset, static_cast<uint8_t>(text.size() >> 8),
                               static_cast<uint8_t>(text.size())});
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  return bytes;
}

// A Photoshop resource block holding one resource (name "ab" when named).
std::vector<uint8_t> ResourceBlock(const std::vector<uint8_t>& data, uint16_t id = 0x0404, bool named = false) {
  // The resource starts with its signature and a big-endian 16-bit id. The default 0x0404 is the
  // id these tests put the IPTC records under.
  std::vector<uint8_t> block{'8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  if (named)
    block.insert(block.end(), {2, 'a', 'b', 0});  // length byte + 2 characters, padded to even
  else
    block.insert(block.end(), {0, 0});
  // The 32-bit big-endian size counts the data alone. Odd data gets one uncounted pad byte, so the
  // next resource starts at an even offset.
  const auto size = static_cast<uint32_t>(data.size());
  block.insert(block.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  block.insert(block.end(), data.begin(), data.end());
  if (size % 2) block.push_back(0);
  return block;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& content) {
  // The segment length counts its own two bytes but not the marker, so ten content bytes give a
  // length of 12.
  const auto length = static_cast<uint16_t>(content.size() + 2);
  std::vector<uint8_t> bytes{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

std::vector<uint8_t> App13(const std::vector<uint8_t>& block) {
  // The APP13 content begins with the zero-terminated identifier, followed by the resource blocks.
  std::vector<uint8_t> content{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  content.insert(content.end(), block.begin(), block.end());
  return Segment(0xED, content);
}

std::vector<uint8_t> Jpeg(const std::vector<std::vector<uint8_t>>& segments) {
  std::vector<uint8_t> bytes{0xFF, 0xD8};
  for (const auto& segment : segments) bytes.insert(bytes.end(), segment.begin(), segment.end());
  bytes.insert(bytes.end(), {0xFF, 0xD9});
  return bytes;
}

TEST(IptcReaderTest, KeepsTheFirstValueOfEachDataset) {
  // Two values for dataset 80 test that the first wins. Blanks and control bytes at either end are
  // trimmed. Dataset 25 is present but not kept, which leaves four values.
  const auto records = Records({{80, " \t Ann \x01"}, {80, "Bob"}, {90, "  Paris  "}, {120, "caption"},
                                {25, "keyword"}, {122, "\nWriter "}});
  // An APP0 segment comes first, so the reader must step over other segments to reach APP13.
  const TIptcData data = ReadIptc(Jpeg({Segment(0xE0, {'J', 'F', 'I', 'F', 0}), App13(ResourceBlock(records))}));
  EXPECT_EQ(data.Value(kIptcByline), u"Ann");
  EXPECT_EQ(data.Value(kIptcCity), u"Paris");
  EXPECT_EQ(data.Value(kIptcCaption), u"caption");
  EXPECT_EQ(data.Value(kIptcWriter), u"Writer");
  EXPECT_EQ(data.Value(25), u"");  // not kept
  EXPECT_EQ(data.Values.size(), 4u);
}

TEST(IptcReaderTest, FindsTheResourceAfterOthersAndDecodesText) {
  // A named resource of another id comes first, with an odd size of 3 and its pad byte. The reader
  // must step over its name, data and padding to find the IPTC resource.
  std::vector<uint8_t> block = ResourceBlock({1, 2, 3}, 0x03ED, true);
  const auto iptc = ResourceBlock(Records({{5, "Caf\xc3\xa9"}, {105, "Caf\xe9"}}));
  block.insert(block.end(), iptc.begin(), iptc.end());
  const TIptcData data = ReadIptc(Jpeg({App13(block)}));
  // Valid UTF-8 decodes as UTF-8, while the lone 0xE9 byte is not valid UTF-8 and is read as
  // Latin-1.
  EXPECT_EQ(data.Value(kIptcObjectName), u"Caf\u00e9");  // UTF-8
  EXPECT_EQ(data.Value(kIptcHeadline), u"Caf\u00e9");    // Latin-1
}

TEST(IptcReaderTest, OtherRecordsAndNonJpegsGiveNothing) {
  // Record 1 data, an APP13 segment with no start-of-image marker, and empty input all give no
  // values.
  EXPECT_TRUE(ReadIptc(Jpeg({App13(ResourceBlock(Records({{80, "x"}}, 1)))})).Values.empty());
  EXPECT_TRUE(ReadIptc(App13(ResourceBlock(Records({{80, "x"}})))).Values.empty());
  EXPECT_TRUE(ReadIptc({}).Values.empty());
}

// Every length is cut short in turn: the reader keeps what lies wholly in the
// data and never reads past it (the sanitizer build would report it).
TEST(IptcReaderTest, DamagedLengthsReadNothingPastTheData) {
  const std::vector<uint8_t> whole =
      Jpeg({App13(ResourceBlock(Records({{90, "Paris"}, {101, "France"}})))});
  // Each prefix of the file, from empty to one byte short, must yield only whole values, never a
  // partly read text.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::vector<uint8_t> truncated(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    const TIptcData data = ReadIptc(truncated);
    for (const auto& [dataset, value] : data.Values) EXPECT_TRUE(value == u"Paris" || value == u"France") << cut;
  }
  // A dataset claiming more than its resource holds is dropped.
  std::vector<uint8_t> records = Records({{90, "Paris"}});
  // Byte 4 is the low length byte, so the dataset now claims 200 bytes while only five follow.
  records[4] = 200;
  EXPECT_TRUE(ReadIptc(Jpeg({App13(ResourceBlock(records))})).Values.empty());
  // An extended length with too many length bytes stops the reading.
  const std::vector<uint8_t> extended{0x1C, 2, 90, 0x80, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  EXPECT_TRUE(ReadIptcRecords(extended).Values.empty());
}

TEST(IptcReaderTest, ExtendedLengthAndStreams) {
  // An extended length with two length bytes, 0x00 0x05, announces the five bytes of the text.
  std::vector<uint8_t> records{0x1C, 2, 90, 0x80, 0x02, 0, 5, 'P', 'a', 'r', 'i', 's'};
  EXPECT_EQ(ReadIptcRecords(records).Value(kIptcCity), u"Paris");
  const std::vector<uint8_t> jpeg = Jpeg({App13(ResourceBlock(Records({{116, "(c) me"}})))});
  auto stream = MakeRef<TMemoryStream>();
  // The stream is rewound after writing so the reader starts at the JPEG's first byte.
  stream->Write(jpeg, static_cast<int32_t>(jpeg.size()));
  stream->SetPosition(0);
  EXPECT_EQ(ReadIptcFromStream(stream.Get()).Value(kIptcCopyright), u"(c) me");
}

}  // namespace
}  // namespace tamrel
