/*
 * Selects a printer through Qt, translates paper and bin numbers, reports page measures and runs
 * print jobs. The QPrinter object is made on first use and shared by all of these. Jobs, page
 * measures and changes to the settings go through Selected(), which throws until FSelected is set
 * by choosing a printer or a PDF file. A job runs from BeginDoc over Canvas and NewPage to EndDoc
 * or Abort, and a non-null FCanvas marks it as in progress.
 */
#include "platform/gui/QtPrinter.h"

#include "platform/gui/QtPaintCanvas.h"

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QWidget>
#include <QPrinterInfo>
#include <array>
#include <utility>

#include "platform/gui/QtText.h"

namespace {

// Both lookups take the first match, so the order matters: 3 and 17 both give Tabloid, but Tabloid
// gives back 3. The count must match the entries, since a missing one would leave a zero-filled
// pair that a lookup could hit.
constexpr std::array<std::pair<int, QPageSize::PageSizeId>, 40> kPaperSizes{{
    {DMPAPER_LETTER, QPageSize::Letter},
    {2, QPageSize::Letter},  // letter small
    {3, QPageSize::Tabloid},
    {4, QPageSize::Ledger},
    {DMPAPER_LEGAL, QPageSize::Legal},
    {6, QPageSize::Statement},
    {DMPAPER_EXECUTIVE, QPageSize::Executive},
    {DMPAPER_A3, QPageSize::A3},
    {DMPAPER_A4, QPageSize::A4},
    {10, QPageSize::A4Small},
    {DMPAPER_A5, QPageSize::A5},
    {DMPAPER_B4, QPageSize::JisB4},
    {DMPAPER_B5, QPageSize::JisB5},
    {14, QPageSize::Folio},
    {15, QPageSize::Quarto},
    {16, QPageSize::Imperial10x14},
    {17, QPageSize::Tabloid},  // 11 x 17 in
    {18, QPageSize::Note},
    {19, QPageSize::Envelope9},
    {20, QPageSize::Comm10E},
    {21, QPageSize::Envelope11},
    {22, QPageSize::Envelope12},
    {23, QPageSize::Envelope14},
    {24, QPageSize::AnsiC},
    {25, QPageSize::AnsiD},
    {26, QPageSize::AnsiE},
    {DMPAPER_ENV_DL, QPageSize::EnvelopeDL},
    {DMPAPER_ENV_C5, QPageSize::EnvelopeC5},
    {29, QPageSize::EnvelopeC3},
    {30, QPageSize::EnvelopeC4},
    {31, QPageSize::EnvelopeC6},
    {32, QPageSize::EnvelopeC65},
    {33, QPageSize::EnvelopeB4},
    {34, QPageSize::EnvelopeB5},
    {35, QPageSize::EnvelopeB6},
    {36, QPageSize::EnvelopeItalian},
    {37, QPageSize::EnvelopeMonarch},
    {38, QPageSize::EnvelopePersonal},
    {DMPAPER_A6, QPageSize::A6},
    {66, QPageSize::A2},
}};

// Like the paper table, this is searched in both directions and its count must match its entries.
constexpr std::array<std::pair<int, QPrinter::PaperSource>, 13> kPaperSources{{
    {DMBIN_UPPER, QPrinter::Upper},
    {DMBIN_LOWER, QPrinter::Lower},
    {DMBIN_MIDDLE, QPrinter::Middle},
    {DMBIN_MANUAL, QPrinter::Manual},
    {DMBIN_ENVELOPE, QPrinter::Envelope},
    {DMBIN_ENVMANUAL, QPrinter::EnvelopeManual},
    {DMBIN_AUTO, QPrinter::Auto},
    {DMBIN_TRACTOR, QPrinter::Tractor},
    {DMBIN_SMALLFMT, QPrinter::SmallFormat},
    {DMBIN_LARGEFMT, QPrinter::LargeFormat},
    {DMBIN_LARGECAPACITY, QPrinter::LargeCapacity},
    {DMBIN_CASSETTE, QPrinter::Cassette},
    {DMBIN_FORMSOURCE, QPrinter::FormSource},
}};

// Marked noreturn because callers go straight on to code that relies on a valid selection.
[[noreturn]] void NotValid() { throw EPrinter("Printer selected is not valid"); }

}  // namespace

std::optional<QPageSize::PageSizeId> PageSizeOfDmPaper(int dmPaper) {
  for (const auto& [dm, id] : kPaperSizes)
    if (dm == dmPaper) return id;
  return std::nullopt;
}

int DmPaperOfPageSize(QPageSize::PageSizeId id) {
  for (const auto& [dm, qt] : kPaperSizes)
    if (qt == id) return dm;
  return -1;
}

