// Copies between registered files and backup streams: the stream layout,
// exact restores, entries one after another, progress reports (also of an
// empty source) and damaged or failing streams that end with an engine
// code instead of a crash.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"

namespace copy_streams_test {

namespace {

// Runs the engine manager's copy, restore and skip calls on repeatable data and compares bytes,
// stream positions, reported percentages and result codes. The fixture registers files through one
// manager, on disk or in memory depending on the test parameter, and hands them out as a pointer
// with its handle. The copy calls take the source whole wherever its position stands, while a
// stream given by handle is read or written from its current position, so tests rewind it before
// reading from the start. Neither a plain nor a compressed entry records its total size, so
// CopyFromHandle and SkipFromHandle get the unpacked size from the caller.
std::vector<std::uint8_t> Pattern(std::size_t Size) {
  std::vector<std::uint8_t> bytes(Size);
  // The fixed seed makes the bytes the same on each call, and a byte depends only on its index, so
  // a shorter pattern is the beginning of a longer one.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < Size; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined. The state also
    // advances for bytes that come from the runs.
    state = state * 1103515245u + 12345u;
    // Half noise, half runs, so that compression has something to do.
    bytes[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>(state >> 24)
                                   : static_cast<std::uint8_t>(i / 512);
  }
  return bytes;
}

// The manager's calls need both parts together. The pointer is not owned here: files are closed
// through the manager and never deleted by a test. A handle of 0 means not opened, since
// successful opens are checked to be above 0.
struct TOpenFile {
  TVersoSharedFile* File = nullptr;
  std::int32_t Handle = 0;
};

// The parameter selects where the files live: false for disk, true for memory. The expected
// results are the same for both.
class TsCopyStreams : public ::testing::TestWithParam<bool> {
protected:
  bool Memory() const { return GetParam(); }
  std::string Name(const std::string& Base) const {
    return Memory() ? "/mem/" + Base : Folder.File(Base);
  }
  // Writing the content moves the handle's position, so a test that reads the file as a stream
  // must seek to the beginning first.
  TOpenFile Create(const std::string& Base, const std::vector<std::uint8_t>& Content = {}) {
    TOpenFile f;
    f.Handle = Manager.CreateFile(Name(Base), Memory(), f.File, false, false);
    EXPECT_GT(f.Handle, 0);
    if (!Content.empty()) {
      EXPECT_EQ(f.File->Write(f.Handle, Content.data(), static_cast<std::int32_t>(Content.size())),
                static_cast<std::int32_t>(Content.size()));
    }
    return f;
  }
  TOpenFile Open(const std::string& Base) {
    TOpenFile f;
    // OpenFile takes these two variables, but no test looks at them afterwards.
    bool marked = false;
    bool readOnly = false;
    f.Handle = Manager.OpenFile(Name(Base), Memory(), f.File, marked, readOnly, false, false, false);
    EXPECT_GT(f.Handle, 0);
    return f;
  }
  // Reads the whole file through the given handle and so moves its position. In tests that walk
  // through a stream, call it on the target and not on the stream, or the next entry would be read
  // from the wrong place.
  std::vector<std::uint8_t> Content(const TOpenFile& f) {
    const std::int64_t size = f.File->FileSize();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    f.File->Seek(f.Handle, soFromBeginning, 0);
    // An empty vector may have a null data pointer, so an empty file is not read at all.
    if (size > 0) f.File->Read(f.Handle, bytes.data(), static_cast<std::int32_t>(size));
    return bytes;
  }
  // Uses a handle of its own and closes it again, so the file's use count does not stay raised by
  // the check.
  std::vector<std::uint8_t> ContentOf(const std::string& Base) {
    const TOpenFile f = Open(Base);
    std::vector<std::uint8_t> bytes = Content(f);
    Manager.CloseFile(f.File, Memory(), f.Handle);
    return bytes;
  }

