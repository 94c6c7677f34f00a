// The packed resource container: one file of named resources grouped by
// type, in which the program ships its icons ("icons.kxres").
//
// Layout (little-endian): the magic "KXRES0"; the entries, each a signed
// 32-bit length and that many bytes; an object-text index (UTF-8 with a
// byte-order mark) with one section per type, whose keys are the resource
// names and whose values are the file offsets of the entries' length
// fields; last, the index's byte length as a signed 32-bit number.
//
// Icon groups have the layout of the icon-group resources of Windows
// executables; their icons are PNG files or icon bitmaps, decoded through
// the imaging services (formats/ImagingServices.h).
//
// Invalid containers and missing resources answer false, empty or nil.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/ByteArray.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"

namespace tamrel {

class TIniFile;

inline constexpr int32_t kResIconGroup = 0;
inline constexpr int32_t kResIcon = 1;

struct TResType {
  // kResIconGroup, kResIcon, or any other value for a named type.
  int32_t Code = kResIconGroup;
  UString Name;  // only for named types

  static TResType IconGroup() { return {kResIconGroup, {}}; }
  static TResType Icon() { return {kResIcon, {}}; }
  static TResType Named(const UString& name, int32_t code = 2) { return {code, name}; }
  // "icogrp", "icon" or the name.
  UString SectionName() const;
};

// The names of the resources of one type.
class TResList : public TRefObject {
public:
  explicit TResList(TResType type) : fResType(std::move(type)) {}

  const TResType& ResType() const noexcept { return fResType; }
  int32_t Count() const noexcept { return static_cast<int32_t>(fNames.size()); }
  // The caller keeps the index inside 0..Count-1.
  const UString& Name(int32_t index) const { return fNames[static_cast<std::size_t>(index)]; }
  // Appends; answers the index.
  int32_t Add(const UString& name);

private:
  TResType fResType;
  std::vector<UString> fNames;
};

// A memory stream over a resource's bytes, sharing them rather than copying;
// the first write gives the stream bytes of its own.
class TMemStream : public TInMemoryStream {
public:
  explicit TMemStream(TByteArray bytes);

  uint8_t* Memory() override { return fBytes.Data(); }
  int64_t Capacity() const override { return fBytes.Length(); }
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;

protected:
  bool ResizeStore(int64_t newCapacity) override;
  void ReleaseStore() override { fBytes.Clear(); }

private:
  TByteArray fBytes;
};

// An abstract source of resources.
class TResSource : public TRefObject {
public:
  // The index-th name of GetResourceList; empty outside the list.
  virtual UString GetResourceName(const TResType& type, int32_t index);
  // The names of that type (an empty list when there are none).
  virtual TRef<TResList> GetResourceList(const TResType& type) = 0;
  // Empty when the resource is missing.
  virtual TByteArray ReadResource(const TResType& type, const UString& name) = 0;
  // A stream at position 0 over ReadResource's bytes; nil when they are empty.
  virtual TRef<TMemStream> OpenResource(const TResType& type, const UString& name);
};

// A container being read. Closed when made; open after a successful Open.
class TKxResSource : public TResSource {
public:
  TKxResSource();
  // Checks the container and reads its index; false (and closed) when it is
  // not a valid container. Exceptions of the stream pass to the caller after
  // the source has been closed.
  bool Open(TRef<TStream> stream);
  void Close();
  bool IsOpen() const noexcept { return static_cast<bool>(fIndex); }

  // Every keyed line of the type's section, in order, with the '_' that
  // protects names starting with a digit or '_' removed.
  TRef<TResList> GetResourceList(const TResType& type) override;
  TByteArray ReadResource(const TResType& type, const UString& name) override;
  void Cleanup() override;

protected:
  ~TKxResSource() override;

private:
  TByteArray ReadEntry(int64_t offset);

  TRef<TStream> fStream;
  TRef<TIniFile> fIndex;
};

// A container being written. The entries go to the stream as they are
// added; the index follows at Finish, or at clean-up when Finish was not
// called (where a failure can no longer be reported).
class TKxResWriter : public TRefObject {
public:
  // Empties the stream (which must be set) and writes the magic.
  explicit TKxResWriter(TRef<TStream> stream);

  // Copies one resource from the source, stored under the alternative name
  // when one is given. An icon group brings its icons along. False when the
  // resource (or, for a group, the group's layout or one of its icons) is
  // missing, or when the container would outgrow 32-bit offsets.
  bool AddResource(TResSource* source, const TResType& type, const UString& name,
                   const UString& alternativeName = UString());
  // Writes the index and its length. Raises the stream's exceptions.
  void Finish();
  void Cleanup() override;

protected:
  ~TKxResWriter() override;

private:
  TRef<TStream> fStream;
  TRef<TIniFile> fIndex;
  bool fFinished = false;
};

// One record of an icon group.
struct TIconDirEntry {
  uint8_t Width = 0;  // 0 stands for 256
  uint8_t Height = 0;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint16_t ID = 0;  // the icon resource's name, in decimal

  int32_t PixelWidth() const noexcept { return Width == 0 ? 256 : Width; }
  int32_t PixelHeight() const noexcept { return Height == 0 ? 256 : Height; }
};

// The icons of one icon group, and the choice of the one that fits a size.
class TResIconGroup : public TRefObject {
public:
  explicit TResIconGroup(TRef<TResSource> source) : fSource(std::move(source)) {}

  // Reads the group's records; false (and none kept) unless the resource
  // holds exactly one or more well-formed records.
  bool Load(const UString& name);
  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  // The caller keeps the index inside 0..Count-1.
  const TIconDirEntry& Entry(int32_t index) const { return fEntries[static_cast<std::size_t>(index)]; }

  // The record whose icon serves the wanted size: the best of those at
  // least as large, else the best smaller one; -1 without records.
  int32_t SelectIndex(int32_t width, int32_t height) const;
  // The decoded icon of a record; nil when it is missing or not decodable.
  TRef<TImageRoot> MakeImage(int32_t index);
  TRef<TImageRoot> SelectImage(int32_t width, int32_t height);

  void Cleanup() override;

private:
  TRef<TResSource> fSource;
  std::vector<TIconDirEntry> fEntries;
};

// An open container for a ".kxres" file (any letter case), else nil.
TRef<TResSource> OpenResSource(const UString& fileName);
// An icon from a location "file[,index]": a negative index names the icon
// group by its number, any other picks the group by position. The file goes
// through ResolveConfigPath.
TRef<TImageRoot> LoadIconImage(const UString& location, int32_t width, int32_t height);

}  // namespace tamrel
