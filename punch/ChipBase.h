// What every chip station driver needs regardless of the protocol it speaks
// (SportIdent or Emit), kept here so that each protocol adds only framing,
// checks and decoding: collecting received bytes and cutting them into
// frames, asking the station and retrying when it does not answer, telling
// the operator about errors (a box, or a quiet message to the window while
// it runs unattended), the status LED, picking a usable serial device, and
// the serial trace that helps when a station misbehaves.
//
// Everything runs on the main thread. The port's reader thread only signals;
// its receive event reaches the driver on the main thread.
//
// Punches and card readouts that the driver has decoded stay in PunchListe
// and ControlcardListe until the owner takes them: no command, restart or
// buffer reset removes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/DeviceInfo.h"
#include "punch/ChipDaten.h"

class TSerialPort;
class TBAseOnlineStempelList;

// Messages from a chip driver to its owner window (WParam: GetZeitnahmeFlag),
// WM_USER (0x0400) + 96, 97, 98.
constexpr int WM_CHIPFEHLER = 0x0400 + 96;    // posted: driver error in quiet mode
constexpr int WM_CHIPPROGRESS = 0x0400 + 97;  // sent: progress of a long station read
constexpr int WM_CHIPSTEMPEL = 0x0400 + 98;   // posted: punches or a card readout queued

// What went wrong at a station, as ReportError takes it, LastErrorCode keeps
// it and GetChipFehlerText words it; both drivers use the same codes.
enum TChipFehlerCode : uint8_t {
  ChipErrNone = 0,
  ChipErrRead = 1,            // "Lesefehler": an answer missing, damaged or not the one asked for
  ChipErrCommunication = 2,   // "Kommunikationsfehler" (no driver reports it today)
  ChipErrUnknownCommand = 3,  // "Befehl unbekannt": a frame from the station the driver does not know
  ChipErrNotReady = 4,        // "nicht bereit": the port or the station cannot be used as asked
};

constexpr uint8_t ChipACK = 0x06;
constexpr uint8_t ChipNAK = 0x15;

// The LED colour index of the status line's station LED.
enum TChipLEDSTatus : uint8_t {
  ChipLSReady = 0,    // green
  ChipLSClosed = 1,   // red
  ChipLSBusy = 2,     // purple
  ChipLSReceive = 3,  // orange
  ChipLSPoll = 4,     // black
};

// Receive buffer: bytes are appended after the last valid one and consumed
// from the front.
struct TReadArray {
  static constexpr size_t Capacity = 9000;
  uint16_t Counter = 0;
  uint8_t Content[Capacity] = {};
};

// One card readout (card number, start number, up to 200 punches).
class TBaseControlCard {
public:
  virtual ~TBaseControlCard() = default;
  int32_t ChipNr = 0;
  int32_t StartNr = 0;
  uint16_t LNr = 0;
  TStempelRec Posten[200];
  virtual bool IsValid() const = 0;
};

// The status-line LED as the driver sees it (the window's TGWCSLed).
class TChipStatusLED {
public:
  virtual ~TChipStatusLED() = default;
  virtual int LedStatus() const = 0;
  virtual void SetLedStatus(int AStatus) = 0;  // repaints only when it changes
  virtual void SetHint(const std::string& AHint) = 0;
};

// The trace window of debug mode (TOLChipDebugForm): takes trace lines.
class TChipTraceWindow {
public:
  virtual ~TChipTraceWindow() = default;
  virtual void AddTraceLine(const std::string& ALine) = 0;
};

// A timer of the owner window, for a driver that asks its station at
// intervals; it calls OnTimer on the main thread while enabled.
class TChipPollTimer {
public:
  virtual ~TChipPollTimer() = default;
  virtual void SetEnabled(bool AOn) = 0;
  virtual bool Enabled() const = 0;
  std::function<void()> OnTimer;
};

