/*
 * Turns socket addresses into text and opens sockets for network lines. networkSocket() looks up
 * the form's host, then tries the addresses found in order and returns the first socket that binds
 * (passive) or connects. If none does, the Fd is empty and `why` tells the last failure. The
 * socket is non-blocking, but the lookup and the wait for a connect hold up the caller.
 */
#include "platform/host/lines/net.h"

#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string addressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  // IPv6 text has colons of its own; the brackets set the port apart.
  if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + service;
  return std::string(host) + ":" + service;
}

Fd networkSocket(const LineForm& form, int type, bool passive, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  int error = ::getaddrinfo(form.host.c_str(), form.port.c_str(), &hints, &found);
  if (error != 0) {
    why = form.host + ": " + ::gai_strerror(error);
    return {};
  }
  Fd fd;
  int lastErrno = 0;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd.reset(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      lastErrno = errno;
      continue;
    }
    int ok = 0;
    if (passive) {
      int on = 1;
      ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      ok = ::bind(fd.get(), a->ai_addr, a->ai_addrlen);
    } else {
      ok = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
      if (ok != 0 && errno == EINPROGRESS) {
        // The connect is still under way: once the socket is writable it is decided, and SO_ERROR
        // tells how. Each address gets at most a second.
        pollfd p = {fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 1) {
          int soError = 0;
          socklen_t len = sizeof soError;
          ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
          ok = soError ? -1 : 0;
          errno = soError;
        } else {
          errno = ETIMEDOUT;
        }
      }
    }
    if (ok == 0) break;
    // Saved before reset() closes the socket, which may change errno.
    lastErrno = errno;
    fd.reset();
  }
  ::freeaddrinfo(found);
  if (!fd) why = std::strerror(lastErrno);
  return fd;
}

}  // namespace platform
