// Decoding of Emit reader messages; layouts in EmitMessages.h and at each
// decoder. Positions are 1-based from the frame's first byte, and every
// read of a frame goes through ByteAt or SliceAt, which know its end.
#include "punch/EmitMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/AllgemeinText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int KartenSlots = 50;  // slots a byte card image carries
constexpr int TextLaenge = 56;
constexpr char STX = 2;
constexpr char TAB = 9;

std::optional<uint8_t> ByteAt(const std::string& AData, int APos) {
  // Position 0 would pass the size test and index in front of the string, hence the separate test
  // for positions below 1.
  if (APos < 1 || static_cast<size_t>(APos) > AData.size()) return std::nullopt;
  return static_cast<uint8_t>(AData[APos - 1]);
}

// The bytes at APos.., as many of ALen as the data holds.
std::string SliceAt(const std::string& AData, int APos, int ALen) {
  // substr throws for a start beyond the end, so the start is tested first. A slice that runs over
  // the end just comes out shorter, and callers that need the whole field compare its size.
  if (APos < 1 || static_cast<size_t>(APos) > AData.size()) return {};
  return AData.substr(APos - 1, ALen);
}

uint32_t LittleEndian(const std::string& ABytes) {
  uint32_t v = 0;
  // Runs from the last byte down, since the lowest byte comes first: $39 $30 gives $30, then $30 *
  // 256 + $39 = 12345. Empty input gives 0.
  for (size_t i = ABytes.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(ABytes[i]);
  return v;
}

// The century turns after 90: 91 becomes 1991, while 90 becomes 2090 and 24 becomes 2024.
int32_t YearFromTwoDigits(int AByte) { return AByte > 90 ? 1900 + AByte : 2000 + AByte; }

std::optional<int32_t> ReadInt(const std::string& AText) {
  int v = 0;
  if (!TryStrToInt(AText, v)) return std::nullopt;
  return v;
}

int32_t ReadIntDef(const std::string& AText, int32_t ADefault) { return ReadInt(AText).value_or(ADefault); }

bool Contains(const std::string& AText, char A, char B) {
  const char pair[3] = {A, B, 0};
  return AText.find(pair) != std::string::npos;
}

// A letter counts as a field only directly after STX or TAB, so the same letter inside a field's
// text is not mistaken for one.
bool HasField(const std::string& AFrame, char ALetter) {
  return Contains(AFrame, STX, ALetter) || Contains(AFrame, TAB, ALetter);
}

bool AllChars(const std::string& AText, char AChar) {
  // True for an empty text as well; ETRTextToDateTime relies on this to return 0 for it.
  return std::all_of(AText.begin(), AText.end(), [AChar](char c) { return c == AChar; });
}

// Digits at 1-based APos..APos+ALen-1, all of them decimal digits.
std::optional<int> DigitsAt(const std::string& AText, int APos, int ALen) {
  const std::string part = SliceAt(AText, APos, ALen);
  // A field cut off by the end of the text is refused, not read as a shorter number. Signs and
  // blanks fail the digit test below.
  if (static_cast<int>(part.size()) != ALen) return std::nullopt;
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool CharAt(const std::string& AText, int APos, char AChar) {
  const auto b = ByteAt(AText, APos);
  return b && *b == static_cast<uint8_t>(AChar);
}

struct TMinSecMs {
  int Minuten = 0, Sekunden = 0, Tausendstel = 0;
};

// "mmm:ss.ttt" of the ETR/RTR.
std::optional<TMinSecMs> ParseETRText(const std::string& AText) {
  // Only the shape is tested here. ETRTextToZeit refuses seconds from 60 up itself, and
  // ETRTextToDateTime leaves the ranges to TryEncodeTime.
  if (AText.size() != 10 || !CharAt(AText, 4, ':') || !CharAt(AText, 7, '.')) return std::nullopt;
  const auto m = DigitsAt(AText, 1, 3), s = DigitsAt(AText, 5, 2), t = DigitsAt(AText, 8, 3);
  if (!m || !s || !t) return std::nullopt;
  return TMinSecMs{*m, *s, *t};
}

struct THmsMs {
  int Stunden = 0, Minuten = 0, Sekunden = 0, Tausendstel = 0;
};

// "hh:mm:ss.ttt" starting at APos with AHourDigits digits of hours.
std::optional<THmsMs> ParseClockText(const std::string& AText, int AHourDigits) {
  // Two hour digits put the colons at 3 and 6 and the point at 9; three digits move each by one.
  // Text after the thousandths is ignored, and minutes and seconds are not limited to 59 here.
  const int p = AHourDigits + 1;  // position of the first ':'
  if (!CharAt(AText, p, ':') || !CharAt(AText, p + 3, ':') || !CharAt(AText, p + 6, '.')) return std::nullopt;
  const auto h = DigitsAt(AText, 1, AHourDigits), m = DigitsAt(AText, p + 1, 2);
  const auto s = DigitsAt(AText, p + 4, 2), t = DigitsAt(AText, p + 7, 3);
  if (!h || !m || !s || !t) return std::nullopt;
  return THmsMs{*h, *m, *s, *t};
}

// --- card images shared by the 250 reader, the MTR and the ETR/RTR

// A card image: card number (3 bytes), production week and two-digit
// year, 50 slots of code byte plus 2-byte time in whole seconds, and a
// 56-character text. The 250 reader frame (217 bytes, $FF $FF first), the
// MTR 'M' frame (234 bytes, $FF x4, size, 'M', unit number at 7, date and
// time bytes at 9) and the 214-byte image inside an ETR/RTR card line
// place it at different offsets.
struct TCardLayout {
  int ChipNr;     // 3 bytes
  int ProdWeek;
  int ProdYear;
  int FirstCode;  // code of slot 1; its 2-byte time follows
  int Text;       // 56 characters
};

// The text follows the 50 slots of 3 bytes at once, so in each layout Text is FirstCode + 150: 11
// gives 161, 27 gives 177, 9 gives 159. A changed FirstCode must move Text with it.
constexpr TCardLayout Layout250{3, 7, 8, 11, 161};
constexpr TCardLayout LayoutMTR{21, 24, 25, 27, 177};
constexpr TCardLayout LayoutETRImage{1, 5, 6, 9, 159};

void ReadWeekAndYear(const std::string& AData, int AWeekPos, int AYearPos, uint8_t& AWeek, int32_t& AYear) {
  const auto week = ByteAt(AData, AWeekPos), year = ByteAt(AData, AYearPos);
  // Week and year are known together or not at all; one missing byte makes both unknown.
  if (!week || !year) {
    AWeek = EmitUnbekanntWoche;
    AYear = EmitUnbekanntWoche;
    return;
  }
  AWeek = *week;
  AYear = YearFromTwoDigits(*year);
}

TStempelRec ReadSlot(const std::string& AData, int ACodePos) {
  TStempelRec slot;
  slot.CodeTag = -1;
  slot.CodeNr = ByteAt(AData, ACodePos).value_or(0);
  const std::string zeit = SliceAt(AData, ACodePos + 1, 2);
  // Whole seconds become hundredths: 125 s is stored as 12500. The largest value, 65535 s, gives
  // 6553500 and fits easily. A slot beyond the end of the data gets WKZeitNull, so a short image
  // ends in empty slots.
  slot.CodeZeit = zeit.size() == 2 ? static_cast<int32_t>(BytesToWord(zeit)) * 100 : WKZeitNull;
  return slot;
}

// Null when the card number itself is missing.
std::unique_ptr<TEmitControlCard> ReadCardImage(const std::string& AData, const TCardLayout& ALayout,
                                                const TEmitDecodeContext& ACtx) {
  const std::string nr = SliceAt(AData, ALayout.ChipNr, 3);
  // Only the card number is indispensable. Everything else falls back to unknown or empty values,
  // so a shortened image still yields a card. TimeStamp is left to the calling decoder.
  if (nr.size() != 3) return nullptr;
  auto card = std::make_unique<TEmitControlCard>();
  card->emTyp = ACtx.emTyp;
  card->StartNr = -1;
  card->ChipNr = static_cast<int32_t>(BytesToInt24(nr));
  ReadWeekAndYear(AData, ALayout.ProdWeek, ALayout.ProdYear, card->ProdWeek, card->ProdYear);
  // Slots are 3 bytes apart: in the 250 layout the last code, i = 49, is at 11 + 147 = 158 and its
  // time at 159 and 160, right before the text at 161.
  for (int i = 0; i < KartenSlots; ++i) card->Posten[i] = ReadSlot(AData, ALayout.FirstCode + 3 * i);
  card->InfoStr = Trim(SliceAt(AData, ALayout.Text, TextLaenge));
  return card;
}

// ETR/RTR: two characters per byte, '0'..'?' standing for 0..15.
std::string ETRImageBytes(const std::string& AHex) {
  std::string bytes;
  // An odd last character is dropped. The pair "3?" gives 3 and 15, thus 3 * 16 + 15 = 63.
  // Characters outside the range are not refused; the mask only keeps the result to one byte.
  for (size_t i = 0; i + 1 < AHex.size(); i += 2) {
    const int hi = static_cast<uint8_t>(AHex[i]) - 48, lo = static_cast<uint8_t>(AHex[i + 1]) - 48;
    bytes.push_back(static_cast<char>((hi * 16 + lo) & 0xFF));
  }
  return bytes;
}

// --- ECU family: STX, fields each led by a letter and split by TAB, ETX

std::vector<std::string> ECUFields(const std::string& AFrame) {
  std::vector<std::string> fields;
  // Without this test the length below, size minus 2, would wrap around for a frame of one byte.
  if (AFrame.size() < 2) return fields;
  // The first and last byte are cut off unread; they are taken to be STX and ETX.
  SplitEmitFields(AFrame.substr(1, AFrame.size() - 2), TAB, 0, fields);
  // Empty fields must go: the decoders read field[0] of every entry and FieldRest cuts behind it
  // without testing.
  fields.erase(std::remove(fields.begin(), fields.end(), std::string()), fields.end());
  return fields;
}

// The field must not be empty, which ECUFields ensures; a field of just its letter gives an empty
// rest.
std::string FieldRest(const std::string& AField) { return AField.substr(1); }

// The pieces of a field between '-' separators.
std::vector<std::string> DashParts(const std::string& AText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dash; (dash = AText.find('-', start)) != std::string::npos; start = dash + 1)
    parts.push_back(AText.substr(start, dash - start));
  // The last piece is added even when it is empty, so the result holds at least one part and
  // ReadECUSlot may read parts[0] without a test.
  parts.push_back(AText.substr(start));
  return parts;
}

// Everything after the ACount-th '-' (there must be that many).
std::string TextAfterDashes(const std::string& AText, int ACount) {
  size_t pos = 0;
  // A dash that is not found would turn npos + 1 into 0 and start the search over from the front,
  // hence the condition above. ReadECUSlot meets it by asking for three parts first.
  for (int i = 0; i < ACount; ++i) pos = AText.find('-', pos) + 1;
  return AText.substr(pos);
}

bool IsZielCode(const TEmitDecodeContext& ACtx, int32_t ACode) {
  return std::find(ACtx.EmitZielCodeNr.begin(), ACtx.EmitZielCodeNr.end(), ACode) != ACtx.EmitZielCodeNr.end();
}

// Codes of 240 and above are the unit's own finish codes; the program
// knows them all as 250, except those it is told to keep.
uint16_t ECUSlotCode(int32_t ACode, bool AKeepFinishCodes, const TEmitDecodeContext& ACtx) {
  // With AKeepFinishCodes, 248 and the codes in EmitZielCodeNr pass unchanged; without it they
  // become 250 too. So 239 stays 239, and 245 becomes 250 unless it is listed and to be kept.
  if (ACode >= 240 && !(AKeepFinishCodes && (ACode == 248 || IsZielCode(ACtx, ACode)))) return 250;
  return static_cast<uint16_t>(ACode);
}

struct TECUCardState {
  // Slot 0 is kept apart because Posten[0] holds the unit's slot 1 until ShiftECUSlots runs. It
  // starts with time 0, not WKZeitNull.
  TStempelRec Slot0{0, -1, 0};
};

// 'P': slot-code-time; 'Q': slot-code-x-time-...
void ReadECUSlot(const std::string& AText, bool AIsQ, TEmitControlCard& ACard, TECUCardState& AState,
                 const TEmitDecodeContext& ACtx) {
  const std::vector<std::string> parts = DashParts(AText);
  const auto slotNr = ReadInt(parts[0]);
  // The limit keeps the index within Posten: slot 200 goes to Posten[199]. An unreadable slot
  // number drops the whole field.
  if (!slotNr || *slotNr < 0 || *slotNr > 200) return;
  TStempelRec& slot = *slotNr == 0 ? AState.Slot0 : ACard.Posten[*slotNr - 1];
  const int32_t code = parts.size() > 1 ? ReadIntDef(parts[1], -1) : -1;
  // A missing, unreadable or negative code becomes 0. Finish codes can be kept in 'P' fields only.
  slot.CodeNr = code < 0 ? 0 : ECUSlotCode(code, !AIsQ, ACtx);
  // Slot 0 without a readable time counts as time 0; the other slots are then marked as having
  // none.
  const int32_t fallback = *slotNr == 0 ? 0 : WKZeitNull;
  if (!AIsQ) {
    // For "5-31-00:12:34.500" everything after the second dash is the time: 12 * 6000 + 34 * 100 +
    // 50 = 75450 hundredths.
    const int32_t zeit = parts.size() > 2 ? ECUTextToZeit(TextAfterDashes(AText, 2)) : WKZeitNull;
    slot.CodeZeit = zeit == WKZeitNull ? fallback : zeit;
  } else if (parts.size() > 4) {
    // A 'Q' field with fewer than five parts does not get here, and its slot keeps the time it
    // had.
    const int32_t zeit = ECUTextToZeit(parts[3]);
    slot.CodeZeit = zeit == WKZeitNull ? fallback : zeit;
  }
}

void ApplyECUCardField(const std::string& AField, TEmitControlCard& ACard, TECUCardState& AState,
                       std::string& AText, const TEmitDecodeContext& ACtx) {
  const std::string rest = FieldRest(AField);
  switch (AField[0]) {
    case 'N': ACard.ChipNr = ReadIntDef(rest, -1); break;
    case 'P': ReadECUSlot(rest, false, ACard, AState, ACtx); break;
    case 'Q': ReadECUSlot(rest, true, ACard, AState, ACtx); break;
    // The text waits in AText because the info line starts with the serial number, whose field may
    // come later in the frame.
    case 'R': AText = rest; break;
    case 'S': ACard.SerienNr = ReadIntDef(rest, -1); break;
    case 'Y': ACard.MTRId = ReadIntDef(rest, -1); break;
    default: break;
  }
}

// The unit counts slots from 0; the card keeps them from 1.
void ShiftECUSlots(TEmitControlCard& ACard, const TStempelRec& ASlot0) {
  // Copies from the top down, so that no entry is overwritten before it has moved. What stood in
  // Posten[199] drops out, and Posten[0] becomes free for slot 0.
  for (int i = 198; i >= 0; --i) ACard.Posten[i + 1] = ACard.Posten[i];
  ACard.Posten[0] = ASlot0;
}

void ApplyStatusIdent(const std::string& ARest, TEmitagStatusRec& AStatus) {
  AStatus.EmitagTyp = ARest.substr(0, ARest.find('-'));
  const size_t v = ARest.find("-V");
  if (v == std::string::npos) return;
  // The search starts behind the dash of "-V". For "ABC-V12-x" the type is "ABC" and the version
  // "V12", with its V; without a further dash the version runs to the end.
  const size_t end = ARest.find('-', v + 1);
  AStatus.SWVersion = ARest.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
}

void ApplyStatusBattery(const std::string& ARest, TEmitagStatusRec& AStatus) {
  // The number before the first dash is the voltage, the one after the last dash the percentage;
  // parts between are ignored. Without a dash the percentage is -1.
  AStatus.BatteryVolt = ReadIntDef(ARest.substr(0, ARest.find('-')), -1);
  const size_t last = ARest.rfind('-');
  AStatus.BatteryPercent = last == std::string::npos ? -1 : ReadIntDef(ARest.substr(last + 1), -1);
}

void ApplyStatusHealth(const std::string& AField, TEmitagStatusRec& AStatus) {
  // The whole field is passed here, letter included, so the four flags are at 1 to 4. A shorter
  // field changes none of them.
  if (AField.size() < 5) return;
  AStatus.Loop1OK = AField[1] == '0' || AField[1] == '3';
  AStatus.Loop2OK = AField[2] == '0' || AField[2] == '3';
  AStatus.RadioOK = AField[3] == '1';
  AStatus.GprsOK = AField[4] != '0';
}

void ApplyStatusIncidents(const std::string& ARest, TEmitagStatusRec& AStatus) {
  // The text is kept as it came, even when no numbers can be taken from it. "3-17" gives 3 and 17;
  // an unreadable side counts as 1.
  AStatus.Incidents = ARest;
  const size_t dash = ARest.find('-');
  if (dash == std::string::npos) return;
  AStatus.Incid1 = ReadIntDef(Trim(ARest.substr(0, dash)), 1);
  AStatus.IncidN = ReadIntDef(Trim(ARest.substr(dash + 1)), 1);
}

void ApplyStatusField(const std::string& AField, TEmitagStatusRec& AStatus) {
  const std::string rest = FieldRest(AField);
  switch (AField[0]) {
    case 'I': ApplyStatusIdent(rest, AStatus); break;
    case 'A': ApplyStatusBattery(rest, AStatus); break;
    case 'C': AStatus.CodeNr = ReadIntDef(rest, -1); break;
    case 'H': ApplyStatusHealth(AField, AStatus); break;
    case 'M': ApplyStatusIncidents(rest, AStatus); break;
    // A rest that is too short or no valid date gives 0, which DecodeEmitagStatus replaces by the
    // PC's date.
    case 'U': AStatus.CurrentDate = ECUTextToDate(rest.substr(0, 10)); break;
    case 'W': AStatus.CurrentTime = ECUTextToTime(rest.substr(0, 12)); break;
    case 'X': AStatus.XMode = ReadIntDef(rest, 7); break;
    case 'Y': AStatus.EmitagId = ReadIntDef(rest, -1); break;
    default: break;
  }
}

// A code number that does not fit the punch's 16 bits is unreadable too.
std::optional<uint16_t> ReadCode(const std::string& AText) {
  const auto v = ReadInt(AText);
  if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

}  // namespace

// --- TEmitControlCard

void TEmitControlCard::WriteToRec(TEmitControlCardRec& ARec) const {
  ARec.ChipNr = ChipNr;
  ARec.StartNr = StartNr;
  ARec.LNr = LNr;
  // The copy takes the whole array without comparing lengths, so the card and its record must have
  // the same number of slots.
  std::copy(std::begin(Posten), std::end(Posten), std::begin(ARec.Posten));
  ARec.emTyp = emTyp;
  ARec.MTRId = MTRId;
  ARec.TimeStamp = TimeStamp;
  ARec.ProdWeek = ProdWeek;
  ARec.ProdYear = ProdYear;
  // The record's text has a fixed length and no terminator: it is padded with blanks, and a longer
  // text is cut.
  std::memset(ARec.InfoStr, ' ', sizeof ARec.InfoStr);
  std::memcpy(ARec.InfoStr, InfoStr.data(), std::min(InfoStr.size(), sizeof ARec.InfoStr));
  ARec.SerienNr = SerienNr;
}

void TEmitControlCard::ReadFromRec(const TEmitControlCardRec& ARec) {
  ChipNr = ARec.ChipNr;
  StartNr = ARec.StartNr;
  LNr = ARec.LNr;
  std::copy(std::begin(ARec.Posten), std::end(ARec.Posten), std::begin(Posten));
  emTyp = ARec.emTyp;
  MTRId = ARec.MTRId;
  TimeStamp = ARec.TimeStamp;
  ProdWeek = ARec.ProdWeek;
  ProdYear = ARec.ProdYear;
  // The explicit length is needed because the record's text has no terminating zero; Trim removes
  // the padding added by WriteToRec.
  InfoStr = Trim(std::string(ARec.InfoStr, sizeof ARec.InfoStr));
  SerienNr = ARec.SerienNr;
}

// --- conversions

uint32_t BytesToWord(const std::string& ABytes) { return ABytes.size() == 2 ? LittleEndian(ABytes) : 0; }
// Any other length gives 0, which looks like a real 0, so decoders that cannot do without the
// number test the slice's size themselves.
uint32_t BytesToInt24(const std::string& ABytes) { return ABytes.size() == 3 ? LittleEndian(ABytes) : 0; }
uint32_t BytesToInt32(const std::string& ABytes) { return ABytes.size() == 4 ? LittleEndian(ABytes) : 0; }

std::string IntToBytes(uint32_t AValue) {
  std::string bytes(4, '\0');
  // Lowest byte first, as BytesToInt32 reads it: 258 becomes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(AValue >> (8 * i));
  return bytes;
}

TDateTime MTRBytesToDateTime(const std::string& ABytes) {
  // Six zero bytes mean no time and give 0, matching what DateTimeToMTRBytes writes for 0.
  if (ABytes.size() != 6 || AllChars(ABytes, '\0')) return 0;
  auto b = [&ABytes](int i) { return static_cast<int>(static_cast<uint8_t>(ABytes[i])); };
  // The bytes are plain binary numbers: 24, 3, 15, 10, 30, 0 is 15 March 2024, 10:30:00. An
  // impossible date gives 0.
  return SafeEncodeDateTime(YearFromTwoDigits(b(0)), b(1), b(2), b(3), b(4), b(5), 0);
}

std::string DateTimeToMTRBytes(TDateTime AValue) {
  if (AValue == 0) return std::string(6, '\0');
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
  // Only two digits of the year are sent, so the value reads back correctly for 1991 to 2090 only;
  // milliseconds are lost.
  const int parts[6] = {y % 100, mo, d, h, mi, s};
  std::string bytes;
  for (int p : parts) bytes.push_back(static_cast<char>(p));
  return bytes;
}

int32_t ETRTextToZeit(const std::string& AText) {
  const auto t = ParseETRText(AText);
  if (!t || t->Sekunden >= 60) return WKZeitNull;
  // Hundredths of a second: "012:34.560" gives 72000 + 3400 + 56 = 75456. The last digit of the
  // thousandths is cut off, not rounded.
  return t->Minuten * 6000 + t->Sekunden * 100 + t->Tausendstel / 10;
}

TDateTime ETRTextToDateTime(const std::string& AText) {
  if (AllChars(AText, ' ') || AllChars(AText, '0')) return 0;
  const auto t = ParseETRText(AText);
  TDateTime value = 0;
  // The text has no hours, so they are taken from the minutes: "125:30.000" is 2:05:30.
  if (!t || !TryEncodeTime(t->Minuten / 60, t->Minuten % 60, t->Sekunden, t->Tausendstel, value)) return 0;
  return value;
}

TDateTime ECUTextToTime(const std::string& AText) {
  // A blank or unreadable text gives 0, and DecodeECUPunch and DecodeECUTime refuse a time of 0.
  if (AText.size() != 12 || AllChars(AText, ' ') || AllChars(AText, '0')) return 0;
  const auto t = ParseClockText(AText, 2);
  TDateTime value = 0;
  if (!t || !TryEncodeTime(t->Stunden, t->Minuten, t->Sekunden, t->Tausendstel, value)) return 0;
  return value;
}

int32_t ECUTextToZeit(const std::string& AText) {
  // Two hour digits are padded to three, so one parser reads both forms. "01:02:03.450" gives
  // 360000 + 12000 + 300 + 45 = 372345 hundredths.
  const std::string text = CharAt(AText, 3, ':') ? "0" + AText : AText;
  if (text.size() <= 11 || !CharAt(text, 4, ':')) return WKZeitNull;
  const auto t = ParseClockText(text, 3);
  if (!t) return WKZeitNull;
  return t->Stunden * 360000 + t->Minuten * 6000 + t->Sekunden * 100 + t->Tausendstel / 10;
}

TDateTime ECUTextToDate(const std::string& AText) {
  if (AText.size() != 10 || !CharAt(AText, 3, '.') || !CharAt(AText, 6, '.')) return 0;
  const auto d = DigitsAt(AText, 1, 2), m = DigitsAt(AText, 4, 2), y = DigitsAt(AText, 7, 4);
  TDateTime value = 0;
  // The day comes first, as in "15.03.2024"; TryEncodeDate refuses days the month does not have.
  if (!d || !m || !y || !TryEncodeDate(*y, *m, *d, value)) return 0;
  return value;
}

std::string TimeToECUText(TDateTime AValue) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(AValue, h, m, s, ms);
  char text[16];
  // Without thousandths the text has 8 characters, so ECUTextToTime, which asks for 12, does not
  // read it back.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  return text;
}

