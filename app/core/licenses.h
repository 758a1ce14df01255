#pragma once
// The licence registry the licences page reads, and the licences of the bundled
// fonts.

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

struct OvLicenseEntry {
  QStringList packages;
  QString text;
};

// Produces entries one by one into `sink` until it answers false.
using OvLicenseSource = std::function<void(const std::function<bool(const OvLicenseEntry&)>& sink)>;

class OvLicenseRegistry {
 public:
  static void addLicense(OvLicenseSource source);
  // Every entry of every source, in registration order.
  static QList<OvLicenseEntry> collect();
  static void reset();
};

// The licences of Newsreader, IBM Plex Sans and the Phosphor icons; each text is
// loaded from the assets when its entry is produced.
void bundledLicenses(const std::function<bool(const OvLicenseEntry&)>& sink);

// The licences of the libraries the program links, from their packages' copyright files in
// the assets; a missing asset gives an empty text.
void libraryLicenses(const std::function<bool(const OvLicenseEntry&)>& sink);

// The entries by package, packages in first-seen order, each with every text that names it.
QList<QPair<QString, QStringList>> ovLicensesByPackage(const QList<OvLicenseEntry>& entries);
