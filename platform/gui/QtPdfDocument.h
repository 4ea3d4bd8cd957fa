// The PDF document over Qt's PDF writer. Qt cannot write an Author entry,
// so the finished document passes through qpdf, which sets the whole
// document information dictionary and writes the file.
#pragma once

#include "platform/guiapi/PdfDocument.h"

// Installs the Qt PDF document as the program's PDF writer.
void InstallQtPdfDocument();
