// What the engine reaches for a page without any request the interceptor
// sees: WebRTC's TCP connections (TURN over TCP, and TCP candidates) and the
// host names it looks up, both to what the page names. They are held to the
// page's address space as its requests are (NetworkGuard), where they are
// made: in the engine's threads, which run in the program's own process.
// The calls of the C library that get here are replaced in
// EngineSockets.cpp, which only the program and the engine's tests link.
#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QProcessEnvironment>

namespace porone::platform {

// Whether the engine may be told to use a proxy: by `flags` (its command
// line), or, as it reads them, by the proxy variables of `environment`
// (http_proxy, https_proxy, all_proxy, ftp_proxy, auto_proxy, SOCKS_SERVER,
// in either case) or by KDE's proxy settings under KDE. The engine's
// connections to a proxy on this machine or the local network look like a
// page's own, so nothing is held back then.
bool EngineProxyMayBeSet(const QByteArray& flags, const QProcessEnvironment& environment);

// From now on the engine's connections and look-ups are held to the pages
// on show (below), unless a proxy may be set. Threads other than the
// engine's are never touched: the window, the guards' own look-ups and the
// desktop browser's start connect and resolve as always. A page's own
// requests never get this far: the interceptor refuses them first.
void GuardEngineConnections(const QByteArray& flags);

// Whether a TCP connection of `socket` to `address` that the engine's
// network thread opens is refused: it goes to an address more private than
// the space of the page on show (as the NetworkGuards of the live profiles
// judge it; the strictest counts).
bool RefusesEngineConnection(int socket, const sockaddr* address, socklen_t length);

// Whether the engine's look-up of the host name `name` on one of its
// threads is refused: a name that a page chose and the guards did not let
// it request is judged as a request to it would be, within the same limits
// of each showing (NetworkGuard), so that a page cannot have the engine
// look up names of its choosing past them.
bool RefusesEngineLookUp(const char* name);

}  // namespace porone::platform
