// The designers' shared units: pixels per millimetre at the usual monitor
// densities and zoom steps, the millimetres under a pixel distance, the
// ticks of both rulers and the scroll box that keeps them in step.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "designers/GWLayoutControls.h"
#include "tests/support/QtTestApp.h"

namespace layout_units_test {

namespace {

// The two factors are reciprocals, so one step in followed by one step out multiplies back to 1.
// Two thirds has no exact binary form, which is why the round trip is compared with a tolerance.
constexpr double kZoomIn = 1.5;
constexpr double kZoomOut = 2.0 / 3.0;

// The zoom is one state for the whole process; every test starts and ends
// at zoom 1 on a 96-dpi window.
class LayoutUnitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureQtTestApp("test_designers");
    ResetLayoutZoom(nullptr);
  }
  void TearDown() override { ResetLayoutZoom(nullptr); }

  // The density is handed over as the dynamic property PixelsPerInch, so a test can pose as any
  // monitor without depending on the real one. The caller owns the form; rulers and scrollers
  // built on it are declared after it and so are destroyed first.
  static std::unique_ptr<QWidget> FormAt(int ADpi) {
    auto form = std::make_unique<QWidget>();
    form->setProperty("PixelsPerInch", ADpi);
    form->resize(400, 300);
    return form;
  }
};

// Faktor is the step given to SetLayoutZoom, PixelsPerMM the whole number expected from it. 120
// dpi at 1.5 gives 180 / 25.4 = 7.09 and so 7; zooming the already rounded 5 would give 7.5 and
// then 8.
struct TZoomCase {
  int Dpi;
  double Faktor;
  int PixelsPerMM;
};

class PixelsPerMMTest : public LayoutUnitsTest, public ::testing::WithParamInterface<TZoomCase> {};

// SetLayoutZoom multiplies the current zoom, so the reset before it is what makes the resulting
// zoom equal to the factor of the case.
TEST_P(PixelsPerMMTest, FollowsDensityAndZoomStep) {
  const TZoomCase c = GetParam();
  const auto form = FormAt(c.Dpi);
  ResetLayoutZoom(form.get());
  SetLayoutZoom(form.get(), c.Faktor);
  EXPECT_DOUBLE_EQ(LayoutZoom, c.Faktor);
  EXPECT_EQ(PixelsPerMM, c.PixelsPerMM);
}

// 127 dpi is exactly 5 pixels per millimetre, so its half steps land on
// halves, which go to the even neighbour.
INSTANTIATE_TEST_SUITE_P(Densities, PixelsPerMMTest,
                         ::testing::Values(TZoomCase{96, 1, 4}, TZoomCase{96, kZoomIn, 6}, TZoomCase{96, kZoomOut, 3},
                                           TZoomCase{120, 1, 5}, TZoomCase{120, kZoomIn, 7},
                                           TZoomCase{120, kZoomOut, 3}, TZoomCase{144, 1, 6},
                                           TZoomCase{144, kZoomIn, 9}, TZoomCase{144, kZoomOut, 4},
                                           TZoomCase{127, 0.5, 2}, TZoomCase{127, kZoomIn, 8}));

TEST_F(LayoutUnitsTest, OneStepInAndOneOutComeBackToTheStart) {
  const auto form = FormAt(96);
  SetLayoutZoom(form.get(), kZoomIn);
  SetLayoutZoom(form.get(), kZoomOut);
  EXPECT_NEAR(LayoutZoom, 1.0, 1e-12);
  EXPECT_EQ(PixelsPerMM, 4);
  EXPECT_EQ(MMToPixel(25), 100);
}

