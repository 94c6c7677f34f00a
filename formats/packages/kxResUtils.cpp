/*
 * Reads and writes the packed resource container and decodes icon groups from any resource source.
 * TKxResSource::Open checks the magic, reads the trailing index length and loads the index; after
 * that, listing and reading look up the type's section and follow the stored offsets to
 * length-prefixed entries. TKxResWriter writes the magic when made, appends each entry while
 * recording its offset in an in-memory index, and writes the index and its length once, at Finish
 * or clean-up. TResIconGroup loads group records through its source, picks a record by size and
 * decodes that icon, and LoadIconImage chains these for a "file,index" location.
 */
#include "formats/packages/kxResUtils.h"

#include <climits>
#include <cstring>

#include "core/files/kpFileUtils.h"
#include "core/text/kxByteString.h"
#include "core/files/kxFileUtils.h"
#include "formats/services/ImagingServices.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

constexpr uint8_t kMagic[] = {'K', 'X', 'R', 'E', 'S', '0'};
constexpr int32_t kMagicLength = sizeof kMagic;
// The magic, at least one more length field's worth and the index length.
constexpr int64_t kMinContainerSize = 14;
constexpr int32_t kIndexLengthSize = 4;
// Reserved, type and count, each 16 bits.
constexpr int32_t kGroupHeaderSize = 6;
// Width, height, colour count and reserved bytes, then planes, bit count, a 32-bit size and a
// 16-bit ID: 4 + 2 + 2 + 4 + 2.
constexpr int32_t kGroupEntrySize = 14;
constexpr uint16_t kIconGroupType = 1;
constexpr uint8_t kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The index key of a resource name: names that start with a digit or '_'
// get a '_' in front, which listing removes again.
UString KeyOfName(const UString& name) {
  // For example "7" is stored as "_7" and "_a" as "__a", so NameOfKey, which drops one leading
  // '_', gives back every name; other names are stored unchanged.
  if (!name.empty() && ((name[0] >= u'0' && name[0] <= u'9') || name[0] == u'_')) return u"_" + name;
  return name;
}

UString NameOfKey(const UString& key) { return !key.empty() && key[0] == u'_' ? key.substr(1) : key; }

void WriteAll(TStream* stream, const uint8_t* bytes, int32_t count) {
  // A short write raises EStreamWriteError instead of returning a count, so callers need not check
  // one.
  if (count > 0 && stream->WriteData(std::span<const uint8_t>(bytes, count), 0, count) != count)
    throw EStreamWriteError();
}

}  // namespace

// --- Types and lists ---

UString TResType::SectionName() const {
  // Icon groups and icons have fixed section names whatever Name holds; every other code uses Name
  // as the section.
  switch (Code) {
    case kResIconGroup: return u"icogrp";
    case kResIcon: return u"icon";
    default: return Name;
  }
}

int32_t TResList::Add(const UString& name) {
  // Capacity grows to 16 and then doubles (16, 32, 64 and so on) in one step whenever the vector
  // is full.
  if (fNames.size() == fNames.capacity()) fNames.reserve(fNames.empty() ? 16 : fNames.size() * 2);
  fNames.push_back(name);
  return Count() - 1;
}

// --- Memory stream over resource bytes ---

TMemStream::TMemStream(TByteArray bytes) : fBytes(std::move(bytes)) { fSize = fBytes.Length(); }

int32_t TMemStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  // Whoever else holds the bytes keeps them as they were.
  if (fBytes.RefCount() > 1) fBytes = TByteArray(fBytes.Data(), fBytes.Length());
  return TInMemoryStream::WriteData(buffer, offset, count);
}

