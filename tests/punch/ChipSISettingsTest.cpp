// Station settings and clock: the fields written for a time, the exact
// commands the station receives, and what the driver does with its replies.
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/punch/ChipSITestSupport.h"

namespace chip_s_i_settings_test {

namespace {

// Appends the bytes one at a time, so a 0x00 in the middle stays part of the string. Building the
// expected value from a C string literal would end it at the first zero.
std::string B(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v & 0xFF));
  return s;
}

// Appends the checksum high byte first, computed over exactly the bytes passed in. The content
// therefore has to begin with the command byte and include the length byte. Framing bytes around
// the command are not part of what these tests compare.
std::string WithSimCrc(std::string AContent) {
  const uint16_t crc = SISimCrc(AContent);
  return AContent + B({crc >> 8, crc & 0xFF});
}

// 2024-06-12 is a Wednesday.
TDateTime At(int Y, int M, int D, int H, int Mi, int S) { return EncodeDate(Y, M, D) + EncodeTime(H, Mi, S, 0); }

// One clock value with the bytes it must become. Date holds year modulo 100, month and day. Time
// holds a weekday and half-day byte, then the seconds since midnight or noon, high byte first.
struct FieldCase {
  const char* Name;
  TDateTime Value;
  int Firmware;
  std::string Date;
  std::string Time;
};

class SIClockFields : public ::testing::TestWithParam<FieldCase> {};

// The date encoder is static, but the time encoder needs a driver instance because its first byte
// depends on BSFVersion. Owner, port and LED can be null here, since the test only encodes and
// sends nothing.
TEST_P(SIClockFields, AreWrittenAsTheStationKeepsThem) {
  const FieldCase& c = GetParam();
  TScriptedMessageService boxes;
  auto t = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  t->BSFVersion = c.Firmware;
  EXPECT_EQ(TSITreiber::EncodeStationDate(c.Value), c.Date) << c.Name;
  EXPECT_EQ(t->EncodeStationTime(c.Value), c.Time) << c.Name;
}

// Worked example: 13:05:07 is 3907 seconds after noon, which is 0x0F43. Wednesday is 3, so the
// first byte is 3 * 2 + 1 for the afternoon, 0x07. With no date part, or with firmware 260, the
// weekday bits stay zero and 0x01 remains. Sunday counts as 0, and a Saturday evening gives 6 * 2
// + 1 = 0x0D.
INSTANTIATE_TEST_SUITE_P(
    Times, SIClockFields,
    ::testing::Values(FieldCase{"Wednesday afternoon", At(2024, 6, 12, 13, 5, 7), 580, B({24, 6, 12}), B({0x07, 0x0F, 0x43})},
                      FieldCase{"no date part", EncodeTime(13, 5, 7, 0), 580, B({0, 0, 0}), B({0x01, 0x0F, 0x43})},
                      FieldCase{"old firmware", At(2024, 6, 12, 13, 5, 7), 260, B({24, 6, 12}), B({0x01, 0x0F, 0x43})},
                      FieldCase{"Sunday morning", At(2024, 6, 9, 8, 0, 0), 580, B({24, 6, 9}), B({0x00, 0x70, 0x80})},
                      FieldCase{"last second of a Saturday", At(1999, 6, 19, 23, 59, 59), 580, B({99, 6, 19}),
                                B({0x0D, 0xA8, 0xBF})}));

// --- hardware names ----------------------------------------------------------------

struct HWCase {
  uint16_t HWCfg;
  bool Extended;
  bool PeriodValid;
  int ModeId;
  const char* Name;
  const char* Function;
};

class SIHardwareNames : public ::testing::TestWithParam<HWCase> {};

TEST_P(SIHardwareNames, FollowTheHardwareCode) {
  const HWCase& c = GetParam();
  TPostenDaten p;
  p.IsBS7Posten = c.Extended;
  p.HWCfg = c.HWCfg;
  // Supplies the digit of the fallback name: the unknown code 0x1234 and the station without the
  // extended protocol both come out as "BSF5".
  p.BoardVersionAlt = 5;
  p.wPeriod.IsValid = c.PeriodValid;
  p.wPeriod.ModeId = static_cast<uint8_t>(c.ModeId);
  EXPECT_EQ(TSITreiber::GetHWName(p), c.Name);
  EXPECT_EQ(TSITreiber::GetHWFunction('S', p), c.Function);
}

