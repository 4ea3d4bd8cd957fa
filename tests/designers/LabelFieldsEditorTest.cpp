// The label sheet driven as a user drives it: clicks with and without
// Ctrl and Shift, drags that move and size fields, the rubber band, the
// selection commands, and pictures that load, are missing or are broken.
// All at 96 dpi, where a millimetre is 4 pixels at zoom 1 and 6 at 1.5.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <memory>

#include "designers/GWLabelFieldsEditor.h"
#include "designers/GWLayoutControls.h"
#include "tests/support/QtTestApp.h"

namespace label_fields_editor_test {

namespace {

// Mouse events are built by hand and sent straight to the sheet or one of its fields, and the
// outcome is read back as millimetres, pixels and selection lists. Click and Drag are sequences of
// SendMouse, whose events are handled before it returns, so a test can check the state on its next
// line. The fixture gives each test a fresh form and sheet, and the picture tests add a temporary
// folder for image files. Positions are stored in millimetres, mice work in pixels, and
// PixelsPerMM, which depends on the zoom, links the two.
void SendMouse(QWidget* AWidget, QEvent::Type AType, QPoint APoint, Qt::MouseButton AButton,
               Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
  // A release reports no button as still held, while a press or a move reports AButton, so a move
  // looks like a drag in progress.
  const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(AButton);
  // A move has no button of its own that caused it, as Qt expects; the button being dragged with
  // is found only in the held set.
  QMouseEvent event(AType, QPointF(APoint), AWidget->mapToGlobal(QPointF(APoint)),
                    AType == QEvent::MouseMove ? Qt::NoButton : AButton, held, AModifiers);
  QCoreApplication::sendEvent(AWidget, &event);
}

void Click(QWidget* AWidget, QPoint APoint, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
           Qt::MouseButton AButton = Qt::LeftButton) {
  SendMouse(AWidget, QEvent::MouseButtonPress, APoint, AButton, AModifiers);
  SendMouse(AWidget, QEvent::MouseButtonRelease, APoint, AButton, AModifiers);
}

// Presses at AFrom, moves in two steps to ATo and releases there. The
// points are given relative to the widget where the press starts; as with
// a grabbed mouse, each event reports them relative to where the widget
// is by then.
void Drag(QWidget* AWidget, QPoint AFrom, QPoint ATo) {
  const QPoint origin = AWidget->pos();
  // Example: a field that has followed the mouse 8 pixels right gets a target of 28 reported as
  // 20, since the pointer is again over the spot where it was pressed. Without this correction the
  // field's own movement would be counted twice.
  auto at = [AWidget, origin](QPoint APoint) { return APoint + origin - AWidget->pos(); };
  SendMouse(AWidget, QEvent::MouseButtonPress, AFrom, Qt::LeftButton);
  SendMouse(AWidget, QEvent::MouseMove, at((AFrom + ATo) / 2), Qt::LeftButton);
  SendMouse(AWidget, QEvent::MouseMove, at(ATo), Qt::LeftButton);
  SendMouse(AWidget, QEvent::MouseButtonRelease, at(ATo), Qt::LeftButton);
}

class LabelFieldsEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureQtTestApp("test_designers");
    Form = std::make_unique<QWidget>();
    Form->setProperty("PixelsPerInch", 96);
    Form->resize(800, 600);
    // The density has to be on the form before this call and before the sheet is built, because
    // the pixel numbers in the tests assume 4 pixels per millimetre.
    ResetLayoutZoom(Form.get());
    Sheet = new TGWLabelFieldsEditor(Form.get(), 1.0);
    Sheet->SetMMWidth(100);
    Sheet->SetMMHeight(60);
    // The sheet reports to its surroundings through these two callbacks; the tests only record
    // that a change came and which field the menu was asked for.
    Sheet->FOnGeaendert = [this] { ++Changes; };
    Sheet->FOnShowLayoutMenu = [this](TGWLabelField* AField) { MenuFor = AField; };
    Form->show();
  }
  void TearDown() override {
    // The sheet was handed the form when it was built and nothing here deletes it separately. The
    // zoom is reset afterwards, so that a test that changed it does not leave it behind.
    Form.reset();
    ResetLayoutZoom(nullptr);
  }