// A factor of 1 keeps the zoom of 1.5 but takes the density from the form passed in: 144 * 1.5 /
// 25.4 = 8.5039, so 9. The reset then drops the zoom as well and leaves 144 / 25.4 = 5.67, so 6.
TEST_F(LayoutUnitsTest, FactorOneOnlyRereadsTheDensity) {
  const auto form96 = FormAt(96);
  SetLayoutZoom(form96.get(), kZoomIn);
  const auto form144 = FormAt(144);
  SetLayoutZoom(form144.get(), 1);
  EXPECT_DOUBLE_EQ(LayoutZoom, kZoomIn);
  EXPECT_EQ(PixelsPerMM, 9);
  ResetLayoutZoom(form144.get());
  EXPECT_DOUBLE_EQ(LayoutZoom, 1);
  EXPECT_EQ(PixelsPerMM, 6);
}

struct TPixelCase {
  int PixelsPerMM;
  int Pixel;
  int MM;
};

class PixelToMMTest : public LayoutUnitsTest, public ::testing::WithParamInterface<TPixelCase> {};

// PixelsPerMM is written directly here, past the zoom functions, to reach resolutions such as 7;
// TearDown recomputes it. At 4 pixels, 6 is one millimetre with a remainder of 2, which is not
// past the half, while 7 leaves 3 and gives 2. A resolution of 0 must yield 0 instead of dividing.
TEST_P(PixelToMMTest, RoundsUpOnlyPastHalfAMillimetre) {
  const TPixelCase c = GetParam();
  PixelsPerMM = static_cast<std::uint16_t>(c.PixelsPerMM);
  EXPECT_EQ(PixelToMM(c.Pixel), c.MM);
}

// With 5 pixels per millimetre the half is 2 (2.5 to even), so a remainder
// of 3 already counts; with 7 it is 4.
INSTANTIATE_TEST_SUITE_P(Remainders, PixelToMMTest,
                         ::testing::Values(TPixelCase{4, 0, 0}, TPixelCase{4, 2, 0}, TPixelCase{4, 3, 1},
                                           TPixelCase{4, 6, 1}, TPixelCase{4, 7, 2}, TPixelCase{4, 8, 2},
                                           TPixelCase{5, 7, 1}, TPixelCase{5, 8, 2}, TPixelCase{7, 11, 1},
                                           TPixelCase{7, 12, 2}, TPixelCase{0, 12, 0}));

// Returns a pointer into ATicks, or null when no tick has that millimetre. The list must therefore
// stay alive and unchanged as long as the result is used.
const TRulerTick* FindTick(const std::vector<TRulerTick>& ATicks, int AMM) {
  for (const TRulerTick& tick : ATicks)
    if (tick.MM == AMM) return &tick;
  return nullptr;
}

// The 20 pixels before millimetre 0 are the width of the vertical ruler, so zero lies at X 20 and
// millimetre 49 at 20 + 49 * 4 = 216. The 200 pixels at 4 per millimetre give 50 ticks.
TEST_F(LayoutUnitsTest, HorizontalRulerStartsAfterTheVerticalOne) {
  const auto form = FormAt(96);
  ResetLayoutZoom(form.get());
  TGWHorzRuler ruler(form.get());
  ASSERT_EQ(ruler.width(), 200);
  ASSERT_EQ(ruler.height(), 20);
  int x1, y1, x2, y2;
  ruler.BaseLine(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({20, 19, 220, 19}));
  const std::vector<TRulerTick> ticks = ruler.Ticks();
  ASSERT_EQ(ticks.size(), 50u);
  EXPECT_EQ(ticks.front().MM, 0);
  EXPECT_EQ(ticks.back().MM, 49);
  // Lengths from the base line at 19: 11 pixels for a centimetre, 8 for five millimetres and 5 for
  // the rest. Zero counts as a centimetre.
  struct {
    int MM, X, EndY;
  } const expected[] = {{0, 20, 8}, {1, 24, 14}, {5, 40, 11}, {10, 60, 8}, {49, 216, 14}};
  for (const auto& e : expected) {
    const TRulerTick* tick = FindTick(ticks, e.MM);
    ASSERT_NE(tick, nullptr) << e.MM;
    EXPECT_EQ(tick->BaseX, e.X) << e.MM;
    EXPECT_EQ(tick->EndX, e.X) << e.MM;
    EXPECT_EQ(tick->BaseY, 19) << e.MM;
    EXPECT_EQ(tick->EndY, e.EndY) << e.MM;
  }
  const TRulerTick* centimetre = FindTick(ticks, 10);
  EXPECT_TRUE(centimetre->HasNumber);
  EXPECT_EQ(centimetre->Number, "1");
  EXPECT_EQ(centimetre->NumberX, 62);
  EXPECT_EQ(centimetre->NumberY, 1);
  EXPECT_FALSE(FindTick(ticks, 5)->HasNumber);
}

