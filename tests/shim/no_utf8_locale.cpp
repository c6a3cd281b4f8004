// Preloaded into the program by a test: a system on which no UTF-8 locale
// can be set. Every request for a character set other than "C" fails.
#include <clocale>
#include <cstring>

#include <dlfcn.h>

extern "C" char *setlocale(int category, const char *name) {
  using Real = char *(*)(int, const char *);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setlocale"));
  if (name && (category == LC_CTYPE || category == LC_ALL) && std::strcmp(name, "C") != 0 &&
      std::strcmp(name, "POSIX") != 0)
    return nullptr;
  return real(category, name);
}
