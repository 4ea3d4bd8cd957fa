// The messages that Emit readers send, and what the program makes of them.
//
// The Emit driver cuts frames out of the serial stream and checks them; the
// decoders here turn one checked frame into a card readout, an online
// punch, a timer time or a unit's status. They never trust a length or a
// number inside a message: every position is read through a bounded reader,
// so a short or forged frame yields fallback values or is dropped, never a
// read past its end. Slot numbers are held to the card's 200 slots.
//
// Byte messages (250 reader, MTR) number positions from 1 at the first byte
// of the frame's $FF run; multi-byte numbers are little-endian. Text
// messages (ETR/RTR, online reader, ECU family) are Windows-1252 bytes.
//
// A card or punch decoder returns nothing for a message it cannot use: the
// driver then simply drops that one message. The two status decoders raise
// EAbort instead, because the operation that asked for the status fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WKZeit.h"
#include "platform/rtl/DateTime.h"
#include "punch/ChipBase.h"

constexpr int32_t EmitUnbekanntWoche = 100;  // week and year when unknown

// The reader kinds, as the driver's emTyp.
enum TEmitReaderKind : uint8_t {
  Emit250Reader = 0,
  EmitMTR = 1,
  EmitETR = 2,
  EmitRTR = 3,
  EmitOnlineReader = 4,
  EmitECU = 5,
};

struct TEmitControlCardRec {
  int32_t ChipNr = 0;
  int32_t StartNr = 0;
  uint16_t LNr = 0;
  TStempelRec Posten[200];
  uint8_t emTyp = 0;
  int32_t MTRId = 0;
  TDateTime TimeStamp = 0;
  uint8_t ProdWeek = 0;
  int32_t ProdYear = 0;
  char InfoStr[64] = {};
  int32_t SerienNr = 0;
};

class TEmitControlCard : public TBaseControlCard {
public:
  uint8_t emTyp = 0;
  int32_t MTRId = 0;
  TDateTime TimeStamp = 0;
  uint8_t ProdWeek = 0;
  int32_t ProdYear = 0;
  std::string InfoStr;
  int32_t SerienNr = 0;

  bool IsValid() const override { return true; }
  // A text longer than the record's 64 bytes keeps its first 64.
  void WriteToRec(TEmitControlCardRec& ARec) const;
  void ReadFromRec(const TEmitControlCardRec& ARec);
};

struct TMTRStatusRec {
  int32_t MTRId = 0;
  TDateTime CurrentTime = 0;
  uint8_t BatteryStatus = 0;
  int32_t RecentPackage = 0;
  int32_t OldestPackage = 0;
  int32_t CurrentSessionStart = 0;
  int32_t PrevSessionStart[7] = {};
};

struct TEmitagStatusRec {
  std::string EmitagTyp = "Unknown";
  std::string SWVersion = "0.0";
  TDateTime CurrentDate = 0;
  TDateTime CurrentTime = 0;
  int32_t CodeNr = -1;
  int32_t EmitagId = 0;
  std::string Incidents = "0-0";
  int32_t Incid1 = 1;
  int32_t IncidN = 1;
  int32_t BatteryVolt = -1;
  int32_t BatteryPercent = -1;
  bool Loop1OK = false;
  bool Loop2OK = false;
  bool RadioOK = false;
  bool GprsOK = false;
  int32_t XMode = 7;
};

// What an online punch carries before the driver queues it.
struct TEmitPunch {
  uint16_t opTyp = 0;
  uint16_t CodeNr = 0;
  int32_t ChipNr = -1;
  uint8_t ProdWeek = EmitUnbekanntWoche;
  int32_t ProdYear = EmitUnbekanntWoche;
  TDateTime Uhrzeit = 0;
};

// A timer time from an ETS unit: the driver queues it as a timer punch when
// it takes times, else as an online punch of type 255 without a card.
struct TEmitETSTime {
  int32_t CodeNr = -1;
  TDateTime Uhrzeit = 0;  // today plus the time of day
  int32_t Zeit = WKZeitNull;
};

// The driver's state that decoding depends on.
struct TEmitDecodeContext {
  uint8_t emTyp = 0;
  TDateTime Jetzt = 0;                 // now; its date part is today
  std::vector<int32_t> EmitZielCodeNr; // finish codes kept as they are
  bool UseETSTime1 = false;
};

// --- conversions
uint32_t BytesToWord(const std::string& ABytes);
uint32_t BytesToInt24(const std::string& ABytes);
uint32_t BytesToInt32(const std::string& ABytes);
std::string IntToBytes(uint32_t AValue);
TDateTime MTRBytesToDateTime(const std::string& ABytes);
std::string DateTimeToMTRBytes(TDateTime AValue);
int32_t ETRTextToZeit(const std::string& AText);
TDateTime ETRTextToDateTime(const std::string& AText);
TDateTime ECUTextToTime(const std::string& AText);
int32_t ECUTextToZeit(const std::string& AText);
TDateTime ECUTextToDate(const std::string& AText);
std::string TimeToECUText(TDateTime AValue);
TDateTime SafeEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                             int AMilliSecond);
// AQuote 0: no quoting.
void SplitEmitFields(const std::string& AText, char ASeparator, char AQuote,
                     std::vector<std::string>& AFields);

// --- MTR messages: the kind by size and type byte. A card message does not
// say which package of the memory it is (positions 15-20 are unused), so
// an answer to a package request is placed by its kind and its turn.
bool IsMTRCardMsg(const std::string& AFrame);
bool IsMTRStatusMsg(const std::string& AFrame);

// --- tests on an ECU family frame
bool IsECUStatusMsg(const std::string& AFrame);
bool IsECUCardMsg(const std::string& AFrame);
bool IsECUPunchMsg(const std::string& AFrame);
bool IsECUTimeMsg(const std::string& AFrame);

// --- decoders
std::unique_ptr<TEmitControlCard> Decode250Card(const std::string& AFrame, const TEmitDecodeContext& ACtx);
std::optional<TEmitPunch> Decode250Punch(const std::string& AFrame, const TEmitDecodeContext& ACtx);
std::unique_ptr<TEmitControlCard> DecodeMTRCard(const std::string& AFrame, const TEmitDecodeContext& ACtx);
TMTRStatusRec DecodeMTRStatus(const std::string& AFrame);
std::unique_ptr<TEmitControlCard> DecodeETRCard(const std::string& AFrame, const TEmitDecodeContext& ACtx);
// The Zeit of a timer punch; WKZeitNull when the text is unreadable.
int32_t DecodeETRTime(const std::string& AFrame);
std::optional<TEmitPunch> DecodeOnlinePunch(const std::string& AFrame, const TEmitDecodeContext& ACtx);
std::unique_ptr<TEmitControlCard> DecodeECUCard(const std::string& AFrame, const TEmitDecodeContext& ACtx);
std::optional<TEmitPunch> DecodeECUPunch(const std::string& AFrame, const TEmitDecodeContext& ACtx);
std::optional<TEmitETSTime> DecodeECUTime(const std::string& AFrame, const TEmitDecodeContext& ACtx);
TEmitagStatusRec DecodeEmitagStatus(const std::string& AFrame, const TEmitDecodeContext& ACtx);
