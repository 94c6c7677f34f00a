// The key/value file "task.info" of the task-folder queue: a 16-byte stamp
// that is new at every save, then records of a LEB128 key length, a LEB128
// value length, the key and the value. The stamp lets a reader tell a new
// version from the one it holds without comparing contents. This is not the
// task list's document (tasklist::TTaskData).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxHashUtils.h"

namespace tamrel {

class TStream;

namespace taskqueue {

// Key and value are bytes (UTF-8 where they carry text); an empty value
// means the key is absent.
struct TDataItem {
  std::string Key;
  std::string Value;
};

using TFileStamp = TGUID;

class TTaskData : public TRefObject {
public:
  TTaskData();

  // The item's position, or -1.
  int32_t IndexOf(const std::string& key) const;
  // Adds an item with an empty value when the key is missing.
  int32_t IndexOfOrAdd(const std::string& key);
  std::string GetValue(const std::string& key) const;
  void SetValue(const std::string& key, const std::string& value);

  // Reads from the stream's position to its end and parses it. False for
  // fewer than 16 bytes (nothing changes) and for a record that does not
  // fit (values read so far stay). An unchanged stamp leaves every value,
  // local ones included.
  bool LoadFromStream(TStream* stream);
  // A new stamp, then every item with a value, in item order.
  void SaveToStream(TStream* stream);
  void Clear();

  const TFileStamp& Stamp() const noexcept { return fStamp; }
  int32_t Count() const noexcept { return fCount; }
  const TDataItem& Item(int32_t index) const { return fItems[index]; }

private:
  bool Parse(const uint8_t* bytes, int64_t size);
  void Compact();

  TFileStamp fStamp{};
  std::vector<TDataItem> fItems;  // capacity starts at 16 and doubles
  int32_t fCount = 0;
  TIntHashList fIndex;  // key -> position; -1 for a removed item
};

}  // namespace taskqueue
}  // namespace tamrel