// What a driver needs of its owner window.
class TChipDriverOwner {
public:
  virtual ~TChipDriverOwner() = default;
  // The form's name: the driver's ini section begins with it.
  virtual std::string FormName() const = 0;
  // Queued for the window's event loop (a posted QEvent); may fail silently.
  virtual void PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) = 0;
  // Handled at once (a sent message is a direct call).
  virtual void SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) = 0;
  // Parent of message boxes (a QWidget*), or nullptr.
  virtual void* WindowHandle() const { return nullptr; }
  // Creates and shows the trace window of debug mode, owned by the window;
  // nullptr when there is none.
  virtual TChipTraceWindow* CreateChipDebugForm() { return nullptr; }
  // A disabled timer of AIntervalMs; nullptr when the window has none.
  virtual std::unique_ptr<TChipPollTimer> CreateChipPollTimer(int /*AIntervalMs*/) { return nullptr; }
};

// One command under way: the command whose answer it waits for, and what
// its attempts come to owe. It goes through the whole wait as one value
// and is kept as LastExchange once the command has ended.
// The driver's time: the clock every wait, time-out and owed answer is
// measured by, the wait for the unit's next byte, and a pause. Tests put one
// here whose time passes only while the unit can send nothing more, so that
// a unit's silence costs them nothing and a busy machine makes none.
class TChipClock {
public:
  using TTime = std::chrono::steady_clock::time_point;
  virtual ~TChipClock() = default;
  virtual TTime Now();
  // Blocks until bytes wait on APort or AMs passed.
  virtual void WaitForInput(TSerialPort& APort, int AMs);
  virtual void Pause(int AMs);
};

struct TChipExchange {
  std::string Cmd;             // as built, before BuildFrame
  int TimedOut = 0;            // attempts that ended without any reply
  bool Silent = true;          // nothing at all came back
  bool Interrupted = false;    // a station event ended it
  // Frames that came for it and that it could neither take, nor hand on,
  // nor put down to an earlier attempt: the unit sent what the driver
  // cannot place.
  int Unplaced = 0;
  // An answer of its kind came while an earlier attempt still owed one: it
  // is that late answer when another answer follows it. Silence alone does
  // not tell: it is this command's own only once nothing earlier can still
  // be owed, else the command is asked again.
  std::string Doubtful;
  bool HasDoubtful = false;
  // The reply is the doubtful answer, taken once nothing followed it and
  // the answer owed before it could no longer come.
  bool TookDoubtful = false;
};

class TBaseChipTreiber {
public:
  // Builds a driver of class T in two phases: the constructor sets nothing
  // virtual, then Create runs the creation steps (which call virtual ones).
  template <class T>
  static std::unique_ptr<T> CreateTreiber(TChipDriverOwner* AOwnerForm, const std::string& AIniDateiName,
                                          TSerialPort* AComport, TChipStatusLED* AComportLED,
                                          int32_t AChipSystem, bool AIsZeitnahme) {
    std::unique_ptr<T> treiber(new T());
    treiber->Create(AOwnerForm, AIniDateiName, AComport, AComportLED, AChipSystem, AIsZeitnahme);
    return treiber;
  }

  virtual ~TBaseChipTreiber();
  TBaseChipTreiber(const TBaseChipTreiber&) = delete;
  TBaseChipTreiber& operator=(const TBaseChipTreiber&) = delete;

