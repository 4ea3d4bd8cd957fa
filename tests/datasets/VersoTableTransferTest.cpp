// Moving records between two tables through the table component: delimited
// text export and import, and the engine's stream image, each with its
// progress event; the open dataset follows what the engine changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/TempFolder.h"

namespace verso_table_transfer_test {

namespace {

using Rows = std::vector<std::string>;

// Keeps the order of Names, which matters because an import without headers matches listed names
// to text columns by position.
TStringList NameList(const std::vector<std::string>& Names) {
  TStringList list;
  for (const auto& name : Names) list.Add(name);
  return list;
}

// Punch holds IdNr 1 to RowCount (ChipNr = IdNr mod 3, Client "C<IdNr>");
// Copy has the same shape and starts empty.
class VersoTableTransfer : public ::testing::Test {
protected:
  static constexpr int RowCount = 100;

  // The engine layer has to run before a table is made. Source is filled through the component and
  // closed again, so each test decides for itself whether the transfer meets open or closed
  // tables.
  void SetUp() override {
    StartEngineLayer();
    Source = MakeTable("Punch");
    Target = MakeTable("Copy");
    Source->Open();
    for (int idNr = 1; idNr <= RowCount; ++idNr) {
      Source->Append();
      Source->FieldByName("IdNr")->SetAsInteger(idNr);
      Source->FieldByName("ChipNr")->SetAsInteger(idNr % 3);
      Source->FieldByName("Client")->SetAsString("C" + std::to_string(idNr));
      Source->Post();
    }
    Source->Close();
  }
  // The tables are given up by hand here because the fixture's members die only after TearDown,
  // when the engine layer would already be stopped.
  void TearDown() override {
    Source.reset();
    Target.reset();
    StopEngineLayer();
  }

  std::unique_ptr<TVersoTable> MakeTable(const std::string& Name) {
    auto table = std::make_unique<TVersoTable>(nullptr);
    datasettest::CreateChipTable(*table, Folder.Path(), Name);
    return table;
  }

  // Every record as "IdNr|ChipNr|Client", in key order, read through the
  // given component (opened for the read when it is closed).
  static Rows RowsOf(TVersoTable& Table) {
    // Remembers the state so that the call leaves Active() as it found it; the round-trip test
    // checks Active() after reading through here. An open table does lose its cursor position and
    // ends at Eof.
    const bool wasOpen = Table.Active();
    if (!wasOpen) Table.Open();
    Rows rows;
    for (Table.First(); !Table.Eof(); Table.Next())
      rows.push_back(Table.FieldByName("IdNr")->AsString() + "|" + Table.FieldByName("ChipNr")->AsString() + "|" +
                     Table.FieldByName("Client")->AsString());
    if (!wasOpen) Table.Close();
    return rows;
  }
  // Builds what RowsOf should return for records 1 to Count. Record 7 is "7|1|C7"; without the
  // chip it is "7||C7" and without the client "7|1|", because a field that received no value reads
  // as empty text.
  static Rows Expected(int Count, bool WithChip = true, bool WithClient = true) {
    Rows rows;
    for (int idNr = 1; idNr <= Count; ++idNr)
      rows.push_back(std::to_string(idNr) + "|" + (WithChip ? std::to_string(idNr % 3) : "") + "|" +
                     (WithClient ? "C" + std::to_string(idNr) : ""));
    return rows;
  }

  // Returns the number of records written, without the header line. A null List stands for all
  // fields. Separator, date, time and decimal settings must stay the same as in Import, or the
  // text would not read back.
  std::int32_t Export(const TStringList* List, bool Headers) {
    return Source->ExportTable(TextFile(), ',', Headers, List, "yyyy-mm-dd", "hh:nn:ss", '.');
  }
  std::int32_t Import(const TStringList* List, bool Headers) {
    return Target->ImportTable(TextFile(), ',', Headers, List, "yyyy-mm-dd", "hh:nn:ss", '.');
  }
  std::string TextFile() const { return Folder.File("punch.txt"); }

