// The drawing half of the label printer: running the print list, placing
// labels on the sheet, fields, fixed texts, lines and pictures, and the size
// check that turns millimetres into device units.
#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MathUtils.h"
#include "reports/GWLabelPrintBase.h"
#include "reports/GWLabels.h"
#include "reports/RptLabel.h"

namespace {


// Keeps a canvas's pen width over a drawing step.
template <class T>
class TRestore {
public:
  explicit TRestore(T& AValue) : FValue(AValue), FSaved(AValue) {}
  ~TRestore() { FValue = FSaved; }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

private:
  T& FValue;
  T FSaved;
};

}  // namespace

// ---- Running the list --------------------------------------------------------------------

void TGWLabelPrintBase::PrintDruckListe() {
  aktPosX = static_cast<std::uint16_t>(PrintLabelLayout->LRand);
  aktPosY = static_cast<std::uint16_t>(PrintLabelLayout->ORand);
  // Column 0 of row 1 lies before the first label; the first new label marker steps to column 1
  // and draws the fixed parts there.
  aktSpalte = 0;
  aktReihe = 1;
  DruckListeIndex = 0;
  aktLabelNr = 0;
  if (DruckListe.Count() == 0) return;
  // A new page brings a new canvas, so the mode goes back to the canvas in
  // use at the end.
  const TBkMode savedMode = Canvas().BkMode;
  for (; DruckListeIndex < DruckListe.Count(); ++DruckListeIndex) {
    Canvas().BkMode = bkTransparent;
    const int index = DruckListe.FeldIndex(DruckListeIndex);
    if (index == LabelMarkerNewHeader) {
      // The continue skips the reset at the end of the loop, so the flag is still set while the
      // next entry is handled and is cleared after it.
      IsNewHeader = true;
      continue;
    }
    if (index == LabelMarkerNewLabel)
      NextLabel();
    else if (index == LabelMarkerEmit)
      PrintEmitLabel(DruckListe[DruckListeIndex]);
    else
      PrintDruckFeld(DruckListeIndex);
    IsNewHeader = false;
  }
  Canvas().BkMode = savedMode;
}

void TGWLabelPrintBase::NextLabel() {
  const TGWLabelLayout& layout = *PrintLabelLayout;
  // With 3 columns and 8 rows, the 4th label goes to column 1 of row 2 and the 25th starts a new
  // page.
  if (++aktSpalte > layout.AnzSpalten) {
    ++aktReihe;
    aktSpalte = 1;
  }
  if (aktReihe > layout.AnzReihen) {
    NewPage();
    // The new page's canvas needs the default font again, since fields without a font of their own
    // rely on it.
    SetPrintFont(DefaultFont());
    aktReihe = 1;
    aktSpalte = 1;
  }
  // Computed afresh from column and row, so rounding does not add up: with a width of 700 and a
  // margin of 50, column 3 starts at 1450.
  aktPosX = static_cast<std::uint16_t>(RoundInt((aktSpalte - 1) * double(layout.LabelBreite)) + layout.LRand);
  aktPosY = static_cast<std::uint16_t>(RoundInt((aktReihe - 1) * double(layout.LabelHoehe)) + layout.ORand);
  if (testModus) {
    TRestore<int> width(Canvas().Pen().Width);
    Canvas().Pen().Width = 1;
    DrawFrame(TRect{aktPosX, aktPosY, aktPosX + layout.LabelBreite, aktPosY + layout.LabelHoehe});
  }
  // Pictures go first so that the texts are drawn on top of them.
  PrintGrafiken(false);
  PrintFixTexte();
}

void TGWLabelPrintBase::DrawFrame(const TRect& ARect) {
  TCanvas& canvas = Canvas();
  const int top = DeviceY(ARect.Top), bottom = DeviceY(ARect.Bottom);
  canvas.DrawLine(ARect.Left, top, ARect.Right, top);
  canvas.DrawLine(ARect.Right, top, ARect.Right, bottom);
  canvas.DrawLine(ARect.Right, bottom, ARect.Left, bottom);
  canvas.DrawLine(ARect.Left, bottom, ARect.Left, top);
}

