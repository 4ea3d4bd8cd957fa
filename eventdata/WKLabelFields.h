// Where the label providers of the competition layer put their texts: the
// print list of a label printer, or anything else that takes texts by
// field id (tests record them). An index of 0 or below addresses every
// field with the id, n above 0 only its n-th occurrence.
#pragma once

#include <string>

class TGWLabelPrintBase;

class TLabelFeldWriter {
public:
  virtual ~TLabelFeldWriter() = default;
  virtual void WriteFeld(const std::string& AText, int AFeldId, int AIndex) = 0;
};

// Writes into the print list of a label printer.
class TLabelPrintFeldWriter : public TLabelFeldWriter {
public:
  explicit TLabelPrintFeldWriter(TGWLabelPrintBase& APrintout) : FPrintout(APrintout) {}
  void WriteFeld(const std::string& AText, int AFeldId, int AIndex) override;

private:
  TGWLabelPrintBase& FPrintout;
};
