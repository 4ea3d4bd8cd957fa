// Whether a participant's start comes from his Emit start punch, answered
// over the competition's participant and class tables.
#pragma once

#include <cstdint>

struct TChipOptions;
class TDataSet;

// For the participant at the current row of ATeilnDB in stage AEtappe; the
// class table's cursor is moved to his class.
bool WKIsEmitStartpunchKat(const TChipOptions& AOptions, int AEtappe, std::int32_t AChipSystem, TDataSet& ATeilnDB,
                           TDataSet& AKatDB);
