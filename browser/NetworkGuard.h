// Keeps the banner's pages off the user's own machine and network: a page
// loaded from a public address may not reach loopback, private or
// link-local addresses, by any kind of request.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace porone::platform {

// Where an address lies, from the most private to the most public, as the
// engine's own Private Network Access orders them: a request may go from a
// space to the same or a more public one, never to a more private one.
enum class AddressSpace { Local, Private, Public };

// Loopback (127/8, ::1), the unspecified addresses (0.0.0.0/8 and ::, which
// reach this machine too) and IPv4-mapped forms of these are Local; 10/8,
// 172.16/12, 192.168/16, 169.254/16, fc00::/7 and fe80::/10 are Private;
// every other address is Public. A null address is Public.
AddressSpace AddressSpaceOf(const QHostAddress& address);

// A request from a page in `client` to an address in `target` is one into
// a more private network.
inline bool IntoAMorePrivateNetwork(AddressSpace client, AddressSpace target) {
  return target < client;
}

// An address and port that the engine is told to count in another space
// (--ip-address-space-overrides=127.0.0.1:8080=public,[::1]:80=private),
// as the tests do so that their own server's pages count as public.
struct AddressSpaceOverride {
  QHostAddress address;
  int port;
  AddressSpace space;
};

// The overrides named in `flags` (a command line for the engine, switches
// separated by spaces); malformed entries are left out, as the engine
// leaves them out.
std::vector<AddressSpaceOverride> AddressSpaceOverrides(const QByteArray& flags);

// The space of `address` at `port`, overrides first.
AddressSpace EndpointSpace(const QHostAddress& address, int port,
                           const std::vector<AddressSpaceOverride>& overrides);

// The host names that need no look-up: "localhost" and the names below it,
// which the engine itself answers with loopback.
bool IsLocalhostName(const QString& host);

// What a showing may still spend on host names that are new to it: the
// engine's thread waits at most `nameMs` for any one name and `showingMs`
// in all, and at most `names` names are looked up; whole again at each
// showing. Safe to use from several threads at once.
class NameWaitBudget {
 public:
  NameWaitBudget(int nameMs, int showingMs, int names)
      : nameMs_(nameMs), showingMs_(showingMs), names_(names), leftMs_(showingMs), namesLeft_(names) {}

  // A showing begins, with the whole budget.
  void Renew() {
    leftMs_ = showingMs_;
    namesLeft_ = names_;
  }

  // How long the next look-up may wait, in milliseconds; 0 once the
  // showing has waited its budget.
  int Deadline() const { return std::min(nameMs_, leftMs_.load()); }

  // A look-up waited `ms`.
  void Spend(long long ms);

  // Whether one more name may be looked up, which it then counts: there is
  // time left to wait for it and a name left.
  bool TakeName();

 private:
  const int nameMs_;
  const int showingMs_;
  const int names_;
  std::atomic<int> leftMs_;
  std::atomic<int> namesLeft_;
};

class HostResolver;

// The interceptor of one profile. The first load of each showing is the
// program's own (the list, or an entry of it): where it comes from decides
// the page's address space, and every later request of the page, of its
// frames, workers and redirects, is refused when it goes into a more
// private space than the page's or than the frame's that asks. A host name
// is judged by the addresses it resolves to (the most private of them); a
// name that does not resolve within a quarter of a second, or once the
// showing has waited a second in all for names, is refused from pages that
// are not themselves on this machine. Refused requests never reach the
// network, so a closed port and an open one answer alike.
class NetworkGuard : public QWebEngineUrlRequestInterceptor {
 public:
  // `flags`: the engine's command line, for the address-space overrides.
  // Every request, refused or not, is handed on to `next` (when not null),
  // the profile's other interceptor: a profile has only one.
  NetworkGuard(const QByteArray& flags, QWebEngineUrlRequestInterceptor* next, QObject* parent);
  ~NetworkGuard() override;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // Whether the request `info` is to be refused; for an interceptor that
  // asks more than this guard.
  bool Refuses(const QWebEngineUrlRequestInfo& info);

  // Whether the page on show may not be sent to `target` by a navigation
  // the interceptor is not asked about first: a redirect of the page's own
  // navigation, which the engine follows on the network before it asks the
  // interceptor (so it is asked about where the page learns of it,
  // QWebEnginePage::acceptNavigationRequest), or a link the page would have
  // the desktop's browser open.
  bool RefusesDestination(const QUrl& target);

  // Whether the page on show may reach `address` at `port`.
  bool PageMayReach(const QHostAddress& address, int port) const;

  // Whether the engine may look `host` up for the page on show: a name the
  // page was let request, or one it could have been let request by its
  // addresses alone, judged within the showing's budget for names.
  bool PageMayLookUp(const QString& host);

 private:
  // The space of the host and port of `url`; none when a host name has not
  // resolved in time.
  std::optional<AddressSpace> SpaceOf(const QUrl& url);
  std::optional<AddressSpace> SpaceOfHost(const QString& host, int port);
  // Notes the host name of `target`, a request the page was let make.
  void Admit(const QUrl& target);

  const std::vector<AddressSpaceOverride> overrides_;
  QPointer<QWebEngineUrlRequestInterceptor> next_;
  std::unique_ptr<HostResolver> resolver_;
  // The page's address space: set by the program's own load and only ever
  // made more public by the page's later main-frame loads.
  std::atomic<AddressSpace> pageSpace_{AddressSpace::Public};
  // A quarter of a second for a name, a second in all and 64 new names for
  // each showing.
  NameWaitBudget wait_{250, 1000, 64};
  // The names the page on show was let request, at most so many.
  static constexpr std::size_t kMostAdmitted = 4096;
  std::mutex admittedMutex_;
  std::set<QString> admitted_;
};

// The guard of `profile`, or null.
NetworkGuard* NetworkGuardOf(const QObject* profile);

// Whether the pages on show under every live guard may reach `address` at
// `port`: none of them is more public than it. For the connections the
// engine opens without a request (EngineConnections.h).
bool PagesMayReach(const QHostAddress& address, int port);

// Whether the engine may look `host` up for the pages on show under every
// live guard (NetworkGuard::PageMayLookUp). For the names a page hands the
// engine without a request (EngineConnections.h).
bool PagesMayLookUp(const QString& host);

}  // namespace porone::platform
