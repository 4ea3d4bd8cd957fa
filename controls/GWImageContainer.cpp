/*
 * Builds the program's picture lists from one table of names and sizes and renders their SVG
 * drawings on demand. The module's constructor turns each table row into a small and a large list
 * with the same pictures and links the two in both directions; SwitchImageList follows these links
 * to swap one for the other by scale. A list renders a picture when first asked for it and keeps
 * the result. InitControlLibrary builds the module and installs the function that hands a button's
 * picture to a dialog's icon.
 */
#include "controls/GWImageContainer.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWControlsDX.h"
#include "foundation/ui/AllgemeinUi.h"

namespace {

struct TListShape {
  std::string Name;
  int Width;
  int Height;
  int LargeWidth;
  int LargeHeight;
  std::vector<std::string> Pictures;
};

// The position here is the lamp status, both for the imlLEDs list and for LedGP, so the order must
// match TLedPicture: status 1 is led_red.
const std::vector<std::string> kLeds{"led_green", "led_red", "led_purple", "led_orange", "led_black"};

// Every list of the module with its large twin; the menu-group and work
// lists of the event program are kept with their sizes and stay empty here.
std::vector<TListShape> ListShapes() {
  // A picture's position in its row is the index passed to Picture, so a row and its enum in the
  // header must change together: dbHelp is 2 and finds "help".
  std::vector<TListShape> shapes{
      {"imlDlgButtons", 16, 16, 32, 32, {"ok", "cancel", "help", "close"}},
      {"imlNCButtons", 16, 16, 32, 32, {"help", "view", "settings", "close", "minimize"}},
      {"imlEditButtons", 16, 16, 32, 32, {"ellipsis", "folder", "clear", "calendar"}},
      {"imlWorkButtons", 20, 20, 40, 40, {}},
      {"imlReportButtons", 20, 20, 40, 40, {"print", "preview", "pdf", "refresh", "zoomin", "zoomout"}},
      {"imlLEDs", 16, 16, 32, 32, kLeds},
      {"imlFensterItems", 8, 8, 16, 16, {}},
      {"imlMenuMain", 20, 20, 40, 40,
       {"stelvar", "settings", "resend", "clearlog", "language", "help", "exit", "refresh", "connect", "disconnect"}},
      {"imlWorkBreit", 40, 20, 80, 40, {}},
      {"imlSonst", 20, 20, 40, 40, {}},
      {"imlQVHeats", 20, 20, 40, 40, {}},
      {"imlOnlineService", 32, 32, 64, 32, {}},
  };
  for (const char* group : {"WK", "Mld", "Bahnen", "Stl", "Ziel", "Erg", "Speaker", "ZielZeitnahme",
                            "Extras", "Archiv", "Cfg", "Web", "Hilfe"})
    shapes.push_back({std::string("imlMenu") + group, 20, 20, 40, 40, {}});
  for (const char* area : {"Mld", "Bahnen", "Stl", "Ziel", "Speaker"})
    shapes.push_back({std::string("imlWork") + area, 20, 20, 40, 40, {}});
  return shapes;
}

}  // namespace

QPixmap RenderPicture(const std::string& APicture, QSize ASize) {
  QSvgRenderer renderer(QString(":/images/%1.svg").arg(QString::fromStdString(APicture)));
  // A drawing that cannot be loaded, or a size without area, gives a null pixmap.
  if (!renderer.isValid() || ASize.isEmpty()) return {};
  QImage image(ASize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, which would show wherever the drawing paints nothing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  renderer.render(&painter, QRectF(0, 0, ASize.width(), ASize.height()));
  painter.end();
  return QPixmap::fromImage(image);
}

TGWImageList::TGWImageList(std::string AName, int AWidth, int AHeight, std::vector<std::string> APictures)
    : FName(std::move(AName)), FWidth(AWidth), FHeight(AHeight), FPictures(std::move(APictures)) {}

QPixmap TGWImageList::Picture(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return {};
  // A failed rendering is kept too, as a null pixmap, and is not tried again.
  auto found = FRendered.find(AIndex);
  if (found != FRendered.end()) return found->second;
  QPixmap pixmap = RenderPicture(FPictures[AIndex], QSize(FWidth, FHeight));
  FRendered.emplace(AIndex, pixmap);
  return pixmap;
}

TGWImageModul::TGWImageModul() {
  for (const TListShape& shape : ListShapes()) {
    auto small = std::make_unique<TGWImageList>(shape.Name, shape.Width, shape.Height, shape.Pictures);
    auto large = std::make_unique<TGWImageList>(shape.Name + "Large", shape.LargeWidth, shape.LargeHeight,
                                                shape.Pictures);
    // The maps hold plain pointers. They stay valid because moving a unique_ptr into FLists, or
    // growing that vector, leaves the list itself where it is.
    FSmallToLarge[small.get()] = large.get();
    FLargeToSmall[large.get()] = small.get();
    FLists.push_back(std::move(small));
    FLists.push_back(std::move(large));
  }
}

const TGWImageList* TGWImageModul::List(const std::string& AName) const {
  for (const auto& list : FLists)
    if (list->Name() == AName) return list.get();
  return nullptr;
}

const TGWImageList* TGWImageModul::SwitchImageList(double AScale, const TGWImageList* AImages) const {
  if (!AImages) return nullptr;
  // Each map has only one side of the pairs as keys, so a list that already suits the scale is not
  // found and comes back unchanged: at 1.5 imlLEDs becomes imlLEDsLarge, while imlLEDsLarge stays.
  const auto& twins = AScale > 1.4 ? FSmallToLarge : FLargeToSmall;
  auto found = twins.find(AImages);
  return found == twins.end() ? AImages : found->second;
}

const TGWImageList* TGWImageModul::SwitchImageList(const QWidget* AForm, const TGWImageList* AImages) const {
  return SwitchImageList(GetWindowScaleFactor(AForm), AImages);
}

// Renders anew on each call, as the size is the caller's and nothing is kept.
QPixmap TGWImageModul::LedGP(int ALedStatus, QSize ASize) const {
  if (ALedStatus < 0 || ALedStatus >= static_cast<int>(kLeds.size())) return {};
  return RenderPicture(kLeds[ALedStatus], ASize);
}

TGWImageModul& GWImageModul() {
  // Made once and kept until the process ends, as no window owns it.
  static TGWImageModul* modul = new TGWImageModul();
  return *modul;
}

namespace {

// A library button's picture is copied as list and index, and the form icon
// gets the twin list that suits the dialog's scale.
bool CopyPictureToFormIcon(QAbstractButton* AMenuButton, QWidget* AFormIcon, const QWidget* ADialog) {
  auto* source = dynamic_cast<TGWFlatButton*>(AMenuButton);
  auto* icon = dynamic_cast<TGWFormIcon*>(AFormIcon);
  if (!source || !icon || !source->Images()) return false;
  icon->CopyPicture(source);
  // Set after CopyPicture, so that the twin chosen for the dialog's scale replaces the list copied
  // from the button.
  icon->SetImages(GWImageModul().SwitchImageList(ADialog, source->Images()));
  return true;
}

}  // namespace

void InitControlLibrary() {
  GWImageModul();
  LoadProgramFont();
  SetFormIconCopier(CopyPictureToFormIcon);
  RegisterGWDXEditors();
}
