// Chip options, their checks, and the chip record's conversions between
// clock times and competition times.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <tuple>

#include "platform/rtl/DateTime.h"
#include "punch/ChipDaten.h"
#include "punch/ChipOptions.h"

namespace chip_options_test {

namespace {

constexpr int32_t ZehnUhr = 3600000;
constexpr int32_t Tag = 8640000;

class ChipOptionsTest : public testing::Test {
protected:
  void SetUp() override { saved = GlobalChipOptions; }
  void TearDown() override { GlobalChipOptions = saved; }
  static void Dauer(int32_t hours) { GlobalChipOptions.WKDauerSI = hours; }

  // A chip record whose zero date is a Monday at 10:00.
  static TChipSatz MondayAtTen(int32_t nullzeit = ZehnUhr) {
    TChipOptions options = GlobalChipOptions;
    return TChipSatz(-1, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, EncodeDate(2024, 5, 6), nullzeit,
                     false, options, false, 0);
  }

  TChipOptions saved;
};

TEST_F(ChipOptionsTest, CalcWKZeitsc6) {
  const std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t> cases[] = {
      // zero weekday, zero time, punch weekday, punch time, WKDauerSI, result
      {1, ZehnUhr, 1, 3700000, 0, 100000},
      {1, ZehnUhr, 2, 3700000, 0, 100000},   // a day later wraps away
      {1, ZehnUhr, 2, 3700000, 12, 100000},
      {1, ZehnUhr, 2, 3700000, 24, Tag + 100000},
      {6, ZehnUhr, 0, 1000000, 0, 6040000},  // Sunday after a Saturday start: next week
      {6, ZehnUhr, 0, 1000000, 24, 6040000},
      {1, ZehnUhr, 1, 3500000, 0, -100000},  // before the zero time: negative
      {1, ZehnUhr, 1, 3500000, 24, -100000},
      {1, ZehnUhr, -1, 3700000, 0, 100000},  // no weekday counts as Sunday
      {1, ZehnUhr, -1, 3700000, 24, 6 * Tag + 100000},
      {-1, 0, 2, 3700000, 0, 3700000},       // no zero weekday: not subtracted
      {-1, 0, 2, 3700000, 24, 2 * Tag + 3700000},
      {1, ZehnUhr, 1, WKZeitNull, 0, WKZeitNull},
      {1, ZehnUhr, 1, WKZeitChipNull, 24, WKZeitChipNull},
      {1, ZehnUhr, 1, WKZeitChipNull + 6, 0, WKZeitChipNull + 6},
      {1, ZehnUhr, 100, 0, 24, -1},          // beyond the largest time
      {1, ZehnUhr, 300, 0, 24, -1},          // a corrupt day does not overflow
  };
  for (const auto& [nzTag, nz, absTag, absZeit, dauer, result] : cases) {
    SCOPED_TRACE(testing::Message() << nzTag << "/" << nz << " punch " << absTag << "/" << absZeit
                                    << " duration " << dauer);
    Dauer(dauer);
    EXPECT_EQ(TChipSatz::CalcWKZeitsc6(nzTag, nz, absTag, absZeit), result);
  }
  // The largest day still gives a defined time within one day.
  Dauer(0);
  const int32_t t = TChipSatz::CalcWKZeitsc6(1, ZehnUhr, INT32_MAX, 0);
  EXPECT_GT(t, -Tag);
  EXPECT_LT(t, Tag);
}

TEST_F(ChipOptionsTest, ZeroWeekdayFromTheZeroDate) {
  const std::pair<int, int32_t> days[] = {{5, 0}, {6, 1}, {7, 2}, {10, 5}, {11, 6}};  // May 2024
  for (const auto& [day, weekday] : days) {
    TChipOptions options;
    TChipSatz chip(7, TWKZeitFormat::SSMMSS, TWKZeitFormat::MMMSS, EncodeDate(2024, 5, day) + 0.5, ZehnUhr,
                   true, options, false, 0);
    EXPECT_EQ(chip.aktNullzeitTagsc6, weekday) << day;
    EXPECT_EQ(chip.aktNullzeitsc6, ZehnUhr);
    EXPECT_EQ(chip.IdNr, 7);
    EXPECT_TRUE(chip.RptZeitAbsolut);
  }
}

TEST_F(ChipOptionsTest, GetWKZeitsc6AndBack) {
  Dauer(24);
  const TChipSatz chip = MondayAtTen();
  EXPECT_EQ(chip.GetWKZeitsc6(1, 3700000), 100000);
  const std::tuple<int32_t, int32_t, int32_t> cases[] = {
      // competition time, day, time of day
      {100000, 1, 3700000},
      {-100000, 1, 3500000},
      {6 * Tag, 7, ZehnUhr},  // past Saturday: day 7, not reduced to a weekday
      {WKZeitNull, -1, WKZeitNull},
      {WKZeitChipNull, -1, WKZeitChipNull},
  };
  for (const auto& [rel, day, time] : cases) {
    int32_t absTag = 99, absZeit = 99;
    chip.GetAbsStempelZeitsc6(rel, absTag, absZeit);
    EXPECT_EQ(absTag, day) << rel;
    EXPECT_EQ(absZeit, time) << rel;
    EXPECT_EQ(chip.GetWKZeitsc6(absTag, absZeit), rel) << rel;
  }
}

TEST_F(ChipOptionsTest, TwelveHourChips) {
  const TChipSatz chip = MondayAtTen();
  EXPECT_EQ(chip.aktNullzeitsc5, ZehnUhr);
  const std::pair<int32_t, int32_t> cases[] = {
      {3700000, 100000},
      {1000000, 1720000},  // after noon on a twelve-hour clock
      {ZehnUhr, 0},
      {WKZeitNull, WKZeitNull},
  };
  for (const auto& [abs, rel] : cases) {
    EXPECT_EQ(chip.GetWKZeit(abs), rel) << abs;
    EXPECT_EQ(chip.GetAbsStempelZeit(rel), abs) << rel;
  }
  EXPECT_EQ(MondayAtTen(13 * 360000).aktNullzeitsc5, 360000);
  EXPECT_EQ(MondayAtTen(13 * 360000).RptNullzeitSC5, 13 * 360000);
  // A relative time the sum cannot hold stays no time instead of a
  // meaningless clock time.
  EXPECT_EQ(chip.GetAbsStempelZeit(360000000), WKZeitNull);
}

TEST_F(ChipOptionsTest, EmitCardTimes) {
  TChipSatz chip = MondayAtTen();
  chip.LeseZeit = EncodeDate(2024, 5, 6) + EncodeTime(12, 0, 0, 0);  // 2:00:00 after the zero time
  chip.LastPostenStempel.CodeZeit = 500000;
  chip.CHeckStempel.CodeZeit = 500000;  // equal: the readout holds card times
  EXPECT_EQ(chip.GetWKZeitEmit(300000), 520000);
  EXPECT_EQ(chip.GetWKZeitEmit(WKZeitNull), WKZeitNull);

  chip.CHeckStempel.CodeZeit = 720000;  // converted: competition times now
  EXPECT_EQ(chip.GetWKZeitEmit(300000), 300000);
  const std::pair<int32_t, int32_t> back[] = {{520000, 300000}, {800000, 580000}, {WKZeitNull, WKZeitNull}};
  for (const auto& [rel, abs] : back) {
    int32_t absZeit = -7;
    chip.GetAbsStempelZeitEmit(rel, absZeit);
    EXPECT_EQ(absZeit, abs) << rel;
  }

  // A last punch after the reading moment's clock time: the reading was on
  // the next day.
  chip.LastPostenStempel.CodeZeit = 8600000;
  chip.CHeckStempel.CodeZeit = 8600000;
  EXPECT_EQ(chip.GetWKZeitEmit(300000), 9360000 - 8600000 + 300000);
  chip.CHeckStempel.CodeZeit = 1;
  int32_t absZeit = 0;
  chip.GetAbsStempelZeitEmit(9400000, absZeit);
  EXPECT_EQ(absZeit, 0);  // 24:00:00 lowered by a day
}

TEST_F(ChipOptionsTest, CreateOverwritesTheGlobalOptions) {
  TChipOptions first;
  first.WKDauerSI = 12;
  first.EmitZielCodeNr = {90, 0, 0};
  TChipSatz a(1, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, 0, 0, false, first, false, 0);
  EXPECT_EQ(GlobalChipOptions, first);
  TChipOptions second;
  second.WKDauerSI = 24;
  TChipSatz b(2, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, 0, 0, false, second, true, 5);
  EXPECT_EQ(GlobalChipOptions, second);
  EXPECT_TRUE(b.HiddenCodeMode);
  EXPECT_EQ(b.MAxTeamStempelDiff, 5);
  // The global copy itself may be passed.
  TChipSatz c(3, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, 0, 0, false, GlobalChipOptions, false, 0);
  EXPECT_EQ(GlobalChipOptions, second);
  EXPECT_EQ(c.ZielStempel.CodeZeit, WKZeitNull);
  EXPECT_EQ(c.ZielStempel.CodeTag, -1);
  EXPECT_EQ(c.STart, WKZeitNull);
  EXPECT_EQ(c.ChipVersion, 5);
}

TEST_F(ChipOptionsTest, EmitFinishCodes) {
  TChipOptions o;
  o.PunchZielzeit = true;
  o.ZielpostenTyp = 0;
  o.EmitZielCodeNr = {90, 91, 0};
  const std::tuple<int32_t, bool, bool, bool, bool> cases[] = {
      // code, IsEmitZielCode0, IsEmitZielCode1, IsZielCode Emit, IsZielCode SportIdent
      {90, true, false, true, false},
      {91, true, false, true, false},
      {92, false, false, false, false},
      {248, false, false, true, false},
      {0, false, false, false, false},  // an unused slot matches no code
  };
  for (const auto& [code, zc0, zc1, emit, si] : cases) {
    EXPECT_EQ(IsEmitZielCode0(o, code), zc0) << code;
    EXPECT_EQ(IsEmitZielCode1(o, code), zc1) << code;
    EXPECT_EQ(IsZielCode(o, code, ChipSystemEmit), emit) << code;
    EXPECT_EQ(IsZielCode(o, code, ChipSystemSportIdent), si) << code;
  }
  o.ZielpostenTyp = 1;
  EXPECT_FALSE(IsEmitZielCode0(o, 90));
  EXPECT_TRUE(IsEmitZielCode1(o, 90));
  EXPECT_TRUE(UsesEmitZielCode(o));
  o.PunchZielzeit = false;
  EXPECT_FALSE(IsEmitZielCode1(o, 90));
  EXPECT_FALSE(IsZielCode(o, 90, ChipSystemEmit));
  EXPECT_TRUE(IsZielCode(o, 248, ChipSystemEmit));
  EXPECT_FALSE(UsesEmitZielCode(o));
  o.PunchZielzeit = true;
  o.EmitZielCodeNr = {0, 91, 92};
  EXPECT_FALSE(UsesEmitZielCode(o));
}

TEST_F(ChipOptionsTest, OnlineStartAndFinishNeedAPunchedTimeAtAnOnlineStation) {
  const std::tuple<bool, int32_t, bool, int32_t, bool, bool> cases[] = {
      // PunchStartzeit, StartpostenTyp, PunchZielzeit, ZielpostenTyp, start online, finish online
      {true, 1, true, 1, true, true},   {true, 0, true, 0, false, false}, {false, 1, false, 1, false, false},
      {true, 1, false, 1, true, false}, {false, 1, true, 1, false, true}, {true, 0, true, 1, false, true},
  };
  for (const auto& [punchStart, startTyp, punchZiel, zielTyp, startOnline, zielOnline] : cases) {
    TChipOptions o;
    o.PunchStartzeit = punchStart;
    o.StartpostenTyp = startTyp;
    o.PunchZielzeit = punchZiel;
    o.ZielpostenTyp = zielTyp;
    SCOPED_TRACE(::testing::Message() << punchStart << startTyp << punchZiel << zielTyp);
    EXPECT_EQ(IsStartOnline(o), startOnline);
    EXPECT_EQ(IsZielOnline(o), zielOnline);
    EXPECT_EQ(UsesOnlinePunches(o), startOnline || zielOnline);
  }
}

class FakeKatSource : public TEmitStartpunchKatSource {
public:
  bool Rows = true;
  std::map<std::string, bool> Columns;
  int Reads = 0;
  bool HasTeilnRows() override { return ++Reads, Rows; }
  std::optional<bool> KatFlag(const std::string& column) override {
    ++Reads;
    auto it = Columns.find(column);
    return it == Columns.end() ? std::nullopt : std::optional<bool>(it->second);
  }
};

TEST_F(ChipOptionsTest, EmitStartPunchClasses) {
  TChipOptions o;
  o.PunchStartzeit = true;
  o.StartpostenTyp = 0;
  FakeKatSource source;
  source.Columns = {{"EmitStartpunchKat2", true}, {"EmitStartpunchKat3", false}};

  EXPECT_TRUE(IsEmitStartpunchKat(o, 2, ChipSystemSportIdent, source));
  EXPECT_TRUE(IsEmitStartpunchKat(o, 3, ChipSystemSportIdent, source));
  EXPECT_EQ(source.Reads, 0);  // SportIdent goes by the options alone

  EXPECT_TRUE(IsEmitStartpunchKat(o, 2, ChipSystemEmit, source));
  EXPECT_FALSE(IsEmitStartpunchKat(o, 3, ChipSystemEmit, source));
  EXPECT_FALSE(IsEmitStartpunchKat(o, 4, ChipSystemEmit, source));  // class not found
  source.Rows = false;
  EXPECT_FALSE(IsEmitStartpunchKat(o, 2, ChipSystemEmit, source));
  source.Rows = true;
  o.StartpostenTyp = 1;
  EXPECT_FALSE(IsEmitStartpunchKat(o, 2, ChipSystemEmit, source));
  EXPECT_FALSE(IsEmitStartpunchKat(o, 2, ChipSystemSportIdent, source));
}

}  // namespace

}  // namespace chip_options_test
