// The links that hand out space, damaged at random, seeded: the index
// file's free page chain (its head and the links between free pages) and
// the BLOB file's links (the free block head, a block's next and previous
// links, the block a null field keeps). The table is a punch log with a
// note per row, some notes shrunk (their slots keep blocks past the value)
// or emptied (the null field keeps its chain), and a run of rows deleted,
// which freed whole leaves of the primary index. Each damaged copy goes
// through verify, repair and verify; a table either of them calls valid
// must then read every note, take rows into the freed range of keys (so
// that pages split and take pages from the free chain) and let notes grow
// into the blocks their slots keep, and afterwards every earlier note must
// read back byte for byte. A note the repair changed must be one its log
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace link_damage_fuzz_test {

namespace {

using namespace punchtable;
using TBytes = std::vector<std::uint8_t>;
using TNotes = std::map<std::int32_t, std::string>;

constexpr const char* TableName = "Log";
constexpr std::uint16_t NoteField = 9;
constexpr std::int32_t Rows = 360;
constexpr std::int32_t FirstDeleted = 101;
constexpr std::int32_t LastDeleted = 340;
// Rows taken in after a repair: inside the deleted range of IdNrs.
constexpr std::int32_t FirstAdded = 121;
constexpr std::int32_t LastAdded = 250;
// Seeds of every run; the long run adds more.
constexpr int Cases = 15;

constexpr std::int64_t BlockSize = 512;
constexpr std::size_t NextFreeAt = 25;  // in the index and the BLOB header
constexpr std::size_t PageRightAt = 7;
constexpr std::size_t BlockPrevAt = 0;
constexpr std::size_t BlockNextAt = 4;

std::string NoteFor(std::int32_t IdNr) {
  const std::size_t size = 50 + static_cast<std::size_t>(IdNr) * 173 % 1300;
  std::string note(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    note[i] = static_cast<char>('a' + (i * 5 + static_cast<std::size_t>(IdNr) * 11) % 26);
  return note;
}

std::string ShrunkNote(std::int32_t IdNr) { return NoteFor(IdNr).substr(0, 7); }

// Every seventh row's note is shrunk, every eleventh emptied.
std::string StoredNoteFor(std::int32_t IdNr) {
  if (IdNr % 11 == 0) return {};
  return IdNr % 7 == 0 ? ShrunkNote(IdNr) : NoteFor(IdNr);
}

class TsLinkDamage : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    auto log = NewCursor();
    std::vector<TVersoFieldDefinition> fields = PunchLogFields();
    fields.push_back(enginetest::Field(NoteField, "Note", vdtBlob));
    TVersoTableProperties properties;
    properties.IndexPageSize = VersoMinIndexPageSize;
    CreateTable(*log, properties, false, fields, 1, PunchLogIndexes(), true);
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) Append(*log, idNr, NoteFor(idNr));
    // The first close stores the text parameters on a page of their own,
    // so that the leaves the deletes free stay on the free chain.
    log->CloseCursor();
    log->OpenCursor();
    log->SetIndexPos(PrimaryIndexPos);
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) {
      if (idNr >= FirstDeleted && idNr <= LastDeleted) Delete(*log, idNr);
      else if (StoredNoteFor(idNr) != NoteFor(idNr)) ChangeNote(*log, idNr, StoredNoteFor(idNr));
    }
    const TVersoDataHeader& header = log->TableManager()->Data().Header();
    RecordsAt = DataHeaderSize(header.FieldCount);
    RecordLength = header.RecordLength;
    NoteAt = log->FieldDefinition(NoteField)->Offset;
    log->CloseCursor();
    Pristine = {ReadTestBytes(File(".dat")), ReadTestBytes(File(".idx")),
                ReadTestBytes(File(".blb"))};
  }

  std::string File(const char* Extension) const {
    return Folder.File(std::string(TableName) + Extension);
  }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(TableName);
    cursor->Exclusive = true;
    return cursor;
  }

  static void PutNote(TVersoCursor& Log, std::uint8_t* Record, const std::string& Note) {
    Log.OpenBlob(NoteField, Record, BlobOpenReadWrite);
    Log.TruncateBlob(NoteField, Record, false, 0);
    Log.PutBlob(NoteField, Record, false, static_cast<std::int32_t>(Note.size()),
                reinterpret_cast<const std::uint8_t*>(Note.data()), 0);
  }

  static void Append(TVersoCursor& Log, std::int32_t IdNr, const std::string& Note) {
    std::vector<std::uint8_t> record(Log.RecordSize(), 0);
    FillPunchRecord(Log, record.data(), PunchRowFor(IdNr));
    PutNote(Log, record.data(), Note);
    const TScopeExit free([&] { Log.FreeAllBlobs(true); }, "TsLinkDamage::Append");
    Log.AppendRecord(record.data(), true, true, false, false, false);
  }

  static void Seek(TVersoCursor& Log, std::int32_t IdNr, std::vector<std::uint8_t>& Record) {
    Log.SetIndexPos(PrimaryIndexPos);
    const auto key = IntegerKey(IdNr);
    if (!Log.SetToKey(key.data(), IntegerKeyLength, false, false))
      throw std::runtime_error("no row " + std::to_string(IdNr));
    if (Log.GetCurrentRecord(Record.data(), true) != 0)
      throw std::runtime_error("row " + std::to_string(IdNr) + " unreadable");
  }

  static void Delete(TVersoCursor& Log, std::int32_t IdNr) {
    std::vector<std::uint8_t> record(Log.RecordSize());
    Seek(Log, IdNr, record);
    Log.DeleteRecord(record.data(), true);
  }

  static void ChangeNote(TVersoCursor& Log, std::int32_t IdNr, const std::string& Note) {
    std::vector<std::uint8_t> record(Log.RecordSize());
    Seek(Log, IdNr, record);
    PutNote(Log, record.data(), Note);
    const TScopeExit free([&] { Log.FreeAllBlobs(true); }, "TsLinkDamage::ChangeNote");
    Log.ModifyRecord(record.data(), true, true, false);
  }

  // Every row's note by IdNr, read in physical order.
  TNotes StoredNotes() {
    auto log = NewCursor();
    log->OpenCursor();
    log->SetIndexPos(VersoPhysicalOrderPos);
    const TNotes notes = ReadNotesByIdNr(*log, NoteField);
    log->CloseCursor();
    return notes;
  }

  bool Maintain(bool VerifyOnly, TLogLines& Lines) {
    auto log = NewCursor();
    log->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return log->RepairTable(VerifyOnly, false, false, true, false, false);
  }

