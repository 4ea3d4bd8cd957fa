// Chip options and the checks over them.
#include "punch/ChipOptions.h"

#include <algorithm>

// Answers yes/no questions about a stage's start and finish controls, working on the options
// passed in and not on the global object defined here.
TChipOptions GlobalChipOptions;

namespace {

// The type must match exactly, so for one set of options a code can pass as type 0 or as type 1,
// not both.
bool IsEmitZielCodeOfTyp(const TChipOptions& o, int32_t ACodeNr, int32_t AZielpostenTyp) {
  if (!o.PunchZielzeit || o.ZielpostenTyp != AZielpostenTyp) return false;
  // An unused slot (0 or below) names no control, so it matches no code.
  return std::any_of(o.EmitZielCodeNr.begin(), o.EmitZielCodeNr.end(),
                     [&](int32_t c) { return c > 0 && c == ACodeNr; });
}

}  // namespace

bool IsStartOnline(const TChipOptions& AChipOptions) {
  return AChipOptions.PunchStartzeit && AChipOptions.StartpostenTyp == 1;
}

bool IsZielOnline(const TChipOptions& AChipOptions) {
  return AChipOptions.PunchZielzeit && AChipOptions.ZielpostenTyp == 1;
}

bool UsesOnlinePunches(const TChipOptions& AChipOptions) {
  return IsStartOnline(AChipOptions) || IsZielOnline(AChipOptions);
}

bool IsEmitZielCode0(const TChipOptions& AChipOptions, int32_t ACodeNr) {
  return IsEmitZielCodeOfTyp(AChipOptions, ACodeNr, 0);
}

bool IsEmitZielCode1(const TChipOptions& AChipOptions, int32_t ACodeNr) {
  return IsEmitZielCodeOfTyp(AChipOptions, ACodeNr, 1);
}

// Code 248 counts as a finish even with PunchZielzeit off; a code from the slots, say 10, needs
// that flag and type 0 or 1.
bool IsZielCode(const TChipOptions& AChipOptions, int32_t ACodeNr, int32_t AWKChipSystem) {
  if (AWKChipSystem != ChipSystemEmit) return false;
  return ACodeNr == EmitZielCode || IsEmitZielCode0(AChipOptions, ACodeNr) ||
         IsEmitZielCode1(AChipOptions, ACodeNr);
}

bool UsesEmitZielCode(const TChipOptions& AChipOptions) {
  return AChipOptions.PunchZielzeit && AChipOptions.EmitZielCodeNr[0] > 0;
}

bool IsEmitStartpunchKat(const TChipOptions& AChipOptions, int32_t AEtappe, int32_t AWKChipSystem,
                         TEmitStartpunchKatSource& ASource) {
  bool r = AChipOptions.PunchStartzeit && AChipOptions.StartpostenTyp == 0;
  // For SportIdent the options alone decide, and ASource is not asked.
  if (!r || AWKChipSystem == ChipSystemSportIdent) return r;
  // From here the class must confirm: without participant rows, or when KatFlag finds nothing, the
  // answer stays false. Stage 2 reads column EmitStartpunchKat2.
  r = false;
  if (ASource.HasTeilnRows()) {
    if (auto flag = ASource.KatFlag("EmitStartpunchKat" + std::to_string(AEtappe))) r = *flag;
  }
  return r;
}