// Ten pixels scrolled are 2.5 millimetres, so 3 is the first whole one, at X 22. The last is 52 at
// 52 * 4 - 10 + 20 = 218; 53 would fall at 222, behind the end of the base line at 220.
TEST_F(LayoutUnitsTest, ScrolledRulerStartsAtTheFirstWholeMillimetreShown) {
  const auto form = FormAt(96);
  ResetLayoutZoom(form.get());
  TGWHorzRuler ruler(form.get());
  ruler.Position = 10;
  const std::vector<TRulerTick> ticks = ruler.Ticks();
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front().MM, 3);
  EXPECT_EQ(ticks.front().BaseX, 3 * 4 - 10 + 20);
  EXPECT_EQ(ticks.back().MM, 52);
}

// Five millimetres fill the 20 pixels before zero, hence the start at -5. Those ticks stay in the
// list but their X is at or past the ruler's width, so code that walks the list must expect
// negative millimetres without numbers.
TEST_F(LayoutUnitsTest, SingleRulerBeginsWithNegativeTicksOutsideIt) {
  const auto form = FormAt(96);
  ResetLayoutZoom(form.get());
  TGWHorzRuler ruler(form.get());
  ruler.BothRulers = false;
  const std::vector<TRulerTick> ticks = ruler.Ticks();
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front().MM, -5);
  for (int mm = -5; mm < 0; ++mm) {
    EXPECT_GE(FindTick(ticks, mm)->BaseX, ruler.width()) << mm;
    EXPECT_FALSE(FindTick(ticks, mm)->HasNumber) << mm;
  }
  EXPECT_EQ(FindTick(ticks, 0)->BaseX, 20);
}

// Only the horizontal ruler shifts its zero by 20 pixels; here millimetre 10 lies at 10 * 4 = 40,
// and the number again sits 2 pixels further along the ruler.
TEST_F(LayoutUnitsTest, VerticalRulerPlacesMillimetreZeroAtTheTop) {
  const auto form = FormAt(96);
  ResetLayoutZoom(form.get());
  TGWVertRuler ruler(form.get());
  int x1, y1, x2, y2;
  ruler.BaseLine(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({19, 0, 19, 200}));
  const std::vector<TRulerTick> ticks = ruler.Ticks();
  ASSERT_EQ(ticks.size(), 50u);
  const TRulerTick* centimetre = FindTick(ticks, 10);
  EXPECT_EQ(centimetre->BaseY, 40);
  EXPECT_EQ(centimetre->EndX, 8);
  EXPECT_EQ(centimetre->NumberX, 1);
  EXPECT_EQ(centimetre->NumberY, 42);
  EXPECT_EQ(FindTick(ticks, 3)->EndX, 14);
}

// At 144 dpi a tick of 7 units is 10.5 pixels from the edge, which goes to
// the even 10.
TEST_F(LayoutUnitsTest, TickLengthsScaleWithTheWindow) {
  const auto form = FormAt(144);
  ResetLayoutZoom(form.get());
  TGWHorzRuler ruler(form.get());
  const std::vector<TRulerTick> ticks = ruler.Ticks();
  // Measured from the base line at 18 the ticks are 8, 12 and 16 pixels long, against 5, 8 and 11
  // at 96 dpi. The offset of 20 before millimetre 0 does not grow with the density, as the last
  // check shows.
  EXPECT_EQ(FindTick(ticks, 0)->BaseY, 18);
  EXPECT_EQ(FindTick(ticks, 1)->EndY, 10);
  EXPECT_EQ(FindTick(ticks, 5)->EndY, 6);
  EXPECT_EQ(FindTick(ticks, 10)->EndY, 2);
  EXPECT_EQ(FindTick(ticks, 10)->NumberY, 2);
  EXPECT_EQ(FindTick(ticks, 1)->BaseX, 6 + 20);
}

