#include "punch/ChipDaten.h"

// Placeholder bodies while the course evaluation is being built; replaced
// by the real evaluation.
void TChipSatz::CalcSollPosten(int, TDataSet&, TDataSet&, TDataSet&, TDataSet&, TDataSet&) {}
void TChipSatz::BerechneSollPosten(TDataSet&, TDataSet&) {}
void TChipSatz::AddReservePosten(TDataSet&) {}
bool TChipSatz::CheckCode() { return true; }
void TChipSatz::InsertFehlendeCodes() {}
void TChipSatz::IncludeFehlendeCodes() {}
void TChipSatz::CalcErgStempel() {}
void TChipSatz::RechneLaufzeiten() {}
void TChipSatz::InitBestenliste() {}
void TChipSatz::UPdateBestenliste(TChipSatz&, bool, int32_t, int32_t) {}
