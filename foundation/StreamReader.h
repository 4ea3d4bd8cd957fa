// Reads a text file line by line, as Windows-1252 bytes, through a read
// buffer. A line ends at CR LF, LF or CR. Once closed, or after the file
// failed, asking the reader anything raises EReadError.
#pragma once

#include <memory>
#include <string>

class TFileStream;

class TStreamReader {
public:
  // Raises EFOpenError when the file cannot be opened.
  explicit TStreamReader(const std::string& fileName, int bufferSize = 4096);
  ~TStreamReader();
  TStreamReader(const TStreamReader&) = delete;
  TStreamReader& operator=(const TStreamReader&) = delete;

  bool EndOfStream();
  // The next line without its end; "" at the end of the file.
  std::string ReadLine();
  std::string ReadToEnd();
  void Close();
  bool Closed() const { return !FStream; }
  const std::string& FileName() const { return FFileName; }

private:
  void CheckOpen() const;
  bool Fill();  // false at the end of the file
  int PeekByte();
  int NextByte();

  std::string FFileName;
  std::unique_ptr<TFileStream> FStream;
  std::string FBuffer;
  std::size_t FPos = 0;
  std::size_t FLen = 0;
};
