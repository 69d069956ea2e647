// Preloaded into a program under test: a name lookup of any host ending in ".slow.test"
// takes 20 seconds, as with a resolver that does not answer; every other lookup is the
// C library's.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <string_view>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  std::string_view name = node ? node : "";
  constexpr std::string_view kSlow = ".slow.test";
  if (name.size() >= kSlow.size() && name.substr(name.size() - kSlow.size()) == kSlow) {
    ::sleep(20);
    return EAI_AGAIN;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
