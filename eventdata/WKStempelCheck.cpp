#include "eventdata/QVWKDaten.h"

// Placeholder bodies so that the settings dialogs can call the re-check
// while it is being built; replaced by the real passes.
void TQVWKDaten::CheckStempelZeiten() {}
void TQVWKDaten::CheckEtappeStempelZeiten(int) {}
void TQVWKDaten::CheckEtappeEmiTags250(int) {}
