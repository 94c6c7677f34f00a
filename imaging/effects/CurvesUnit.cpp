/*
 * A tone curve keeps a start point, an end point, the intermediate points and a 256-entry lookup
 * table. Calculate fills the table from the points: it plots Catmull-Rom segments by forward
 * differencing, then flattens the ends and pins each control point's exact value. Curve records
 * from streams or presets and INI sections each check the points, store them and call Calculate.
 * Table mode instead loads or edits the table directly and leaves the points out. The file
 * functions read and write four curves in sequence.
 */
#include "imaging/effects/CurvesUnit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/effects/CurvePresets.h"

namespace tamrel {
namespace {

using TMatrix4 = std::array<std::array<double, 4>, 4>;

// This bounds the name length read from a preset record before a string of that size is allocated.
constexpr int32_t kMaxPresetNameLength = 999999;

// This is a plain row-by-column product; PlotSegment uses it to turn the basis and geometry into
// forward-difference start values.
TMatrix4 MultiplyMatrix4(const TMatrix4& a, const TMatrix4& b) {
  TMatrix4 result{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      result[i][j] = sum;
    }
  return result;
}

// Nearest integer, halves to even, limited to a table index or value.
int32_t RoundToByteRange(double value) noexcept {
  // Under the default rounding mode nearbyint gives 2.5 → 2 and 3.5 → 4.
  const double rounded = std::nearbyint(value);
  // The negated comparison also sends NaN to 0, not just negatives.
  if (!(rounded > 0.0)) return 0;
  if (rounded > 255.0) return 255;
  return static_cast<int32_t>(rounded);
}

// Only the low 16 bits are written, high byte first, matching ReadUInt16BE in ReadRecordPoint.
void WriteUInt16BE(TStream* stream, int32_t value) {
  stream->WriteByte(static_cast<uint8_t>(value >> 8));
  stream->WriteByte(static_cast<uint8_t>(value));
}

// Coordinates come back as 0..65535, so callers must check them with IsValidCurvePoint.
TCurvePoint ReadRecordPoint(TStream* stream) {
  TCurvePoint point;
  point.X = stream->ReadUInt16BE();
  point.Y = stream->ReadUInt16BE();
  return point;
}

void WriteRecordPoint(TStream* stream, const TCurvePoint& point) {
  WriteUInt16BE(stream, point.X);
  WriteUInt16BE(stream, point.Y);
}

// For example, n = 3 and axis X give "cd3X"; the ASCII digits are widened one by one.
UString PointKey(int32_t n, char16_t axis) {
  UString key = u"cd";
  for (char digit : std::to_string(n)) key += static_cast<char16_t>(digit);
  key += axis;
  return key;
}

// A missing key reads as 0, so an absent point becomes (0, 0), which is valid.
TCurvePoint ReadIniPoint(TIniFile* document, const UString& section, int32_t n) {
  return {IniReadSectionInteger(document, section, PointKey(n, u'X'), 0),
          IniReadSectionInteger(document, section, PointKey(n, u'Y'), 0)};
}

void WriteIniPoint(TIniFile* document, const UString& section, int32_t n, const TCurvePoint& point) {
  IniWriteSectionInteger(document, section, PointKey(n, u'X'), point.X);
  IniWriteSectionInteger(document, section, PointKey(n, u'Y'), point.Y);
}

// A table written short would read back as another layout: raise, as the
// typed writes do.
void WriteTable(TStream* stream, const std::array<uint8_t, 256>& table) {
  if (stream->Write(table, 256) != 256) throw EStreamWriteError();
}

void WriteIdentityTable(TStream* stream) {
  std::array<uint8_t, 256> identity;
  for (int32_t x = 0; x < 256; ++x) identity[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x);
  WriteTable(stream, identity);
}

}  // namespace

bool IsValidCurvePoint(const TCurvePoint& point) noexcept {
  return point.X >= 0 && point.X <= 255 && point.Y >= 0 && point.Y <= 255;
}

TCurvesData::TCurvesData() { Reset(); }

TCurvesData::~TCurvesData() = default;

// The selection, the preset index and the preset name are not touched here.
void TCurvesData::Reset() {
  fTableMode = false;
  fStartPoint = {0, 0};
  fEndPoint = {255, 255};
  for (int32_t x = 0; x < 256; ++x) fTable[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x);
  fPoints.clear();
}

// When the record exists, the name's bytes are widened one per character, and the bytes after the
// name are loaded as an ordinary curve record.
void TCurvesData::SetPreset(int32_t index) {
  const std::span<const uint8_t> record = CurvePresetRecord(index);
  if (record.empty()) {
    fPresetIndex = kCustomPreset;
    fPresetName.clear();
    return;
  }
  fPresetIndex = index;
  TStringStream stream(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
  const int32_t nameLength = stream.ReadInt32();
  fPresetName.clear();
  if (nameLength >= 0 && nameLength <= kMaxPresetNameLength) {
    std::string name(static_cast<std::size_t>(nameLength), '\0');
    stream.ReadAnsiChars(name, 1, nameLength);
    for (char c : name) fPresetName += static_cast<char16_t>(static_cast<uint8_t>(c));
  }
  // A failed record resets the curve, but the preset index set above stays.
  LoadFromStream(&stream);
}

uint8_t TCurvesData::GetValue(int32_t x) const noexcept {
  if (x < 0 || x > 255) return 0;
  return fTable[static_cast<std::size_t>(x)];
}

void TCurvesData::SetValue(int32_t x, uint8_t value) noexcept {
  if (x < 0 || x > 255) return;
  fTable[static_cast<std::size_t>(x)] = value;
}

// Each segment is plotted with its neighbouring controls as tangent points, and the end controls
// repeat themselves at the edges. For Cone's controls c0, c1, c2, segment 0 uses (c0, c0, c1, c2)
// and segment 1 uses (c0, c1, c2, c2).
void TCurvesData::Calculate() {
  // The control list: intermediate points whose x repeats the previous
  // control point's x take no part.
  std::vector<TCurvePoint> controls;
  controls.reserve(fPoints.size() + 2);
  controls.push_back(fStartPoint);
  // The points are not sorted; only a point whose X equals the last kept control's X is skipped.
  // The end point is always appended.
  for (const TCurvePoint& point : fPoints)
    if (point.X != controls.back().X) controls.push_back(point);
  controls.push_back(fEndPoint);

  // controls always holds at least the start and the end point, so last is at least 1.
  const std::size_t last = controls.size() - 1;
  for (std::size_t i = 0; i < last; ++i)
    PlotSegment(controls[i == 0 ? 0 : i - 1], controls[i], controls[i + 1], controls[i + 1 == last ? last : i + 2]);

  const auto value = [](const TCurvePoint& point) { return static_cast<uint8_t>(std::clamp(point.Y, 0, 255)); };
  // Entries left of the start point take its value. The clamp against 256 guards a start X that
  // lies above the table.
  for (int32_t x = 0; x < std::min(fStartPoint.X, 256); ++x) fTable[static_cast<std::size_t>(x)] = value(fStartPoint);
  // Entries from the end X up to 255 take the end value. Cove - Shallow, ending at (128, 255),
  // sets entries 128..255 to 255.
  for (int32_t x = std::max(fEndPoint.X, 0); x < 256; ++x) fTable[static_cast<std::size_t>(x)] = value(fEndPoint);
  // Control points go in last, so their exact Y replaces any rounded plot at that X. SetValue
  // ignores an X outside 0..255.
  for (const TCurvePoint& point : controls) SetValue(point.X, value(point));
}

// This plots the Catmull-Rom segment from p2 to p3, with p1 and p4 shaping the tangents. The
// geometry holds X in column 0 and Y in column 1; the other columns are zero.
void TCurvesData::PlotSegment(const TCurvePoint& p1, const TCurvePoint& p2, const TCurvePoint& p3,
                              const TCurvePoint& p4) {
  const TMatrix4 geometry = {{{double(p1.X), double(p1.Y), 0.0, 0.0},
                              {double(p2.X), double(p2.Y), 0.0, 0.0},
                              {double(p3.X), double(p3.Y), 0.0, 0.0},
                              {double(p4.X), double(p4.Y), 0.0, 0.0}}};
  static constexpr TMatrix4 kCatmullRom = {{{-0.5, 1.5, -1.5, 0.5},
                                            {1.0, -2.5, 2.0, -0.5},
                                            {-0.5, 0.0, 0.5, 0.0},
                                            {0.0, 1.0, 0.0, 0.0}}};
  // The step is the single-precision 0.001, widened: the plotted points
  // depend on that exact value.
  const double d = static_cast<double>(0.001f);
  const double d2 = d * d;
  const double d3 = d * d * d;
  // Rows give the value at t = 0 and the first, second and third forward differences of a cubic a
  // t^3 + b t^2 + c t + d for step d. For example, row 1 is a d^3 + b d^2 + c d.
  const TMatrix4 forward = {{{0.0, 0.0, 0.0, 1.0}, {d3, d2, d, 0.0}, {6.0 * d3, 2.0 * d2, 0.0, 0.0}, {6.0 * d3, 0.0, 0.0, 0.0}}};
  const TMatrix4 steps = MultiplyMatrix4(forward, MultiplyMatrix4(kCatmullRom, geometry));

  // Steps 0 to 2 add each difference before it is advanced, so every term uses its previous value,
  // as forward differencing requires.
  double x = steps[0][0], dx = steps[1][0], dx2 = steps[2][0];
  const double dx3 = steps[3][0];
  double y = steps[0][1], dy = steps[1][1], dy2 = steps[2][1];
  const double dy3 = steps[3][1];

  // At t = 0 the curve is at p2; the rounding clamps the index into 0..255.
  int32_t lastX = RoundToByteRange(x);
  int32_t lastY = RoundToByteRange(y);
  fTable[static_cast<std::size_t>(lastX)] = static_cast<uint8_t>(lastY);
  // 1000 steps of about 0.001 carry t to about 1, that is, to near p3.
  for (int step = 0; step < 1000; ++step) {
    x += dx;
    dx += dx2;
    dx2 += dx3;
    y += dy;
    dy += dy2;
    dy2 += dy3;
    const int32_t newX = RoundToByteRange(x);
    const int32_t newY = RoundToByteRange(y);
    // Many steps round to the same pixel, so the table is written only when the rounded point
    // changes.
    if (newX != lastX || newY != lastY) fTable[static_cast<std::size_t>(newX)] = static_cast<uint8_t>(newY);
    lastX = newX;
    lastY = newY;
  }
}

// Reset undoes any points the failed record had already stored.
bool TCurvesData::LoadFromStream(TStream* stream) {
  if (LoadCurveRecord(stream)) return true;
  Reset();
  return false;
}

bool TCurvesData::LoadCurveRecord(TStream* stream) {
  // A record needs at least the start and end points; counts of 256 or more are rejected.
  const int32_t count = stream->ReadUInt16BE();
  if (count < 2 || count > 255) return false;
  fPoints.clear();
  fStartPoint = ReadRecordPoint(stream);
  if (!IsValidCurvePoint(fStartPoint)) return false;
  for (int32_t n = 1; n <= count - 2; ++n) {
    // A coordinate above 255 ends the points; the end point is then read
    // from the values that follow the bad one.
    const TCurvePoint point = ReadRecordPoint(stream);
    if (!IsValidCurvePoint(point)) break;
    fPoints.push_back(point);
  }
  fEndPoint = ReadRecordPoint(stream);
  if (!IsValidCurvePoint(fEndPoint)) return false;
  // A good record always leaves table mode and rebuilds the table.
  fTableMode = false;
  Calculate();
  return true;
}

// The count written is the intermediate points plus two, and the order matches what
// LoadCurveRecord reads.
bool TCurvesData::SaveToStream(TStream* stream) const {
  WriteUInt16BE(stream, static_cast<int32_t>(fPoints.size()) + 2);
  WriteRecordPoint(stream, fStartPoint);
  for (const TCurvePoint& point : fPoints) WriteRecordPoint(stream, point);
  WriteRecordPoint(stream, fEndPoint);
  return true;
}

// The points are cleared only after a whole table has arrived.
bool TCurvesData::LoadTableFromStream(TStream* stream) {
  if (stream->Read(fTable, 256) < 256) return false;
  fTableMode = true;
  fPoints.clear();
  return true;
}

bool TCurvesData::SaveTableToStream(TStream* stream) const {
  // WriteTable raises on a short write, so true is answered only after all 256 bytes are written.
  WriteTable(stream, fTable);
  return true;
}

// A count of -1 marks a preset stored by index, with "cdIndex" read as 0 when it is missing.
// Otherwise a count of 2..255 names keys 0..count-1; for example, 3 reads cd0, cd1 and cd2.
bool TCurvesData::ReadFromIni(TIniFile* document, const UString& section) {
  const int32_t count = IniReadSectionInteger(document, section, u"cdCount", 0);
  if (count == -1) {
    SetPreset(IniReadSectionInteger(document, section, u"cdIndex", 0));
    return true;
  }
  if (count > 1 && count < 256 && ReadIniPoints(document, section, count)) return true;
  Reset();
  return false;
}

bool TCurvesData::ReadIniPoints(TIniFile* document, const UString& section, int32_t count) {
  fPoints.clear();
  fStartPoint = ReadIniPoint(document, section, 0);
  if (!IsValidCurvePoint(fStartPoint)) return false;
  // Unlike the stream record, a bad point here does not shift the end point, which is always read
  // from key count - 1.
  for (int32_t n = 1; n <= count - 2; ++n) {
    const TCurvePoint point = ReadIniPoint(document, section, n);
    if (!IsValidCurvePoint(point)) break;
    fPoints.push_back(point);
  }
  fEndPoint = ReadIniPoint(document, section, count - 1);
  if (!IsValidCurvePoint(fEndPoint)) return false;
  fTableMode = false;
  Calculate();
  return true;
}

// A custom curve is stored only as its points; the table is rebuilt from them when read.
void TCurvesData::WriteToIni(TIniFile* document, const UString& section) const {
  if (fPresetIndex != kCustomPreset) {
    IniWriteSectionInteger(document, section, u"cdCount", -1);
    IniWriteSectionInteger(document, section, u"cdIndex", fPresetIndex);
    return;
  }
  const int32_t pointCount = static_cast<int32_t>(fPoints.size());
  IniWriteSectionInteger(document, section, u"cdCount", pointCount + 2);
  WriteIniPoint(document, section, 0, fStartPoint);
  for (int32_t n = 1; n <= pointCount; ++n)
    WriteIniPoint(document, section, n, fPoints[static_cast<std::size_t>(n - 1)]);
  WriteIniPoint(document, section, pointCount + 1, fEndPoint);
}

// In table mode the other curve's points are not copied: this curve's list ends empty while its
// start and end stay as they were.
void TCurvesData::Assign(const TCurvesData& other) {
  if (&other == this) return;
  fPoints.clear();
  fTableMode = other.fTableMode;
  if (!other.fTableMode) {
    fPoints = other.fPoints;
    fStartPoint = other.fStartPoint;
    fEndPoint = other.fEndPoint;
  }
  fTable = other.fTable;
  fSelectedPoint = other.fSelectedPoint;
  fPresetIndex = other.fPresetIndex;
  fPresetName = other.fPresetName;
}

bool TCurvesData::IsIdentity() const noexcept {
  // The identity maps each entry to its own index.
  for (int32_t x = 0; x < 256; ++x)
    if (fTable[static_cast<std::size_t>(x)] != x) return false;
  return true;
}

void TCurvesData::SetTableMode(bool tableMode) {
  // Turning table mode on keeps the current table and points.
  fTableMode = tableMode;
  if (!tableMode) Calculate();
}

void TCurvesData::ClearPoints() {
  fPoints.clear();
  fTableMode = false;
}

void TCurvesData::DeleteSelectedPoint() {
  // The selection indexes the intermediate points only; kNoSelection (-4) fails the lower bound.
  if (fTableMode || fSelectedPoint < 0 || fSelectedPoint >= static_cast<int32_t>(fPoints.size())) return;
  fPoints.erase(fPoints.begin() + fSelectedPoint);
  fSelectedPoint = kNoSelection;
  Calculate();
}

void TCurvesData::RemoveDuplicatePoints() {
  // The walk goes backwards so each erase shifts only entries already visited. A run A, A, A loses
  // entries 2 and 1 and keeps entry 0.
  for (std::size_t i = fPoints.size(); i-- > 0;) {
    const TCurvePoint& point = fPoints[i];
    if (point == fStartPoint || point == fEndPoint || (i > 0 && point == fPoints[i - 1])) {
      fPoints.erase(fPoints.begin() + static_cast<std::ptrdiff_t>(i));
      fSelectedPoint = kNoSelection;
    }
  }
}

void TCurvesData::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Equal X values set just that one entry, with Y clamped.
  if (x1 == x2) {
    SetValue(x1, static_cast<uint8_t>(std::clamp(y1, 0, 255)));
    return;
  }
  // Widening to 64 bits keeps y1 * dx and dy * (x - x1) exact for any int32 inputs.
  const int64_t dx = int64_t(x2) - x1;
  const int64_t dy = int64_t(y2) - y1;
  // Only the part of the span inside 0..255 is written.
  const int32_t from = std::max(std::min(x1, x2), 0);
  const int32_t to = std::min(std::max(x1, x2), 255);
  for (int32_t x = from; x <= to; ++x) {
    // One correctly rounded division of exact integers, so halves stay
    // exact and round to even.
    const double value = static_cast<double>(int64_t(y1) * dx + dy * (int64_t(x) - x1)) / static_cast<double>(dx);
    fTable[static_cast<std::size_t>(x)] = static_cast<uint8_t>(RoundToByteRange(value));
  }
}

bool LoadCurvesFile(TStream* stream, std::span<TCurvesData* const, 4> curves) {
  // Curves are read in order, so curves loaded before a failing record keep their new data.
  if (stream->ReadUInt32() != kCurvesFileHeader) return false;
  for (TCurvesData* curve : curves)
    if (!curve->LoadFromStream(stream)) return false;
  return true;
}

bool SaveCurvesFile(TStream* stream, std::span<TCurvesData* const, 4> curves) {
  stream->WriteUInt32(kCurvesFileHeader);
  // Each record's SaveToStream always answers true here.
  for (TCurvesData* curve : curves) curve->SaveToStream(stream);
  return true;
}

bool LoadTablesFile(TStream* stream, std::span<TCurvesData* const, 4> curves) {
  // Exactly 768 bytes left means three tables, which start at the second curve.
  const std::size_t first = stream->Remaining() == 3 * 256 ? 1 : 0;
  for (std::size_t i = first; i < curves.size(); ++i)
    if (!curves[i]->LoadTableFromStream(stream)) return false;
  return true;
}

bool SaveTablesFile(TStream* stream, std::span<TCurvesData* const, 4> curves) {
  if (!curves[0]->IsIdentity()) curves[0]->SaveTableToStream(stream);
  for (std::size_t i = 1; i < curves.size(); ++i) curves[i]->SaveTableToStream(stream);
  WriteIdentityTable(stream);
  return true;
}

}  // namespace tamrel
