/*
 * Holds the program's single Emit port maker in a function-local static, null until
 * SetEmitPortFactory installs one, and lets CreateEmitPort build through whichever maker is
 * installed at that moment.
 */
#include "punch/EmitMaintenancePort.h"

#include "platform/rtl/Exceptions.h"

namespace {

TEmitPortFactory& InstalledFactory() {
  static TEmitPortFactory factory = nullptr;
  return factory;
}

}  // namespace

TEmitPortFactory SetEmitPortFactory(TEmitPortFactory AFactory) {
  const TEmitPortFactory previous = InstalledFactory();
  InstalledFactory() = AFactory;
  return previous;
}

std::unique_ptr<TEmitMaintenancePort> CreateEmitPort(const TEmitPortParts& AParts) {
  if (!InstalledFactory()) throw Exception("Kein Emit-Treiber vorhanden");
  return InstalledFactory()(AParts);
}
