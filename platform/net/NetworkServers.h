// The computers of the local network that a receiver may run on, for the
// operator's pick list. Hosts that announce themselves through DNS-SD are
// asked for by the Avahi daemon's client library; the question waits only
// a few hundred milliseconds, so the list holds whoever answered by then.
// Without a running daemon (or on any failure of it) the list stays as far
// as it was filled, empty at worst, and nothing is reported.
#pragma once

#include <string>
#include <vector>

// Host names without their domain, each once (compared without regard to
// case), in the order they answered.
std::vector<std::string> EnumNetworkServers();

// "pc7.local" and "pc7.local." give "pc7": the receiver list shows bare
// computer names.
std::string ServerNameFromHost(const std::string& AHostName);
// Appends the bare name of AHostName unless it is empty or already there.
void AddServerName(std::vector<std::string>& AList, const std::string& AHostName);