bool TMemStream::ResizeStore(int64_t newCapacity) {
  try {
    // The store is a 32-bit byte array, so the capacity is narrowed; an allocation failure is
    // answered with false instead of raising.
    fBytes.SetLength(static_cast<int32_t>(newCapacity));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// --- Sources ---

UString TResSource::GetResourceName(const TResType& type, int32_t index) {
  // The list is built anew on every call, so asking for several indexes repeats the lookup each
  // time.
  TRef<TResList> list = GetResourceList(type);
  if (!list || index < 0 || index >= list->Count()) return {};
  return list->Name(index);
}

TRef<TMemStream> TResSource::OpenResource(const TResType& type, const UString& name) {
  TByteArray bytes = ReadResource(type, name);
  // A resource of zero bytes thus gives nil, just as a missing one does.
  if (bytes.Length() == 0) return nullptr;
  return MakeRef<TMemStream>(std::move(bytes));
}

TKxResSource::TKxResSource() = default;
TKxResSource::~TKxResSource() = default;

bool TKxResSource::Open(TRef<TStream> stream) {
  // Any earlier container is dropped first, so a failed Open leaves the source closed rather than
  // still on the old one.
  Close();
  if (!stream) return false;
  fStream = std::move(stream);
  try {
    fStream->SetPosition(0);
    const int64_t size = fStream->GetSize();
    uint8_t magic[kMagicLength];
    if (size < kMinContainerSize || fStream->Read(magic, kMagicLength) != kMagicLength ||
        std::memcmp(magic, kMagic, kMagicLength) != 0) {
      Close();
      return false;
    }
    // The last four bytes hold the index length; for example, a 200-byte file whose last field
    // reads 50 puts the index at 146..195.
    fStream->SetPosition(size - kIndexLengthSize);
    const int32_t indexLength = fStream->ReadInt32();
    const int64_t indexStart = size - kIndexLengthSize - indexLength;
    // A negative length puts the start past size - 4, and one longer than the room after the magic
    // puts it inside the magic; both are refused before a buffer of that length is made.
    if (indexStart < kMagicLength || indexStart > size - kIndexLengthSize) {
      Close();
      return false;
    }
    TByteArray text(indexLength);
    fStream->SetPosition(indexStart);
    TRef<TIniFile> index = MakeRef<TIniFile>();
    // A short read or an index that does not parse leaves the source closed.
    if (fStream->Read(std::span<uint8_t>(text.Data(), text.Length()), indexLength) != indexLength ||
        !IniLoadFromStream(index.Get(), MakeRef<TMemStream>(std::move(text)).Get())) {
      Close();
      return false;
    }
    // Set only once every check has passed, and IsOpen looks at nothing else.
    fIndex = std::move(index);
  } catch (...) {
    // Closed before rethrowing, so a stream failure never leaves a half-open source.
    Close();
    throw;
  }
  return true;
}

void TKxResSource::Close() {
  fIndex.Reset();
  fStream.Reset();
}

void TKxResSource::Cleanup() {
  Close();
  TResSource::Cleanup();
}

TRef<TResList> TKxResSource::GetResourceList(const TResType& type) {
  TRef<TResList> list = MakeRef<TResList>(type);
  // A closed source or an absent section yields an empty list rather than nil.
  const TIniList* section = fIndex ? IniFindSection(fIndex.Get(), type.SectionName()) : nullptr;
  for (int32_t i = 0; section && i < section->Count(); ++i) {
    const TIniItem* item = section->ItemAt(i);
    // Only keyed lines count, and each key loses its protecting '_' so that the names match what
    // AddResource was given.
    if (item->HasKey()) list->Add(NameOfKey(IniGetKey(item)));
  }
  return list;
}

TByteArray TKxResSource::ReadResource(const TResType& type, const UString& name) {
  if (!fIndex) return {};
  const TIniList* section = IniFindSection(fIndex.Get(), type.SectionName());
  // An item that is not found reads as the default 0, which ReadEntry rejects as an offset, so
  // missing resources come back empty.
  return ReadEntry(IniGetInteger(IniFindItem(section, KeyOfName(name)), 0));
}

TByteArray TKxResSource::ReadEntry(int64_t offset) {
  // Every entry, its length field included, lies strictly before the end.
  const int64_t size = fStream->GetSize();
  // Offset 0 would lie inside the magic. Example: in a 100-byte file, an entry at 6 of length 10
  // ends at 20, well before the end.
  if (offset <= 0 || offset + 4 >= size) return {};
  fStream->SetPosition(offset);
  const int32_t length = fStream->ReadInt32();
  // The index always follows the entries, so an entry reaching the last byte cannot be one; a
  // negative length is refused before anything is allocated.
  if (length < 0 || offset + length + 4 >= size) return {};
  TByteArray bytes(length);
  // A short read also gives empty bytes rather than partial ones.
  if (fStream->Read(std::span<uint8_t>(bytes.Data(), bytes.Length()), length) != length) return {};
  return bytes;
}

// --- Writer ---

TKxResWriter::TKxResWriter(TRef<TStream> stream) : fStream(std::move(stream)), fIndex(MakeRef<TIniFile>()) {
  // Truncating first means a reused stream keeps none of its old bytes.
  fStream->SetPosition(0);
  fStream->SetSize(0);
  WriteAll(fStream.Get(), kMagic, kMagicLength);
}

TKxResWriter::~TKxResWriter() = default;

bool TKxResWriter::AddResource(TResSource* source, const TResType& type, const UString& name,
                               const UString& alternativeName) {
  // Nothing may be appended after Finish, since the index already ends the stream.
  if (!source || fFinished) return false;
  const TByteArray bytes = source->ReadResource(type, name);
  if (bytes.Length() == 0) return false;
  // The recorded offset is that of the length field, which ReadEntry reads first.
  const int64_t offset = fStream->GetPosition();
  // The reader takes offsets as signed 32-bit numbers.
  if (offset + 4 + bytes.Length() > INT32_MAX) return false;
  TIniList* section = IniAddSection(fIndex.Get(), type.SectionName());
  // The key takes the alternative name when one is given, but the bytes were read under the
  // original name.
  IniSetInteger(IniAddItem(section, KeyOfName(alternativeName.empty() ? name : alternativeName)),
                static_cast<int32_t>(offset));
  fStream->WriteInt32(bytes.Length());
  WriteAll(fStream.Get(), bytes.Data(), bytes.Length());
  if (type.Code != kResIconGroup) return true;

  // The group reads its records back through the same source, under the original name.
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(TRef<TResSource>::Share(source));
  if (!group->Load(name)) return false;
  // Each icon is added under its decimal ID; if one fails, false is returned while the group and
  // the earlier icons stay written.
  for (int32_t i = 0; i < group->Count(); ++i)
    if (!AddResource(source, TResType::Icon(), IntegerToText(group->Entry(i).ID))) return false;
  return true;
}

void TKxResWriter::Finish() {
  if (fFinished) return;
  fFinished = true;
  // The index starts where the entries end, and its length is measured from the stream position
  // after saving.
  const int64_t indexStart = fStream->GetSize();
  fStream->SetPosition(indexStart);
  if (!IniSaveToStream(fIndex.Get(), fStream.Get(), true)) throw EStreamWriteError();
  fStream->WriteInt32(static_cast<int32_t>(fStream->GetPosition() - indexStart));
}

void TKxResWriter::Cleanup() {
  try {
    // Finish does nothing when it has already run, so an explicit Finish followed by clean-up
    // writes the index once.
    Finish();
  } catch (...) {
    // Clean-up cannot report; a caller that must know calls Finish first.
  }
  fIndex.Reset();
  fStream.Reset();
  TRefObject::Cleanup();
}

// --- Icon groups ---

bool TResIconGroup::Load(const UString& name) {
  // Cleared first so that a failed load keeps no records from before.
  fEntries.clear();
  TRef<TMemStream> stream = fSource ? fSource->OpenResource(TResType::IconGroup(), name) : nullptr;
  // Fewer than six bytes cannot hold the header.
  if (!stream || stream->GetSize() < kGroupHeaderSize) return false;
  stream->ReadUInt16();  // reserved
  const uint16_t type = stream->ReadUInt16();
  const uint16_t count = stream->ReadUInt16();
  if (type != kIconGroupType || count == 0) return false;
  // Every record whole, and nothing after the last one.
  if (stream->GetSize() != kGroupHeaderSize + int64_t{kGroupEntrySize} * count) return false;
  // Example: three records need exactly 6 + 3 * 14 = 48 bytes.
  fEntries.resize(count);
  for (TIconDirEntry& entry : fEntries) {
    entry.Width = stream->ReadUInt8();
    entry.Height = stream->ReadUInt8();
    entry.ColorCount = stream->ReadUInt8();
    entry.Reserved = stream->ReadUInt8();
    const uint16_t planes = stream->ReadUInt16();
    // A plane count of 0 is kept as 1.
    entry.Planes = planes == 0 ? 1 : planes;
    entry.BitCount = stream->ReadUInt16();
    entry.BytesInRes = stream->ReadUInt32();
    entry.ID = stream->ReadUInt16();
  }
  return true;
}

int32_t TResIconGroup::SelectIndex(int32_t width, int32_t height) const {
  if (fEntries.empty()) return -1;
  // Entry 0 is the first smaller candidate and the yardstick of the fitting
  // ones, without being a fitting candidate itself.
  int32_t smaller = 0;
  int32_t fitting = -1;
  const TIconDirEntry* reference = &fEntries[0];
  // Example: with records 16x16 at 4 bits, 32x32 at 32 bits and 48x48 at 32 bits, a request for
  // 24x24 makes record 1 fitting because it has more bits than record 0; record 2 fits but is
  // neither deeper nor smaller than record 1, so the answer is 1.
  for (int32_t i = 1; i < Count(); ++i) {
    const TIconDirEntry& entry = fEntries[static_cast<std::size_t>(i)];
    // Too small in either dimension: it replaces the smaller candidate when it is deeper, wider or
    // taller than that candidate.
    if (width > entry.PixelWidth() || height > entry.PixelHeight()) {
      const TIconDirEntry& best = Entry(smaller);
      if (entry.BitCount > best.BitCount || entry.PixelWidth() > best.PixelWidth() ||
          entry.PixelHeight() > best.PixelHeight())
        smaller = i;
    } else if (entry.BitCount > reference->BitCount || entry.PixelWidth() < reference->PixelWidth() ||
               entry.PixelHeight() < reference->PixelHeight()) {
      // A fitting record wins when it is deeper than the current yardstick or smaller in either
      // dimension.
      fitting = i;
      reference = &entry;
    }
  }
  // Without a fitting record after entry 0, the smaller candidate is returned, which may be entry
  // 0 itself.
  return fitting >= 0 ? fitting : smaller;
}

TRef<TImageRoot> TResIconGroup::MakeImage(int32_t index) {
  // An index of -1 from SelectIndex ends here as nil.
  if (!fSource || index < 0 || index >= Count()) return nullptr;
  const UString name = IntegerToText(Entry(index).ID);
  TRef<TMemStream> stream = fSource->OpenResource(TResType::Icon(), name);
  if (!stream) return nullptr;
  // Bytes that open with the PNG signature go to the image loader under a name ending in ".png";
  // all others are read as an icon bitmap.
  if (stream->GetSize() >= static_cast<int64_t>(sizeof kPngSignature) &&
      std::memcmp(stream->Memory(), kPngSignature, sizeof kPngSignature) == 0)
    return LoadImageFromStream(std::move(stream), name + u".png");
  TRef<TBitmapRoot> bitmap = ReadIconDib(stream.Get());
  if (!bitmap) return nullptr;
  return ImageFromBitmap(std::move(bitmap), name);
}

TRef<TImageRoot> TResIconGroup::SelectImage(int32_t width, int32_t height) {
  return MakeImage(SelectIndex(width, height));
}

void TResIconGroup::Cleanup() {
  fSource.Reset();
  TRefObject::Cleanup();
}

// --- Entry points ---

TRef<TResSource> OpenResSource(const UString& fileName) {
  // OpenReadStream may be unset, in which case no container can be opened.
  if (!HasExtension(fileName, u".kxres") || !OpenReadStream) return nullptr;
  TRef<TStream> stream = OpenReadStream(fileName);
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  // A nil stream makes Open fail, so an unreadable file also gives nil.
  if (!source->Open(std::move(stream))) return nullptr;
  return source;
}

TRef<TImageRoot> LoadIconImage(const UString& location, int32_t width, int32_t height) {
  UString file = location;
  int64_t index = 0;
  // The split is at the last comma, so "a,b.kxres,3" names the file "a,b.kxres" and index 3; text
  // after the comma that is not a number reads as 0.
  const std::size_t comma = location.rfind(u',');
  if (comma != UString::npos) {
    file = location.substr(0, comma);
    index = TByteString::FromText(location.substr(comma + 1)).ToIntDef(0);
  }
  TRef<TResSource> source = OpenResSource(ResolveConfigPath(file));
  if (!source) return nullptr;
  // Example: ",-5" asks for the group named "5", while ",2" takes the third name of the group
  // list.
  const UString groupName =
      index < 0 ? Int64ToText(-index) : source->GetResourceName(TResType::IconGroup(), static_cast<int32_t>(index));
  if (groupName.empty()) return nullptr;
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(std::move(source));
  if (!group->Load(groupName)) return nullptr;
  return group->SelectImage(width, height);
}

}  // namespace tamrel
