// The upload target of one kind of produced output: FTP server, folder,
// login and whether explicit TLS is used. Report writers and label layouts
// keep one per output kind and store it as one text in their layout files:
//
//   Servername;HostDirname;Username;PAssword;1 or 0;
//
// A value that holds ";" or begins with a double quote is written in double
// quotes with its inner quotes doubled, so that any password reads back as
// it was; every other value is written bare, as older files have it.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"

class TWebServer : public TObject {
public:
  TWebServer() = default;

  void Clone(const TWebServer& AWebServer);
  std::string WritetoIniString() const;
  // An empty text changes nothing. Fields missing at the end become empty.
  // False for an unterminated quoted value; the values before it stay set.
  bool ReadFromIniString(const std::string& AString);

  std::string Servername;
  std::string HostDirname;
  std::string Username;
  std::string PAssword;
  bool UseSSL = false;
};
