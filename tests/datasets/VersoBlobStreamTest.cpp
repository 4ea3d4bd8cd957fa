// The BLOB stream of the engine dataset: writing in an edit and posting,
// reading in pieces, truncation, sizes, positions and their bounds, shared
// buffers within one edit, old values and cancelling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CursorDataSetFixture.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoBlobStream.h"
#include "datasets/dataset/VersoRecord.h"
#include "platform/rtl/Streams.h"

namespace verso_blob_stream_test {

namespace {

using datasettest::CursorDataSetTest;
using datasettest::TCursorDataSet;
using enginetest::ErrorText;

// Each test starts with a posted record, Nr 1, whose Notiz has 26 characters; the sizes and
// positions in the tests build on that length. StoredNotiz reads through a second dataset, so it
// shows what has been posted, while Notiz() shows the state of the running edit.
class VersoBlobStreamTest : public CursorDataSetTest {
protected:
  void SetUp() override {
    CursorDataSetTest::SetUp();
    DataSet = OpenDataSet();
    DataSet->Append();
    DataSet->FieldByName("Nr")->SetAsInteger(1);
    Notiz()->SetAsString("Erste Notiz mit etwas Text");
    DataSet->Post();
  }
  void TearDown() override {
    // The dataset was opened after the base class had set up, so it has to go before the base
    // class tears down.
    DataSet.reset();
    CursorDataSetTest::TearDown();
  }
  // The cast is unchecked and relies on Notiz being a BLOB field. The test with the field "Name"
  // therefore calls CreateBlobStream directly.
  TBlobField* Notiz() const { return static_cast<TBlobField*>(DataSet->FieldByName("Notiz")); }
  std::unique_ptr<TStream> Stream(TBlobStreamMode Mode) { return DataSet->CreateBlobStream(Notiz(), Mode); }
  // What another user reads from the table.
  std::string StoredNotiz() {
    TCursorDataSet reader(Db(), datasettest::TableName);
    reader.Open();
    return reader.FieldByName("Notiz")->AsString();
  }

