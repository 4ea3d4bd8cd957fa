// The table shape several table-component tests share: IdNr (required,
// the unique primary key), ChipNr with an index of its own ("ChipIdx") and
// Client, text of 20.
#pragma once

#include <string>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"

namespace datasettest {

// Binds the component to Folder/Name, defines the shape and creates the
// table; the component stays closed.
inline void CreateChipTable(TVersoTable& Table, const std::string& Folder, const std::string& Name) {
  Table.SetDatabaseName(Folder);
  Table.SetTableName(Name);
  Table.FieldDefs().Add("IdNr", ftInteger, 0, true);
  Table.FieldDefs().Add("ChipNr", ftInteger);
  Table.FieldDefs().Add("Client", ftString, 20);
  Table.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
  Table.IndexDefs().Add("ChipIdx", "ChipNr", 0);
  Table.CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
}

}  // namespace datasettest
