// The maintenance windows' view of the real Emit driver.
#pragma once

#include <memory>

#include "punch/EmitMaintenancePort.h"

// Builds the Emit driver of the kind the window asks for, quiet on a reader
// of its own port, and answers the window's calls with it.
std::unique_ptr<TEmitMaintenancePort> MakeEmitTreiberPort(const TEmitPortParts& AParts);

// Makes the maintenance windows use the real driver.
void InstallEmitTreiberPort();