  // --- virtual operations
  virtual bool InitStation() = 0;
  virtual void DoIdle() = 0;
  virtual bool HandleRecord(const std::string& AFrame) = 0;
  // Empties the receive buffer and the frame list. Punch records still
  // waiting as frames are decoded into PunchListe first; PunchListe and
  // ControlcardListe are never emptied here: a readout the window was told
  // about stays until the window takes it, whatever exchange comes next.
  virtual void ResetBuffers();
  virtual void CreateLists();
  virtual bool CheckChecksum(const std::string& AFrame) = 0;
  virtual std::string DeviceTypeName() = 0;
  virtual std::string BuildFrame(const std::string& ACmd);
  virtual void SendCommand(const std::string& ACmd);
  virtual void StopPolling() {}
  virtual void ProcessReceivedBytes(bool AIsIntern, const std::string& ABytes) = 0;
  virtual void Create(TChipDriverOwner* AOwnerForm, const std::string& AIniDateiName,
                      TSerialPort* AComport, TChipStatusLED* AComportLED, int32_t AChipSystem,
                      bool AIsZeitnahme);
  virtual void PresetComPort() = 0;
  virtual void ResetChipSystem() = 0;
  virtual void Protokoll(bool EIngang, bool AIsIntern, const std::string& Zeile);
  virtual void SetSignal(bool /*TurnOn*/) {}
  // A frame that carries a punch of the station's own accord (autosend), or
  // stands for a damaged frame that may have been one: while waiting for a
  // reply such frames are handled in order, never taken as the reply.
  virtual bool IsPunchRecord(const std::string& /*AFrame*/) const { return false; }
  // Whether AFrame can answer ACmd (the command as built, before
  // BuildFrame): the command it names and the argument it echoes must be the
  // ones asked. A frame that cannot is a late answer to an earlier command,
  // or a message the station sent of its own accord; it is never taken as
  // this command's reply.
  virtual bool IsReplyTo(const std::string& /*ACmd*/, const std::string& /*AFrame*/) const { return true; }
  // A message the station sends of its own accord that the idle driver acts
  // on (a card put in or taken out). While a command waits it is kept, in
  // order, for the idle driver: never taken as the reply, never dropped.
  virtual bool IsStationEvent(const std::string& /*AFrame*/) const { return false; }
  // Whether such a message leaves the command under way without purpose
  // (the card being read is gone): the exchange then ends at once, without
  // a reply and without asking again.
  virtual bool EventEndsExchange(const std::string& /*AFrame*/) const { return false; }
  // An answer the driver has already taken, come again: the late answer of
  // an attempt that timed out, told by its bytes. It is dropped wherever it
  // comes, never taken as a reply nor handled as a message of the unit's own;
  // true when AFrame is one, which is then no longer looked out for.
  virtual bool TakeAnswerAgain(const std::string& /*AFrame*/) { return false; }
  // Whether the late answers of ACmd are told by their bytes (TakeAnswerAgain)
  // rather than by the order of the answers: its attempts that timed out
  // then leave nothing owed for later commands to judge by order.
  virtual bool TellsLateAnswersByBytes(const std::string& /*ACmd*/) const { return false; }

  // --- state
  bool IsIdle() const { return FIsIdle; }
  // Becoming idle with station events kept in CmdLIste asks the port to
  // call the driver: they are acted on at once, not at the next byte.
  void SetIsIdle(bool AValue);
  // Counts the stretches of being busy (one read or command sequence each).
  uint32_t BusyRuns() const { return FBusyRuns; }

  void ReadFromIni();
  void WriteToIni();
  std::string IniSection() const;

  void OpenPort();
  void ClosePort();
  // Sends ACmd and waits for a reply frame (at most 3 attempts). Reply is
  // the reply, the last NAK, or unchanged when nothing came. Only a frame
  // that IsReplyTo ACmd and came after ACmd was written is taken; others
  // are dropped (punch records are handled in order). The window's messages
  // are handled while it waits.
  void SendCommandWait(const std::string& ACmd, std::string& Reply);
  // Reads every waiting byte and cuts it; returns the number of bytes read.
  int ReadAndProcess(bool AIsIntern);

  // In quiet mode an error met while an exchange waits for its reply is
  // posted to the window once the exchange has ended. ACause, when given,
  // says why (the system's reason, or the error that came first); the box
  // shows it, and in quiet mode it is kept in LastErrorCause and logged.
  void ReportError(TChipFehlerCode FIndex, const std::string& Cmd, const std::string& ACause = {});
  void HandleError(TChipFehlerCode FIndex);
  std::string GetChipFehlerText(int FIndex, const std::string& Cmd) const;

