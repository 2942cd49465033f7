// The TCP connections that the engine opens for a page without any request
// the interceptor sees: WebRTC's (TURN over TCP, and TCP candidates), to
// addresses the page names. They are held to the page's address space as
// its requests are (NetworkGuard), where they are made: in the engine's
// network thread, which runs in the program's own process.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace porone::platform {

// Whether the engine may be told to use a proxy: by `flags` (its command
// line), or, as it reads them, by the proxy variables of `environment`
// (http_proxy, https_proxy, all_proxy, ftp_proxy, auto_proxy, SOCKS_SERVER,
// in either case) or by KDE's proxy settings under KDE. The engine's
// connections to a proxy on this machine or the local network look like a
// page's own, so no connection is held back then.
bool EngineProxyMayBeSet(const QByteArray& flags, const QProcessEnvironment& environment);

// From now on, a TCP connection that the engine's network thread opens to
// an address more private than the space of the page on show (as the
// NetworkGuards of the live profiles judge them; the strictest counts) is
// refused as a closed port refuses it, unless a proxy may be set. Threads
// other than the engine's network thread are never touched: the window,
// the program's own look-ups and the desktop browser's start connect as
// always. A page's own requests never get this far: the interceptor
// refuses them first.
void GuardEngineConnections(const QByteArray& flags);

}  // namespace porone::platform
