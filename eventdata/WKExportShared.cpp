/*
 * Turns settings, record fields and table rows into the small values the export fragments are
 * built from, without keeping any state between calls. The club helper reads the row its cursor
 * stands on, while the team walk moves the cursor.
 */
#include "eventdata/WKExportShared.h"

#include "eventdata/WKErgZeiten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/AppCfg.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/Variant.h"
#include "reports/ExportXml.h"

std::string XmlLine(const std::string& AText) { return AText + XmlCrLf; }

std::string XmlListenTyp() { return AppCfg ? AppCfg->XMLListenTyp : std::string(); }

// Rounding matters: 1.005 km times 1000 is just under 1005 in floating point, and cutting it off
// would give 1004.
std::int64_t CourseMetres(double AKm) { return Round(AKm * 1000); }

std::string ExportBirthDate(const TQVTeilnExport& ARec, std::int32_t AFirstYear) {
  if (ARec.GebDatum > 0) return XMLDate(ARec.GebDatum);
  TDateTime jan1 = 0;
  if (ARec.XMLJgg < AFirstYear || !TryEncodeDate(ARec.XMLJgg, 1, 1, jan1)) return {};
  return XMLDate(jan1);
}

std::array<int, 3> ClubAdressIdNrs(const TDataSet& AClubDB) {
  std::array<int, 3> ids{};
  for (int i = 0; i < 3; ++i) ids[i] = VarToInt(AClubDB.FieldByName(Numbered("AdressIdNr", i + 1))->Value());
  return ids;
}

void ForEachTeamMember(TDataSet& ARefTeilnDB, std::int32_t ATeamIdNr,
                       const std::function<void(TDataSet& AMemberRow)>& AVisit) {
  // A named local keeps the filter alive until the loop has ended.
  const TTeamMemberFilter filter(ARefTeilnDB, ATeamIdNr);
  for (ARefTeilnDB.First(); !ARefTeilnDB.Eof(); ARefTeilnDB.Next()) AVisit(ARefTeilnDB);
}
