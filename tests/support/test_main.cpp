// The main of every test binary: an offscreen Qt application with private
// runtime and cache folders, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Mesa unloads its OpenGL driver when the display closes, and what the driver's own
// globals still hold then reads as leaked from an unknown module. One more reference to
// each loaded driver keeps it mapped, so LeakSanitizer still sees those globals.
void keepGlDriversMapped() {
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
}

}  // namespace
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtimeDir;
  QTemporaryDir cacheDir;
  QTemporaryDir configDir;
  qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
  qputenv("XDG_CACHE_HOME", cacheDir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("orvanta-tests");
  const int failed = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  keepGlDriversMapped();
#endif
  return failed;
}