  // Members are destroyed in reverse order, so the manager goes first and the folder that its disk
  // files lie in outlives it. Keep this order.
  TTempFolder Folder;
  TVersoEngineManager Manager;
  // Default-constructed, so it holds no handler; copies have to run without one.
  const TVersoCopyFileEvent NoProgress;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, TsCopyStreams, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST_P(TsCopyStreams, ACompressedCopyIsMarkerLevelAndOneBlockPerChunk) {
  const std::vector<std::uint8_t> source = Pattern(150000);
  const TOpenFile from = Create("src.dat", source);
  ASSERT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), 6, NoProgress, 10), 0);
  const std::vector<std::uint8_t> stream = ContentOf("copy.bak");
  // Stops the test before the fixed reads below: 16 bytes of marker and the level byte at index
  // 16, with at least one byte of blocks after them.
  ASSERT_GT(stream.size(), 17u);
  EXPECT_EQ(GetMD5Digest(stream.data()), MD5String("VJMZTT_QQWC"));
  EXPECT_EQ(stream[16], 6);
  std::vector<std::int64_t> chunkSizes;
  std::size_t position = 17;
  // A block is a 4-byte little-endian length followed by that many compressed bytes. The length
  // does not count its own 4 bytes, hence the 4 added to the step.
  while (position < stream.size()) {
    const std::int32_t length = GetInt32LE(stream.data() + position);
    std::vector<std::uint8_t> plain;
    Manager.Decompress(stream.data() + position + 4, length, plain, 65536);
    chunkSizes.push_back(static_cast<std::int64_t>(plain.size()));
    position += 4 + static_cast<std::size_t>(length);
  }
  // Ending exactly at the size shows that nothing follows the last block.
  EXPECT_EQ(position, stream.size());
  // The unpacked sizes add up to the source: 2 * 65536 = 131072, and 150000 - 131072 = 18928 for
  // the last, shorter chunk.
  EXPECT_EQ(chunkSizes, (std::vector<std::int64_t>{65536, 65536, 18928}));
}

TEST_P(TsCopyStreams, CopyFromFileRestoresExactly) {
  const std::vector<std::uint8_t> source = Pattern(150000);
  const TOpenFile from = Create("src.dat", source);
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{9}}) {
    SCOPED_TRACE(static_cast<int>(level));
    ASSERT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), level,
                                 NoProgress, 10), 0);
    // Level 0 writes the bare bytes, with no marker, level or block lengths, so the file equals
    // the source.
    if (level == 0) {
      EXPECT_EQ(ContentOf("copy.bak"), source);
    }
    // The destination is longer than the copy: it ends after the copy.
    const TOpenFile to = Create("restored.dat", Pattern(200000));
    ASSERT_EQ(Manager.CopyFromFile(to.File, to.Handle, Memory(), Name("copy.bak"), NoProgress, 10), 0);
    EXPECT_EQ(Content(to), source);
    Manager.CloseFile(to.File, Memory(), to.Handle);
  }
}

TEST_P(TsCopyStreams, TheCopiedFileStaysRegisteredWithoutUsers) {
  const TOpenFile from = Create("src.dat", Pattern(10));
  ASSERT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), 0, NoProgress, 10), 0);
  // The file is still found by name although the copy has closed its handle; only DeleteFile below
  // takes it out of the registry.
  TVersoSharedFile* copy = Manager.FindFileObject(Name("copy.bak"), Memory());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->UseCount(), 0);
  EXPECT_EQ(Manager.DeleteFile(Name("copy.bak"), Memory()), 0);
  EXPECT_EQ(Manager.FindFileObject(Name("copy.bak"), Memory()), nullptr);
}