  // A data field 30 mm wide whose bottom edge is at ABottom mm.
  TGWLabelField* DataField(int AX, int ABottom, int AWidth = 30) {
    // No height is passed, so the tests read it from the field and check the sum of top and height
    // against ABottom instead of relying on a fixed top.
    return Sheet->CreateField(5, "Name", 0, nullptr, AX, ABottom, AWidth, "");
  }

  std::unique_ptr<QWidget> Form;
  TGWLabelFieldsEditor* Sheet = nullptr;
  int Changes = 0;
  TGWLabelField* MenuFor = nullptr;
};

TEST_F(LabelFieldsEditorTest, CreatedFieldStandsOnItsStoredBottomEdge) {
  TGWLabelField* field = DataField(10, 20);
  // Every pixel number below rests on this factor, so the test stops here if it is different.
  ASSERT_EQ(PixelsPerMM, 4);
  ASSERT_GT(field->MMHeight(), 0);
  EXPECT_EQ(field->MMYPos() + field->MMHeight(), 20);
  // Left is 10 x 4 = 40 and width 30 x 4 + 1 = 121. The top is moved down by one pixel, and the
  // height has no extra pixel. The sheet adds one in both directions: 401 by 241 for 100 by 60 mm.
  EXPECT_EQ(field->geometry(), QRect(40, field->MMYPos() * 4 + 1, 121, field->MMHeight() * 4));
  EXPECT_EQ(Sheet->size(), QSize(401, 241));
}

TEST_F(LabelFieldsEditorTest, ClicksSelectWithCtrlAddingAndRemovingAndTheLeaderMoving) {
  TGWLabelField* a = DataField(0, 10);
  TGWLabelField* b = DataField(40, 10);
  TGWLabelField* c = DataField(0, 30);
  // Well away from the left and right edges, where a press would size the field instead of
  // selecting or moving it.
  const QPoint inside(20, 4);
  Click(a, inside);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{a}));
  Click(b, inside, Qt::ControlModifier);
  Click(c, inside, Qt::ShiftModifier);
  // The list keeps the order of the clicks, and Shift adds just as Ctrl does. The field clicked
  // last leads.
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{a, b, c}));
  EXPECT_EQ(Sheet->MAsterDragField(), c);
  // A plain click on a selected field keeps the selection and makes it lead.
  Click(a, inside);
  EXPECT_EQ(Sheet->SelectedFields().size(), 3u);
  EXPECT_EQ(Sheet->MAsterDragField(), a);
  // Ctrl on the leader takes it out; the last one left leads.
  Click(a, inside, Qt::ControlModifier);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{b, c}));
  EXPECT_FALSE(a->IsSelected);
  EXPECT_EQ(Sheet->MAsterDragField(), c);
  // A plain click on a field not selected starts over.
  Click(a, inside);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{a}));
  EXPECT_TRUE(Sheet->HorzLine()->isVisible());
}

// The first click selects another field, so the test also shows that a right click on an
// unselected field replaces the selection. No drag may be left open behind the menu.
TEST_F(LabelFieldsEditorTest, RightClickSelectsAndAsksForTheFieldMenu) {
  TGWLabelField* a = DataField(0, 10);
  TGWLabelField* b = DataField(40, 10);
  Click(a, {20, 4});
  Click(b, {20, 4}, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(MenuFor, b);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{b}));
  EXPECT_EQ(b->DragStyle(), dsNone);
}

