/*
 * Serves a file's bytes, lines or remaining text from one block held in memory. FPos and FLen
 * bound the unread part of FBuffer; the reading methods reach the file through Fill, which loads
 * the next block once FPos has caught up with FLen.
 */
#include "foundation/StreamReader.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

TStreamReader::TStreamReader(const std::string& fileName, int bufferSize)
    : FFileName(fileName),
      FStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite)),
      FBuffer(static_cast<std::size_t>(bufferSize < 128 ? 128 : bufferSize), '\0') {}

TStreamReader::~TStreamReader() = default;

void TStreamReader::Close() { FStream.reset(); }

void TStreamReader::CheckOpen() const {
  if (!FStream) throw EReadError("Cannot read from a closed reader of \"" + FFileName + "\"");
}

bool TStreamReader::Fill() {
  CheckOpen();
  if (FPos < FLen) return true;
  const std::int64_t got = FStream->Read(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
  if (got < 0) throw EReadError("Stream read error");
  FPos = 0;
  FLen = static_cast<std::size_t>(got);
  return FLen > 0;
}

int TStreamReader::PeekByte() {
  if (!Fill()) return -1;
  // The cast keeps byte 0xFF at 255, apart from the -1 that means the end.
  return static_cast<unsigned char>(FBuffer[FPos]);
}

int TStreamReader::NextByte() {
  const int c = PeekByte();
  if (c >= 0) ++FPos;
  return c;
}

bool TStreamReader::EndOfStream() { return PeekByte() < 0; }

std::string TStreamReader::ReadLine() {
  std::string line;
  for (int c = NextByte(); c >= 0; c = NextByte()) {
    if (c == '\n') break;
    if (c == '\r') {
      // The peek may load the next block, so a CR LF split between two blocks still ends one line.
      if (PeekByte() == '\n') ++FPos;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  return line;
}

std::string TStreamReader::ReadToEnd() {
  std::string rest;
  while (Fill()) {
    rest.append(FBuffer, FPos, FLen - FPos);
    FPos = FLen;
  }
  return rest;
}
