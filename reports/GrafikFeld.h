// Pictures of report and label layouts: a picture file placed at a position
// (millimetres, lower edge) with a width; the height follows the picture.
// Each is stored as one text in the layout file:
//
//   Dateiname,XPos,YPos,Breite,1 or 0,
//
// the last value telling whether the picture stands for the chip label
// picture given per label. A picture file name cannot hold a comma.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TGrafikFeld : public TObject {
public:
  explicit TGrafikFeld(std::string ADateiname) : Dateiname(std::move(ADateiname)) {}
  virtual ~TGrafikFeld() = default;

  virtual std::string WritetoIniString() const;
  // False when a position or the width is not a decimal integer; the values
  // read before it stay set.
  virtual bool ReadFromIniString(const std::string& AString);

  int XPos = -1;
  int YPos = -1;
  int Breite = 0;
  bool IsEmitLabel = false;
  std::string Dateiname;
};

// The pictures of one layout, in order; the list owns them.
class TGrafikFeldListe {
public:
  TGrafikFeld& InsertGrafik(const std::string& ADateiname, int AXPos, int AYPos, int ABreite,
                            bool AIsEmitLabel);
  void Add(std::unique_ptr<TGrafikFeld> AGrafik) { FItems.push_back(std::move(AGrafik)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TGrafikFeld& Items(int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
  void Clear() { FItems.clear(); }
  void Delete(int AIndex) { FItems.erase(FItems.begin() + AIndex); }

private:
  std::vector<std::unique_ptr<TGrafikFeld>> FItems;
};