TEST_F(LabelFieldsEditorTest, DraggedFieldLandsOnTheMillimetreGrid) {
  TGWLabelField* field = DataField(10, 20);
  const int y = field->MMYPos();
  // 9 pixels right is 2.25 mm, 7 down 1.75 mm: the drop snaps to 2 and 2.
  Drag(field, {20, 4}, {29, 11});
  EXPECT_EQ(field->MMXPos(), 12);
  EXPECT_EQ(field->MMYPos(), y + 2);
  EXPECT_EQ(field->x(), 48);
  EXPECT_EQ(field->y(), (y + 2) * 4 + 1);
  // An unchanged width shows that the press at pixel 20 moved the field and did not size it.
  EXPECT_EQ(field->MMWidth(), 30);
  EXPECT_GT(Changes, 0);
  EXPECT_EQ(field->DragStyle(), dsNone);
}

TEST_F(LabelFieldsEditorTest, FollowersMoveWithTheLeader) {
  TGWLabelField* a = DataField(10, 20);
  TGWLabelField* b = DataField(50, 40);
  Click(a, {20, 4});
  Click(b, {20, 4}, Qt::ControlModifier);
  // After the Ctrl click b leads; the press on a hands the lead to a without dropping b. Both then
  // move by 8 pixels, 2 mm, in each direction, so b's bottom edge goes from 40 to 42.
  Drag(a, {20, 4}, {28, 12});
  EXPECT_EQ(a->MMXPos(), 12);
  EXPECT_EQ(b->MMXPos(), 52);
  EXPECT_EQ(b->MMYPos() + b->MMHeight(), 42);
  EXPECT_EQ(a->MMWidth(), 30);
  EXPECT_EQ(b->MMWidth(), 30);
}

// From and To are pixels relative to the field as it stands before the drag; X and Width are the
// expected millimetres after the drop.
struct TSizeCase {
  const char* What;
  QPoint From, To;
  int X, Width;
};

class LabelFieldSizing : public LabelFieldsEditorTest, public ::testing::WithParamInterface<TSizeCase> {};

// A field of 30 mm at x 10: 121 pixels from pixel 40.
TEST_P(LabelFieldSizing, SizesFromTheEdgeNeverBelowTwoMillimetres) {
  const TSizeCase c = GetParam();
  TGWLabelField* field = DataField(10, 20);
  // Selects the field first, with a press far from both edges, so that the drag starts on a
  // selected field.
  Click(field, {60, 4});
  Drag(field, c.From, c.To);
  EXPECT_EQ(field->MMXPos(), c.X) << c.What;
  EXPECT_EQ(field->MMWidth(), c.Width) << c.What;
  EXPECT_EQ(field->MMYPos() + field->MMHeight(), 20) << c.What;
}

// Right edge: 40 pixels out are 10 mm, so 30 becomes 40, and dragging it back across the field
// stops at 2. Left edge: 20 pixels in move x to 15 and take 5 mm off the width. Pulled 102 pixels
// outwards, x stops at 0 and the right edge stays at 40 mm, which makes the width 40.
INSTANTIATE_TEST_SUITE_P(
    Edges, LabelFieldSizing,
    ::testing::Values(TSizeCase{"right edge out by 10 mm", {119, 4}, {159, 4}, 10, 40},
                      TSizeCase{"right edge over the left one", {119, 4}, {-50, 4}, 10, 2},
                      TSizeCase{"left edge in by 5 mm", {2, 4}, {22, 4}, 15, 25},
                      TSizeCase{"left edge past the right one", {2, 4}, {200, 4}, 59, 2},
                      TSizeCase{"left edge beyond the sheet", {2, 4}, {-100, 4}, 0, 40}));

