// The events through which a long table operation reports to its caller:
// how far it has come, and each record it is about to drop (a key that a
// unique index already holds, a field that goes, a value that does not fit
// the new type). A data-lost handler answers whether the operation goes on
// (Continue; false stops it and leaves the table as it was) and whether it
// wants to be asked again (StopAsking).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TObject;

// In the engine's order of causes (0 to 4).
enum TDataLossCause { dlUnknown, dlKeyViolation, dlValidityCheckFail, dlFieldDeletion, dlFieldConversion };

using TProgressEvent = std::function<void(TObject* Sender, std::uint16_t PercentDone)>;
// A long check reports its step by name and how far it has come; each
// finding arrives as one line of text.
using TSteppedProgressEvent =
    std::function<void(TObject* Sender, const std::string& Step, std::uint16_t PercentDone)>;
using TLogEvent = std::function<void(TObject* Sender, const std::string& Text)>;
using TDataLostEvent = std::function<void(TObject* Sender, TDataLossCause Cause, const std::string& ContextInfo,
                                          bool& Continue, bool& StopAsking)>;
