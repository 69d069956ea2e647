// Preloaded into a program under test: a name lookup of any host ending in ".slow.test"
// takes SLOW_RESOLVER_SECONDS (20 by default) and fails, as with a resolver that does not
// answer, and each one is counted as a line in the file SLOW_RESOLVER_LOG, when set.
// Every other lookup is the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  std::string_view name = node ? node : "";
  constexpr std::string_view kSlow = ".slow.test";
  if (name.size() >= kSlow.size() && name.substr(name.size() - kSlow.size()) == kSlow) {
    if (const char* log = std::getenv("SLOW_RESOLVER_LOG")) {
      int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, "lookup\n", 7);
        ::close(fd);
      }
    }
    const char* seconds = std::getenv("SLOW_RESOLVER_SECONDS");
    ::usleep(static_cast<useconds_t>((seconds ? std::atof(seconds) : 20.0) * 1e6));
    return EAI_AGAIN;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