// A backup stream: a compressed entry, then a plain one, then a compressed
// empty one; each is restored from where the previous one ended, or
// skipped.
TEST_P(TsCopyStreams, EntriesOneAfterAnotherInABackupStream) {
  const std::vector<std::uint8_t> first = Pattern(70000);
  const std::vector<std::uint8_t> second = Pattern(100000);
  const TOpenFile a = Create("a.dat", first);
  const TOpenFile b = Create("b.dat", second);
  const TOpenFile empty = Create("empty.dat");
  const TOpenFile stream = Create("backup.bak");
  ASSERT_EQ(Manager.CopyToHandle(a.File, a.Handle, stream.File, stream.Handle, 6, NoProgress, 5), 0);
  // Seeking by 0 from the current position moves nothing and returns the position, here the end of
  // the first entry and the start of the second.
  const std::int64_t secondStart = stream.File->Seek(stream.Handle, soFromCurrent, 0);
  ASSERT_EQ(Manager.CopyToHandle(b.File, b.Handle, stream.File, stream.Handle, 0, NoProgress, 5), 0);
  ASSERT_EQ(Manager.CopyToHandle(empty.File, empty.Handle, stream.File, stream.Handle, 6, NoProgress, 5), 0);
  const std::int64_t end = stream.File->Seek(stream.Handle, soFromCurrent, 0);

  const TOpenFile target = Create("target.dat");
  ASSERT_EQ(stream.File->Seek(stream.Handle, soFromBeginning, 0), 0);
  // 70000 is the unpacked size. The entry holds two blocks, 65536 and 4464 bytes unpacked, and
  // reading must stop after the second, exactly at secondStart.
  ASSERT_EQ(Manager.CopyFromHandle(target.File, target.Handle, stream.File, stream.Handle,
                                   70000, NoProgress, 5), 0);
  EXPECT_EQ(Content(target), first);
  EXPECT_EQ(stream.File->Seek(stream.Handle, soFromCurrent, 0), secondStart);
  // The same target is used again: its earlier content must be replaced, whatever position the
  // check above left it at.
  ASSERT_EQ(Manager.CopyFromHandle(target.File, target.Handle, stream.File, stream.Handle,
                                   100000, NoProgress, 5), 0);
  EXPECT_EQ(Content(target), second);
  // A size of 0 must not end the call early: the marker and level of the empty entry still have to
  // be consumed, or the stream would not stand at its end.
  ASSERT_EQ(Manager.CopyFromHandle(target.File, target.Handle, stream.File, stream.Handle, 0,
                                   NoProgress, 5), 0);
  EXPECT_TRUE(Content(target).empty());
  EXPECT_EQ(stream.File->Seek(stream.Handle, soFromCurrent, 0), end);

  ASSERT_EQ(stream.File->Seek(stream.Handle, soFromBeginning, 0), 0);
  // Skipping takes the unpacked size too, but moves over the compressed bytes, so it lands where
  // the restore did.
  ASSERT_EQ(Manager.SkipFromHandle(stream.File, stream.Handle, 70000), 0);
  EXPECT_EQ(stream.File->Seek(stream.Handle, soFromCurrent, 0), secondStart);
  ASSERT_EQ(Manager.SkipFromHandle(stream.File, stream.Handle, 100000), 0);
  // A plain entry has no header, so skipping it moves by exactly its 100000 bytes.
  EXPECT_EQ(stream.File->Seek(stream.Handle, soFromCurrent, 0), secondStart + 100000);
}

TEST_P(TsCopyStreams, ProgressRisesInStepsFromZeroToAHundred) {
  const TOpenFile from = Create("src.dat", Pattern(1000000));
  std::vector<std::int32_t> reports;
  std::vector<std::string> names;
  const TVersoCopyFileEvent progress = [&](const std::string& name, std::int32_t percent) {
    names.push_back(name);
    reports.push_back(percent);
  };
  ASSERT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), 0, progress, 25), 0);
  // A report follows once the percentage has risen by at least 25 since the last one. The values
  // are whole percentages at multiples of 262144 bytes: 26.2, 52.4 and 78.6 are cut to 26, 52 and
  // 78, and the end gives 100.
  EXPECT_EQ(reports, (std::vector<std::int32_t>{0, 26, 52, 78, 100}));
  // The handler is given the name of the source, not that of the destination.
  EXPECT_EQ(names.front(), Name("src.dat"));
}

