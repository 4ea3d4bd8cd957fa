// The password side of a database session, and the password dialog that
// the GUI installs. A session that meets an encrypted table whose password
// it lacks may ask the dialog; the dialog hands the passwords the user
// types to the session and answers whether opening should be tried again.
#pragma once

#include <functional>
#include <string>

class IDBSession {
public:
  virtual void AddPassword(const std::string& Password) = 0;
  virtual void RemovePassword(const std::string& Password) = 0;
  virtual void RemoveAllPasswords() = 0;

protected:
  ~IDBSession() = default;
};

using TPasswordDialog = std::function<bool(IDBSession& Session)>;

// Empty until the GUI (or a test) installs one; an empty dialog clears it.
void SetPasswordDialog(TPasswordDialog Dialog);
const TPasswordDialog& PasswordDialog();
