// Prints the rows of a punch log, one a line, for scripts/try-road to set
// beside what the receiver got:
//   row <IdNr> chip <chip> code <code> op <op> day <day> time <hundredths> sent <0|1>
// The log is opened shared, as the program opens it, so it may run.
//
//   road_punchlog FOLDER [TABLE]        (TABLE defaults to PunchLog)
#include <cstdio>
#include <exception>
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "punch/TableHelpers.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "road_punchlog FOLDER [TABLE]\n");
    return 2;
  }
  try {
    StartEngineLayer();
    {
      TVersoTable log(nullptr);
      log.SetDatabaseName(argv[1]);
      log.SetTableName(argc > 2 ? argv[2] : "PunchLog");
      OpenTableChecked(log);
      auto value = [&](const char* AName) {
        const TField* field = log.FieldByName(AName);
        return field->IsNull() ? -1 : field->AsInteger();
      };
      for (log.First(); !log.Eof(); log.Next())
        std::printf("row %d chip %d code %d op %d day %d time %d sent %d\n", value("IdNr"), value("ChipNr"),
                    value("ChipStempelP"), value("opTyp"), value("ChipStempelTag"), value("ChipStempel"),
                    log.FieldByName("TransOK")->AsBoolean() ? 1 : 0);
      CloseTableChecked(log);
    }
    StopEngineLayer();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "road_punchlog: %s\n", e.what());
    return 1;
  }
}