public:
  struct TFiles {
    TBytes Data;
    TBytes Index;
    TBytes Blob;
  };

  // --- Damage: one 4-byte link, the name of the link ---

  static std::int32_t Pick(std::mt19937& Random, std::int32_t Low, std::int32_t High) {
    return std::uniform_int_distribution<std::int32_t>(Low, High)(Random);
  }

  // A target for a link: none, itself, a unit in or just past the file,
  // or a far one.
  static std::int32_t Target(std::mt19937& Random, std::int32_t Self, std::int32_t Units) {
    switch (Pick(Random, 0, 5)) {
      case 0: return 0;
      case 1: return Self;
      case 2: return Pick(Random, Units + 1, Units + 3);
      case 3: return Pick(Random, -2, 1) == 0 ? -1 : 1 << 20;
      default: return Pick(Random, 1, std::max(Units, 1));
    }
  }

  static std::int32_t Units(const TBytes& File, std::int64_t HeaderSize, std::int64_t UnitSize) {
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(File.size()) - HeaderSize, 0) / UnitSize);
  }

  std::string DamageOne(std::mt19937& Random, TFiles& Files) {
    const std::int32_t pages = Units(Files.Index, VersoIndexHeaderSize, VersoMinIndexPageSize);
    const std::int32_t blocks = Units(Files.Blob, VersoBlobHeaderSize, BlockSize);
    const auto page = [&](std::int32_t Number) {
      return static_cast<std::size_t>(VersoIndexHeaderSize + (Number - 1) * VersoMinIndexPageSize);
    };
    const auto block = [&](std::int32_t Number) {
      return static_cast<std::size_t>(VersoBlobHeaderSize + (Number - 1) * BlockSize);
    };
    switch (Pick(Random, 0, 5)) {
      case 0:
        PutInt32LE(Files.Index.data() + NextFreeAt, Target(Random, 0, pages));
        return "index free head";
      case 1: {
        // A page of the free chain, else any page.
        std::vector<std::int32_t> chain;
        for (std::int32_t n = GetInt32LE(Files.Index.data() + NextFreeAt);
             n >= 1 && n <= pages && chain.size() < 64; n = GetInt32LE(Files.Index.data() + page(n) + PageRightAt))
          chain.push_back(n);
        const std::int32_t at = chain.empty() ? Pick(Random, 1, pages)
                                              : chain[static_cast<std::size_t>(Pick(Random, 0, static_cast<std::int32_t>(chain.size()) - 1))];
        PutInt32LE(Files.Index.data() + page(at) + PageRightAt, Target(Random, at, pages));
        return "index free page link";
      }
      case 2:
        PutInt32LE(Files.Blob.data() + NextFreeAt, Target(Random, 0, blocks));
        return "BLOB free head";
      case 3: {
        const std::int32_t at = Pick(Random, 1, blocks);
        PutInt32LE(Files.Blob.data() + block(at) + BlockNextAt, Target(Random, at, blocks));
        return "BLOB next link";
      }
      case 4: {
        const std::int32_t at = Pick(Random, 1, blocks);
        PutInt32LE(Files.Blob.data() + block(at) + BlockPrevAt, Target(Random, at, blocks));
        return "BLOB previous link";
      }
      default: {
        // The block an emptied note's null field keeps.
        const std::int32_t idNr = 11 * Pick(Random, 1, FirstDeleted / 11 - 1);
        const std::size_t at = static_cast<std::size_t>(RecordsAt + (idNr - 1) * RecordLength +
                                                        NoteAt + 1);
        PutInt32LE(Files.Data.data() + at, Target(Random, 0, blocks));
        return "null field's kept block";
      }
    }
  }

  // --- One seed ---

  struct TVerdict {
    std::string Ending;
    std::vector<std::string> Wrong;
  };

  TVerdict RunSeed(std::uint32_t Seed) {
    std::mt19937 random(Seed);
    TFiles files = Pristine;
    std::string kind = DamageOne(random, files);
    if (Pick(random, 0, 2) == 0) kind += ", " + DamageOne(random, files);
    WriteTestBytes(File(".dat"), files.Data);
    WriteTestBytes(File(".idx"), files.Index);
    WriteTestBytes(File(".blb"), files.Blob);
    TVerdict verdict;
    TLogLines lines;
    bool repaired = false;
    bool verified = false;
    const std::uint16_t code = ErrorCodeOf([&] {
      Maintain(true, lines);
      repaired = Maintain(false, lines);
      verified = Maintain(true, lines);
    });
    verdict.Ending = code != 0   ? "refused with " + std::to_string(code)
                     : repaired ? "valid as found"
                     : verified ? "repaired"
                                : "still damaged";
    if (code != 0 || !(repaired || verified)) return verdict;
    const auto wrong = [&](const std::string& Text) {
      verdict.Wrong.push_back(kind + ": " + Text);
    };
    TNotes before;
    if (const std::uint16_t read = ErrorCodeOf([&] { before = StoredNotes(); })) {
      wrong("called valid, notes read with engine code " + std::to_string(read));
      return verdict;
    }
    for (const auto& [idNr, note] : before)
      if (note != StoredNoteFor(idNr) && !HasLine(lines, "physical record # " + std::to_string(idNr) + " "))
        wrong("the note of IdNr " + std::to_string(idNr) + " changed unreported");
    TNotes expected = before;
    const std::uint16_t written = ErrorCodeOf([&] {
      auto log = NewCursor();
      log->OpenCursor();
      for (std::int32_t idNr = FirstAdded; idNr <= LastAdded; ++idNr) {
        Append(*log, idNr, NoteFor(idNr));
        expected[idNr] = NoteFor(idNr);
      }
      for (std::int32_t idNr = 7; idNr < FirstDeleted; idNr += 7) {
        if (!before.count(idNr)) continue;
        ChangeNote(*log, idNr, NoteFor(idNr) + NoteFor(idNr + 1));
        expected[idNr] = NoteFor(idNr) + NoteFor(idNr + 1);
      }
      log->CloseCursor();
    });
    if (written != 0) wrong("called valid, writes end with engine code " + std::to_string(written));
    TNotes after;
    if (const std::uint16_t read = ErrorCodeOf([&] { after = StoredNotes(); })) {
      wrong("notes after the writes read with engine code " + std::to_string(read));
      return verdict;
    }
    if (written == 0 && after != expected) wrong("notes differ after the writes");
    TLogLines again;
    if (written == 0 && !Maintain(true, again)) wrong("damaged after the writes:\n" + Joined(again));
    return verdict;
  }

  TFiles Pristine;
  std::int64_t RecordsAt = 0;
  std::int64_t RecordLength = 0;
  std::int64_t NoteAt = 0;
};

