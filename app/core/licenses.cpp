/*
 * Keeps a list of licence sources, runs them on request and groups what they produce by package. A
 * source is a function that pushes entries into a sink; bundledLicenses and libraryLicenses have
 * that shape and take their texts from Qt resources through loadAsset. The source list and the
 * text cache are shared statics without a lock, so calls must not overlap between threads.
 */
#include "core/licenses.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <vector>

namespace {
std::vector<OvLicenseSource>& sources() {
  // Built on the first call, so a source can be registered even during static initialisation.
  static std::vector<OvLicenseSource> s;
  return s;
}

// The asset bundle caches what it loaded once.
QString loadAsset(const QString& path) {
  static QHash<QString, QString> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return *it;
  QFile f(QStringLiteral(":/") + path);
  const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  // A failed open is cached as an empty text too, so that path is not tried again.
  cache.insert(path, text);
  return text;
}
}  // namespace

void OvLicenseRegistry::addLicense(OvLicenseSource source) {
  sources().push_back(std::move(source));
}

QList<OvLicenseEntry> OvLicenseRegistry::collect() {
  QList<OvLicenseEntry> out;
  // A source must not call addLicense or reset while it runs, since this loop is walking the same
  // vector.
  for (const auto& source : sources())
    source([&out](const OvLicenseEntry& e) {
      out << e;
      return true;
    });
  return out;
}

// Drops the sources only; texts already loaded stay in the loadAsset cache.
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
    // A false from the sink ends the run before the next text is loaded.
    if (!sink({QStringList{QString::fromUtf8(e.package)}, loadAsset(QString::fromUtf8(e.asset))}))
      return;
  }
}

void libraryLicenses(const std::function<bool(const OvLicenseEntry&)>& sink) {
  static const struct {
    const char* package;
    const char* asset;
  } kEntries[] = {
      {"Qt", "assets/licenses/libraries/Qt.txt"},
      {"QCoro", "assets/licenses/libraries/QCoro.txt"},
      {"QtKeychain", "assets/licenses/libraries/QtKeychain.txt"},
      {"nlohmann/json", "assets/licenses/libraries/nlohmann-json.txt"},
      {"Eclipse Paho MQTT C", "assets/licenses/libraries/paho-mqtt-c.txt"},
      {"Eclipse Paho MQTT C++", "assets/licenses/libraries/paho-mqtt-cpp.txt"},
      {"libserialport", "assets/licenses/libraries/libserialport.txt"},
      {"bzip2", "assets/licenses/libraries/bzip2.txt"},
      {"protozero", "assets/licenses/libraries/protozero.txt"},
  };
  for (const auto& e : kEntries) {
    if (!sink({QStringList{QString::fromUtf8(e.package)}, loadAsset(QString::fromUtf8(e.asset))}))
      return;
  }
}

QList<QPair<QString, QStringList>> ovLicensesByPackage(const QList<OvLicenseEntry>& entries) {
  QList<QPair<QString, QStringList>> out;
  for (const OvLicenseEntry& e : entries) {
    for (const QString& package : e.packages) {
      // A linear search over a list, not a map, keeps packages in first-seen order.
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == package; });
      if (it == out.end()) {
        out.append({package, {}});
        // append may move the list's storage, so the iterator is taken again, at the new last
        // element.
        it = out.end() - 1;
      }
      // An entry x for A and B followed by y for A gives A: x, y and B: x.
      it->second << e.text;
    }
  }
  return out;
}