  void ShowLED(int AStatus);
  void SetStatusbarLED(TChipStatusLED* ALED);
  void ResetLED() { ComPortLED = nullptr; }

  // True when the station started; a start that failed has told why
  // (box or quiet notice) unless its reply was only damaged.
  bool StartLeseStation();
  int GetZeitnahmeFlag() const { return IsZeitnahme ? 1 : 0; }

  int UpdateDeviceList(std::vector<std::string>& AItems, bool SIUSBOnly);
  void UpdateaktDevice(const std::vector<std::string>& AItems, int AItemIndex);
  void InitComPort(const std::string& ADeviceName);
  int FindFreeDevice(const std::vector<std::string>& AItems, int AItemIndex);
  // The entries the last FindFreeDevice found held by another port (in
  // another program, mostly); empty when none was.
  const std::vector<std::string>& BusyDevices() const { return FBusyDevices; }
  void ShowDeviceInfo();

  void WritetoProtokoll(const std::string& ProtZeile);
  void DeleteFirstCmd();
  void CheckDebugMode();

  // The port's receive event.
  void ComPortRxChar();

  // --- device-name rules
  static bool IsComPortName(const std::string& ADeviceName);
  static bool IsBluetoothModem(const std::string& AService);
  static bool IsVirtualNullModem(const TDeviceInfo& AInfo);
  static bool IsSIUsbDevice(const std::string& AInstance);
  static std::string InstanceSerialTail(const std::string& AInstance);
  static std::string ToWin32PortName(const std::string& APortName);
  static std::string FromWin32PortName(const std::string& APortName);

  static constexpr const char* DebugKey = "QH7W2NBZ5RKM3TFY8LDPGJ4CV6SXE9UAQ1NWHT7BZ2K";

  // --- fields
  TChipDriverOwner* OwnerForm = nullptr;
  std::string CSNAme;
  TReadArray TreiberPuffer;
  bool SendSingleBytes = false;
  bool IsZeitnahme = false;
  bool IgnoreErrors = false;
  uint16_t TImeOutSek = 2;
  bool DebugShowCalc = true;
  bool DebugShowHex = true;
  TDeviceInfo aktDevice;
  TChipTraceWindow* DebugForm = nullptr;  // owned by the owner window
  TSerialPort* ComPort = nullptr;         // not owned
  TChipStatusLED* ComPortLED = nullptr;   // not owned
  int32_t ChipSystem = 1;                 // 0 Emit, 1 SportIdent
  std::string aktDeviceName;
  int32_t aktDeviceBR = -1;
  bool Debugging = false;
  int32_t aktChipNr = -1;
  bool IsChipsLesen = false;
  bool ShowProgress = true;
  bool ReceivingPunches = false;
  int32_t LastErrorCode = ChipErrNone;
  // Why the last reported error happened, when more is known than its code
  // says; empty otherwise.
  std::string LastErrorCause;
  std::deque<std::string> CmdLIste;
  std::vector<std::unique_ptr<TBaseControlCard>> ControlcardListe;
  std::unique_ptr<TBAseOnlineStempelList> PunchListe;
  bool KeepQuiet = false;
  std::string IniDateiname;

