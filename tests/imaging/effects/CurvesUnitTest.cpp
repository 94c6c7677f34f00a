/*
 * Tests for TCurvesData, a 256-entry lookup table computed from a Catmull-Rom spline through a
 * start point, intermediate points and an end point, or edited entry by entry in table mode.
 * Presets supply named point sets, and ReferenceTable recomputes each expected table
 * independently. The other tests cover how editing, selection and Assign interact with the table,
 * the big-endian 16-bit curve records and the files of four curves or raw tables built from them,
 * and INI sections keyed by cdCount, cdIndex and cdNX/cdNY. Failed loads generally reset the curve
 * to the identity without touching its preset index.
 */
#include "imaging/effects/CurvesUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

// Big-endian 16-bit values, as in a curve record.
std::string Record(std::initializer_list<int> values) {
  // Each value becomes its high byte then its low byte, so 300 is written as 0x01, 0x2C.
  std::string bytes;
  for (int value : values) {
    bytes += static_cast<char>((value >> 8) & 0xFF);
    bytes += static_cast<char>(value & 0xFF);
  }
  return bytes;
}

TRef<TStringStream> TextStreamOf(const std::string& bytes) { return MakeRef<TStringStream>(bytes); }

std::string BytesOf(TStringStream* stream) { return stream->DataString(); }

std::vector<uint8_t> TableOf(const TCurvesData& curve) { return {curve.Table().begin(), curve.Table().end()}; }

std::vector<uint8_t> IdentityTable() {
  // Entry x holds x, the table of a curve that changes nothing.
  std::vector<uint8_t> table(256);
  for (int x = 0; x < 256; ++x) table[x] = static_cast<uint8_t>(x);
  return table;
}

void WriteInts(TIniFile* document, std::initializer_list<std::pair<const char16_t*, int>> keys) {
  // Every key goes into section "S", which is the section the INI tests read.
  for (const auto& [key, value] : keys) IniWriteSectionInteger(document, u"S", key, value);
}

// --- The spline, checked against a plain evaluation ---

struct TPresetCase {
  int Index;
  const char16_t* Name;
  std::vector<TCurvePoint> Points;  // start, intermediate points, end
};

