/*
 * Collects license entries by running registered source callbacks in the order they were added,
 * each pushing its entries into a sink. The bundled source feeds three license texts from the
 * app's resources, read through a cache.
 */
#include "licenses.h"

#include <QFile>
#include <QHash>
#include <vector>

namespace {
std::vector<OvLicenseSource>& sources() {
  static std::vector<OvLicenseSource> s;
  return s;
}

// The asset bundle caches what it loaded once.
QString loadAsset(const QString& path) {
  static QHash<QString, QString> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return *it;
  QFile f(QStringLiteral(":/") + path);
  // A resource that cannot be opened gives an empty text, which is cached as well, so later calls
  // do not try the file again.
  const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  cache.insert(path, text);
  return text;
}
}  // namespace

void OvLicenseRegistry::addLicense(OvLicenseSource source) {
  sources().push_back(std::move(source));
}

QList<OvLicenseEntry> OvLicenseRegistry::collect() {
  QList<OvLicenseEntry> out;
  for (const auto& source : sources())
    source([&out](const OvLicenseEntry& e) {
      out << e;
      return true;
    });
  return out;
}

void OvLicenseRegistry::reset() { sources().clear(); }

void bundledLicenses(const std::function<bool(const OvLicenseEntry&)>& sink) {
  static const struct {
    const char* package;
    const char* asset;
  } kEntries[] = {
      {"Newsreader", "assets/licenses/Newsreader-OFL.txt"},
      {"IBM Plex Sans", "assets/licenses/IBMPlexSans-OFL.txt"},
      {"Phosphor Icons", "assets/licenses/Phosphor-MIT.txt"},
  };
  for (const auto& e : kEntries) {
    // A false from the sink ends the walk before the next text is loaded; the sink in collect
    // returns true to get them all.
    if (!sink({QStringList{QString::fromUtf8(e.package)}, loadAsset(QString::fromUtf8(e.asset))}))
      return;
  }
}