TEST_P(TsCopyStreams, AnEmptySourceReportsWithoutDividingByZero) {
  const TOpenFile from = Create("empty.dat");
  std::vector<std::int32_t> reports;
  const TVersoCopyFileEvent progress = [&](const std::string&, std::int32_t percent) {
    reports.push_back(percent);
  };
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{6}}) {
    reports.clear();
    ASSERT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), level,
                                 progress, 10), 0);
    EXPECT_EQ(reports, (std::vector<std::int32_t>{0, 100}));
    const TOpenFile to = Create("restored.dat");
    reports.clear();
    ASSERT_EQ(Manager.CopyFromFile(to.File, to.Handle, Memory(), Name("copy.bak"), progress, 10), 0);
    EXPECT_EQ(reports, (std::vector<std::int32_t>{0, 100}));
    reports.clear();
    // The empty file itself serves as the stream here: with a total of 0 and no marker to find, it
    // counts as an empty plain entry and not as a stream that ended early.
    ASSERT_EQ(Manager.CopyFromHandle(to.File, to.Handle, from.File, from.Handle, 0, progress, 10), 0);
    EXPECT_EQ(reports, (std::vector<std::int32_t>{0, 100}));
    Manager.CloseFile(to.File, Memory(), to.Handle);
  }
}

