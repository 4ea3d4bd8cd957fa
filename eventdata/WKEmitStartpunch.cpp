/*
 * Puts IsEmitStartpunchKat's questions to two open tables through a small adapter, which holds
 * references only and lives for the one call.
 */
#include "eventdata/WKEmitStartpunch.h"

#include <optional>
#include <string>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "punch/ChipOptions.h"

namespace {

class TWKEmitStartpunchTables : public TEmitStartpunchKatSource {
public:
  TWKEmitStartpunchTables(TDataSet& ATeilnDB, TDataSet& AKatDB) : FTeilnDB(ATeilnDB), FKatDB(AKatDB) {}

  bool HasTeilnRows() override { return !FTeilnDB.IsEmpty(); }
  std::optional<bool> KatFlag(const std::string& AColumn) override {
    // A KatNr without a row in the class table gives nullopt, which keeps a missing class apart
    // from one whose flag is false.
    if (!FKatDB.Locate("KatNr", FTeilnDB.FieldByName("KatNr")->Value(), 0)) return std::nullopt;
    return FKatDB.FieldByName(AColumn)->AsBoolean();
  }

private:
  TDataSet& FTeilnDB;
  TDataSet& FKatDB;
};

}  // namespace

bool WKIsEmitStartpunchKat(const TChipOptions& AOptions, int AEtappe, std::int32_t AChipSystem, TDataSet& ATeilnDB,
                           TDataSet& AKatDB) {
  TWKEmitStartpunchTables tables(ATeilnDB, AKatDB);
  return IsEmitStartpunchKat(AOptions, AEtappe, AChipSystem, tables);
}