TEST_F(LabelFieldsEditorTest, DragLeavingTheSheetStopsWhereTheMouseWasLastInside) {
  TGWLabelField* field = DataField(10, 20);
  // The events are sent singly because the test has to look at the field between the moves, while
  // the button is still down.
  SendMouse(field, QEvent::MouseButtonPress, {20, 4}, Qt::LeftButton);
  SendMouse(field, QEvent::MouseMove, {28, 4}, Qt::LeftButton);
  // Read from the field itself, so the check does not depend on whether a drag in progress already
  // snaps to the grid.
  const QPoint lastInside = field->pos();
  SendMouse(field, QEvent::MouseMove, {-200, 4}, Qt::LeftButton);
  EXPECT_EQ(field->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(field->pos(), lastInside);
  // The release is outside as well, yet the drop counts from the last place inside: 40 + 8 = 48
  // pixels, 12 mm.
  SendMouse(field, QEvent::MouseButtonRelease, {-200, 4}, Qt::LeftButton);
  EXPECT_EQ(field->MMXPos(), 12);
}

// LabelWidthWhole is a marker and not a measure: MMWidth still returns it after the drag, while
// the pixel width follows the sheet. The 40 pixels to the right must have no effect on x.
TEST_F(LabelFieldsEditorTest, WholeWidthFieldSpansTheSheetAndStaysAtZero) {
  TGWLabelField* field = DataField(0, 20, LabelWidthWhole);
  EXPECT_EQ(field->width(), Sheet->width());
  Drag(field, {200, 4}, {240, 12});
  EXPECT_EQ(field->MMXPos(), 0);
  EXPECT_EQ(field->x(), 0);
  EXPECT_EQ(field->MMWidth(), LabelWidthWhole);
  EXPECT_EQ(field->width(), Sheet->width());
}

TEST_F(LabelFieldsEditorTest, BandSelectsWhatLiesWhollyInsideOnlyWithoutModifiers) {
  TGWLabelField* a = DataField(2, 10, 20);
  TGWLabelField* b = DataField(30, 10, 20);
  DataField(60, 10, 30);  // sticks out of the band on the right
  // The modifiers go with all four events. The band covers pixels 2 to 300, so a (8 to 89) and b
  // (120 to 201) lie inside, while the third field runs from 240 to about 361.
  auto band = [this](Qt::KeyboardModifiers AModifiers) {
    SendMouse(Sheet, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, AModifiers);
    SendMouse(Sheet, QEvent::MouseMove, {150, 60}, Qt::LeftButton, AModifiers);
    SendMouse(Sheet, QEvent::MouseMove, {300, 60}, Qt::LeftButton, AModifiers);
    SendMouse(Sheet, QEvent::MouseButtonRelease, {300, 60}, Qt::LeftButton, AModifiers);
  };
  // Shift goes first, while nothing is selected yet; after the plain band an empty selection could
  // not show that this one had no effect.
  band(Qt::ShiftModifier);
  EXPECT_TRUE(Sheet->SelectedFields().empty());
  band(Qt::NoModifier);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{a, b}));
  EXPECT_TRUE(Sheet->SelectBand().isEmpty());
  // A plain press on the empty sheet clears the selection.
  Click(Sheet, {380, 230});
  EXPECT_TRUE(Sheet->SelectedFields().empty());
}

TEST_F(LabelFieldsEditorTest, DuplicateSelectsOnlyTheCopiesOneMillimetreFurther) {
  TGWLabelField* a = DataField(10, 20);
  a->FeldId = 0;
  a->FixedText = "Hallo";
  Click(a, {20, 4});
  Sheet->DuplicateFields();
  // Stops the test before the index below would read past the end if no copy was made. The copy
  // comes after its original in the list.
  ASSERT_EQ(Sheet->Fields().size(), 2u);
  TGWLabelField* copy = Sheet->Fields()[1];
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{copy}));
  EXPECT_EQ(copy->MMXPos(), 11);
  EXPECT_EQ(copy->MMYPos(), a->MMYPos() + 1);
  EXPECT_EQ(copy->MMWidth(), 30);
  EXPECT_EQ(copy->FixedText, "Hallo");
  EXPECT_FALSE(a->IsSelected);
}