// Damaged streams: each ends with an engine code, nothing is written past
// the entry, and the process lives on.
TEST_P(TsCopyStreams, DamagedStreamsEndWithAnEngineCode) {
  std::vector<std::uint8_t> header(17);
  PutMD5Digest(header.data(), MD5String("VJMZTT_QQWC"));
  header[16] = 6;
  // Appends one block whose stated length is independent of the bytes that follow, so a case can
  // make the two disagree.
  auto withBlock = [&](std::int32_t length, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> stream = header;
    std::uint8_t lengthBytes[4];
    PutInt32LE(lengthBytes, length);
    stream.insert(stream.end(), lengthBytes, lengthBytes + 4);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    return stream;
  };
  std::vector<std::uint8_t> packed;
  // The temporary pattern lives until the end of this statement, long enough for the call. 60000
  // bytes are below the chunk size of 65536, so they form one valid block.
  Manager.Compress(Pattern(60000).data(), 60000, 6, packed);
  std::vector<std::uint8_t> garbage = packed;
  // XOR with a nonzero value changes each byte it touches. The first ten bytes stay intact, so the
  // damage lies inside the data.
  for (std::size_t i = 10; i < garbage.size(); i += 7) garbage[i] ^= 0x5A;
  struct Case {
    const char* What;
    std::vector<std::uint8_t> Stream;
    std::int64_t TotalBytes;
    std::int32_t Result;
  };
  // Streams that end too early give -9217; blocks with an impossible length or unusable content
  // give -15002. The intact block serves twice: with a total of 1000 its 60000 bytes are too many,
  // and with 70000 the stream ends while 10000 bytes are still due.
  const Case cases[] = {
      {"negative block length", withBlock(-5, {}), 100, -15002},
      {"oversized block length", withBlock(1 << 30, {}), 100, -15002},
      {"block cut short", withBlock(static_cast<std::int32_t>(packed.size()), {packed.begin(), packed.begin() + 20}), 60000, -9217},
      {"garbage block", withBlock(static_cast<std::int32_t>(garbage.size()), garbage), 60000, -15002},
      {"block inflates beyond the entry", withBlock(static_cast<std::int32_t>(packed.size()), packed), 1000, -15002},
      {"stream ends before the entry", withBlock(static_cast<std::int32_t>(packed.size()), packed), 70000, -9217},
      {"marker without level", {header.begin(), header.begin() + 16}, 10, -9217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TOpenFile from = Create("bad.bak", c.Stream);
    ASSERT_EQ(from.File->Seek(from.Handle, soFromBeginning, 0), 0);
    const TOpenFile to = Create("target.dat");
    EXPECT_EQ(Manager.CopyFromHandle(to.File, to.Handle, from.File, from.Handle, c.TotalBytes,
                                     NoProgress, 10), c.Result);
    // Holds for failed copies as well: in the case with a total of 1000, the 60000 unpacked bytes
    // must not reach the target.
    EXPECT_LE(to.File->FileSize(), c.TotalBytes);
    Manager.CloseFile(to.File, Memory(), to.Handle);
    Manager.CloseFile(from.File, Memory(), from.Handle);
  }
}

TEST_P(TsCopyStreams, AFailingDestinationEndsTheCopyWithItsCode) {
  const TOpenFile from = Create("src.dat", Pattern(150000));
  struct Case {
    const char* What;
    std::int32_t Error;
    std::int64_t Limit;
    std::int32_t Result;
  };
  // Error and Limit together choose the fault: an error with a negative limit fails a write, a
  // positive limit shortens one, and ENOSPC with limit 0 fills the disk. Failures with an error
  // number end in -11047, while a short write has none and gives -9218.
  const Case cases[] = {
      {"input/output error", EIO, -1, -11047},
      {"short write", 0, 1000, -9218},
      {"full disk", ENOSPC, 0, -11047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TFaultyFilePlan plan;
    // Limits the faults to the destination, so reading the source is not disturbed.
    plan.SetNameFilter("copy.bak");
    if (c.Error != 0 && c.Limit < 0) plan.FailAt(TVersoFileOperation::foWrite, 2, c.Error);
    if (c.Limit > 0) plan.ShortAt(TVersoFileOperation::foWrite, 2, c.Limit);
    if (c.Error == ENOSPC) plan.DiskFullAfter(65536);
    // The plan is complete before the scope takes it, and the scope ends with the loop pass, so
    // the next case starts with its own plan.
    TFaultyFileScope scope(plan);
    EXPECT_EQ(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), 0,
                                 NoProgress, 10), c.Result);
    TVersoSharedFile* copy = Manager.FindFileObject(Name("copy.bak"), Memory());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->UseCount(), 0);  // the copy's own handle is closed on failure too
  }
}

TEST_P(TsCopyStreams, AnExceptionOfTheProgressHandlerPassesOnAndReleasesTheFiles) {
  const TOpenFile from = Create("src.dat", Pattern(200000));
  const TVersoCopyFileEvent progress = [](const std::string&, std::int32_t percent) {
    // With a step of 1 the handler throws at the first report above 30, while the copy is still
    // under way. The exception must reach the caller as it is, not turned into a result code.
    if (percent > 30) throw EAbort();
  };
  EXPECT_THROW(Manager.CopyToFile(from.File, from.Handle, Memory(), Name("copy.bak"), 0, progress, 1),
               EAbort);
  TVersoSharedFile* copy = Manager.FindFileObject(Name("copy.bak"), Memory());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->UseCount(), 0);
  // The source's section must be free again after the exception; if it stayed held, other threads
  // could not enter it.
  EXPECT_FALSE(from.File->FileSection().HeldByCurrentThread());
}

TEST_P(TsCopyStreams, CopyFromAMissingFileFailsWithNotFound) {
  const TOpenFile to = Create("target.dat");
  // The target is open and valid, so the code comes from the missing source alone, and it is the
  // same on disk and in memory.
  EXPECT_EQ(Manager.CopyFromFile(to.File, to.Handle, Memory(), Name("none.bak"), NoProgress, 10),
            -11010);
}

}  // namespace

}  // namespace copy_streams_test
