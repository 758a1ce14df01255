#pragma once
// Under AddressSanitizer: Mesa unloads its OpenGL driver when the display closes, and what
// the driver's own globals still hold then reads to LeakSanitizer as leaked from an unknown
// module. One more reference to each loaded driver keeps it mapped, so LeakSanitizer still
// sees those globals. Call it as the process ends; elsewhere it does nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>
#endif

inline void keepGlDriversMapped() {
#if defined(__SANITIZE_ADDRESS__)
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* name = info->dlpi_name;
        if (name && std::strstr(name, "/dri/") && std::strstr(name, "_dri.so"))
          static_cast<std::vector<std::string>*>(out)->emplace_back(name);
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD);
#endif
}
