// The reason the system gives for a failed file or device operation, as the
// operator reads it in a box. The system speaks its own language (English
// on most machines), so a box that quoted it would mix two languages: the
// common causes get a text of the translation table, any other cause a
// translated general text with its number. The system's own words go to
// the diagnostic log, where whoever looks into a fault reads them.
#pragma once

#include <string>

// The operator's text for errno AErrno, in the current language; the
// system's words are logged under AWhere. An AErrno of 0 gives "".
std::string SystemReasonText(int AErrno, const char* AWhere);
