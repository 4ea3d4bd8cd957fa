// Whether the host is online: the interfaces that carry a default route,
// read from the kernel's routing tables, and whether one of them is up.
#pragma once

#include <string>
#include <vector>

// Whether the host has a network interface up (not loopback) with a default
// route.
bool IsInternetConnected();
// The interfaces that carry a default route, from the texts of
// /proc/net/route and /proc/net/ipv6_route.
std::vector<std::string> DefaultRouteInterfaces(const std::string& AIPv4Routes,
                                                const std::string& AIPv6Routes);
