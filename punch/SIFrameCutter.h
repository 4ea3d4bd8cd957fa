// Cutting the bytes a SportIdent station sends into frames, for a line that
// may carry noise and frames that may arrive damaged (a byte lost or
// changed, the end byte missing, a false start in front).
//
// No intact frame may be lost to such bytes, however the stream was split
// into reads. So every candidate (an STX and what follows it) is judged by
// how much it proves about itself, strongest first:
//   sealed    its check holds (the CRC, which "T" records carry too though
//             they are decoded unchecked, the sum of a "3" record, or the
//             fixed bytes of a legacy card event "FI" or "FO") and it ends
//             on ETX;
//   unsealed  its check holds, but the byte after it is no ETX;
//   plain     a kind without a check that ends on ETX, with every byte
//             below 0x20 inside escaped by DLE, as a station sends them;
//   bad       it ends on ETX, but its check fails or its escaping is wrong;
//   broken    complete, and none of the above.
// A sealed frame is taken at once. Any other candidate gives way to an
// intact frame (sealed, unsealed or plain) that starts inside its span: noise fakes a frame without a
// check far more easily than a sealed one, a false start in front of a real
// frame spans it, and a CRC that holds by chance (one candidate in 65536)
// without its ETX is weak proof too. Giving way keeps the real frame.
// A candidate whose rest has not arrived gives way likewise: a station that
// sent a frame without a check (a legacy card event, say) sends nothing
// more until it is asked, so no later byte would settle the wait. Except
// for an extended candidate that begins as the protocol's punch or card
// event does (command and length byte): its data may hold any byte, so a
// plain-looking frame inside it proves nothing, and a punch lost there is
// asked for by nobody. It yields to checked frames only, and holds a plain
// frame for at most its span's bytes. Any other extended candidate is an
// answer or noise; an answer lost to a frame inside it is asked again.
// An unsealed or bad candidate with a frame inside still unfinished waits,
// since deciding then would depend on where the read ended. A plain one is
// taken all the same: a station's answer may hold such a start near its end
// and nothing more would come to settle it. That costs an extended frame
// only where noise escapes its STX and ends on its length byte before its
// rest has arrived, an answer that its command exchange asks for again.
//
// A bad frame that nothing outranks is still cut: its reader decides (a
// record with a failed check is reported as a read error). Broken
// candidates and those that gave way are reported to the caller as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TSICut { None, Frame, Damaged };

class TSIFrameCutter {
public:
  // The bytes stay owned by the caller and must not change while cutting,
  // except for bytes before the position already handed out.
  TSIFrameCutter(const uint8_t* ABytes, size_t ACount);

  // The next item from position P (0-based):
  //   Frame    AFrame holds the frame as stored (command byte .. check, DLE
  //            prefixes removed); P is past its end byte, or on the end
  //            byte of an unsealed frame, which may begin the next one;
  //   Damaged  the candidate at its STX was dropped; P is past that STX;
  //   None     nothing more can be decided yet; P is where the undecided
  //            bytes begin (the count when there are none).
  TSICut Next(size_t& P, std::string& AFrame);

  // Stored length of a legacy frame by its command byte; 0 = unknown.
  static size_t LegacyLength(uint8_t ACommand);
  // The 8-bit sum of a "3" record: the bytes between the command byte and
  // the last one, which must equal it.
  static bool SumMatches(const std::string& AFrame);

private:
  enum class TRank : uint8_t { Unread, Waiting, Unknown, Sealed, Unsealed, Plain, Bad, Broken };
  enum class TStep { Skip, Take, Drop, Wait };
  enum class TInner { None, Intact, Unfinished };
  struct TCandidate {
    TRank Rank = TRank::Unread;
    bool Unasked = false;  // may be a punch or card event (see the header)
    size_t End = 0;  // position of the end byte
  };

  TRank Parse(size_t S, std::string& AFrame, TCandidate& ACandidate) const;
  const TCandidate& At(size_t S);
  TStep Decide(size_t S, const TCandidate& C);
  TInner InnerFrame(size_t S, size_t ATo, TRank AWeakest);

  const uint8_t* FBytes;
  size_t FCount;
  std::vector<TCandidate> FSeen;  // by position of the STX
  std::string FScratch;    // the frame last parsed by At
  size_t FScratchAt = SIZE_MAX;  // its STX; SIZE_MAX when none
};