std::optional<QPrinter::PaperSource> PaperSourceOfDmBin(int dmBin) {
  for (const auto& [dm, source] : kPaperSources)
    if (dm == dmBin) return source;
  return std::nullopt;
}

int DmBinOfPaperSource(QPrinter::PaperSource source) {
  for (const auto& [dm, qt] : kPaperSources)
    if (qt == source) return dm;
  // SetDeviceMode takes a negative number as "leave unchanged", so a source without a number can
  // pass through DeviceMode and back without an error.
  return -1;
}

TQtPrinter::TQtPrinter() = default;
TQtPrinter::~TQtPrinter() = default;

// Making the device wakes the print system, which costs start-up time in a
// program that may never print; it is made when something first asks.
QPrinter& TQtPrinter::Device() {
  if (!FPrinter) FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *FPrinter;
}

std::vector<std::string> TQtPrinter::Printers() {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames())
    names.push_back(FromQString(name));
  return names;
}

// The list is fetched anew on each call, so an index is good only while the set of printers stays
// the same. The result is -1 without a selection, or when the chosen name is no longer listed.
int TQtPrinter::PrinterIndex() {
  if (!FSelected) return -1;
  const QStringList names = QPrinterInfo::availablePrinterNames();
  return static_cast<int>(names.indexOf(Device().printerName()));
}

void TQtPrinter::SetPrinterIndex(int index) {
  const QStringList names = QPrinterInfo::availablePrinterNames();
  // Checked before the device is touched, so a bad index leaves the earlier selection in force.
  if (index < 0 || index >= names.size()) NotValid();
  Device().setPrinterName(names[index]);
  FSelected = true;
}

void TQtPrinter::SelectDefaultPrinter() {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  // Throws before anything changes, so an earlier selection survives a missing default.
  if (info.isNull()) throw EPrinter("There is no default printer currently selected");
  Device().setPrinterName(info.printerName());
  FSelected = true;
}

// CUPS has no driver version; a printer whose description the print system
// can still give is taken as reachable.
int TQtPrinter::DriverVersion() {
  if (!FSelected) NotValid();
  const QPrinterInfo info = QPrinterInfo::printerInfo(Device().printerName());
  if (info.isNull() || !Device().isValid())
    throw EPrinter("The printer driver does not answer");
  // A fixed value that just means the printer answered; failure is told by the exceptions above.
  return 1;
}

// The gate for calls that need a chosen printer; Device() alone would hand out a printer nobody
// selected.
QPrinter& TQtPrinter::Selected() {
  if (!FSelected) NotValid();
  return Device();
}

TPrinterOrientation TQtPrinter::Orientation() {
  // Goes through Device(), so it can be asked before a printer is selected.
  return Device().pageLayout().orientation() == QPageLayout::Landscape ? poLandscape
                                                                        : poPortrait;
}

void TQtPrinter::SetOrientation(TPrinterOrientation orientation) {
  Selected().setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape
                                                           : QPageLayout::Portrait);
}

TPrinterDeviceMode TQtPrinter::DeviceMode() {
  TPrinterDeviceMode mode;
  // A page size missing from the table gives -1, which SetDeviceMode leaves alone when the mode is
  // written back.
  mode.PaperSize = DmPaperOfPageSize(Device().pageLayout().pageSize().id());
  mode.DefaultSource = DmBinOfPaperSource(Device().paperSource());
  return mode;
}

void TQtPrinter::SetDeviceMode(const TPrinterDeviceMode& mode) {
  QPrinter& printer = Selected();
  std::optional<QPageSize::PageSizeId> size;
  std::optional<QPrinter::PaperSource> source;
  // Both numbers are translated before either is applied, so an unknown bin throws while the paper
  // is still unchanged. The assignment inside the condition is intended: it stores the result and
  // tests it at once.
  if (mode.PaperSize >= 0 && !(size = PageSizeOfDmPaper(mode.PaperSize)))
    throw EPrinter("Paper size " + std::to_string(mode.PaperSize) + " is not supported");
  if (mode.DefaultSource >= 0 && !(source = PaperSourceOfDmBin(mode.DefaultSource)))
    throw EPrinter("Paper bin " + std::to_string(mode.DefaultSource) + " is not supported");
  if (size && !printer.setPageSize(QPageSize(*size)))
    throw EPrinter("The printer refused the paper size");
  // Reached only once the paper size is accepted, so a refused size leaves the source as it was.
  if (source) printer.setPaperSource(*source);
}

// ---- Jobs --------------------------------------------------------------------------------

