// The punch log's start check as the tests drive it: a log of the
// program's own made in a folder, its bytes damaged, the check run as the
// program runs it at start, and the punch the station stores next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "punch/OwnTableDefinition.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tests/support/TempFolder.h"

namespace punchlogcheck {

// The primary index's first key field in the index file: slot 0 starts at
// 512, its key fields at 259 within it.
constexpr std::size_t kPrimaryKeyFieldAt = 512 + 259;
constexpr std::uint8_t kChipStempelField = 6;
constexpr std::uint8_t kChipNrField = 7;
constexpr int kFirstChip = 7000000;

class PunchLogDefinitionTest : public TPunchLogRoutinesTest {
public:
  std::unique_ptr<TVersoTable> NewLog() const {
    auto log = std::make_unique<TVersoTable>(nullptr);
    log->SetDatabaseName(Folder.Path());
    log->SetTableName("PunchLog");
    return log;
  }

  // The program's own log with Rows punches, each of a chip of its own.
  void MakeLog(int Rows) {
    CreatePunchLogDB(Folder.Path(), "PunchLog");
    auto log = NewLog();
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= Rows; ++idNr) Punch(*log, idNr, kFirstChip + idNr);
    CloseTableChecked(*log);
  }

  static void Punch(TVersoTable& Log, int IdNr, int Chip) {
    Log.Append();
    InitPunchLogRec(Log);
    Log.FieldByName("IdNr")->SetAsInteger(IdNr);
    Log.FieldByName("ChipNr")->SetAsInteger(Chip);
    Log.FieldByName("ChipStempelP")->SetAsInteger(31);
    Log.Post();
  }

  void SetIndexByte(std::size_t Offset, std::uint8_t Value) {
    std::vector<std::uint8_t> index = ReadTestBytes(Folder.File("PunchLog.idx"));
    index[Offset] = Value;
    WriteTestBytes(Folder.File("PunchLog.idx"), index);
  }

  // The program's check at start.
  void Check() {
    TVersoTable log(nullptr);
    CheckPunchLogDB(Folder.Path(), "PunchLog", log);
  }

  std::vector<int> IdNrs() {
    auto log = NewLog();
    OpenTableChecked(*log);
    std::vector<int> idNrs;
    for (log->First(); !log->Eof(); log->Next()) idNrs.push_back(log->FieldByName("IdNr")->AsInteger());
    CloseTableChecked(*log);
    return idNrs;
  }

  // Each IdNr up to Rows is found by the primary key, with its chip.
  int FoundByIdNr(int Rows) {
    auto log = NewLog();
    OpenTableChecked(*log);
    int found = 0;
    for (int idNr = 1; idNr <= Rows; ++idNr)
      found += log->Locate("IdNr", Variant(idNr), {}) && log->FieldByName("ChipNr")->AsInteger() == kFirstChip + idNr;
    CloseTableChecked(*log);
    return found;
  }

  // The next punch of a chip that punched before, numbered as the program
  // numbers it.
  bool ChipPunchesAgain(int Chip) {
    auto log = NewLog();
    return punchtest::StoresInOpenedLog(*log, [&](TVersoTable& ALog) { Punch(ALog, NextFreeNumber(ALog, "", 1), Chip); });
  }

  // A field of the operator's own after the program's, the log's index
  // kept; the log is left closed and shared.
  void AddFieldAfterOwn(const std::string& Name, TFieldType Type, bool Required) {
    auto log = NewLog();
    log->SetExclusive(true);
    log->FieldDefs().Update();
    log->IndexDefs().Update();
    log->FieldDefs().Add(Name, Type, 0, Required);
    AlterToOwnProperties(*log, {0, 12, 4096, 512});
  }

  bool HasOwnIndexes() {
    auto log = NewLog();
    log->IndexDefs().Update();
    if (log->IndexDefs().Count() != 1) return false;
    const TVersoIndexDef& primary = *log->IndexDefs().Items(0);
    return primary.Fields() == "IdNr" && primary.Options() == (ixPrimary | ixUnique);
  }

protected:
  TTempFolder Folder;
  TScriptedMessageService Boxes;
};

// Field f's definition in the data file: 768 bytes from 512 + 768 f.
inline std::size_t FieldByte(int Field) { return 512 + 768 * static_cast<std::size_t>(Field); }
constexpr std::size_t kNameLengthAt = 2;
constexpr std::size_t kNameAt = 3;
constexpr std::size_t kTypeAt = 164;
constexpr std::size_t kLengthAt = 166;
constexpr std::size_t kHiddenAt = 485;
constexpr int kLogRows = 40;

inline const std::vector<std::string> kFields = {"IdNr",           "TransOK",     "opTyp", "ChipStempelP",
                                          "ChipStempelTag", "ChipStempel", "ChipNr"};

// Each field's values differ from row to row; opTyp 255 stands for an op
// type a derivation from the code would never give.
inline std::vector<std::string> ExpectedRow(int IdNr) {
  return {std::to_string(IdNr),
          IdNr % 2 ? "True" : "False",
          std::to_string(IdNr % 3 == 0 ? 255 : IdNr % 2 ? 9 : 0),
          std::to_string(31 + IdNr),
          std::to_string(IdNr % 7),
          std::to_string(3600000 + IdNr * 1234),
          std::to_string(kFirstChip + IdNr)};
}

class PunchLogDefinitionBytesTest : public PunchLogDefinitionTest {
public:
  void MakeFullLog() {
    CreatePunchLogDB(Folder.Path(), "PunchLog");
    auto log = NewLog();
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= kLogRows; ++idNr) {
      log->Append();
      const std::vector<std::string> row = ExpectedRow(idNr);
      log->FieldByName("IdNr")->SetAsInteger(idNr);
      log->FieldByName("TransOK")->SetAsBoolean(idNr % 2 != 0);
      for (std::size_t f = 2; f < kFields.size(); ++f) log->FieldByName(kFields[f])->SetAsString(row[f]);
      log->Post();
    }
    CloseTableChecked(*log);
  }

  std::vector<std::vector<std::string>> Rows(const std::string& Table = "PunchLog") {
    TVersoTable log(nullptr);
    log.SetDatabaseName(Folder.Path());
    log.SetTableName(Table);
    OpenTableChecked(log);
    std::vector<std::vector<std::string>> rows;
    for (log.First(); !log.Eof(); log.Next()) {
      rows.emplace_back();
      for (const std::string& name : kFields) rows.back().push_back(log.FieldByName(name)->AsString());
    }
    CloseTableChecked(log);
    return rows;
  }

  static std::vector<std::vector<std::string>> ExpectedRows() {
    std::vector<std::vector<std::string>> rows;
    for (int idNr = 1; idNr <= kLogRows; ++idNr) rows.push_back(ExpectedRow(idNr));
    return rows;
  }

  void SetByte(const std::string& File, std::size_t Offset, std::uint8_t Value) {
    std::vector<std::uint8_t> bytes = ReadTestBytes(Folder.File(File));
    bytes[Offset] = Value;
    WriteTestBytes(Folder.File(File), bytes);
  }

  // The start's check, and then the station's next punch stored as the
  // program stores it; false when the check or the punch was refused.
  bool CheckAndPunch() {
    try {
      Check();
    } catch (const EAbort&) {
      return false;
    }
    return ChipPunchesAgain(kFirstChip + 1);
  }
};

}  // namespace punchlogcheck
