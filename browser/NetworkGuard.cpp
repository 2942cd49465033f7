// The banner's guard of the user's network (NetworkGuard.h): the address
// spaces, the engine's overrides of them, host names looked up with a
// deadline, and the interceptor that asks them all.
#include "NetworkGuard.h"

#include "EngineConnections.h"

#include <netdb.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <QWebEngineUrlRequestInfo>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace porone::platform {

namespace {

bool InIPv4Net(quint32 address, quint32 net, int bits) {
  const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
  return (address & mask) == net;
}

AddressSpace MorePublic(AddressSpace a, AddressSpace b) { return std::max(a, b); }

bool IsNetworkScheme(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == u"http" || scheme == u"https" || scheme == u"ws" || scheme == u"wss";
}

int PortOf(const QUrl& url) {
  const bool secure = url.scheme() == u"https" || url.scheme() == u"wss";
  return url.port(secure ? 443 : 80);
}

std::optional<AddressSpace> SpaceNamed(const QByteArray& name) {
  if (name == "local") return AddressSpace::Local;
  if (name == "private") return AddressSpace::Private;
  if (name == "public") return AddressSpace::Public;
  return std::nullopt;
}

}  // namespace

bool NameWaitBudget::TakeName() {
  if (Deadline() <= 0) return false;
  int left = namesLeft_.load();
  while (left > 0 && !namesLeft_.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

void NameWaitBudget::Spend(long long ms) {
  const int spent = static_cast<int>(std::clamp<long long>(ms, 0, showingMs_));
  int left = leftMs_.load();
  while (!leftMs_.compare_exchange_weak(left, std::max(0, left - spent))) {
  }
}

AddressSpace AddressSpaceOf(const QHostAddress& address) {
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);  // also for ::ffff:a.b.c.d
  if (mapped) {
    if (InIPv4Net(v4, 0x7f000000, 8) || InIPv4Net(v4, 0x00000000, 8)) return AddressSpace::Local;
    if (InIPv4Net(v4, 0x0a000000, 8) || InIPv4Net(v4, 0xac100000, 12) ||
        InIPv4Net(v4, 0xc0a80000, 16) || InIPv4Net(v4, 0xa9fe0000, 16)) {
      return AddressSpace::Private;
    }
    return AddressSpace::Public;
  }
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return AddressSpace::Public;
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  if (address == QHostAddress(QHostAddress::LocalHostIPv6) || address == QHostAddress(QHostAddress::AnyIPv6)) {
    return AddressSpace::Local;
  }
  if ((v6[0] & 0xfe) == 0xfc) return AddressSpace::Private;                        // fc00::/7
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return AddressSpace::Private;       // fe80::/10
  return AddressSpace::Public;
}

std::vector<AddressSpaceOverride> AddressSpaceOverrides(const QByteArray& flags) {
  static const QByteArray kSwitch = "--ip-address-space-overrides=";
  std::vector<AddressSpaceOverride> overrides;
  for (const QByteArray& word : flags.split(' ')) {
    if (!word.startsWith(kSwitch)) continue;
    overrides.clear();  // the engine takes the last of a switch given twice
    for (const QByteArray& entry : word.mid(kSwitch.size()).split(',')) {
      const qsizetype equals = entry.lastIndexOf('=');
      const qsizetype colon = entry.lastIndexOf(':', equals);
      if (equals < 0 || colon < 0) continue;
      QByteArray host = entry.left(colon);
      if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
      bool isPort = false;
      const int port = entry.mid(colon + 1, equals - colon - 1).toInt(&isPort);
      const std::optional<AddressSpace> space = SpaceNamed(entry.mid(equals + 1));
      QHostAddress address;
      if (!isPort || port < 0 || port > 65535 || !space || !address.setAddress(QString::fromLatin1(host))) {
        continue;
      }
      overrides.push_back({address, port, *space});
    }
  }
  return overrides;
}

AddressSpace EndpointSpace(const QHostAddress& address, int port,
                           const std::vector<AddressSpaceOverride>& overrides) {
  for (const AddressSpaceOverride& o : overrides) {
    if (o.port == port && o.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) return o.space;
  }
  return AddressSpaceOf(address);
}

bool IsLocalhostName(const QString& host) {
  QString name = host.toLower();
  if (name.endsWith(u'.')) name.chop(1);
  return name == u"localhost" || name.endsWith(u".localhost");
}

// Looks host names up on threads of their own, so that the engine's thread
// waits no longer than a deadline, and keeps the answers for a minute. A
// page that asks for many names that answer slowly gets no more than a few
// look-ups at a time; the rest are refused at once.
class HostResolver {
 public:
  using Addresses = std::vector<QHostAddress>;
  using Clock = std::chrono::steady_clock;

  // The addresses of `host`, once they are known within `deadline`; a name
  // not asked for within the last minute is looked up only when
  // `mayLookUp()` says so.
  template <typename MayLookUp>
  std::optional<Addresses> Resolve(const QString& host, std::chrono::milliseconds deadline, MayLookUp mayLookUp) {
    std::shared_future<Addresses> answer;
    {
      const std::lock_guard lock(state_->mutex);
      const Clock::time_point now = Clock::now();
      auto known = state_->answers.find(host);
      if (known != state_->answers.end() && now - known->second.asked > kKept &&
          known->second.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        state_->answers.erase(known);
        known = state_->answers.end();
      }
      if (known == state_->answers.end()) {
        if (state_->pending >= kMostPending || !mayLookUp()) return std::nullopt;
        if (state_->answers.size() >= kMostKept) state_->answers.clear();
        ++state_->pending;
        auto promise = std::make_shared<std::promise<Addresses>>();
        known = state_->answers.emplace(host, Answer{promise->get_future().share(), now}).first;
        // The thread keeps the state alive: the guard may go first.
        std::thread([state = state_, promise, name = host.toUtf8(), showing = state_->showing] {
          // Named as the program's own: the engine's look-ups are held to
          // the guards (EngineConnections.h), this one is the guard's.
          prctl(PR_SET_NAME, "porone-look-up");
          promise->set_value(LookUp(name));
          const std::lock_guard lock(state->mutex);
          if (state->showing == showing) --state->pending;
        }).detach();
      }
      answer = known->second.answer;
    }
    if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  // A showing begins: the look-ups of the one before that have not been
  // answered yet (slow names) no longer count against it.
  void Renew() {
    const std::lock_guard lock(state_->mutex);
    ++state_->showing;
    state_->pending = 0;
  }

 private:
  static constexpr int kMostPending = 4;
  static constexpr std::size_t kMostKept = 4096;
  static constexpr std::chrono::seconds kKept{60};

  struct Answer {
    std::shared_future<Addresses> answer;
    Clock::time_point asked;
  };

  static Addresses LookUp(const QByteArray& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Addresses addresses;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) addresses.emplace_back(a->ai_addr);
    freeaddrinfo(found);
    return addresses;
  }

  struct State {
    std::mutex mutex;
    std::map<QString, Answer> answers;
    int pending = 0;      // look-ups of this showing not yet answered
    unsigned showing = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

namespace {

// The live guards, for the engine's network thread.
struct Guards {
  std::mutex mutex;
  std::vector<NetworkGuard*> live;
};

Guards& LiveGuards() {
  static Guards* guards = new Guards;  // asked until the process ends
  return *guards;
}

}  // namespace

NetworkGuard::NetworkGuard(const QByteArray& flags, QWebEngineUrlRequestInterceptor* next, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent),
      overrides_(AddressSpaceOverrides(flags)),
      next_(next),
      resolver_(std::make_unique<HostResolver>()) {
  {
    Guards& guards = LiveGuards();
    const std::lock_guard<std::mutex> lock(guards.mutex);
    guards.live.push_back(this);
  }
  GuardEngineConnections(flags);
}

NetworkGuard::~NetworkGuard() {
  Guards& guards = LiveGuards();
  const std::lock_guard<std::mutex> lock(guards.mutex);
  guards.live.erase(std::remove(guards.live.begin(), guards.live.end(), this), guards.live.end());
}

bool NetworkGuard::PageMayReach(const QHostAddress& address, int port) const {
  return !IntoAMorePrivateNetwork(pageSpace_, EndpointSpace(address, port, overrides_));
}

bool PagesMayReach(const QHostAddress& address, int port) {
  Guards& guards = LiveGuards();
  const std::lock_guard<std::mutex> lock(guards.mutex);
  return std::all_of(guards.live.begin(), guards.live.end(),
                     [&](const NetworkGuard* guard) { return guard->PageMayReach(address, port); });
}

bool PagesMayLookUp(const QString& host) {
  Guards& guards = LiveGuards();
  const std::lock_guard<std::mutex> lock(guards.mutex);
  return std::all_of(guards.live.begin(), guards.live.end(),
                     [&](NetworkGuard* guard) { return guard->PageMayLookUp(host); });
}

bool NetworkGuard::PageMayLookUp(const QString& host) {
  const AddressSpace client = pageSpace_;
  if (client == AddressSpace::Local) return true;  // a page on this machine may go anywhere
  {
    const std::lock_guard lock(admittedMutex_);
    if (admitted_.count(host.toLower())) return true;
  }
  // With no port named, no override of the engine's counts: the name is as
  // private as its addresses are.
  const std::optional<AddressSpace> space = SpaceOfHost(host, -1);
  return space && !IntoAMorePrivateNetwork(client, *space);
}

std::optional<AddressSpace> NetworkGuard::SpaceOf(const QUrl& url) {
  // A name as the resolver reads it: in ASCII (an international name in
  // its xn-- form).
  return SpaceOfHost(url.host(QUrl::FullyEncoded), PortOf(url));
}

std::optional<AddressSpace> NetworkGuard::SpaceOfHost(const QString& host, int port) {
  QHostAddress literal;
  if (literal.setAddress(host)) return EndpointSpace(literal, port, overrides_);
  if (IsLocalhostName(host)) return AddressSpace::Local;
  // The engine's thread waits, within the showing's budget.
  using std::chrono::milliseconds;
  const auto asked = HostResolver::Clock::now();
  const auto addresses = resolver_->Resolve(host, milliseconds(wait_.Deadline()), [this] { return wait_.TakeName(); });
  wait_.Spend(std::chrono::duration_cast<milliseconds>(HostResolver::Clock::now() - asked).count());
  if (!addresses) return std::nullopt;
  // A name that resolves nowhere reaches nothing; one that resolves to
  // several addresses is as private as the most private of them.
  AddressSpace space = AddressSpace::Public;
  for (const QHostAddress& address : *addresses) {
    space = std::min(space, EndpointSpace(address, port, overrides_));
  }
  return space;
}

bool NetworkGuard::Refuses(const QWebEngineUrlRequestInfo& info) {
  const QUrl target = info.requestUrl();
  if (!IsNetworkScheme(target)) return false;  // data:, blob:, about: reach no network
  const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  // The program's own load: no page asked for it, and the address on show
  // is already the one loaded, which it is not for the load's redirects.
  if (mainFrame && info.initiator().isEmpty() &&
      info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped &&
      info.firstPartyUrl() == target) {
    // The page is where it comes from; a name that does not resolve in time
    // counts as public.
    wait_.Renew();
    resolver_->Renew();
    pageSpace_ = SpaceOf(target).value_or(AddressSpace::Public);
    Admit(target);
    return false;
  }
  AddressSpace client = pageSpace_;
  if (const QUrl initiator = info.initiator(); IsNetworkScheme(initiator) && client != AddressSpace::Public) {
    client = MorePublic(client, SpaceOf(initiator).value_or(AddressSpace::Public));
  }
  if (client == AddressSpace::Local) return false;  // a page on this machine may go anywhere
  const std::optional<AddressSpace> space = SpaceOf(target);
  if (!space || IntoAMorePrivateNetwork(client, *space)) return true;
  // A redirect or a navigation of the page itself: from then on the page
  // is no more private than where it went.
  if (mainFrame) pageSpace_ = MorePublic(pageSpace_, *space);
  Admit(target);
  return false;
}

void NetworkGuard::Admit(const QUrl& target) {
  // The engine looks the name up itself when it connects.
  const QString host = target.host(QUrl::FullyEncoded).toLower();
  if (QHostAddress literal; literal.setAddress(host)) return;
  const std::lock_guard lock(admittedMutex_);
  if (admitted_.size() < kMostAdmitted) admitted_.insert(host);
}

bool NetworkGuard::RefusesDestination(const QUrl& target) {
  if (!IsNetworkScheme(target)) return false;
  const AddressSpace client = pageSpace_;
  if (client == AddressSpace::Local) return false;
  const std::optional<AddressSpace> space = SpaceOf(target);
  if (!space || IntoAMorePrivateNetwork(client, *space)) return true;
  Admit(target);
  return false;
}

NetworkGuard* NetworkGuardOf(const QObject* profile) {
  if (!profile) return nullptr;
  for (QObject* child : profile->children()) {
    if (auto* guard = dynamic_cast<NetworkGuard*>(child)) return guard;
  }
  return nullptr;
}

void NetworkGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (Refuses(info)) info.block(true);
  if (next_) next_->interceptRequest(info);
}

}  // namespace porone::platform
