// The "Entries" tables of the stream and cached-updates tests: a number
// (the primary key), a name of 20 characters and a note held as a BLOB, in
// a folder of their own; any table of this shape may be plain or
// encrypted. Rows are read back in key order as plain values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"

namespace entriestable {

// Creates, fills, changes and reads back one small table shape through the engine's cursors, so
// that tests can compare rows as plain values. SetUp opens a session and a database on a temporary
// folder; CreateEntries then makes a table there and Open gives a cursor on it. The static helpers
// work on whatever cursor they are handed: a TEntry goes in through a raw record buffer, and
// EntryOf turns such a buffer back into a TEntry. Reads and writes address columns by the three
// numbers below, so these must agree with the field definitions.
inline constexpr std::uint16_t NrField = 1;
inline constexpr std::uint16_t NameField = 2;
inline constexpr std::uint16_t NoteField = 3;
// Used on both sides: SetUp gives it to the session and CreateEntries to each encrypted table.
inline constexpr const char* TablePassword = "Geheim";

// An empty Name and a null one are the same value here: PutName writes an empty string as null,
// and EntryOf leaves Name empty for a blank field.
struct TEntry {
  std::int32_t Nr = 0;
  std::string Name;                 // empty: null
  std::optional<std::string> Note;  // nullopt: null

  friend bool operator==(const TEntry&, const TEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TEntry& Entry) {
  // A long note is cut to 20 characters plus its full size, so a 5000-byte note ends in "(5000)".
  // Two notes that differ only further on print alike though they compare unequal.
  return Out << "{" << Entry.Nr << ", '" << Entry.Name << "', "
             << (Entry.Note ? "'" + Entry.Note->substr(0, 20) + "' (" +
                                  std::to_string(Entry.Note->size()) + ")"
                            : std::string("null"))
             << "}";
}

inline std::vector<TVersoFieldDefinition> EntryFields() {
  using enginetest::Field;
  return {Field(NrField, "Nr", vdtInteger), Field(NameField, "Name", vdtString, 20),
          Field(NoteField, "Note", vdtBlob)};
}

inline TVersoIndexSlots EntryIndexes() {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  // Slot 0 holds the primary key. Slot 1 is the one secondary index, which the default Secondary =
  // 1 of CreateEntries counts; change both together.
  slots[0].KeyFields[0] = NrField;
  slots[1].IndexName = "ByName";
  slots[1].KeyFields[0] = NameField;
  return slots;
}

// A text of Size bytes that no compression shrinks to nothing.
inline std::string NoteText(std::size_t Size, char Seed) {
  std::string text(Size, ' ');
  // With Seed 'a' the text begins "ahovc": offsets 0, 7, 14, 21, then 28 % 26 = 2. The i / 13 term
  // shifts the pattern, which would otherwise repeat every 26 bytes and now repeats every 169.
  // Seed must leave room for 25 more.
  for (std::size_t i = 0; i < Size; ++i) text[i] = static_cast<char>(Seed + (i * 7 + i / 13) % 26);
  return text;
}

class TsEntries : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    // Added before the database is opened, so the session holds it before a test opens its first
    // encrypted table.
    Session->AddPassword(TablePassword);
    Db = Session->OpenDatabase("", Folder.Path(), false);
  }

  void CreateEntries(const std::string& Name, bool Encrypted,
                     std::vector<TVersoFieldDefinition> Fields = EntryFields(),
                     TVersoIndexSlots Indexes = EntryIndexes(), std::int32_t Secondary = 1) {
    TVersoTableProperties properties;
    properties.Encrypted = Encrypted;
    if (Encrypted) properties.Password = TablePassword;
    TVersoCursor creator(Db);
    creator.SetTableName(Name);
    creator.Exclusive = true;
    // Callers that pass their own Indexes must pass a matching Secondary too.
    CreateTable(creator, properties, false, std::move(Fields), Secondary, std::move(Indexes),
                false);
  }