TDateTime SafeEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                             int AMilliSecond) {
  TDateTime value = 0;
  // Gives 0 for an impossible date or time, so a garbled clock in a message does not end its
  // decoding.
  return TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond, value) ? value : 0;
}

void SplitEmitFields(const std::string& AText, char ASeparator, char AQuote,
                     std::vector<std::string>& AFields) {
  TStringList list;
  SplitStr(AText, ASeparator, AQuote, list);
  AFields.clear();
  for (int i = 0; i < list.Count(); ++i) AFields.push_back(list[i]);
}

// --- MTR messages

bool IsMTRCardMsg(const std::string& AFrame) { return ByteAt(AFrame, 5) == 230 && CharAt(AFrame, 6, 'M'); }

// The size byte does not count the four $FF bytes and is 55 for a frame of 59. In a frame that is
// too short ByteAt gives no value, which never equals 55.
bool IsMTRStatusMsg(const std::string& AFrame) { return ByteAt(AFrame, 5) == 55 && CharAt(AFrame, 6, 'S'); }

// --- ECU family tests

bool IsECUStatusMsg(const std::string& AFrame) { return HasField(AFrame, 'I'); }

bool IsECUCardMsg(const std::string& AFrame) {
  return HasField(AFrame, 'N') && (Contains(AFrame, TAB, 'P') || Contains(AFrame, TAB, 'Q'));
}

