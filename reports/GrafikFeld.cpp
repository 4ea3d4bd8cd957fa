/*
 * Turns a layout picture into one line of comma-separated text and back, and adds new pictures to
 * the list that owns them.
 */
#include "reports/GrafikFeld.h"

#include "foundation/AllgemeinText.h"
#include "platform/rtl/SysUtils.h"

std::string TGrafikFeld::WritetoIniString() const {
  return Dateiname + "," + IntToStr(XPos) + "," + IntToStr(YPos) + "," + IntToStr(Breite) + "," +
         (IsEmitLabel ? "1" : "0") + ",";
}

bool TGrafikFeld::ReadFromIniString(const std::string& AString) {
  const std::size_t comma = AString.find(',');
  Dateiname = AString.substr(0, comma);
  // Without a comma the rest is empty, so the first number fails and the text is refused.
  const std::string rest = comma == std::string::npos ? "" : AString.substr(comma + 1);
  int pos = 1;
  for (int* value : {&XPos, &YPos, &Breite}) {
    if (!TryStrToInt(Trim(GetNextToken(rest, pos, ",;")), *value)) return false;
  }
  IsEmitLabel = Trim(GetNextToken(rest, pos, ",;")) == "1";
  return true;
}

TGrafikFeld& TGrafikFeldListe::InsertGrafik(const std::string& ADateiname, int AXPos, int AYPos,
                                            int ABreite, bool AIsEmitLabel) {
  auto grafik = std::make_unique<TGrafikFeld>(ADateiname);
  grafik->XPos = AXPos;
  grafik->YPos = AYPos;
  grafik->Breite = ABreite;
  grafik->IsEmitLabel = AIsEmitLabel;
  FItems.push_back(std::move(grafik));
  // The reference stays valid while the list grows, because the vector holds pointers; deleting
  // the picture ends it.
  return *FItems.back();
}
