// Tone curves: an 8-bit to 8-bit mapping through a 256-entry table, either
// computed from control points with Catmull-Rom segments or loaded and edited
// directly. Drop shadows use them to shape their alpha (the "spread" of the
// shadow dialog, with ten built-in presets).
//
// A curve is stored in INI sections, in curve records of big-endian 16-bit
// values, and in curves files of four records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TStream;

struct TCurvePoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TCurvePoint&, const TCurvePoint&) = default;
};

// Both coordinates in 0..255.
bool IsValidCurvePoint(const TCurvePoint& point) noexcept;

// A plain object that its holder creates and deletes; not reference-counted.
class TCurvesData {
public:
  static constexpr int32_t kNoSelection = -4;
  static constexpr int32_t kCustomPreset = -1;

  TCurvesData();
  virtual ~TCurvesData();
  TCurvesData(const TCurvesData&) = delete;
  TCurvesData& operator=(const TCurvesData&) = delete;

  // Points mode, start (0, 0), end (255, 255), identity table, no
  // intermediate points. The preset index and name stay.
  void Reset();
  // 0..9 loads that preset's curve; any other index marks the curve custom
  // (-1) and keeps its points and table.
  void SetPreset(int32_t index);
  // Recomputes the table from the points.
  void Calculate();

  // Outside 0..255 a read answers 0 and a write is ignored.
  uint8_t GetValue(int32_t x) const noexcept;
  void SetValue(int32_t x, uint8_t value) noexcept;
  const std::array<uint8_t, 256>& Table() const noexcept { return fTable; }

  // One curve record. An invalid record resets the curve and answers false;
  // a short stream raises EStreamReadError.
  bool LoadFromStream(TStream* stream);
  bool SaveToStream(TStream* stream) const;
  // 256 table bytes. A short stream answers false and leaves the mode (the
  // bytes that came are in the table); a whole table enters table mode.
  bool LoadTableFromStream(TStream* stream);
  bool SaveTableToStream(TStream* stream) const;

  // The keys "cdCount", "cdIndex" and "cd<n>X"/"cd<n>Y" of a section. An
  // invalid section resets the curve and answers false.
  bool ReadFromIni(TIniFile* document, const UString& section);
  void WriteToIni(TIniFile* document, const UString& section) const;

  // Copies mode, points (in points mode), table, selection, preset and name.
  void Assign(const TCurvesData& other);
  bool IsIdentity() const noexcept;
  // Switching table mode off recomputes the table from the points.
  void SetTableMode(bool tableMode);
  // Frees the intermediate points and enters points mode; the table stays.
  void ClearPoints();
  // Removes the selected intermediate point (points mode only) and recomputes.
  void DeleteSelectedPoint();
  // Drops intermediate points equal to the start point, the end point or the
  // point before them; the table stays.
  void RemoveDuplicatePoints();
  // Sets the entries between x1 and x2 to the straight line through the two
  // points, rounded half to even and clamped.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  const UString& PresetName() const noexcept { return fPresetName; }
  int32_t PresetIndex() const noexcept { return fPresetIndex; }
  bool TableMode() const noexcept { return fTableMode; }
  int32_t SelectedPoint() const noexcept { return fSelectedPoint; }
  void SetSelectedPoint(int32_t index) noexcept { fSelectedPoint = index; }
  const TCurvePoint& StartPoint() const noexcept { return fStartPoint; }
  const TCurvePoint& EndPoint() const noexcept { return fEndPoint; }
  void SetStartPoint(const TCurvePoint& point) noexcept { fStartPoint = point; }
  void SetEndPoint(const TCurvePoint& point) noexcept { fEndPoint = point; }
  // The intermediate points in the order they were read or added; an editor
  // changes them and calls Calculate.
  const std::vector<TCurvePoint>& Points() const noexcept { return fPoints; }
  std::vector<TCurvePoint>& Points() noexcept { return fPoints; }

private:
  void PlotSegment(const TCurvePoint& p1, const TCurvePoint& p2, const TCurvePoint& p3, const TCurvePoint& p4);
  bool LoadCurveRecord(TStream* stream);
  bool ReadIniPoints(TIniFile* document, const UString& section, int32_t count);

  UString fPresetName;
  int32_t fSelectedPoint = kNoSelection;
  int32_t fPresetIndex = 0;
  bool fTableMode = false;
  std::array<uint8_t, 256> fTable{};
  TCurvePoint fStartPoint;
  TCurvePoint fEndPoint;
  std::vector<TCurvePoint> fPoints;
};

// A curves file: the little-endian header 0x05000400 and four curve records.
// Loading stops at the first invalid record and answers false.
inline constexpr uint32_t kCurvesFileHeader = 0x05000400;
bool LoadCurvesFile(TStream* stream, std::span<TCurvesData* const, 4> curves);
bool SaveCurvesFile(TStream* stream, std::span<TCurvesData* const, 4> curves);

// Table files, which nothing reads or writes yet. Their two layouts do not
// match: loading takes a 768-byte stream as the second to fourth tables (the
// first curve untouched) and any other stream as four tables in order,
// stopping at the first short one; saving writes the first table only when
// it is not the identity, then the second to fourth, then an identity table.
bool LoadTablesFile(TStream* stream, std::span<TCurvesData* const, 4> curves);
bool SaveTablesFile(TStream* stream, std::span<TCurvesData* const, 4> curves);

}  // namespace tamrel