TPrinterPageMetrics TQtPrinter::PageMetrics() {
  QPrinter& printer = Selected();
  const QPageLayout layout = printer.pageLayout();
  const int resolution = printer.resolution();
  // The paint rectangle is the printable area and the full one the whole sheet. Its left and top
  // edges become the offsets: a left margin of 12 points at 600 dpi gives an OffsetX of 12 / 72 *
  // 600 = 100.
  const QRect paint = layout.paintRectPixels(resolution);
  const QRect full = layout.fullRectPixels(resolution);
  const QRectF paintMM = layout.paintRect(QPageLayout::Millimeter);
  TPrinterPageMetrics m;
  // Adding 0.5 before the cut rounds to whole millimetres: 203.6 becomes 204.
  m.HorzSizeMM = static_cast<int>(paintMM.width() + 0.5);
  m.VertSizeMM = static_cast<int>(paintMM.height() + 0.5);
  m.HorzRes = paint.width();
  m.VertRes = paint.height();
  m.PhysicalWidth = full.width();
  m.PhysicalHeight = full.height();
  m.OffsetX = paint.left();
  m.OffsetY = paint.top();
  return m;
}

void TQtPrinter::BeginDoc(const std::string& ATitle) {
  QPrinter& printer = Selected();
  // Set before the painter begins, because that is when the job starts and takes its name.
  printer.setDocName(ToQString(ATitle));
  // If this throws, FCanvas is still null, so no job counts as in progress.
  if (!FPainter.begin(&printer)) throw EPrinter("The printer cannot start the job");
  // The painter's origin is the printable area's corner; 1/10 mm to pixels.
  const double perTenthMM = printer.resolution() / 254.0;
  // With y growing upwards, places down the page have negative y: -100 lies 10 mm below the
  // origin, at about 236 pixels for 600 dpi.
  FCanvas = std::make_unique<TQtPaintCanvas>(FPainter, perTenthMM, perTenthMM, true);
}

TCanvas& TQtPrinter::Canvas() {
  if (!FCanvas) throw EPrinter("Printing not in progress");
  return *FCanvas;
}

void TQtPrinter::NewPage() {
  if (!FCanvas) throw EPrinter("Printing not in progress");
  // The canvas is kept from page to page, so its font and references from Canvas() stay valid for
  // the whole job.
  if (!Device().newPage()) throw EPrinter("The printer cannot start a new page");
}

void TQtPrinter::EndDoc() {
  if (!FCanvas) throw EPrinter("Printing not in progress");
  // Dropped before the painter ends, so the job counts as over even if ending it fails.
  FCanvas.reset();
  if (!FPainter.end()) throw EPrinter("The printer cannot finish the job");
}

void TQtPrinter::Abort() {
  // Does nothing without a job, so error handling can call it at any point.
  if (!FCanvas) return;
  FCanvas.reset();
  // Comes before the painter ends, because ending it first would complete the job and leave
  // nothing to abort.
  Device().abort();
  FPainter.end();
}

void TQtPrinter::SetOutputPdf(const std::string& AFileName) {
  Device().setOutputFileName(ToQString(AFileName));
  // Set after the file name, since Qt may change the format when a name is set; this way a name
  // without a .pdf ending gives a PDF as well.
  Device().setOutputFormat(AFileName.empty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
  // A PDF file counts as a selection, so jobs can run on a system without printers.
  if (!AFileName.empty()) FSelected = true;
}

// ---- What the printer offers -------------------------------------------------------------

std::vector<TPrinterPaper> TQtPrinter::PaperList() {
  std::vector<TPrinterPaper> papers;
  const QPrinterInfo info = QPrinterInfo::printerInfo(Selected().printerName());
  // Sizes missing from the table are numbered from here in the order reported: two of them get 256
  // and 257, and a known size in between uses up no number.
  int ownNumber = 256;
  for (const QPageSize& size : info.supportedPageSizes()) {
    const int number = DmPaperOfPageSize(size.id());
    // Sizes are reported in tenths of a millimetre, rounded: A4 becomes 2100 by 2970.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    papers.push_back(TPrinterPaper{number >= 0 ? number : ownNumber++, FromQString(size.name()),
                                   static_cast<int>(mm.width() * 10 + 0.5), static_cast<int>(mm.height() * 10 + 0.5)});
  }
  return papers;
}

// Qt does not tell a printer's input trays, so the bin list stays empty and
// the printer feeds from its default tray.
std::vector<TPrinterBin> TQtPrinter::BinList() { return {}; }

std::string TQtPrinter::PortName() {
  if (!FSelected) return {};
  const QPrinterInfo info = QPrinterInfo::printerInfo(Device().printerName());
  // The location text from the print system serves as the port name, and is empty if the printer
  // is no longer known.
  return info.isNull() ? std::string() : FromQString(info.location());
}

void TQtPrinter::ShowProperties(void* AOwner) {
  QPrinter& printer = Selected();
  if (!printer.isValid()) throw EPrinter("The printer cannot be opened");
  // The dialog works on the shared printer object, so accepted settings apply to the next job.
  QPageSetupDialog dialog(&printer, static_cast<QWidget*>(AOwner));
  dialog.exec();
}