  // The handler keeps a reference to Reports, so the vector must live for as long as the event can
  // still fire.
  static TProgressEvent Recorder(std::vector<int>& Reports) {
    return [&Reports](TObject*, std::uint16_t Percent) { Reports.push_back(Percent); };
  }
  // Equal neighbours are allowed, a falling percentage is not. The emptiness check comes first
  // because back() needs an element; as an ASSERT in a helper it leaves this helper, not the
  // calling test.
  static void ExpectCompleteProgress(const std::vector<int>& Reports) {
    ASSERT_FALSE(Reports.empty());
    EXPECT_TRUE(std::is_sorted(Reports.begin(), Reports.end()));
    EXPECT_EQ(Reports.back(), 100);
  }

  // Declared before the tables and therefore destroyed after them, so the folder outlasts the
  // components working in it.
  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Source;
  std::unique_ptr<TVersoTable> Target;
};

// One export followed by one import. WithChip and WithClient tell which columns should hold values
// in Target afterwards; IdNr is transferred in each case and so has no switch.
struct TRoundTripCase {
  const char* Name;
  bool Headers;
  std::vector<std::string> ExportList;  // empty: no list
  std::vector<std::string> ImportList;  // empty: no list
  bool SourceOpen;
  bool TargetOpen;
  bool WithChip;
  bool WithClient;
};

class VersoTableRoundTrip : public VersoTableTransfer, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(VersoTableRoundTrip, ImportReproducesTheExportedColumnsWithProgress) {
  const TRoundTripCase& c = GetParam();
  const TStringList exportList = NameList(c.ExportList);
  const TStringList importList = NameList(c.ImportList);
  std::vector<int> exported;
  std::vector<int> imported;
  Source->OnExportProgress = Recorder(exported);
  Target->OnImportProgress = Recorder(imported);
  if (c.SourceOpen) Source->Open();
  if (c.TargetOpen) Target->Open();

  // An empty vector in the case is turned into a null list here, which asks for all fields, or on
  // import with headers for the columns named in the header line.
  EXPECT_EQ(Export(c.ExportList.empty() ? nullptr : &exportList, c.Headers), RowCount);
  EXPECT_EQ(Import(c.ImportList.empty() ? nullptr : &importList, c.Headers), RowCount);