// Code 0x9198 stands for two devices, told apart by the mode: 5 or 11 gives "BSM8", but only while
// the period data is valid. With invalid data, mode 5 is ignored and the name is "BSF8-SRR". The
// last row shows that the hardware code counts for nothing when Extended is false.
INSTANTIATE_TEST_SUITE_P(
    Codes, SIHardwareNames,
    ::testing::Values(HWCase{0x6F21, true, false, 2, "SIMSRR", "SRR Dongle"},
                      HWCase{0x8188, true, true, 2, "BS8-M", "SI-Master"},
                      HWCase{0x8197, true, true, 2, "BSF7", "Normale Station"},
                      HWCase{0x898B, true, true, 2, "BS10", "UFO Reader SportIdent"},
                      HWCase{0x9198, true, true, 5, "BSM8", "Master-Station"},
                      HWCase{0x9198, true, true, 11, "BSM8", "Master-Station"},
                      HWCase{0x9198, true, true, 2, "BSF8-SRR", "SRR Station"},
                      HWCase{0x9198, true, false, 5, "BSF8-SRR", "SRR Station"},
                      HWCase{0xDC9C, true, true, 2, "BS12", "GSM RFID"},
                      HWCase{0x1234, true, true, 2, "BSF5", "Unbekanntes SI-Geraet"},
                      HWCase{0x9198, false, true, 5, "BSF5", "Normale Station"}));

// With 'M' as the programmed mode the function is the master station, whereas 'S' in the table
// above leads to the normal station for a legacy device.
TEST(SIHardwareNamesLegacy, AMasterIsNamedByItsProgrammedMode) {
  TPostenDaten p;
  p.BoardVersionAlt = 4;
  EXPECT_EQ(TSITreiber::GetHWFunction('M', p), "Master-Station");
  EXPECT_EQ(TSITreiber::GetHWName(p), "BSF4");
}

// --- against the station -------------------------------------------------------------

class SISettingsFixture : public SIStationFixture {
protected:
  // Opens the port without the station start, so no command precedes those of the test. The
  // firmware version has to be set by hand for that reason; 580 makes the time bytes carry the
  // weekday.
  void SetUp() override {
    StartSimulator();
    Treiber->OpenPort();
    Treiber->BSFVersion = 580;
  }
  // Needs at least one command to have reached the simulator, because back() on an empty list is
  // undefined.
  std::string LastCommand() { return Sim->Commands().back(); }
};

TEST_F(SISettingsFixture, TheClockIsSetAndReadBackInBothForms) {
  const TDateTime value = At(2024, 6, 12, 13, 5, 7);
  for (bool extended : {true, false}) {
    // The extended form carries a length byte of 7, seven data bytes ending in a zero, and the
    // checksum. The legacy form sends the same six clock bytes bare, so both must leave the
    // simulator's clock equal.
    Treiber->SetTime(value, 'M', extended);
    if (extended)
      EXPECT_EQ(LastCommand(), WithSimCrc(B({0xF6, 0x07, 24, 6, 12, 0x07, 0x0F, 0x43, 0x00})));
    else
      EXPECT_EQ(LastCommand(), B({0x76, 24, 6, 12, 0x07, 0x0F, 0x43}));
    EXPECT_EQ(Sim->ClockBytes(), B({24, 6, 12, 0x07, 0x0F, 0x43}));
    TDateTime station = 0, pc = 0;
    const TDateTime before = Now();
    Treiber->Checktime(station, pc, 'M', extended);
    EXPECT_EQ(LastCommand(), extended ? WithSimCrc(B({0xF7, 0x00})) : B({0x77}));
    // Only the time of day comes from the station. The date is today's, although the clock was set
    // to a day in 2024.
    EXPECT_DOUBLE_EQ(station, Date() + EncodeTime(13, 5, 7, 0));
    EXPECT_GE(pc, before);
    EXPECT_TRUE(Treiber->IsIdle());
    EXPECT_EQ(Treiber->TImeOutSek, 5);
  }
}

// A value of -1 asks for the current time. Just the three date bytes are compared, since the
// seconds move on between taking the reference and sending.
TEST_F(SISettingsFixture, NowIsTakenWhenNoTimeIsGiven) {
  const TDateTime before = Now();
  Treiber->SetTime(-1, 'M', true);
  const std::string clock = Sim->ClockBytes();
  ASSERT_EQ(clock.size(), 6u);
  EXPECT_EQ(clock.substr(0, 3), TSITreiber::EncodeStationDate(before).substr(0, 3));
}