TEST_F(LabelFieldsEditorTest, AlignCommandsFollowTheLeader) {
  TGWLabelField* a = DataField(10, 20, 30);
  TGWLabelField* b = DataField(50, 40, 20);
  Click(b, {10, 4});
  // The Ctrl click comes last so that a leads; the commands take their measure from a and change
  // b.
  Click(a, {20, 4}, Qt::ControlModifier);
  ASSERT_EQ(Sheet->MAsterDragField(), a);
  // a ends at 10 + 30 = 40 mm, so b with its 20 mm has to start at 20. Each following command
  // works on what the one before left behind.
  Sheet->AlignSelectedFieldsToRight();
  EXPECT_EQ(b->MMXPos() + b->MMWidth(), 40);
  Sheet->AlignSelectedFieldsToLeft();
  EXPECT_EQ(b->MMXPos(), 10);
  Sheet->AlignSelectedFieldsToBottom();
  EXPECT_EQ(b->MMYPos() + b->MMHeight(), 20);
  Sheet->AdjustSelectedFieldsWidth();
  EXPECT_EQ(b->MMWidth(), 30);
  Sheet->ClearSelectedFields();
  Sheet->AlignSelectedFieldsToLeft();  // no leader: nothing happens
  EXPECT_EQ(b->MMXPos(), 10);
}

TEST_F(LabelFieldsEditorTest, TextOnASelectionTurnsDataFieldsIntoFreeText) {
  TGWLabelField* a = DataField(10, 20);
  Click(a, {20, 4});
  Sheet->SetTextToSelectedFields("Start");
  EXPECT_EQ(a->FeldId, LabelFieldIdText);
  EXPECT_EQ(a->ShownText(), "Start");
  // A line is 1 mm high and shows no text. The bottom edge stays at 20, so the top moves down to
  // 19.
  Sheet->SetFeldIdToSelectedFields(LabelFieldIdLine, "Linie");
  EXPECT_EQ(a->MMHeight(), 1);
  EXPECT_EQ(a->MMYPos() + a->MMHeight(), 20);
  EXPECT_EQ(a->ShownText(), "");
}

TEST_F(LabelFieldsEditorTest, XAllSpansTheLabelOrInsetsByOneMillimetre) {
  TGWLabelField* a = DataField(10, 20);
  Click(a, {20, 4});
  Sheet->SetXAllToSelectedFields(true);
  EXPECT_EQ(a->MMXPos(), 0);
  EXPECT_EQ(a->MMWidth(), LabelWidthWhole);
  // Switching off does not bring back the old 10 and 30: the field gets 1 mm of margin on each
  // side, 100 - 2 = 98.
  Sheet->SetXAllToSelectedFields(false);
  EXPECT_EQ(a->MMXPos(), 1);
  EXPECT_EQ(a->MMWidth(), 98);
}

TEST_F(LabelFieldsEditorTest, RecallFetchesOnlyFieldsStartingOutsideTheLabel) {
  TGWLabelField* partly = DataField(90, 20);  // reaches 120 mm on a 100 mm label
  TGWLabelField* right = DataField(120, 20);
  TGWLabelField* below = DataField(10, 90);
  // The result is the number of fields fetched. The first goes to 0, 0 and the next to 1, 1, so
  // that they do not cover each other completely.
  EXPECT_EQ(Sheet->RecallFields(), 2);
  EXPECT_EQ(partly->MMXPos(), 90);
  EXPECT_EQ(right->MMXPos(), 0);
  EXPECT_EQ(right->MMYPos(), 0);
  EXPECT_EQ(below->MMXPos(), 1);
  EXPECT_EQ(below->MMYPos(), 1);
}

TEST_F(LabelFieldsEditorTest, DeleteSelectsTheLastFieldLeft) {
  TGWLabelField* a = DataField(10, 20);
  TGWLabelField* b = DataField(10, 40);
  DataField(50, 40);
  Click(b, {20, 4});
  Sheet->DeleteSelectedFields();
  ASSERT_EQ(Sheet->Fields().size(), 2u);
  // Of the two fields left, the third one created is last in the list and gets selected, although
  // a was created first.
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{Sheet->Fields().back()}));
  EXPECT_NE(Sheet->Fields().back(), a);
  Sheet->RemoveFields();
  EXPECT_TRUE(Sheet->Fields().empty());
  EXPECT_TRUE(Sheet->SelectedFields().empty());
  EXPECT_EQ(Sheet->MAsterDragField(), nullptr);
}