// The painted ruler: its own colour, the base line and the centimetre tick
// where the tick list puts them.
TEST_F(LayoutUnitsTest, PaintedRulerShowsBaseLineAndTicks) {
  const auto form = FormAt(96);
  ResetLayoutZoom(form.get());
  TGWHorzRuler ruler(form.get());
  const QImage image = ruler.grab().toImage();
  ASSERT_EQ(image.width(), 200);
  // The mask removes the alpha byte. Row 10 is crossed by centimetre ticks, which reach up to 8,
  // but not by the shorter ones; the pixel beside the tick proves it is one pixel wide, and the
  // number starts only at 62.
  EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0xFFFFC0u);
  EXPECT_EQ(image.pixel(100, 19) & 0xFFFFFF, 0u);
  EXPECT_EQ(image.pixel(60, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(image.pixel(61, 10) & 0xFFFFFF, 0xFFFFC0u);
}

TEST_F(LayoutUnitsTest, RulerWithoutResolutionDrawsNoTicks) {
  const auto form = FormAt(96);
  TGWHorzRuler ruler(form.get());
  // Set after the ruler is built, so that the list and the painting both meet a resolution of 0.
  // The grab has no expectation of its own: painting just has to come through.
  PixelsPerMM = 0;
  EXPECT_TRUE(ruler.Ticks().empty());
  ruler.grab();
}

TEST_F(LayoutUnitsTest, ScrollerResetsTheZoomAndRulersFollowItsBars) {
  const auto form = FormAt(144);
  SetLayoutZoom(form.get(), kZoomIn);
  TGWHorzRuler horz(form.get());
  TGWVertRuler vert(form.get());
  // Creating the scroller resets the zoom of 1.5 set above, while the density of its form stays in
  // force. Being declared last it is also destroyed before the rulers it refers to.
  TGWLAyoutScroller scroller(form.get());
  EXPECT_DOUBLE_EQ(LayoutZoom, 1);
  EXPECT_EQ(PixelsPerMM, 6);
  EXPECT_EQ(scroller.frameShape(), QFrame::NoFrame);
  scroller.SetHorzRuler(&horz);
  scroller.SetVertRuler(&vert);
  auto* canvas = new QWidget;
  canvas->resize(2000, 2000);
  scroller.setWidget(canvas);
  // The scroll bars get their ranges from the laid-out size of the scroll area, so the form is
  // shown before values are set on them. The canvas belongs to the scroller once it is set as its
  // widget.
  form->show();
  scroller.horizontalScrollBar()->setValue(40);
  scroller.verticalScrollBar()->setValue(25);
  EXPECT_EQ(horz.Position, 40);
  EXPECT_EQ(vert.Position, 25);
  // The position is spoiled on purpose before the zoom and again before the resize: the bar itself
  // stays at 40, so only a fresh transfer from bar to ruler can bring the 40 back.
  horz.Position = 0;
  scroller.Skaliere(kZoomIn);
  EXPECT_EQ(PixelsPerMM, 9);
  EXPECT_EQ(horz.Position, 40);
  horz.Position = 0;
  scroller.resize(scroller.width() - 10, scroller.height());
  EXPECT_EQ(horz.Position, 40);
}

// Neither ruler is set, so scaling has to cope with both missing and still change the resolution
// from 4 to 6.
TEST_F(LayoutUnitsTest, ScrollerWithoutRulersScalesAlone) {
  const auto form = FormAt(96);
  TGWLAyoutScroller scroller(form.get());
  scroller.Skaliere(kZoomIn);
  EXPECT_EQ(PixelsPerMM, 6);
}

}  // namespace

}  // namespace layout_units_test