bool IsECUPunchMsg(const std::string& AFrame) {
  // A card message needs a 'P' or 'Q' field and a punch must have neither, so no frame passes both
  // tests.
  return HasField(AFrame, 'N') && HasField(AFrame, 'C') && Contains(AFrame, TAB, 'E') &&
         !Contains(AFrame, TAB, 'P') && !Contains(AFrame, TAB, 'Q');
}

bool IsECUTimeMsg(const std::string& AFrame) { return HasField(AFrame, 'F'); }

// --- decoders

std::unique_ptr<TEmitControlCard> Decode250Card(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  auto card = ReadCardImage(AFrame, Layout250, ACtx);
  // This layout has no reading time, so the card gets the time of decoding.
  if (card) card->TimeStamp = ACtx.Jetzt;
  return card;
}

// 10 bytes: card number at 3, week 7, year 8, code 9.
std::optional<TEmitPunch> Decode250Punch(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  const std::string nr = SliceAt(AFrame, 3, 3);
  const auto code = ByteAt(AFrame, 9);
  // A frame that reaches the code at 9 also holds week and year at 7 and 8, so these are never
  // unknown in a returned punch.
  if (nr.size() != 3 || !code) return std::nullopt;
  TEmitPunch punch;
  punch.CodeNr = *code;
  punch.ChipNr = static_cast<int32_t>(BytesToInt24(nr));
  ReadWeekAndYear(AFrame, 7, 8, punch.ProdWeek, punch.ProdYear);
  punch.Uhrzeit = ACtx.Jetzt;
  return punch;
}