TEST_F(LabelFieldsEditorTest, NewFieldGoesToTheVisibleCornerAloneSelected) {
  DataField(10, 20);
  // The first argument is the vertical one. 41 pixels are 10.25 mm and give 11, so a part of a
  // millimetre counts as a whole one; 8 pixels are exactly 2.
  TGWLabelField* field = Sheet->InsertNewField(41, 8);
  EXPECT_EQ(field->MMXPos(), 2);
  EXPECT_EQ(field->MMYPos(), 11);
  EXPECT_EQ(field->MMWidth(), 40);
  EXPECT_EQ(field->Feldname, "Text");
  EXPECT_EQ(field->FixedText, "Neu");
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{field}));
}

TEST_F(LabelFieldsEditorTest, ZoomedSheetSnapsToItsOwnMillimetres) {
  TGWLabelField* field = DataField(10, 20);
  SetLayoutZoom(Form.get(), 1.5);
  // The zoom is set on the form first, then Skaliere lays the sheet and its fields out anew: x is
  // 10 x 6 = 60 and the width 30 x 6 + 1 = 181. The millimetres stay as they were.
  Sheet->Skaliere();
  ASSERT_EQ(PixelsPerMM, 6);
  EXPECT_EQ(field->x(), 60);
  EXPECT_EQ(field->width(), 181);
  EXPECT_EQ(Sheet->width(), 600);
  // 10 pixels is 1.67 mm: 2 mm; 9 pixels exactly 1.5 mm: 1 mm.
  Drag(field, {20, 4}, {30, 4});
  EXPECT_EQ(field->MMXPos(), 12);
  Drag(field, {20, 4}, {29, 4});
  EXPECT_EQ(field->MMXPos(), 13);
}

// ---- Pictures

class LabelGrafikFieldTest : public LabelFieldsEditorTest {
protected:
  std::string WritePicture(const char* AName, int AWidth, int AHeight) {
    // The file format follows from the ending of AName, as QImage::save is given no other.
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = Dir.filePath(AName);
    EXPECT_TRUE(image.save(path));
    return path.toStdString();
  }
  std::string WriteBytes(const char* AName, const QByteArray& ABytes) {
    const QString path = Dir.filePath(AName);
    // The file is closed when this object goes out of scope, so all bytes are on disk before the
    // caller hands the path on.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
    return path.toStdString();
  }
  // Made anew for each test and removed with its contents when the fixture is destroyed, which is
  // after TearDown has dropped the form.
  QTemporaryDir Dir;
};

TEST_F(LabelGrafikFieldTest, PictureKeepsItsBottomEdgeAndAspectRatio) {
  const std::string file = WritePicture("logo.png", 200, 100);
  // Left edge 5, bottom edge 50, width 30. The height follows from the picture: 200 by 100 pixels
  // make it 15, so the top is at 35.
  TGWLabelGrafikField* pic = Sheet->CreateGrafikField(file, false, 5, 50, 30);
  EXPECT_TRUE(pic->ImageOK);
  EXPECT_EQ(pic->MMWidth(), 30);
  EXPECT_EQ(pic->MMHeight(), 15);
  EXPECT_EQ(pic->MMYPos(), 35);
  EXPECT_EQ(pic->FeldId, LabelFieldIdGrafik);
  EXPECT_TRUE(pic->Feldname.empty());
  // With the picture's size: 200 pixels at factor 1 are 50 mm.
  pic->LoadImage(file, true);
  EXPECT_EQ(pic->MMWidth(), 50);
  EXPECT_EQ(pic->MMHeight(), 25);
  EXPECT_EQ(pic->MMYPos() + pic->MMHeight(), 50);
}

