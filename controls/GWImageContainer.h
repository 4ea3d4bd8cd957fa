// The image module: every image list of the program comes as a pair, one
// for ordinary screens and a twice-as-big one for dense screens, and a
// window asks which of the two suits it. The pictures
// are SVG drawings among the program's resources, rendered at the size of
// the list that holds them.
#pragma once

#include <QPixmap>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

class TGWImageList {
public:
  TGWImageList(std::string AName, int AWidth, int AHeight, std::vector<std::string> APictures);
  const std::string& Name() const { return FName; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FPictures.size()); }
  // The picture at the list's size; a null pixmap for an index out of range.
  QPixmap Picture(int AIndex) const;

private:
  std::string FName;
  int FWidth;
  int FHeight;
  std::vector<std::string> FPictures;
  mutable std::map<int, QPixmap> FRendered;
};

// Picture indexes of the lists that windows of this program show.
enum TDlgButtonPicture { dbOK, dbCancel, dbHelp, dbClose };
enum TNCButtonPicture { ncHelp, ncView, ncSettings, ncClose, ncMinimize };
enum TEditButtonPicture { ebEllipsis, ebFolder, ebClear, ebCalendar };
enum TReportButtonPicture { rbPrint, rbPreview, rbPdf, rbRefresh, rbZoomIn, rbZoomOut };
enum TLedPicture { lpGreen, lpRed, lpPurple, lpOrange, lpBlack };
enum TMenuMainPicture {
  mmProgram, mmSettings, mmResend, mmClearLog, mmLanguage, mmHelp, mmExit, mmRefresh, mmConnect, mmDisconnect
};

// A picture rendered from an SVG resource ("led_green") at any size.
QPixmap RenderPicture(const std::string& APicture, QSize ASize);

class TGWImageModul {
public:
  TGWImageModul();
  // The list of that name ("imlLEDs", "imlLEDsLarge"); nullptr when none.
  const TGWImageList* List(const std::string& AName) const;
  // Above a scale factor of 1.4 the large twin, else the small one; a list
  // that is not one of a pair comes back as it is.
  const TGWImageList* SwitchImageList(double AScale, const TGWImageList* AImages) const;
  const TGWImageList* SwitchImageList(const QWidget* AForm, const TGWImageList* AImages) const;
  // The stretched lamp pictures that scale themselves (no twin).
  QPixmap LedGP(int ALedStatus, QSize ASize) const;

private:
  std::vector<std::unique_ptr<TGWImageList>> FLists;
  std::map<const TGWImageList*, const TGWImageList*> FSmallToLarge;
  std::map<const TGWImageList*, const TGWImageList*> FLargeToSmall;
};

// The one image module, made on first use or by InitControlLibrary.
TGWImageModul& GWImageModul();

// Start-up of the control library: the image module, the program font and
// the form-icon copier of CopyFormIcon. Needs a QApplication.
void InitControlLibrary();
