// Cutting the bytes an Emit unit sends into frames, and the check each
// frame of a reader kind carries.
//
// A reader's bytes arrive in chunks, at any split, with noise between the
// frames. Byte frames (250 reader, MTR) begin with a run of $FF bytes and
// have a length fixed by their kind; text frames end on CR (ETR, RTR) or
// run from STX to ETX (online reader, ECU family). A frame is cut only when
// it is complete; noise in front of a frame start is dropped for good.
//
// Two rules keep one bad stretch from costing the frames after it:
//   - an MTR frame whose type byte the driver does not know is dropped as
//     soon as the next run of four $FF bytes shows where the next frame
//     begins (waiting for it would stall every later card);
//   - a lone STX or CR at the end of the bytes so far waits for the rest,
//     since it begins a message or its CR LF trailer.
// A 250 card whose number begins with a $FF byte lengthens the run in front
// of it; its check shows where the run ends and the card begins.
// A 250 card whose check byte is $FF and which the next card follows at
// once is still read: a run that begins on a checked card's last byte is
// the next card's.
// Noise that ends in $FF right before a run does not lengthen the frame's
// run: the frame keeps the run its kind sends, so that its layout holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TEmitFrameCutter {
public:
  TEmitFrameCutter(uint8_t AemTyp, bool AReceivingPunches);

  // The next complete frame from position P (0-based) of ABytes[0, ACount):
  // true with AFrame and P past it; false when nothing more can be cut yet,
  // P then at the first byte still undecided (ACount when none).
  bool Next(const uint8_t* ABytes, size_t ACount, size_t& P, std::string& AFrame);

  // A frame of the CR LF or lone STX that ECU units and online readers
  // send between messages; the driver drops it.
  bool IsFiller(const std::string& AFrame) const;

  // How many bytes at the front of a full buffer to drop: the oldest bytes
  // that cannot start a frame, or else the stalled frame at the front up to
  // the next byte that could start one.
  size_t DroppableHead(const uint8_t* ABytes, size_t ACount) const;

  // The frame's own check for this kind.
  bool CheckFrame(const std::string& AFrame) const;

  // Unknown MTR frames dropped so far.
  int UnknownDropped() const { return FUnknownDropped; }

  static constexpr uint8_t STX = 2;
  static constexpr uint8_t ETX = 3;
  static constexpr uint8_t CR = 13;
  static constexpr uint8_t LF = 10;

private:
  struct TRun {
    size_t Length = 0;   // $FF bytes in the run; 0 when none was found
    size_t Skipped = 0;  // bytes before it
  };
  static TRun FindFFRun(const uint8_t* B, size_t N, size_t AFrom);
  bool NextByteFrame(const uint8_t* B, size_t N, size_t& P, std::string& AFrame);
  bool NextTextLine(const uint8_t* B, size_t N, size_t& P, std::string& AFrame) const;
  bool NextStxFrame(const uint8_t* B, size_t N, size_t& P, std::string& AFrame) const;
  // The length after the run, 0 while unknown; -1 for an unknown MTR type.
  long BodyLength(const uint8_t* B, size_t N, size_t ABody) const;
  bool CanStartFrame(const uint8_t* B, size_t I) const;
  size_t Body250Within(const uint8_t* B, size_t N, size_t P, size_t ALength, size_t ABodyLength) const;
  bool CheckByteBeginsRun(const uint8_t* B, size_t N, size_t ABody, size_t ASkipped) const;

  uint8_t FemTyp;
  bool FReceivingPunches;
  int FUnknownDropped = 0;
};