  std::unique_ptr<TVersoCursor> Open(const std::string& Name, bool Exclusive = false) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = Exclusive;
    // Name and mode must be set before this call, as it opens the table by them.
    cursor->OpenCursor();
    return cursor;
  }

  static std::vector<std::uint8_t> EntryRecord(TVersoCursor& Cursor, const TEntry& Entry) {
    std::vector<std::uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.InitRecord(record.data());
    PutNr(Cursor, record.data(), Entry.Nr);
    PutName(Cursor, record.data(), Entry.Name);
    // The BLOB that PutNote opens is still open when the record is returned. The caller stores the
    // record first and then frees the BLOBs, as Append does.
    if (Entry.Note) PutNote(Cursor, record.data(), *Entry.Note);
    return record;
  }

  static void PutNr(TVersoCursor& Cursor, std::uint8_t* Record, std::int32_t Nr) {
    std::uint8_t value[4];
    PutInt32LE(value, Nr);
    Cursor.PutField(NrField, Record, value);
  }

  static void PutName(TVersoCursor& Cursor, std::uint8_t* Record, const std::string& Name) {
    Cursor.PutField(NameField, Record,
                    Name.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(Name.c_str()));
  }

  static void PutNote(TVersoCursor& Cursor, std::uint8_t* Record, const std::string& Note) {
    Cursor.OpenBlob(NoteField, Record, BlobOpenReadWrite);
    // Emptied first, or a 100-byte note written over one of 5000 bytes would keep the old tail.
    Cursor.TruncateBlob(NoteField, Record, false, 0);
    Cursor.PutBlob(NoteField, Record, false, static_cast<std::int32_t>(Note.size()),
                   reinterpret_cast<const std::uint8_t*>(Note.data()), 0);
  }

  static void Append(TVersoCursor& Cursor, const TEntry& Entry) {
    std::vector<std::uint8_t> record = EntryRecord(Cursor, Entry);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
    Cursor.FreeAllBlobs(true);
  }

  static TEntry EntryOf(TVersoCursor& Cursor, std::uint8_t* Record) {
    TEntry entry;
    // Room for the 20 characters of Name and a closing zero. A test that passes its own Fields
    // must keep Name within this buffer.
    std::uint8_t value[32] = {};
    bool blank = false;
    Cursor.GetField(NrField, Record, value, blank);
    entry.Nr = GetInt32LE(value);
    std::memset(value, 0, sizeof value);
    Cursor.GetField(NameField, Record, value, blank);
    if (!blank) entry.Name = reinterpret_cast<const char*>(value);
    // Asked only for the blank flag; the note's bytes come through the BLOB calls below.
    Cursor.GetField(NoteField, Record, value, blank);
    if (blank) return entry;
    const std::int32_t size = Cursor.OpenBlob(NoteField, Record, BlobOpenRead);
    std::string note(static_cast<std::size_t>(size), '\0');
    Cursor.GetBlob(NoteField, Record, false, size, reinterpret_cast<std::uint8_t*>(note.data()), 0);
    // Released row by row, because Rows and GoTo read the next row into the same record buffer.
    Cursor.FreeBlob(NoteField, Record);
    entry.Note = note;
    return entry;
  }

  // Every row the cursor sees, in its order.
  static std::vector<TEntry> Rows(TVersoCursor& Cursor) {
    std::vector<TEntry> rows;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) rows.push_back(EntryOf(Cursor, record.data()));
    return rows;
  }

  // Onto the row with number Nr (begun as an edit when Edit); its record.
  static std::vector<std::uint8_t> GoTo(TVersoCursor& Cursor, std::int32_t Nr, bool Edit) {
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    // Walks the rows in the cursor's current order instead of searching a key, so it works under
    // either index.
    while (Cursor.GetNextRecord(record.data()) == 0) {
      if (EntryOf(Cursor, record.data()).Nr != Nr) continue;
      if (Edit) {
        // Reads the same row again, this time as the start of an edit, which Rename and SetNote
        // need before ModifyRecord.
        EXPECT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
      }
      return record;
    }
    ADD_FAILURE() << "no row " << Nr;
    return record;
  }

  static void Rename(TVersoCursor& Cursor, std::int32_t Nr, const std::string& Name) {
    std::vector<std::uint8_t> record = GoTo(Cursor, Nr, true);
    PutName(Cursor, record.data(), Name);
    Cursor.ModifyRecord(record.data(), true, true, false);
  }

  static void SetNote(TVersoCursor& Cursor, std::int32_t Nr, const std::string& Note) {
    std::vector<std::uint8_t> record = GoTo(Cursor, Nr, true);
    PutNote(Cursor, record.data(), Note);
    Cursor.ModifyRecord(record.data(), true, true, false);
    // Only after ModifyRecord, since the new note is still held in the open BLOB until then.
    Cursor.FreeAllBlobs(true);
  }

  static void Remove(TVersoCursor& Cursor, std::int32_t Nr) {
    std::vector<std::uint8_t> record = GoTo(Cursor, Nr, false);
    Cursor.DeleteRecord(record.data(), true);
  }

  // The three files of a table as they are on the disk.
  std::vector<std::string> FileImages(const std::string& Name) const {
    return {ReadTestFile(Folder.File(Name + ".dat")), ReadTestFile(Folder.File(Name + ".idx")),
            ReadTestFile(Folder.File(Name + ".blb"))};
  }

  // Declared first and so destroyed last: the engine is gone before the folder object is.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
};

}  // namespace entriestable
