/*
 * Converts text in both directions by way of UTF-8.
 */
#include "platform/gui/QtText.h"

#include "platform/rtl/Win1252.h"

QString ToQString(const std::string& text) {
  return QString::fromStdString(Win1252ToUtf8(text));
}

std::string FromQString(const QString& text) {
  return Utf8ToWin1252(text.toStdString());
}
