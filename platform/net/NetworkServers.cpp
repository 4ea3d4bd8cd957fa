// Browsing DNS-SD through avahi-client: one service browser per service
// type that a computer offering files, a shell or its own identity
// announces; every service found is resolved to the host that offers it.
// Everything runs on a private simple-poll loop, driven until all browsers
// have reported their first complete answer and every resolver has come
// back, or until the wait bound has passed, whichever is first.
#include "platform/net/NetworkServers.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <chrono>

#include "platform/rtl/Win1252.h"

namespace {

constexpr int kWaitMs = 400;
constexpr const char* kServiceTypes[] = {"_workstation._tcp", "_smb._tcp", "_device-info._tcp", "_ssh._tcp"};

using TClock = std::chrono::steady_clock;

struct TBrowseState {
  AvahiClient* Client = nullptr;
  std::vector<std::string> Names;
  int OpenBrowsers = 0;
  int OpenResolvers = 0;
};

void OnResolved(AvahiServiceResolver* Resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent Event,
                const char*, const char*, const char*, const char* HostName, const AvahiAddress*, uint16_t,
                AvahiStringList*, AvahiLookupResultFlags, void* UserData) {
  auto* state = static_cast<TBrowseState*>(UserData);
  if (Event == AVAHI_RESOLVER_FOUND && HostName) AddServerName(state->Names, HostName);
  avahi_service_resolver_free(Resolver);
  --state->OpenResolvers;
}

void OnBrowsed(AvahiServiceBrowser*, AvahiIfIndex Interface, AvahiProtocol Protocol, AvahiBrowserEvent Event,
               const char* Name, const char* Type, const char* Domain, AvahiLookupResultFlags, void* UserData) {
  auto* state = static_cast<TBrowseState*>(UserData);
  switch (Event) {
    case AVAHI_BROWSER_NEW:
      if (avahi_service_resolver_new(state->Client, Interface, Protocol, Name, Type, Domain, AVAHI_PROTO_UNSPEC,
                                     AvahiLookupFlags(0), OnResolved, state))
        ++state->OpenResolvers;
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_FAILURE:
      // Each browser reports one of these once; later news is not awaited.
      --state->OpenBrowsers;
      break;
    default:
      break;
  }
}

int StartBrowsers(TBrowseState& State) {
  int started = 0;
  for (const char* type : kServiceTypes)
    if (avahi_service_browser_new(State.Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                  AvahiLookupFlags(0), OnBrowsed, &State))
      ++started;
  return started;
}

void RunUntilAnsweredOrDue(AvahiSimplePoll* Poll, const TBrowseState& State) {
  const TClock::time_point due = TClock::now() + std::chrono::milliseconds(kWaitMs);
  while (State.OpenBrowsers > 0 || State.OpenResolvers > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - TClock::now()).count();
    if (left <= 0) return;
    if (avahi_simple_poll_iterate(Poll, static_cast<int>(left)) != 0) return;
  }
}

}  // namespace

std::string ServerNameFromHost(const std::string& AHostName) {
  return AHostName.substr(0, AHostName.find('.'));
}

void AddServerName(std::vector<std::string>& AList, const std::string& AHostName) {
  const std::string name = ServerNameFromHost(AHostName);
  if (name.empty()) return;
  const bool known =
      std::any_of(AList.begin(), AList.end(), [&](const std::string& entry) { return SameText(entry, name); });
  if (!known) AList.push_back(name);
}

std::vector<std::string> EnumNetworkServers() {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return {};
  TBrowseState state;
  int error = 0;
  // Without the daemon this fails at once instead of waiting for it.
  state.Client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  if (state.Client) {
    state.OpenBrowsers = StartBrowsers(state);
    RunUntilAnsweredOrDue(poll, state);
    // Frees the browsers and the resolvers still waiting as well.
    avahi_client_free(state.Client);
  }
  avahi_simple_poll_free(poll);
  return state.Names;
}