TEST_F(LabelGrafikFieldTest, SizingAPictureSidewaysKeepsItsProportions) {
  const std::string file = WritePicture("logo.png", 200, 100);
  TGWLabelGrafikField* pic = Sheet->CreateGrafikField(file, false, 5, 50, 30);
  Click(pic, {40, 10});
  // Starts on the rightmost pixel and pulls 40 pixels, 10 mm, out with no vertical movement. The
  // height has to grow from 15 to 20 by itself, upwards from the bottom edge.
  Drag(pic, {pic->width() - 1, 10}, {pic->width() + 39, 10});
  EXPECT_EQ(pic->MMWidth(), 40);
  EXPECT_EQ(pic->MMHeight(), 20);
  EXPECT_EQ(pic->MMYPos() + pic->MMHeight(), 50);
}

struct TBadPictureCase {
  const char* What;
  const char* Name;
  QByteArray Bytes;  // empty: no file at all
  const char* Placeholder;
};

class BadPicture : public LabelGrafikFieldTest, public ::testing::WithParamInterface<TBadPictureCase> {};

// A picture that cannot be shown has no proportions, so the height is 40 while the stored width of
// 30 is kept; with the bottom at 50 the top is at 10. The reason and the path become the field's
// name, which is also the text it shows.
TEST_P(BadPicture, ShowsWhyAndKeepsTheStoredPlaceAndWidth) {
  const TBadPictureCase c = GetParam();
  const std::string file = c.Bytes.isEmpty() ? Dir.filePath(c.Name).toStdString() : WriteBytes(c.Name, c.Bytes);
  TGWLabelGrafikField* pic = Sheet->CreateGrafikField(file, false, 5, 50, 30);
  EXPECT_FALSE(pic->ImageOK) << c.What;
  EXPECT_EQ(pic->Feldname, std::string(c.Placeholder) + ": \r\n" + file) << c.What;
  EXPECT_EQ(pic->MMHeight(), 40) << c.What;
  EXPECT_EQ(pic->MMWidth(), 30) << c.What;
  EXPECT_EQ(pic->MMYPos() + pic->MMHeight(), 50) << c.What;
  EXPECT_EQ(pic->ShownText(), pic->Feldname) << c.What;
  // Loading it again from the menu gives the 40 x 40 placeholder.
  pic->LoadImage("", true);
  EXPECT_EQ(pic->MMWidth(), 40) << c.What;
}

// Only the missing file counts as not found. The other two exist but cannot be decoded, so they
// share one message. The JPEG's length is passed explicitly, so exactly four bytes are written.
INSTANTIATE_TEST_SUITE_P(
    Files, BadPicture,
    ::testing::Values(TBadPictureCase{"missing file", "weg.png", {}, "Bilddatei nicht gefunden"},
                      TBadPictureCase{"text in a picture's name", "kaputt.png", "kein Bild", "Bilddatei nicht lesbar"},
                      TBadPictureCase{"cut-off JPEG", "kaputt.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4),
                                      "Bilddatei nicht lesbar"}));

TEST_F(LabelGrafikFieldTest, NewPictureHasNoFileAndAPlaceholder) {
  TGWLabelGrafikField* pic = Sheet->InsertNewGrafikField(0, 0, 1, 1, false);
  EXPECT_EQ(pic->Feldname, "Kein Bild definiert");
  EXPECT_EQ(pic->MMWidth(), 40);
  EXPECT_EQ(pic->MMHeight(), 40);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{pic}));
}

TEST_F(LabelGrafikFieldTest, FieldMenuNeverMixesPicturesAndTextFields) {
  TGWLabelField* text = DataField(60, 10);
  TGWLabelGrafikField* pic = Sheet->CreateGrafikField(WritePicture("a.png", 10, 10), false, 0, 50, 20);
  Click(text, {10, 4});
  Click(pic, {10, 10}, Qt::ControlModifier);
  // The field the menu is opened for decides which kind stays, not the leader: the picture was
  // clicked last, yet the text field remains. The second half repeats it the other way round.
  Sheet->CheckSelectedFieldsMenu(text);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{text}));
  Click(pic, {10, 10}, Qt::ControlModifier);
  Sheet->CheckSelectedFieldsMenu(pic);
  EXPECT_EQ(Sheet->SelectedFields(), (std::vector<TGWLabelField*>{pic}));
}

}  // namespace

}  // namespace label_fields_editor_test