TEST_F(SISettingsFixture, AClockThatNeverConfirmsEndsWithReadError) {
  // Nine refusals use up every attempt, and the window still gets a single error message for all
  // of them.
  Sim->FaultNextAnswers(std::vector<TSISimFault>(9, TSISimFault::Nak));
  EXPECT_THROW(Treiber->SetTime(At(2024, 6, 12, 13, 5, 7), 'M', true), EAbort);
  EXPECT_EQ(Sim->CommandCount(0xF6), 9);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_TRUE(Treiber->IsIdle());

  // One answer with a wrong checksum is enough to fail the read; unlike a NAK it is not followed
  // by another attempt. The count of 2 below includes the message from the failed setting above.
  Sim->FaultNextAnswers({TSISimFault::BadCrc});
  TDateTime station = 0, pc = 0;
  EXPECT_THROW(Treiber->Checktime(station, pc, 'M', true), EAbort);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 2);
}

TEST_F(SISettingsFixture, TheBackupIsErasedInBothForms) {
  for (bool extended : {true, false}) {
    TSISimBackup m;
    m.Memory = std::string(0x200, '\x11');
    Sim->SetBackup(m);
    // Sent keeps growing over both passes, so the progress message is counted relative to this
    // size.
    const size_t progress = Owner.Sent.size();
    Treiber->PostenERaseBAckup(extended);
    EXPECT_EQ(LastCommand(), extended ? WithSimCrc(B({0xF5, 0x00})) : B({0x75}));
    EXPECT_EQ(Sim->Backup().Memory, std::string(0x200, '\xFF'));
    EXPECT_EQ(Owner.Sent.size(), progress + 1);
    EXPECT_EQ(Owner.Sent.back().Id, WM_CHIPPROGRESS);
  }
  Sim->FaultNextAnswers({TSISimFault::BadCrc});
  EXPECT_THROW(Treiber->PostenERaseBAckup(true), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
}

// The command is chosen by the current rate: data byte 0x00 goes to 4800, 0x01 back to 38400. Port
// and simulator are both checked, because they can talk to each other only if they change
// together.
TEST_F(SISettingsFixture, TheBaudRateSwitchesBetween38400And4800) {
  ASSERT_EQ(Port.BaudRate(), 38400);
  Treiber->PostenSwitchBps();
  EXPECT_EQ(LastCommand(), WithSimCrc(B({0xFE, 0x01, 0x00})));
  EXPECT_EQ(Port.BaudRate(), 4800);
  EXPECT_EQ(Sim->TerminalSpeed(), 4800);
  Treiber->PostenSwitchBps();
  EXPECT_EQ(LastCommand(), WithSimCrc(B({0xFE, 0x01, 0x01})));
  EXPECT_EQ(Port.BaudRate(), 38400);
  EXPECT_EQ(Sim->TerminalSpeed(), 38400);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);

  Sim->FaultNextAnswers({TSISimFault::BadCrc});
  EXPECT_THROW(Treiber->PostenSwitchBps(), EAbort);
  EXPECT_EQ(Port.BaudRate(), 38400);  // an unconfirmed switch leaves the port as it was
}

TEST_F(SISettingsFixture, TheStationIsSwitchedOff) {
  Treiber->PostenTurnOff();
  EXPECT_EQ(LastCommand(), B({0x78, 0x60}));
  EXPECT_TRUE(Sim->SwitchedOff());
  EXPECT_EQ(LED.Status, ChipLSReady);
  EXPECT_EQ(Treiber->TImeOutSek, 5);
  EXPECT_TRUE(Treiber->IsIdle());
  // A station that is off answers nothing more.
  EXPECT_THROW(Treiber->PostenTurnOff(), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  // The time-out must also be 5 after the exception, not just after a confirmed switch-off.
  EXPECT_EQ(Treiber->TImeOutSek, 5);
}

TEST_F(SISettingsFixture, TheTestProcedureOnlyTogglesIdle) {
  Treiber->SetIsIdle(true);
  Treiber->TestProc();
  EXPECT_TRUE(Treiber->IsIdle());
  // An empty list also shows that opening the port in SetUp sends nothing by itself.
  EXPECT_TRUE(Sim->Commands().empty());
}

}  // namespace

}  // namespace chip_s_i_settings_test