std::unique_ptr<TEmitControlCard> DecodeMTRCard(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  auto card = ReadCardImage(AFrame, LayoutMTR, ACtx);
  if (!card) return nullptr;
  card->MTRId = static_cast<int32_t>(BytesToWord(SliceAt(AFrame, 7, 2)));
  // This is the unit's own clock, not the PC's; it is 0 when the bytes form no valid time.
  card->TimeStamp = MTRBytesToDateTime(SliceAt(AFrame, 9, 6));
  return card;
}

// 'S' (59 bytes): unit number at 7, date and time bytes at 9, battery at
// 17, then 32-bit counters from 18 to 57.
TMTRStatusRec DecodeMTRStatus(const std::string& AFrame) {
  constexpr int LetztesFeld = 57;
  // The last counter, PrevSessionStart[6], lies at 54 to 57. Past this test all fields are
  // complete, and ByteAt(17) may be read without asking whether it has a value.
  if (AFrame.size() < LetztesFeld) throw EAbort();
  auto int32At = [&AFrame](int APos) { return static_cast<int32_t>(BytesToInt32(SliceAt(AFrame, APos, 4))); };
  TMTRStatusRec status;
  status.MTRId = static_cast<int32_t>(BytesToWord(SliceAt(AFrame, 7, 2)));
  status.CurrentTime = MTRBytesToDateTime(SliceAt(AFrame, 9, 6));
  status.BatteryStatus = *ByteAt(AFrame, 17);
  status.RecentPackage = int32At(18);
  status.OldestPackage = int32At(22);
  status.CurrentSessionStart = int32At(26);
  for (int i = 0; i < 7; ++i) status.PrevSessionStart[i] = int32At(30 + 4 * i);
  return status;
}