  // A station that stays silent this long within an attempt has not
  // answered; the attempt ends before TImeOutSek (which bounds a reply that
  // keeps arriving).
  int StationSilenceMs = 2000;
  // How long one second of TImeOutSek lasts, in milliseconds; tests of
  // silent stations shorten it.
  int TimeOutUnitMs = 1000;
  std::shared_ptr<TChipClock> Clock = std::make_shared<TChipClock>();
  TChipClock::TTime SteadyNow() const { return Clock->Now(); }
  // The last SendCommandWait, once it has ended.
  TChipExchange LastExchange;
  // The unit answers alike commands alike (a status, a poll), so an answer
  // cannot say which attempt it belongs to. An attempt that timed out may
  // still be answered, and its answer comes before the answers to later
  // commands: it is dropped rather than taken for a later command's reply.
  bool CountsLateAnswers = false;
  // "CHIPDEB.CFG" in the program's folder unless set otherwise.
  std::string DebugCfgDateiname;

protected:
  TBaseChipTreiber() = default;
  // Decodes the punch records waiting in CmdLIste; other frames stay.
  void DecodeWaitingPunches();
  // Closes the port after cutting what it still holds; no LED, no pause.
  void CloseQuietly();
  // True when AFrame is the late answer of an attempt that timed out and it
  // was dropped (CountsLateAnswers only).
  bool DropLateAnswer(const std::string& AFrame);
  // True when AFrame is an answer already taken, come again, and was dropped.
  bool DropAnswerAgain(const std::string& AFrame);
  // Whether AFrame may be the late answer that the oldest timed-out attempt
  // still owes (CountsLateAnswers only); expired ones are forgotten first.
  bool IsOwedAnswer(const std::string& AFrame);
  // An answer to a later command came: the unit answers in order, so what
  // earlier attempts owe can no longer come.
  void ForgetOwedAnswers() { FLateAnswers.clear(); }
  // Beep and the modal error box (caption "Fehler").
  void ShowFehlerBox(const std::string& AText);

private:
  class TExchangeScope;
  enum class TAttempt { Answered, Nak, NoReply };
  TAttempt RunAttempt(TChipExchange& AEx, const std::string& AFrame, int AAttempt, std::string& Reply);
  bool WaitForReply(TChipExchange& AEx, std::string& Reply);
  // The wait ended without another answer after the doubtful one: that one
  // is the reply once the answer owed before it can no longer come; false
  // when there is none, or when it may still be that late answer.
  bool TakeDoubtful(TChipExchange& AEx, std::string& Reply);
  void PostFehler();
  bool TakeReply(TChipExchange& AEx, std::string& Reply);
  // Reads what the port holds before the command goes out and sorts it:
  // nothing that came before a command answers it.
  void DropEarlierFrames(TChipExchange& AEx);
  void DropFrame(const std::string& ACmd, const std::string& AFrame, const char* AWhy);
  // Sorts one frame that came while AEx waits, before any reply was taken:
  // punches are handled, station events kept in AKept, late answers and
  // frames that do not answer the command dropped; true when it is the reply.
  bool SortWaitingFrame(TChipExchange& AEx, std::string& AFrame, std::deque<std::string>& AKept);
  // Drops what an earlier attempt owes, or takes AFrame as the doubtful
  // answer; false when AFrame is no owed answer.
  bool SortOwedAnswer(TChipExchange& AEx, const std::string& AFrame);
  void ExpectLateAnswers(const TChipExchange& AEx);
  void WriteFrame(const std::string& AFrame);
  void Pause(int AMs);

  bool FIsIdle = false;
  uint32_t FBusyRuns = 0;
  // The port's reads fail since the last one that worked.
  bool FPortReadFailing = false;
  int FExchangeDepth = 0;   // exchanges waiting for their reply
  // Attempts that timed out and may still be answered, oldest first, each
  // until the moment its answer is no longer looked for.
  struct TLateAnswer {
    std::string Cmd;
    std::chrono::steady_clock::time_point Until;
  };
  std::deque<TLateAnswer> FLateAnswers;
  int FDeferredFehler = 0;  // quiet error messages held until they end
  // Errors told so far: a start that failed tells its error only when the
  // step that failed did not tell it already.
  uint32_t FErrorsTold = 0;
  std::vector<std::string> FBusyDevices;
  // A device was opened in this run: only then is the device of the
  // settings this driver's to change.
  bool FDeviceOpened = false;
};
