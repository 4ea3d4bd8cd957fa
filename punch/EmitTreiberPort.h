// The maintenance windows' view of the real Emit driver.
#pragma once

#include <memory>

#include "punch/EmitMaintenancePort.h"

class TEmitTreiber;

// Builds the Emit driver of the kind the window asks for, quiet on a reader
// of its own port, and answers the window's calls with it.
std::unique_ptr<TEmitMaintenancePort> MakeEmitTreiberPort(const TEmitPortParts& AParts);
// The two halves of the above, for a caller that keeps a hand on the driver.
std::unique_ptr<TEmitTreiber> MakeMaintenanceEmitTreiber(const TEmitPortParts& AParts);
std::unique_ptr<TEmitMaintenancePort> MakeEmitTreiberPort(std::unique_ptr<TEmitTreiber> ATreiber);

// Makes the maintenance windows use the real driver.
void InstallEmitTreiberPort();