// A text line: the reading time "mmm:ss.ttt" at 20, then the card image
// as character pairs from 30 on.
std::unique_ptr<TEmitControlCard> DecodeETRCard(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  // Position 30 is offset 29. A line that ends earlier gives an empty image and so no card.
  // Characters after the image only add bytes that the layout does not read.
  auto card = ReadCardImage(ETRImageBytes(AFrame.size() > 29 ? AFrame.substr(29) : std::string()),
                            LayoutETRImage, ACtx);
  if (!card) return nullptr;
  card->MTRId = 0;
  card->TimeStamp = ETRTextToDateTime(SliceAt(AFrame, 20, 10));
  return card;
}

int32_t DecodeETRTime(const std::string& AFrame) { return ETRTextToZeit(SliceAt(AFrame, 10, 10)); }

// STX 'N' card TAB letter code TAB ... ETX.
std::optional<TEmitPunch> DecodeOnlinePunch(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  if (AFrame.size() < 2) return std::nullopt;
  // Skips STX and 'N' without testing them, so the caller must already know the kind of message.
  const std::string text = AFrame.substr(2);
  const size_t tab1 = text.find(TAB);
  if (tab1 == std::string::npos) return std::nullopt;
  // Steps over the TAB and the code's letter: for "12345", TAB, "C31", TAB the card is 12345 and
  // the code 31. The min keeps substr within the text when the TAB comes last.
  const std::string rest = text.substr(std::min(tab1 + 2, text.size()));
  const size_t tab2 = rest.find(TAB);
  // Without the closing TAB the code may be cut off, so the punch is refused.
  if (tab2 == std::string::npos) return std::nullopt;
  const auto card = ReadInt(text.substr(0, tab1));
  const auto code = ReadCode(rest.substr(0, tab2));
  if (!card || !code) return std::nullopt;
  TEmitPunch punch;
  punch.CodeNr = *code;
  punch.ChipNr = *card;
  punch.Uhrzeit = ACtx.Jetzt;
  return punch;
}

