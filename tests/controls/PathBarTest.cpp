// The choosers' path bar: its items, clicks on names and arrows, hot
// tracking and what happens when the path does not fit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ControlsTestApp.h"
#include "controls/GWControlsBase.h"
#include "controls/GWPathBar.h"

namespace path_bar_test {

namespace {

TEST(PathBarFolders, OneFolderPerLevel) {
  // Every folder in the result ends in a slash whether or not the path did, and repeated slashes
  // count as one. The root is a level of its own, so "/" gives one folder while an empty path
  // gives none.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"/home/lauf/", {"/", "/home/", "/home/lauf/"}},
      {"/home/lauf", {"/", "/home/", "/home/lauf/"}},
      {"/", {"/"}},
      {"//tmp//x/", {"/", "/tmp/", "/tmp/x/"}},
      {"", {}},
  };
  for (const auto& [path, folders] : cases) EXPECT_EQ(PathBarFolders(path), folders) << path;
}

class PathBar : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    Bar = std::make_unique<TGWPathBar>();
    Bar->resize(400, 22);
    Bar->SetPath("/home/lauf/ergebnisse");
    Bar->show();
  }
  // Both points come from the bar's present items, so they hold only until the path or the width
  // changes; take them right before the click.
  QPoint CaptionOf(int AItem) const { return Bar->Items()[AItem].CaptionArea.center(); }
  QPoint ArrowOf(int AItem) const { return Bar->Items()[AItem].ArrowArea.center(); }
  // Made after the application, so no plain member can hold it.
  std::unique_ptr<TGWPathBar> Bar;
};

TEST_F(PathBar, ItemsNameEachFolder) {
  // The root and three names make four items, and the path set without a final slash is given one.
  ASSERT_EQ(Bar->Items().size(), 4u);
  EXPECT_EQ(Bar->Path(), "/home/lauf/ergebnisse/");
  EXPECT_EQ(Bar->Items()[0].Caption, "/");
  EXPECT_EQ(Bar->Items()[2].Caption, "lauf");
  EXPECT_EQ(Bar->Items()[3].Path, "/home/lauf/ergebnisse/");
  for (const TPathBarItem& item : Bar->Items()) EXPECT_FALSE(item.Area.isEmpty());
}

TEST_F(PathBar, ClickOnANameGoesToThatFolder) {
  QSignalSpy changed(Bar.get(), &TGWPathBar::PathChanged);
  QTest::mouseClick(Bar.get(), Qt::LeftButton, Qt::NoModifier, CaptionOf(1));
  EXPECT_EQ(Bar->Path(), "/home/");
  EXPECT_EQ(changed.count(), 1);
  // The items below the clicked folder go too: only "/" and "/home/" are left.
  EXPECT_EQ(Bar->Items().size(), 2u);
}

TEST_F(PathBar, ClickOnAnArrowOnlyCountsAsHandled) {
  QSignalSpy changed(Bar.get(), &TGWPathBar::PathChanged);
  QSignalSpy pressed(Bar.get(), &TGWPathBar::Pressed);
  // Press and release are sent apart because the Down state exists only between them. Afterwards
  // Pressed has come once, while the path and PathChanged are untouched.
  QTest::mousePress(Bar.get(), Qt::LeftButton, Qt::NoModifier, ArrowOf(1));
  EXPECT_EQ(Bar->Items()[1].ArrowState, TPathItemState::Down);
  QTest::mouseRelease(Bar.get(), Qt::LeftButton, Qt::NoModifier, ArrowOf(1));
  EXPECT_EQ(Bar->Path(), "/home/lauf/ergebnisse/");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(Bar->Items()[1].ArrowState, TPathItemState::Normal);
}

// A name counts as clicked only if press and release hit the same one, so neither the pressed nor
// the released folder becomes the path.
TEST_F(PathBar, PressedNameReleasedElsewhereDoesNothing) {
  QTest::mousePress(Bar.get(), Qt::LeftButton, Qt::NoModifier, CaptionOf(1));
  QTest::mouseRelease(Bar.get(), Qt::LeftButton, Qt::NoModifier, CaptionOf(2));
  EXPECT_EQ(Bar->Path(), "/home/lauf/ergebnisse/");
}

TEST_F(PathBar, HoveredNameIsFilledHot) {
  QTest::mouseMove(Bar.get(), CaptionOf(2));
  EXPECT_EQ(Bar->Items()[2].CaptionState, TPathItemState::Hot);
  EXPECT_EQ(Bar->Items()[1].CaptionState, TPathItemState::Normal);
  const QImage image = Bar->grab().toImage();
  const QRect caption = Bar->Items()[2].CaptionArea;
  // Sampled close to the caption's corner, where the fill shows and not the letters.
  EXPECT_TRUE(SameRgb(image.pixel(caption.left() + 1, caption.top() + 2), FlatButtonColor(gsHot)));
  const QRect other = Bar->Items()[1].CaptionArea;
  EXPECT_TRUE(SameRgb(image.pixel(other.left() + 1, other.top() + 2), clWindow));
}

TEST_F(PathBar, NarrowBarDropsParentsAndKeepsTheCurrentFolder) {
  Bar->resize(140, 22);
  const auto& items = Bar->Items();
  // A parent that does not fit stays in the list with an empty Area, so indexes still match the
  // folder levels. Code that uses an item's rectangle has to test for that first, as the loop
  // below does.
  EXPECT_TRUE(items[0].Area.isEmpty());
  EXPECT_FALSE(items.back().Area.isEmpty());
  // The first item shown starts where items begin.
  for (const TPathBarItem& item : items)
    if (!item.Area.isEmpty()) {
      // Only the first visible item is compared: with its parents dropped it has to move up to the
      // left edge and leave no gap.
      EXPECT_EQ(item.Area.left(), Bar->ItemsLeft());
      break;
    }
}

}  // namespace

}  // namespace path_bar_test