const std::vector<TPresetCase>& PresetCases() {
  // Each entry's first and last points are the curve's start and end points. Only the ones between
  // become Points().
  static const std::vector<TPresetCase> cases = {
      {0, u"Linear", {{0, 0}, {255, 255}}},
      {1, u"Cone", {{0, 0}, {128, 255}, {255, 0}}},
      {2, u"Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}},
      {3, u"Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}},
      {4, u"Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}},
      {5, u"Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
      {6, u"Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
      {7, u"Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
      {8, u"Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
      {9, u"Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
  };
  return cases;
}

// Rounds to nearest, with ties to even under the default rounding mode, then clamps to 0 through
// 255. For example, 255.6 becomes 255 and -0.4 becomes 0.
int Clamped(double value) { return static_cast<int>(std::fmin(std::fmax(std::nearbyint(value), 0.0), 255.0)); }

// The textbook Catmull-Rom polynomial evaluated directly at t = k * step,
// with the step the single-precision 0.001; each entry takes the y of the
// last sample that lands on it, then the flat ends and the control points.
std::vector<uint8_t> ReferenceTable(const std::vector<TCurvePoint>& points) {
  // Starting from the identity means entries that no sample lands on keep their own x.
  std::vector<uint8_t> table = IdentityTable();
  // The float 0.001 widened to double is slightly above 0.001, so k = 1000 gives t just past 1.
  // This matches a single-precision step.
  const double step = 0.001f;
  const int last = static_cast<int>(points.size()) - 1;
  // Clamping the index repeats the first or last point as its own outer neighbour on the first and
  // last segments.
  const auto at = [&](int i) { return points[std::max(0, std::min(i, last))]; };
  const auto spline = [](double p0, double p1, double p2, double p3, double t) {
    return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
  };
  for (int i = 0; i < last; ++i) {
    const TCurvePoint p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    for (int k = 0; k <= 1000; ++k) {
      const double t = k * step;
      // The x sample, rounded, picks the entry and the y sample fills it. Later samples on the
      // same entry overwrite earlier ones.
      table[Clamped(spline(p0.X, p1.X, p2.X, p3.X, t))] =
          static_cast<uint8_t>(Clamped(spline(p0.Y, p1.Y, p2.Y, p3.Y, t)));
    }
  }
  // Left of the start point the table is flat at the start's y. Cove - Deep starts at x = 1, so
  // entry 0 gets 63.
  for (int x = 0; x < points.front().X; ++x) table[x] = static_cast<uint8_t>(points.front().Y);
  // From the end point's x onward the table is flat at the end's y. Cove - Shallow gives 255 from
  // 128 to 255.
  for (int x = points.back().X; x < 256; ++x) table[x] = static_cast<uint8_t>(points.back().Y);
  // Control points are written last, so each point's own x always maps exactly to its y, whatever
  // the samples rounded to.
  for (const TCurvePoint& point : points) table[point.X] = static_cast<uint8_t>(point.Y);
  return table;
}

TEST(CurvesSpline, EveryPresetMatchesAPlainCatmullRomEvaluation) {
  // For every preset, the test checks its index, name, end points and intermediate points, and all
  // 256 values against the reference.
  for (const TPresetCase& preset : PresetCases()) {
    SCOPED_TRACE(preset.Index);
    TCurvesData curve;
    curve.SetPreset(preset.Index);
    EXPECT_EQ(curve.PresetIndex(), preset.Index);
    EXPECT_EQ(curve.PresetName(), preset.Name);
    EXPECT_EQ(curve.StartPoint(), preset.Points.front());
    EXPECT_EQ(curve.EndPoint(), preset.Points.back());
    EXPECT_EQ(curve.Points(), std::vector<TCurvePoint>(preset.Points.begin() + 1, preset.Points.end() - 1));
    const std::vector<uint8_t> expected = ReferenceTable(preset.Points);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(curve.GetValue(x), expected[x]) << "x = " << x;
  }
}

TEST(CurvesSpline, PresetEdgesFromTheirControlPoints) {
  TCurvesData curve;
  curve.SetPreset(1);  // Cone
  // Cone's middle control point puts the peak of 255 at x = 128.
  EXPECT_EQ(curve.GetValue(0), 0);
  EXPECT_EQ(curve.GetValue(128), 255);
  EXPECT_EQ(curve.GetValue(255), 0);

  curve.SetPreset(3);  // Cove - Deep starts at x = 1
  EXPECT_EQ(curve.GetValue(0), 63);
  EXPECT_EQ(curve.GetValue(1), 63);
  for (int x = 192; x < 256; ++x) EXPECT_EQ(curve.GetValue(x), 255);

  curve.SetPreset(4);  // Cove - Shallow ends at x = 128
  EXPECT_EQ(curve.GetValue(0), 127);
  for (int x = 128; x < 256; ++x) EXPECT_EQ(curve.GetValue(x), 255) << x;
}

TEST(CurvesSpline, OnlyTheFirstOfPointsWithTheSameXTakesPart) {
  TCurvesData curve;
  // The record is count 4, start (0,0), points (100,200) and (100,20), end (255,255). Both same-x
  // points are stored, but the table is the spline through the first only, so x = 100 gives 200.
  ASSERT_TRUE(curve.LoadFromStream(TextStreamOf(Record({4, 0, 0, 100, 200, 100, 20, 255, 255})).Get()));
  EXPECT_EQ(curve.Points(), (std::vector<TCurvePoint>{{100, 200}, {100, 20}}));
  EXPECT_EQ(curve.GetValue(100), 200);
  EXPECT_EQ(TableOf(curve), ReferenceTable({{0, 0}, {100, 200}, {255, 255}}));
}

// --- Creation, presets and table editing ---

TEST(CurvesData, ANewCurveIsTheIdentity) {
  // A default curve is preset 0 in points mode, with the (0,0) to (255,255) end points and no
  // selection.
  TCurvesData curve;
  EXPECT_EQ(TableOf(curve), IdentityTable());
  EXPECT_TRUE(curve.IsIdentity());
  EXPECT_EQ(curve.PresetIndex(), 0);
  EXPECT_EQ(curve.SelectedPoint(), TCurvesData::kNoSelection);
  EXPECT_FALSE(curve.TableMode());
  EXPECT_EQ(curve.StartPoint(), (TCurvePoint{0, 0}));
  EXPECT_EQ(curve.EndPoint(), (TCurvePoint{255, 255}));
  EXPECT_TRUE(curve.Points().empty());
}

TEST(CurvesData, APresetOutsideTheTableMarksTheCurveCustomAndKeepsIt) {
  // An index outside 0 to 9, such as 10 or -5, sets the index to -1 and the name to empty. The
  // Ring table and its 2 intermediate points stay.
  for (int index : {10, -5}) {
    TCurvesData curve;
    curve.SetPreset(7);
    const std::vector<uint8_t> ring = TableOf(curve);
    curve.SetPreset(index);
    EXPECT_EQ(curve.PresetIndex(), -1);
    EXPECT_TRUE(curve.PresetName().empty());
    EXPECT_EQ(TableOf(curve), ring);
    EXPECT_EQ(curve.Points().size(), 2u);
  }
}

TEST(CurvesData, ValuesOutsideTheTableAreIgnored) {
  // Indices outside 0 to 255 are neither written nor read. GetValue returns 0 for them.
  TCurvesData curve;
  curve.SetValue(-1, 9);
  curve.SetValue(256, 9);
  curve.SetValue(10, 99);
  EXPECT_EQ(curve.GetValue(-1), 0);
  EXPECT_EQ(curve.GetValue(256), 0);
  EXPECT_EQ(curve.GetValue(10), 99);
}

TEST(CurvesData, DrawLineRoundsHalvesToEvenAndClamps) {
  TCurvesData curve;
  // Values between the ends are interpolated and rounded half to even: 0.5 becomes 0 and 1.5
  // becomes 2. 300 clamps to 255.
  curve.DrawLine(2, 1, 0, 0);  // 0.5 at x = 1
  EXPECT_EQ(curve.GetValue(1), 0);
  curve.DrawLine(10, 1, 12, 2);  // 1.5 at x = 11
  EXPECT_EQ(curve.GetValue(11), 2);
  curve.DrawLine(20, 0, 22, 600);  // 300 at x = 21
  EXPECT_EQ(curve.GetValue(20), 0);
  EXPECT_EQ(curve.GetValue(21), 255);
  // When both ends share an x, that entry keeps the first y, 77.
  curve.DrawLine(30, 77, 30, 5);
  EXPECT_EQ(curve.GetValue(30), 77);
  // The line y = x + 10 is clipped to the table: x = 0 gives 10, and x = 255 gives 265, clamped to
  // 255.
  curve.DrawLine(-10, 0, 300, 310);  // clipped to the table
  EXPECT_EQ(curve.GetValue(0), 10);
  EXPECT_EQ(curve.GetValue(255), 255);
}

TEST(CurvesData, TableModeAndPointEditing) {
  TCurvesData curve;
  curve.SetPreset(5);
  const std::vector<uint8_t> gaussian = TableOf(curve);
  // Edits made in table mode are gone after leaving it. The table then matches the Gaussian spline
  // again.
  curve.SetTableMode(true);
  curve.SetValue(5, 200);
  EXPECT_TRUE(curve.TableMode());
  curve.SetTableMode(false);
  EXPECT_EQ(TableOf(curve), gaussian);

  // Index 1 of the Gaussian's four intermediate points is (113,63). Deleting it clears the
  // selection and recomputes the table from the remaining points.
  curve.SetSelectedPoint(1);
  curve.DeleteSelectedPoint();
  EXPECT_EQ(curve.SelectedPoint(), TCurvesData::kNoSelection);
  EXPECT_EQ(curve.Points(), (std::vector<TCurvePoint>{{63, 11}, {146, 194}, {191, 241}}));
  EXPECT_EQ(TableOf(curve), ReferenceTable({{0, 0}, {63, 11}, {146, 194}, {191, 241}, {255, 255}}));

  curve.SetSelectedPoint(3);  // not an index of the three points
  curve.DeleteSelectedPoint();
  EXPECT_EQ(curve.Points().size(), 3u);

  // ClearPoints empties the list without recomputing the table.
  curve.ClearPoints();
  EXPECT_TRUE(curve.Points().empty());
  EXPECT_EQ(TableOf(curve), ReferenceTable({{0, 0}, {63, 11}, {146, 194}, {191, 241}, {255, 255}}));
}

TEST(CurvesData, RemoveDuplicatePointsKeepsTheFirstOfARun) {
  TCurvesData curve;
  // Equal neighbours collapse to one, and points equal to the start (0,0) or end (255,255) are
  // dropped. The two (20,5) entries that are not neighbours both stay. The selection is cleared.
  curve.Points() = {{0, 0}, {10, 10}, {10, 10}, {20, 5}, {255, 255}, {20, 5}};
  curve.SetSelectedPoint(2);
  curve.RemoveDuplicatePoints();
  EXPECT_EQ(curve.Points(), (std::vector<TCurvePoint>{{10, 10}, {20, 5}, {20, 5}}));
  EXPECT_EQ(curve.SelectedPoint(), TCurvesData::kNoSelection);
  EXPECT_TRUE(curve.IsIdentity());  // not recomputed
}

TEST(CurvesData, AssignCopiesPointsOnlyInPointsMode) {
  TCurvesData source;
  source.SetPreset(8);
  source.SetSelectedPoint(2);
  TCurvesData target;
  // In points mode, Assign copies the table, points, preset index and name, and the selection.
  target.Assign(source);
  EXPECT_EQ(TableOf(target), TableOf(source));
  EXPECT_EQ(target.Points(), source.Points());
  EXPECT_EQ(target.PresetIndex(), 8);
  EXPECT_EQ(target.PresetName(), u"Ring - Double");
  EXPECT_EQ(target.SelectedPoint(), 2);

  TCurvesData table;
  table.SetTableMode(true);
  table.SetValue(0, 42);
  // From a table-mode source, Assign copies the mode and table and empties the points.
  target.Assign(table);
  EXPECT_TRUE(target.TableMode());
  EXPECT_TRUE(target.Points().empty());
  EXPECT_EQ(target.GetValue(0), 42);
  EXPECT_EQ(target.StartPoint(), (TCurvePoint{0, 0}));  // kept from the preset
}

// --- Curve records and files ---

TEST(CurveRecords, ARecordRoundTripsByteForByte) {
  // The record is count 5, start (0,10), three points, end (250,255). Loading it leaves table
  // mode, and saving writes the same bytes.
  const std::string record = Record({5, 0, 10, 40, 90, 90, 30, 200, 240, 250, 255});
  TCurvesData curve;
  curve.SetTableMode(true);
  ASSERT_TRUE(curve.LoadFromStream(TextStreamOf(record).Get()));
  EXPECT_FALSE(curve.TableMode());
  EXPECT_EQ(curve.GetValue(0), 10);
  EXPECT_EQ(curve.GetValue(250), 255);
  TRef<TStringStream> saved = MakeRef<TStringStream>();
  EXPECT_TRUE(curve.SaveToStream(saved.Get()));
  EXPECT_EQ(BytesOf(saved.Get()), record);
}

TEST(CurveRecords, InvalidRecordsResetTheCurve) {
  // A valid record has a count of 2 to 255 and coordinates of 0 to 255.
  const std::vector<std::string> invalid = {
      Record({1, 0, 0}),                      // fewer than two points
      Record({256, 0, 0, 255, 255}),          // more than 255 points
      Record({2, 256, 0, 255, 255}),          // start point outside
      Record({2, 0, 0, 255, 300}),            // end point outside
      Record({3, 0, 0, 300, 5, 255, 256}),    // the end point read after a bad point
  };
  // Each failure resets the table to the identity with no points, but keeps preset index 1.
  for (const std::string& record : invalid) {
    TCurvesData curve;
    curve.SetPreset(1);
    EXPECT_FALSE(curve.LoadFromStream(TextStreamOf(record).Get()));
    EXPECT_TRUE(curve.IsIdentity());
    EXPECT_TRUE(curve.Points().empty());
    EXPECT_EQ(curve.PresetIndex(), 1);
  }
}

TEST(CurveRecords, ABadIntermediatePointEndsThePoints) {
  // The end point is read from the two values after the bad point.
  TCurvesData curve;
  // The last pair, (255,255), is never read, and the load still succeeds.
  ASSERT_TRUE(curve.LoadFromStream(TextStreamOf(Record({4, 0, 0, 50, 60, 300, 0, 200, 210, 255, 255})).Get()));
  EXPECT_EQ(curve.Points(), (std::vector<TCurvePoint>{{50, 60}}));
  EXPECT_EQ(curve.EndPoint(), (TCurvePoint{200, 210}));
}

TEST(CurveRecords, AShortRecordRaisesTheStreamReadError) {
  TCurvesData curve;
  // Running out of bytes partway through a record, or before the count is complete, throws rather
  // than returning false.
  EXPECT_THROW(curve.LoadFromStream(TextStreamOf(Record({3, 0, 0, 20})).Get()), EStreamReadError);
  EXPECT_THROW(curve.LoadFromStream(TextStreamOf("\x01").Get()), EStreamReadError);
}

TEST(CurveRecords, TablesLoadWholeOrLeaveTheMode) {
  TCurvesData curve;
  curve.SetPreset(1);
  std::string table(256, '\0');
  for (int x = 0; x < 256; ++x) table[x] = static_cast<char>(255 - x);

  // A 100-byte table fails and stays out of table mode. Entries 0 to 99 take the bytes that
  // arrived (255 - x, so x = 99 gives 156), and the rest stay as Cone's.
  EXPECT_FALSE(curve.LoadTableFromStream(TextStreamOf(table.substr(0, 100)).Get()));
  EXPECT_FALSE(curve.TableMode());
  EXPECT_EQ(curve.Points().size(), 1u);
  EXPECT_EQ(curve.GetValue(0), 255);   // the bytes that came are in
  EXPECT_EQ(curve.GetValue(99), 156);
  EXPECT_EQ(curve.GetValue(128), 255);  // the rest is the cone's

  // A full 256 bytes switch to table mode and drop the points. Saving writes the same bytes back.
  ASSERT_TRUE(curve.LoadTableFromStream(TextStreamOf(table).Get()));
  EXPECT_TRUE(curve.TableMode());
  EXPECT_TRUE(curve.Points().empty());
  TRef<TStringStream> saved = MakeRef<TStringStream>();
  EXPECT_TRUE(curve.SaveTableToStream(saved.Get()));
  EXPECT_EQ(BytesOf(saved.Get()), table);
}

TEST(CurveFiles, ACurvesFileRoundTripsByteForByte) {
  TCurvesData curves[4];
  // Curve 2 is left as the default identity.
  curves[0].SetPreset(5);
  curves[1].SetPreset(9);
  curves[3].SetPreset(3);
  TCurvesData* list[4] = {&curves[0], &curves[1], &curves[2], &curves[3]};
  TRef<TStringStream> saved = MakeRef<TStringStream>();
  ASSERT_TRUE(SaveCurvesFile(saved.Get(), list));
  const std::string bytes = BytesOf(saved.Get());
  // The file opens with the four header bytes shown, ahead of the records.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x04\x00\x05", 4));

  TCurvesData loaded[4];
  TCurvesData* loadedList[4] = {&loaded[0], &loaded[1], &loaded[2], &loaded[3]};
  ASSERT_TRUE(LoadCurvesFile(TextStreamOf(bytes).Get(), loadedList));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TableOf(loaded[i]), TableOf(curves[i])) << i;
  TRef<TStringStream> again = MakeRef<TStringStream>();
  SaveCurvesFile(again.Get(), loadedList);
  EXPECT_EQ(BytesOf(again.Get()), bytes);
}

TEST(CurveFiles, LoadingStopsAtAWrongHeaderOrTheFirstBadRecord) {
  TCurvesData loaded[4];
  TCurvesData* list[4] = {&loaded[0], &loaded[1], &loaded[2], &loaded[3]};
  // A header differing in its last byte is refused.
  EXPECT_FALSE(LoadCurvesFile(TextStreamOf(std::string("\x00\x04\x00\x06", 4) + Record({2, 0, 0, 255, 255})).Get(), list));

  loaded[2].SetPreset(1);
  // The first record loads, with start y 9. The second record's count of 1 is invalid, so curve 1
  // is reset and loading stops before curve 2, which keeps its Cone.
  const std::string file = std::string("\x00\x04\x00\x05", 4) + Record({2, 0, 9, 255, 255}) + Record({1});
  EXPECT_FALSE(LoadCurvesFile(TextStreamOf(file).Get(), list));
  EXPECT_EQ(loaded[0].GetValue(0), 9);
  EXPECT_TRUE(loaded[1].IsIdentity());
  EXPECT_EQ(loaded[2].GetValue(128), 255);  // never reached
}

TEST(CurveFiles, TheTwoTableFileLayouts) {
  TCurvesData curves[4];
  for (int i = 0; i < 4; ++i) {
    curves[i].SetTableMode(true);
    for (int x = 0; x < 256; ++x) curves[i].SetValue(x, static_cast<uint8_t>(i + 1));
  }
  TCurvesData* list[4] = {&curves[0], &curves[1], &curves[2], &curves[3]};
  TRef<TStringStream> saved = MakeRef<TStringStream>();
  ASSERT_TRUE(SaveTablesFile(saved.Get(), list));
  // Four 256-byte tables are followed by a fifth holding the identity, 0 to 255, making 1280
  // bytes.
  std::string expected = std::string(256, '\1') + std::string(256, '\2') + std::string(256, '\3') +
                         std::string(256, '\4');
  for (int x = 0; x < 256; ++x) expected += static_cast<char>(x);
  EXPECT_EQ(BytesOf(saved.Get()), expected);

  // An identity first table is left out.
  curves[0].SetTableMode(false);
  TRef<TStringStream> withoutFirst = MakeRef<TStringStream>();
  SaveTablesFile(withoutFirst.Get(), list);
  EXPECT_EQ(BytesOf(withoutFirst.Get()), expected.substr(256));

  // 768 bytes are the second to fourth tables; any other length four
  // tables in order, stopping at the first short one.
  TCurvesData loaded[4];
  TCurvesData* loadedList[4] = {&loaded[0], &loaded[1], &loaded[2], &loaded[3]};
  // The 768 bytes fill curves 1 to 3 and leave curve 0 out of table mode.
  ASSERT_TRUE(LoadTablesFile(TextStreamOf(expected.substr(256, 768)).Get(), loadedList));
  EXPECT_FALSE(loaded[0].TableMode());
  EXPECT_EQ(loaded[1].GetValue(7), 2);
  EXPECT_EQ(loaded[3].GetValue(7), 4);

  TCurvesData fresh[4];
  TCurvesData* freshList[4] = {&fresh[0], &fresh[1], &fresh[2], &fresh[3]};
  // 600 bytes fill curves 0 and 1 with 256 each. The remaining 88 are too short for curve 2, which
  // stays out of table mode, and the load fails.
  EXPECT_FALSE(LoadTablesFile(TextStreamOf(expected.substr(0, 600)).Get(), freshList));
  EXPECT_EQ(fresh[0].GetValue(7), 1);
  EXPECT_EQ(fresh[1].GetValue(7), 2);
  EXPECT_FALSE(fresh[2].TableMode());
}

// --- INI sections ---

TEST(CurvesIni, APresetSectionLoadsThePreset) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // A cdCount of -1 selects the preset named by cdIndex instead of reading points.
  WriteInts(document.Get(), {{u"cdCount", -1}, {u"cdIndex", 7}});
  TCurvesData curve;
  ASSERT_TRUE(curve.ReadFromIni(document.Get(), u"S"));
  EXPECT_EQ(curve.PresetIndex(), 7);
  EXPECT_EQ(curve.PresetName(), u"Ring");
  EXPECT_EQ(TableOf(curve), ReferenceTable({{0, 0}, {86, 255}, {172, 0}, {255, 255}}));
}

TEST(CurvesIni, APointCountOutsideTwoTo255ResetsTheCurve) {
  // Counts of 0, 1 and 256 fail, and so does a section with no keys. Each failure leaves the
  // identity.
  for (int count : {0, 1, 256}) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    WriteInts(document.Get(), {{u"cdCount", count}, {u"cd0X", 0}, {u"cd0Y", 0}, {u"cd1X", 255}, {u"cd1Y", 0}});
    TCurvesData curve;
    curve.SetPreset(2);
    EXPECT_FALSE(curve.ReadFromIni(document.Get(), u"S")) << count;
    EXPECT_TRUE(curve.IsIdentity());
  }
  TCurvesData missing;
  missing.SetPreset(2);
  TRef<TIniFile> empty = MakeRef<TIniFile>();
  EXPECT_FALSE(missing.ReadFromIni(empty.Get(), u"S"));
  EXPECT_TRUE(missing.IsIdentity());
}

TEST(CurvesIni, PointsAreReadUpToTheFirstInvalidOne) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // cd0X is absent and reads as 0. The invalid cd2Y of -1 ends the intermediate points after
  // (40,50). The end point still comes from index cdCount - 1, so cd3 is skipped.
  WriteInts(document.Get(), {{u"cdCount", 5}, {u"cd0Y", 20}, {u"cd1X", 40}, {u"cd1Y", 50}, {u"cd2X", 80},
                             {u"cd2Y", -1}, {u"cd3X", 120}, {u"cd3Y", 130}, {u"cd4X", 250}, {u"cd4Y", 240}});
  TCurvesData curve;
  ASSERT_TRUE(curve.ReadFromIni(document.Get(), u"S"));
  EXPECT_EQ(curve.StartPoint(), (TCurvePoint{0, 20}));
  EXPECT_EQ(curve.Points(), (std::vector<TCurvePoint>{{40, 50}}));
  EXPECT_EQ(curve.EndPoint(), (TCurvePoint{250, 240}));
  EXPECT_EQ(curve.PresetIndex(), 0);  // reading points leaves the preset

  // An end x of 256 is out of range, so the whole read fails and resets the curve.
  IniWriteSectionInteger(document.Get(), u"S", u"cd4X", 256);
  EXPECT_FALSE(curve.ReadFromIni(document.Get(), u"S"));
  EXPECT_TRUE(curve.IsIdentity());
}

TEST(CurvesIni, ACustomCurveWritesItsPointsAndReadsBack) {
  TCurvesData curve;
  ASSERT_TRUE(curve.LoadFromStream(TextStreamOf(Record({5, 3, 4, 30, 40, 100, 90, 180, 200, 250, 251})).Get()));
  // Index -1 marks the curve custom while keeping its points, so WriteToIni writes them instead of
  // a preset.
  curve.SetPreset(-1);
  TRef<TIniFile> document = MakeRef<TIniFile>();
  curve.WriteToIni(document.Get(), u"S");
  const auto read = [&](const char16_t* key) { return IniReadSectionInteger(document.Get(), u"S", key, -99); };
  // Custom curves write cdCount and a cdNX/cdNY pair for each of the five points, with no cdIndex
  // key.
  EXPECT_EQ(read(u"cdCount"), 5);
  EXPECT_EQ(read(u"cdIndex"), -99);
  EXPECT_EQ(read(u"cd0X"), 3);
  EXPECT_EQ(read(u"cd0Y"), 4);
  EXPECT_EQ(read(u"cd1X"), 30);
  EXPECT_EQ(read(u"cd2Y"), 90);
  EXPECT_EQ(read(u"cd3X"), 180);
  EXPECT_EQ(read(u"cd4X"), 250);
  EXPECT_EQ(read(u"cd4Y"), 251);

  TCurvesData back;
  ASSERT_TRUE(back.ReadFromIni(document.Get(), u"S"));
  EXPECT_EQ(back.Points(), curve.Points());
  EXPECT_EQ(TableOf(back), TableOf(curve));

  TCurvesData preset;
  preset.SetPreset(6);
  preset.WriteToIni(document.Get(), u"P");
  // A preset curve writes cdCount -1 and its cdIndex instead of points.
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"P", u"cdCount", 0), -1);
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"P", u"cdIndex", 0), 6);
}

}  // namespace
}  // namespace tamrel
