/*
 * Keeps one password dialog for the whole program in a function-local static, empty until
 * installed.
 */
#include "platform/db/DBPassword.h"

namespace {

TPasswordDialog& Installed() {
  static TPasswordDialog dialog;
  return dialog;
}

}  // namespace

void SetPasswordDialog(TPasswordDialog Dialog) { Installed() = std::move(Dialog); }

const TPasswordDialog& PasswordDialog() { return Installed(); }
