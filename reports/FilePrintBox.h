// The box that file outputs show while they write: the title of the list
// and the file being written. The report windows install the box; without
// one (tests, benchmarks) the outputs run without showing anything.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TFilePrintBoxView {
public:
  virtual ~TFilePrintBoxView() = default;
  // The file now being written (split outputs move on to the next file).
  virtual void SetListDatei(const std::string& AListDatei) = 0;
};

// The hourglass for the length of an output; the normal cursor comes back
// on every way out.
class TOutputHourGlass {
public:
  TOutputHourGlass();
  ~TOutputHourGlass();
  TOutputHourGlass(const TOutputHourGlass&) = delete;
  TOutputHourGlass& operator=(const TOutputHourGlass&) = delete;
};

using TFilePrintBoxMaker =
    std::function<std::unique_ptr<TFilePrintBoxView>(const std::string& AListDatei, const std::string& ATitel)>;
// Installs the maker and returns the previous one.
TFilePrintBoxMaker SetFilePrintBoxMaker(TFilePrintBoxMaker AMaker);
// Shows the box and paints it at once; it closes when the result goes. A
// box that does nothing when no maker is installed.
std::unique_ptr<TFilePrintBoxView> ShowFilePrintBox(const std::string& AListDatei, const std::string& ATitel);