  std::unique_ptr<TCursorDataSet> DataSet;
};

TEST_F(VersoBlobStreamTest, AWrittenBlobIsStoredWithThePost) {
  EXPECT_EQ(StoredNotiz(), "Erste Notiz mit etwas Text");
  DataSet->Edit();
  // 70000 is more than 65535, so a length kept in 16 bits would show up as a cut or wrong text.
  const std::string big(70000, 'x');
  Notiz()->SetAsString(big);
  EXPECT_EQ(Notiz()->AsString(), big);
  EXPECT_EQ(StoredNotiz(), "Erste Notiz mit etwas Text");
  DataSet->Post();
  EXPECT_EQ(StoredNotiz(), big);
}

TEST_F(VersoBlobStreamTest, ReadsComeInPiecesAndStopAtTheEnd) {
  auto stream = Stream(bmRead);
  char chunk[10] = {};
  EXPECT_EQ(stream->Read(chunk, 10), 10);
  EXPECT_EQ(std::string(chunk, 10), "Erste Noti");
  EXPECT_EQ(stream->Position(), 10);
  // Four before the end is position 22, so a read of 10 returns the 4 bytes left and stops at 26.
  // The next read returns 0 and doesn't move the position.
  stream->Seek(-4, soEnd);
  EXPECT_EQ(stream->Read(chunk, 10), 4);
  EXPECT_EQ(std::string(chunk, 4), "Text");
  EXPECT_EQ(stream->Position(), 26);
  EXPECT_EQ(stream->Read(chunk, 10), 0);
  EXPECT_EQ(stream->Position(), 26);
  EXPECT_EQ(stream->Size(), 26);
}

TEST_F(VersoBlobStreamTest, PositionsOutsideTheBlobRangeAreRefused) {
  auto stream = Stream(bmRead);
  stream->Seek(5, soBeginning);
  struct Case {
    std::int64_t Offset;
    TSeekOrigin Origin;
  };
  // From position 5 in a BLOB of 26 bytes, the first three each lead to -1: directly, as 5 - 6,
  // and as 26 - 27. The last is 2147483648, one more than a signed 32-bit position can hold.
  for (const Case c : {Case{-1, soBeginning}, Case{-6, soCurrent}, Case{-27, soEnd},
                       Case{std::int64_t{1} << 31, soBeginning}}) {
    SCOPED_TRACE(c.Offset);
    EXPECT_EQ(ErrorText([&] { stream->Seek(c.Offset, c.Origin); }), "Invalid BLOB stream position");
    // A refused seek must leave the position as it was, or the next read would start at the wrong
    // place.
    EXPECT_EQ(stream->Position(), 5);
  }
  // Past the end is a place to write at; reading there finds nothing.
  EXPECT_EQ(stream->Seek(10, soEnd), 36);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
}

TEST_F(VersoBlobStreamTest, AWriteStreamEmptiesTheFieldEvenWhenNothingIsWritten) {
  DataSet->Edit();
  // The stream is destroyed at once, so opening it for writing is all that happens, and that alone
  // empties the field and marks it modified.
  Stream(bmWrite).reset();
  EXPECT_TRUE(Notiz()->Modified());
  EXPECT_EQ(Notiz()->AsString(), "");
  DataSet->Post();
  EXPECT_EQ(StoredNotiz(), "");
}

TEST_F(VersoBlobStreamTest, SizesGrowShrinkAndTruncateAtThePosition) {
  DataSet->Edit();
  auto stream = Stream(bmReadWrite);
  // The BLOB already has 26 bytes, so this changes nothing and must not mark the field as
  // modified.
  stream->SetSize(26);
  EXPECT_FALSE(Notiz()->Modified());
  stream->SetSize(30);
  EXPECT_EQ(stream->Size(), 30);
  stream->SetSize(11);
  EXPECT_EQ(stream->Size(), 11);
  // The text is down to "Erste Notiz" now; cutting at position 5 leaves "Erste", and the "!" goes
  // to the new end.
  stream->Seek(5, soBeginning);
  static_cast<TVersoBlobStream&>(*stream).Truncate();
  EXPECT_EQ(stream->Size(), 5);
  stream->Seek(0, soEnd);
  stream->WriteString("!");
  // The stream is released before the field is read and the record posted.
  stream.reset();
  EXPECT_EQ(Notiz()->AsString(), "Erste!");
  DataSet->Post();
  EXPECT_EQ(StoredNotiz(), "Erste!");
}

TEST_F(VersoBlobStreamTest, StreamsOfOneEditShareTheBlob) {
  DataSet->Edit();
  Notiz()->SetAsString("abc");
  {
    auto stream = Stream(bmReadWrite);
    // The stream already finds the "abc" set earlier in this edit, so its end is 3. Had it loaded
    // the stored text instead, "def" would follow the old note.
    stream->Seek(0, soEnd);
    stream->WriteString("def");
  }
  EXPECT_EQ(Notiz()->AsString(), "abcdef");
  DataSet->Post();
  EXPECT_EQ(StoredNotiz(), "abcdef");
}

TEST_F(VersoBlobStreamTest, OldValueReadsTheBlobAsTheEditFoundIt) {
  DataSet->Edit();
  Notiz()->SetAsString("Neu");
  // The old value comes back in full although the edit has already replaced the BLOB; reading it
  // must not disturb the new text either.
  EXPECT_EQ(Notiz()->OldValue().AsString(), "Erste Notiz mit etwas Text");
  EXPECT_EQ(Notiz()->AsString(), "Neu");
}

TEST_F(VersoBlobStreamTest, CancelDropsTheChangedBlob) {
  DataSet->Edit();
  Notiz()->SetAsString("Verworfen");
  // Cancel has to drop the changed BLOB along with the record, or the field would go on showing it
  // while the table holds the old one.
  DataSet->Cancel();
  EXPECT_EQ(Notiz()->AsString(), "Erste Notiz mit etwas Text");
  EXPECT_EQ(StoredNotiz(), "Erste Notiz mit etwas Text");
}

TEST_F(VersoBlobStreamTest, WritingOutsideAnEditIsRefusedAndReadingIsNot) {
  EXPECT_EQ(ErrorText([&] { Stream(bmWrite); }), "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus");
  EXPECT_EQ(ErrorText([&] { DataSet->CreateBlobStream(DataSet->FieldByName("Name"), bmRead); }),
            "Feld 'Name' ist kein BLOB-Feld");
  TBytes data(3, 0xEE);
  // For field 4 the result is 0 and data keeps its three bytes, so a caller must go by the
  // returned size and not by the contents. Field 3 is Notiz, and there data grows to the 26 bytes
  // of the BLOB.
  EXPECT_EQ(DataSet->GetBlobFieldData(4, data), 0);
  EXPECT_EQ(data, TBytes(3, 0xEE));
  EXPECT_EQ(DataSet->GetBlobFieldData(3, data), 26);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Erste Notiz mit etwas Text");
}

TEST_F(VersoBlobStreamTest, AnEmptyTableGivesAnUnopenedStream) {
  // Without a record there is no BLOB to open. The stream is created all the same and acts as an
  // empty one, so readers need no special case.
  DataSet->Delete();
  auto stream = Stream(bmRead);
  EXPECT_FALSE(static_cast<TVersoBlobStream&>(*stream).Opened());
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Size(), 0);
}

// The record object of an engine event outside an edit reads when asked to
// write, rather than failing inside the engine's write.
TEST_F(VersoBlobStreamTest, AWriteStreamOfTheRecordObjectOutsideAnEditReads) {
  TVersoRecord record;
  record.Bind(DataSet->Handle(), 1, DataSet->GetActiveRecBuf(), nullptr, false);
  auto stream = record.CreateBlobStream(record.FieldByName("Notiz"), bmWrite);
  EXPECT_EQ(stream->ReadRest(), "Erste Notiz mit etwas Text");
  stream.reset();
  TBytes data;
  EXPECT_EQ(record.GetBlobFieldData(3, data), 26);
  // In an edit, bmWrite would have emptied the field. The unchanged table shows that this stream
  // neither cleared nor wrote anything.
  EXPECT_EQ(StoredNotiz(), "Erste Notiz mit etwas Text");
}

}  // namespace

}  // namespace verso_blob_stream_test