std::unique_ptr<TEmitControlCard> DecodeECUCard(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  auto card = std::make_unique<TEmitControlCard>();
  // Slots the frame does not mention keep code 0 and no time.
  for (TStempelRec& slot : card->Posten) slot = TStempelRec{0, -1, WKZeitNull};
  card->emTyp = ACtx.emTyp;
  card->MTRId = -1;
  card->ProdWeek = EmitUnbekanntWoche;
  card->ProdYear = EmitUnbekanntWoche;
  card->ChipNr = -1;
  card->SerienNr = -1;
  card->TimeStamp = ACtx.Jetzt;
  TECUCardState state;
  std::string text;
  for (const std::string& field : ECUFields(AFrame)) ApplyECUCardField(field, *card, state, text, ACtx);
  // Must run once and after all fields, since ReadECUSlot stores by the unit's numbering.
  ShiftECUSlots(*card, state.Slot0);
  // Done after the loop because the fields may come in any order. The serial number stands in for
  // a missing or unreadable card number; without either it stays -1.
  if (card->ChipNr < 0) card->ChipNr = card->SerienNr;
  card->InfoStr = IntToStr(card->SerienNr) + "  " + text;
  return card;
}

std::optional<TEmitPunch> DecodeECUPunch(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  int32_t code = -1, chip = -1;
  TDateTime zeit = 0;
  for (const std::string& field : ECUFields(AFrame)) {
    const std::string rest = FieldRest(field);
    if (field[0] == 'C') code = ReadIntDef(rest, -1);
    if (field[0] == 'E') zeit = ECUTextToTime(rest.substr(0, 12));
    if (field[0] == 'N') chip = ReadIntDef(rest, -1);
  }
  // Each field starts at a refused value, so a missing one rejects the punch just as an unreadable
  // one does.
  if (code <= 0 || code > 0xFFFF || chip <= 0 || zeit == 0) return std::nullopt;
  TEmitPunch punch;
  punch.CodeNr = static_cast<uint16_t>(code);
  punch.ChipNr = chip;
  // The message gives the time of day only; the date comes from the context.
  punch.Uhrzeit = DateOf(ACtx.Jetzt) + zeit;
  return punch;
}