// ---- Fields ------------------------------------------------------------------------------

TRect TGWLabelPrintBase::FeldRect(const TLabelFeld& AFeld, const std::string& AText, bool ABottomOnY) {
  const int h = Canvas().TextHeight(AText);
  const int left = aktPosX + AFeld.XPos;
  const int baseline = aktPosY + AFeld.YPos;
  // A baseline at 100 with a text height of 40 and a descent of 9 gives a rectangle from 60 to
  // 109; with ABottomOnY it ends at 100.
  const int bottom = ABottomOnY ? baseline : baseline + ScaleY(GetFontMetrics(Canvas()).Descent);
  return TRect{left, baseline - h, left + AFeld.Breite, bottom};
}

int TGWLabelPrintBase::AlignedX(const TRect& ARect, const std::string& AText, int AFormat) {
  const int w = Canvas().TextWidth(AText);
  if (AFormat == 2) return ARect.Right - w;
  // A text wider than its field starts left of it: 120 units in a field of 100 begin 10 units
  // early, and PrintFeldText's clipping cuts both ends.
  if (AFormat == 1) return ARect.Left + (ARect.Right - ARect.Left - w) / 2;
  return ARect.Left;
}

void TGWLabelPrintBase::PrintFeldText(const TRect& ARect, const std::string& AText, int AFormat) {
  const int x = AlignedX(ARect, AText, AFormat);
  // Only y depends on the device: on a canvas counting upwards, 60 and 109 become -60 and -109.
  const TRect clip{ARect.Left, DeviceY(ARect.Top), ARect.Right, DeviceY(ARect.Bottom)};
  Canvas().TextOutClipped(clip, x, clip.Bottom, AText);
}

void TGWLabelPrintBase::PrintDruckFeld(int AEntry) {
  const int index = DruckListe.FeldIndex(AEntry);
  if (index < 0 || index >= PrintFeldListe.Count()) return;
  const TLabelFeld& feld = PrintFeldListe.Feld(index);
  // A field the size check dropped has no place on this label.
  if (feld.Breite < 0) return;
  if (feld.Font) SetPrintFont(*feld.Font);
  std::string text = DruckListe[AEntry];
  TRect rect = FeldRect(feld, text, testModus);
  const TFontStyles styles = GetStyleFromText(text);
  TFontStyles style = Canvas().Font().Style();
  for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (styles.Contains(s)) style.Include(s);
  // Styles found in the text are added to those of the field's font; none is taken away.
  Canvas().Font().SetStyle(style);
  PrintFeldText(rect, text, feld.Format);
  if (testModus) DrawFrame(rect);
  // Later entries without a font of their own expect the default font, so it returns whenever this
  // entry changed the canvas font.
  if (feld.Font || !styles.Empty()) SetPrintFont(DefaultFont());
}

void TGWLabelPrintBase::PrintFixTexte() {
  for (int i = 0; i < PrintFeldListe.Count(); ++i) {
    const TLabelFeld& feld = PrintFeldListe.Feld(i);
    // A negative width is the mark CheckFeldSizes leaves on a dropped field.
    if ((feld.FeldId != LabelFeldIdText && feld.FeldId != LabelFeldIdLinie) || feld.Breite < 0) continue;
    if (feld.Font) SetPrintFont(*feld.Font);
    Canvas().BkMode = bkTransparent;
    if (feld.FeldId == LabelFeldIdLinie) {
      // The line is raised by half its weight, so with a weight of 4 its axis lies 2 units above
      // YPos.
      const int y = DeviceY(aktPosY + feld.YPos - Weight / 2);
      Canvas().DrawLine(aktPosX + feld.XPos, y, aktPosX + feld.XPos + feld.Breite, y);
    } else {
      PrintFeldText(FeldRect(feld, feld.FixedText, false), feld.FixedText, feld.Format);
    }
    if (feld.Font) SetPrintFont(DefaultFont());
  }
}