void RunSeeds(TsLinkDamage& Test, int First, int Count) {
  std::map<std::string, int> endings;
  int wrong = 0;
  for (int n = First; n < First + Count; ++n) {
    const TsLinkDamage::TVerdict verdict = Test.RunSeed(static_cast<std::uint32_t>(n));
    ++endings[verdict.Ending];
    if (!verdict.Wrong.empty()) ++wrong;
    for (const std::string& answer : verdict.Wrong)
      ADD_FAILURE() << "seed " << n << " (" << verdict.Ending << "): " << answer;
  }
  EXPECT_EQ(wrong, 0);
  std::string figures;
  for (const auto& [ending, count] : endings) figures += ending + ": " + std::to_string(count) + "; ";
  std::printf("damaged links through verify, repair and writes: %d cases; %s wrong %d\n", Count,
              figures.c_str(), wrong);
}

TEST_F(TsLinkDamage, DamagedLinksThroughVerifyRepairAndWrites) {
  ASSERT_NE(GetInt32LE(Pristine.Index.data() + NextFreeAt), 0) << "no leaf was freed";
  RunSeeds(*this, 0, Cases);
}

// The long run: STELVAR_REPAIR_FUZZ_CASES / 25 further seeds (the repair
// fuzz of tests/tablestore/CMakeLists.txt), from STELVAR_REPAIR_FUZZ_FIRST
// when set.
TEST_F(TsLinkDamage, ManyDamagedLinksThroughVerifyRepairAndWrites) {
  const char* cases = std::getenv("STELVAR_REPAIR_FUZZ_CASES");
  if (!cases) GTEST_SKIP() << "a long run; set STELVAR_REPAIR_FUZZ_CASES to the number of tables";
  const char* first = std::getenv("STELVAR_REPAIR_FUZZ_FIRST");
  RunSeeds(*this, first ? std::atoi(first) : Cases, std::max(1, std::atoi(cases) / 25));
}

}  // namespace

}  // namespace link_damage_fuzz_test