  ExpectCompleteProgress(exported);
  ExpectCompleteProgress(imported);
  // Asked before RowsOf moves the cursor, so it shows that the component already open during the
  // import sees the new records without being reopened.
  if (c.TargetOpen) {
    EXPECT_EQ(Target->RecordCount(), RowCount);
  }
  EXPECT_EQ(RowsOf(*Target), Expected(RowCount, c.WithChip, c.WithClient));
  EXPECT_EQ(Source->Active(), c.SourceOpen);
  EXPECT_EQ(Target->Active(), c.TargetOpen);
}

// The header case exports Client before IdNr and imports without a list, so a match by position
// would put the client text into IdNr. In the unknown-name case "5,2,C5" arrives as "5||C5": the
// column under "Missing" is dropped, yet the third still reaches Client. Name becomes part of the
// test's name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersoTableRoundTrip,
    ::testing::Values(
        TRoundTripCase{"AllFieldsClosedTables", false, {}, {}, false, false, true, true},
        TRoundTripCase{"AllFieldsOpenTables", false, {}, {}, true, true, true, true},
        TRoundTripCase{"HeaderLineNamesTheColumns", true, {"Client", "IdNr"}, {}, true, false, false, true},
        TRoundTripCase{"ListedSubset", false, {"IdNr", "ChipNr"}, {"IdNr", "ChipNr"}, false, true, true, false},
        TRoundTripCase{"UnknownImportNameSkipsItsColumn", false, {"IdNr", "ChipNr", "Client"},
                       {"IdNr", "Missing", "Client"}, false, true, false, true},
        TRoundTripCase{"NamesMatchIgnoringCase", false, {"idnr", "CLIENT"}, {"IDNR", "client"}, true, true, false,
                       true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The engine reads the text in large blocks and reports after each, so the
// file is made large enough for a report before the end.
TEST_F(VersoTableTransfer, ProgressHandlerAbortsTheImportKeepingWhatWasImported) {
  // The lines come to 169788 bytes, above the 131072 the check below asks for. With far fewer
  // lines the first report could already be the final one, and the abort would prove nothing.
  constexpr int LineCount = 12000;
  std::string text;
  for (int idNr = 1; idNr <= LineCount; ++idNr)
    text += std::to_string(idNr) + "," + std::to_string(idNr % 3) + ",C" + std::to_string(idNr) + "\r\n";
  ASSERT_GT(text.size(), 2u * 65536);
  WriteTestFile(TextFile(), text);
  std::vector<int> reports;
  Target->OnImportProgress = [&reports](TObject*, std::uint16_t Percent) {
    reports.push_back(Percent);
    Abort();
  };
  Target->Open();
  // The exception from Abort() passes through the import to the caller. Exactly one report below
  // 100 then shows that the import stopped at once and midway.
  EXPECT_THROW(Import(nullptr, false), EAbort);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_LT(reports[0], 100);
  EXPECT_TRUE(Target->Active());
  const int kept = Target->RecordCount();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, LineCount);
  // The text follows the same pattern as Expected, so this proves that the kept records are 1 to
  // kept without a gap or a half-filled record.
  EXPECT_EQ(RowsOf(*Target), Expected(kept));
}

// The abort answer of the export's and the stream save's progress stops
// them at that report: the open table stays as it was, the stream keeps
// what it held and the text file does not get every record.
TEST_F(VersoTableTransfer, ProgressHandlerAbortsExportAndStreamSave) {
  TMemoryStream stream;
  stream.WriteString("held before");
  const std::int64_t heldSize = stream.Size();
  // Event points at the component's own event member, so the loop can install a handler for one
  // operation and clear it again before the next runs.
  const struct {
    const char* Operation;
    TProgressEvent* Event;
    std::function<void()> Run;
  } cases[] = {
      {"export", &Source->OnExportProgress, [&] { Export(nullptr, false); }},
      {"save to stream", &Source->OnSaveToStreamProgress, [&] { Source->SaveToStream(stream); }},
  };
  Source->Open();
  // A record in the middle, so that a transfer which left the cursor at either end of the table
  // would be noticed.
  ASSERT_TRUE(Source->FindKey({Variant(40)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    std::vector<int> reports;
    *c.Event = [&reports](TObject*, std::uint16_t Percent) {
      reports.push_back(Percent);
      // Lets the early reports pass, so the abort meets a transfer that is well under way. The
      // last report must then lie from 50 to 99.
      if (Percent >= 50) Abort();
    };
    EXPECT_THROW(c.Run(), EAbort);
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.back(), 50);
    EXPECT_LT(reports.back(), 100);
    EXPECT_EQ(Source->State(), dsBrowse);
    EXPECT_EQ(Source->FieldByName("IdNr")->AsInteger(), 40);
    *c.Event = nullptr;
  }
  EXPECT_EQ(stream.Size(), heldSize);
  const std::string text = ReadTestFile(TextFile());
  // No header was asked for, so each line break stands for one record.
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), RowCount);
}

TEST_F(VersoTableTransfer, TransferWithoutProgressHandlerRunsQuietly) {
  // Headers without a list: the count must still be RowCount, so the header line is not counted as
  // a record in either direction.
  EXPECT_EQ(Export(nullptr, true), RowCount);
  EXPECT_EQ(Import(nullptr, true), RowCount);
  EXPECT_EQ(RowsOf(*Target), Expected(RowCount));
}

TEST_F(VersoTableTransfer, ExportOfAnUnknownFieldFailsBeforeWritingTheFile) {
  const TStringList list = NameList({"IdNr", "Missing"});
  try {
    Export(&list, true);
    FAIL() << "export of an unknown field succeeded";
  } catch (const EVersoEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9985);
  }
  // Headers were requested and IdNr is a valid name, so this also shows that not even a header
  // line was begun.
  EXPECT_EQ(ReadTestFile(TextFile()), "");
}

// A field list longer than the text format's column limit is refused with
// the engine's transfer error instead of overrunning the column array.
TEST_F(VersoTableTransfer, OverlongFieldListIsRefused) {
  std::vector<std::string> names;
  // The names alternate between two real fields, "IdNr" first, so the length of the list is the
  // one thing left to refuse.
  for (int i = 0; i < MaxTextColumns + 5; ++i) names.push_back(i % 2 ? "Client" : "IdNr");
  const TStringList list = NameList(names);
  // Gives the import a readable file, so that its error comes from the list and not from missing
  // text.
  ASSERT_EQ(Export(nullptr, false), RowCount);
  const struct {
    const char* Operation;
    std::function<void()> Run;
    int Code;
  } cases[] = {
      {"import", [&] { Import(&list, false); }, 11309},
      {"export", [&] { Export(&list, false); }, 11310},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    try {
      c.Run();
      // Unlike FAIL(), this does not leave the test, so the second operation is still tried.
      ADD_FAILURE() << "an overlong field list was accepted";
    } catch (const EVersoEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
    }
  }
  EXPECT_EQ(RowsOf(*Target), Rows{});
}

struct TStreamCase {
  const char* Name;
  bool SourceOpen;
  bool TargetOpen;
};

class VersoTableStream : public VersoTableTransfer, public ::testing::WithParamInterface<TStreamCase> {};

TEST_P(VersoTableStream, LoadReproducesTheSavedRecords) {
  const TStreamCase& c = GetParam();
  std::vector<int> saved;
  std::vector<int> loaded;
  Source->OnSaveToStreamProgress = Recorder(saved);
  Target->OnLoadFromStreamProgress = Recorder(loaded);
  if (c.SourceOpen) Source->Open();
  if (c.TargetOpen) Target->Open();
  TMemoryStream stream;
  // The save has to replace this text. If it merely appended the image, the load, which reads from
  // the start, would meet these bytes first.
  stream.WriteString("left over from before");

  Source->SaveToStream(stream);
  stream.SetPosition(stream.Size());  // loading reads from the start anyway
  Target->LoadFromStream(stream);

  ExpectCompleteProgress(saved);
  ExpectCompleteProgress(loaded);
  if (c.TargetOpen) {
    EXPECT_EQ(Target->RecordCount(), RowCount);
  }
  EXPECT_EQ(RowsOf(*Target), Expected(RowCount));
}

INSTANTIATE_TEST_SUITE_P(Cases, VersoTableStream,
                         ::testing::Values(TStreamCase{"ClosedTables", false, false},
                                           TStreamCase{"OpenTables", true, true},
                                           TStreamCase{"OpenSourceClosedTarget", true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(VersoTableTransfer, DamagedStreamIsRefusedAndAddsNothing) {
  TMemoryStream stream;
  Source->SaveToStream(stream);
  // Makes sure that there is an image to damage before its first byte is touched.
  ASSERT_GT(stream.Size(), 16);
  // Flips all eight bits, so the byte differs from the saved one whatever its value was.
  stream.Memory()[0] ^= 0xFF;
  Target->Open();
  try {
    Target->LoadFromStream(stream);
    FAIL() << "a damaged stream was loaded";
  } catch (const EVersoEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11312);
  }
  EXPECT_TRUE(Target->Active());
  EXPECT_EQ(Target->RecordCount(), 0);
}

}  // namespace

}  // namespace verso_table_transfer_test