// ---- Pictures ----------------------------------------------------------------------------

void TGWLabelPrintBase::PrintGrafiken(bool AEmitOnly) {
  for (int i = 0; i < PrintGrafikListe.Count(); ++i) {
    const TGrafikFeld& bild = PrintGrafikListe.Items(i);
    // Emit pictures are kept out of the ordinary pass because PrintEmitLabel names their file only
    // when its entry comes up.
    if (bild.XPos < 0 || bild.IsEmitLabel != AEmitOnly || !FileExists(bild.Dateiname)) continue;
    TSize size;
    // The width is a divisor in the next step, so a picture reporting none is skipped.
    if (!Canvas().PictureSize(bild.Dateiname, size) || size.cx <= 0) continue;
    // Keeps the picture's proportions: 400 by 200 drawn 300 wide becomes 150 high, growing upwards
    // from YPos as the bottom edge.
    const int h = RoundInt(double(size.cy) * bild.Breite / size.cx);
    const int left = aktPosX + bild.XPos, bottom = aktPosY + bild.YPos;
    Canvas().StretchDraw(TRect{left, DeviceY(bottom - h), left + bild.Breite, DeviceY(bottom)}, bild.Dateiname);
  }
}

void TGWLabelPrintBase::PrintEmitLabel(const std::string& ADateiname) {
  // Every emit field shows the same file, and the name replaces the one from the label before.
  for (int i = 0; i < PrintGrafikListe.Count(); ++i)
    if (PrintGrafikListe.Items(i).IsEmitLabel) PrintGrafikListe.Items(i).Dateiname = ADateiname;
  PrintGrafiken(true);
  // The picture was made for this label only; one that stays is harmless.
  DeleteFile(ADateiname);
}

// ---- Size check --------------------------------------------------------------------------

void TGWLabelPrintBase::CheckFeldSizes() {
  const TGWLabelLayout& layout = *PrintLabelLayout;
  bool overflow = false;
  for (int i = 0; i < PrintFeldListe.Count(); ++i) {
    TLabelFeld& feld = PrintFeldListe.Feld(i);
    // The width in millimetres is kept because the test for 1000 below must not see the scaled
    // value.
    const int breiteMM = feld.Breite;
    // Positions are overwritten in place, so a second run would scale them twice.
    feld.XPos = RoundInt(feld.XPos * layout.HorzFaktor);
    feld.YPos = RoundInt(feld.YPos * layout.VertFaktor);
    feld.Breite = RoundInt(feld.Breite * layout.HorzFaktor);
    if (feld.XPos < layout.LabelBreite && layout.LabelBreite < feld.XPos + feld.Breite) {
      // On a label 700 wide, a field at 500 with a width of 300 is cut to 200.
      feld.Breite = layout.LabelBreite - feld.XPos;
      overflow = overflow || breiteMM != 1000;
    } else if (feld.XPos >= layout.LabelBreite || feld.YPos >= layout.LabelHoehe) {
      // The field is marked instead of deleted, since the indexes in DruckListe would otherwise
      // point to the wrong fields.
      feld.Breite = -1;
      overflow = true;
    }
  }
  for (int i = 0; i < PrintGrafikListe.Count(); ++i) {
    TGrafikFeld& bild = PrintGrafikListe.Items(i);
    bild.XPos = RoundInt(bild.XPos * layout.HorzFaktor);
    bild.YPos = RoundInt(bild.YPos * layout.VertFaktor);
    bild.Breite = RoundInt(bild.Breite * layout.HorzFaktor);
    if (bild.XPos >= layout.LabelBreite || bild.YPos >= layout.LabelHoehe) {
      // PrintGrafiken skips a negative XPos. Unlike a field, a picture that starts on the label
      // but reaches over its edge is neither trimmed nor reported.
      bild.XPos = bild.YPos = -1;
      overflow = true;
    }
  }
  // Reported after both loops, so several misfits give a single warning.
  if (overflow) ReportOverflow(true);
}
