// The edge between model text (Windows-1252 bytes) and Qt's QString.
#pragma once

#include <QString>
#include <string>

QString ToQString(const std::string& text);
// Characters without a Windows-1252 code become '?'.
std::string FromQString(const QString& text);
