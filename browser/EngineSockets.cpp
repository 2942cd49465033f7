// The calls of the C library through which the engine reaches the network
// for a page past the request interceptor, replaced for the whole process:
// connect() and getaddrinfo(). Every library of the process calls these in
// place of the C library's; only the engine's threads are ever answered
// otherwise (EngineConnections.h). Linked only into the program and the
// tests that run the engine, never into the platform library: every other
// program keeps the C library's own.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "EngineConnections.h"

extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (porone::platform::RefusesEngineConnection(socket, address, length)) {
    errno = ECONNREFUSED;  // as a closed port answers, at once
    return -1;
  }
  return next(socket, address, length);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (porone::platform::RefusesEngineLookUp(node)) return EAI_NONAME;  // as a name that does not exist
  return next(node, service, hints, result);
}
