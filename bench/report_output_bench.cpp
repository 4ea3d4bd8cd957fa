// A result list of 10,000 rows in 40 classes through the PDF, HTML and text
// back-ends: rows per second, pages per second (PDF) and file sizes. Each
// back-end writes the whole list a few times; the best run counts, so a
// busy moment of the machine does not decide the figure.
//
// Then HTML split into one page per group, at 1,000 and at 8,000 groups:
// a page should cost the same however many there are, so the second run
// should take about 8 times the first.
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/BenchTiming.h"
#include "foundation/AppCfg.h"
#include "platform/gui/QtPdfDocument.h"
#include "platform/rtl/FileUtils.h"
#include "reports/GWReportHTML.h"
#include "reports/GWReportPrintPDF.h"
#include "reports/GWReportTxt.h"
#include "reports/GWReportWriter.h"
#include "reports/NumberedFiles.h"

namespace {

constexpr int Rows = 10000;
constexpr int Classes = 40;

void FillResultList(TGWReportWriter& AWriter) {
  AWriter.ListTitel = "Ergebnisliste";
  AWriter.WriteHeaderLabel("Kurz", true, 0, 200, 0, 15, nullptr);
  AWriter.WriteHeaderLabel("Kategorie", true, 200, 600, 0, 3, nullptr);
  AWriter.WriteLabel(1, "Pl.", true, 0, 100, 2, 1, nullptr);
  AWriter.WriteLabel(1, "Name", true, 100, 550, 0, 2, nullptr);
  AWriter.WriteLabel(1, "Verein", true, 650, 450, 0, 5, nullptr);
  AWriter.WriteLabel(1, "Zeit", true, 1100, 220, 2, 23, nullptr);
  AWriter.WriteLabel(1, "R\xFC" "ckstand", true, 1320, 220, 2, 24, nullptr);
  AWriter.ShowRptLabel(1);
  AWriter.CalcSizes();
  for (int c = 0; c < Classes; ++c) {
    AWriter.WriteHeader("H" + std::to_string(10 + c) + "\tHerren " + std::to_string(10 + c) + " (250)\t", c);
    for (int r = 0; r < Rows / Classes; ++r)
      AWriter.WriteList(1,
                        std::to_string(r + 1) + "\tL\xE4ufer " + std::to_string(c * 1000 + r) + "\tOLG Rhein " +
                            std::to_string(r % 30) + "\t" + std::to_string(30 + r / 60) + ":" +
                            std::to_string(10 + r % 50) + "\t+" + std::to_string(r) + "\t",
                        c * 1000 + r);
    AWriter.WriteLeer();
  }
}

// A list of AGroups groups of three rows each; every group header starts a
// page of its own.
void FillGroups(TGWReportWriter& AWriter, int AGroups) {
  AWriter.ListTitel = "Startliste";
  AWriter.WriteHeaderLabel("Gruppe", true, 0, 600, 0, 3, nullptr);
  AWriter.WriteLabel(1, "Name", true, 0, 550, 0, 2, nullptr);
  AWriter.WriteLabel(1, "Start", true, 550, 220, 2, 23, nullptr);
  AWriter.ShowRptLabel(1);
  AWriter.CalcSizes();
  for (int g = 0; g < AGroups; ++g) {
    AWriter.WriteHeader("Gruppe " + std::to_string(g + 1) + "\t", g);
    for (int r = 0; r < 3; ++r)
      AWriter.WriteList(1, "L\xE4ufer " + std::to_string(g * 3 + r) + "\t10:" + std::to_string(10 + r) + "\t",
                        g * 3 + r);
  }
}

// The best of three runs, in wall-clock seconds and in the processor seconds
// of the program and of the system for it: on a busy machine the latter
// show the work itself, and the system's share is the file system's.
struct TSplitTimes {
  double Wall = 1e9;
  double User = 1e9;
  double System = 1e9;
};

double Seconds(const timeval& ATime) { return static_cast<double>(ATime.tv_sec) + ATime.tv_usec / 1e6; }

// Processor seconds used so far: the program's and the system's.
std::pair<double, double> UsedSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// The split HTML output of AGroups groups, written into a folder of its own
// so that other files of the temporary folder do not weigh on the figure.
TSplitTimes SplitHtmlTimes(const std::string& AFolder, int AGroups) {
  const std::string folder = AFolder + "stelvar_split_bench_" + std::to_string(::getpid()) + "/";
  if (!ForceDirectories(folder)) std::printf("  split HTML: folder %s not made\n", folder.c_str());
  TGWReportWriter writer;
  FillGroups(writer, AGroups);
  writer.HTMLSeitentrennen = true;
  writer.HTMLFileNAme = folder + "split.html";
  TSplitTimes best;
  for (int run = 0; run < 3; ++run) {
    const auto [userStart, systemStart] = UsedSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    {
      TGWReportHTML out(writer, "OL-Meisterschaft", "", "", false);
      out.Print();
    }
    best.Wall = std::min(best.Wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    const auto [userEnd, systemEnd] = UsedSeconds();
    best.User = std::min(best.User, userEnd - userStart);
    best.System = std::min(best.System, systemEnd - systemStart);
  }
  if (writer.UploadFiles.Count() != AGroups + 2)
    std::printf("  split HTML: %d files listed, %d expected\n", writer.UploadFiles.Count(), AGroups + 2);
  DeleteNumberedFiles(writer.HTMLFileNAme);
  DeleteFile(writer.HTMLFileNAme);
  DeleteFile(ChangeFileExt(writer.HTMLFileNAme, ".css"));
  if (!RemoveDir(folder)) std::printf("  split HTML: folder %s left behind\n", folder.c_str());
  return best;
}

long long OutputFileSize(const std::string& AName) {
  struct stat st {};
  return ::stat(AName.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}


}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  InstallQtPdfDocument();
  AppReportLabel = "Stelvar";
  const std::string folder = ExtractFilePath(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/");
  TGWReportWriter writer;
  FillResultList(writer);
  writer.PdfFileNAme = folder + "stelvar_bench.pdf";
  writer.HTMLFileNAme = folder + "stelvar_bench.html";
  writer.TXTFilename = folder + "stelvar_bench.txt";

  std::printf("Result list: %d rows in %d classes\n", Rows, Classes);
  int pages = 0;
  const double pdf = bench::BestSeconds([&] {
    TGWReportPrintPDF out(writer, "OL-Meisterschaft", "", "", false);
    out.Print();
    pages = out.Seite;
  });
  std::printf("  PDF   %9.0f rows/s %7.0f pages/s  %d pages  %lld bytes\n", Rows / pdf, pages / pdf, pages,
              OutputFileSize(writer.PdfFileNAme));
  const double html = bench::BestSeconds([&] {
    TGWReportHTML out(writer, "OL-Meisterschaft", "", "", false);
    out.Print();
  });
  std::printf("  HTML  %9.0f rows/s                  %lld bytes\n", Rows / html, OutputFileSize(writer.HTMLFileNAme));
  const double txt = bench::BestSeconds([&] {
    TGWReportTxt out(writer, "OL-Meisterschaft", "", "", false);
    out.Print();
  });
  std::printf("  Text  %9.0f rows/s                  %lld bytes\n", Rows / txt, OutputFileSize(writer.TXTFilename));
  for (const std::string& name : {writer.PdfFileNAme, writer.HTMLFileNAme, writer.TXTFilename}) DeleteFile(name);

  const TSplitTimes few = SplitHtmlTimes(folder, 1000);
  const TSplitTimes many = SplitHtmlTimes(folder, 8000);
  std::printf("Split HTML, one page per group      wall         program      system\n");
  std::printf("  1,000 groups                 %8.3f s  %8.3f s  %8.3f s\n", few.Wall, few.User, few.System);
  std::printf("  8,000 groups                 %8.3f s  %8.3f s  %8.3f s\n", many.Wall, many.User, many.System);
  std::printf("  8,000 against 1,000          %8.1f x   %8.1f x   %8.1f x\n", many.Wall / few.Wall,
              many.User / few.User, many.System / few.System);
  return 0;
}