std::optional<TEmitETSTime> DecodeECUTime(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  TEmitETSTime time;
  TDateTime uhrzeit = 0;
  for (const std::string& field : ECUFields(AFrame)) {
    if (field[0] == 'C') time.CodeNr = ReadIntDef(FieldRest(field), -1);
    if (field[0] != 'F') continue;
    // The clock text takes 12 characters from offset 5, which needs a field of at least 17.
    if (field.size() < 17) return std::nullopt;
    // The flag at offset 3 must match the time chosen by UseETSTime1; otherwise the whole message
    // gives no result.
    if (field[3] != (ACtx.UseETSTime1 ? '1' : '0')) return std::nullopt;
    const std::string clock = field.substr(5, 12);
    uhrzeit = ECUTextToTime(clock);
    // The same text is kept in two forms: as time of day for Uhrzeit and as hundredths for Zeit,
    // where 10:00:00.000 is 3600000.
    time.Zeit = ECUTextToZeit(clock);
  }
  if (uhrzeit == 0 || time.CodeNr < 0 || time.CodeNr > 0xFFFF) return std::nullopt;
  time.Uhrzeit = DateOf(ACtx.Jetzt) + uhrzeit;
  return time;
}

TEmitagStatusRec DecodeEmitagStatus(const std::string& AFrame, const TEmitDecodeContext& ACtx) {
  if (AFrame.empty()) throw EAbort();
  TEmitagStatusRec status;
  for (const std::string& field : ECUFields(AFrame)) ApplyStatusField(field, status);
  // The date must be settled before the next step, which adds it to CurrentTime; until then that
  // field holds the time of day alone.
  if (status.CurrentDate == 0) status.CurrentDate = DateOf(ACtx.Jetzt);
  status.CurrentTime = status.CurrentDate + status.CurrentTime;
  return status;
}
