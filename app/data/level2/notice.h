#pragma once
// Level II chunk notices (from the broker or a site listing), chunk names, the per-site topic
// and edge addresses, and the moment choices offered to the user.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "models/radar_measure.h"

enum class ChunkKind { start, intermediate, end };

std::optional<ChunkKind> chunkKindFromCode(const QString& code);
QChar chunkKindCode(ChunkKind kind);

struct Level2Notice {
  QString site;  // 4 upper-case characters
  int volume = 0;
  int chunk = 0;
  ChunkKind kind = ChunkKind::start;
  QString url;
  qint64 bytes = 0;  // 0 or less: unknown
  OvInstant stamp;
  std::optional<OvInstant> cachedAt;

  // "KTLX v123 #4I"
  QString text() const;

  // A broker notice; none when anything required is missing or malformed.
  static std::optional<Level2Notice> tryParse(const nlohmann::json& value);
  // Volume start time of a chunk name ("20240521-203012-004-I"); out-of-range fields carry over.
  static std::optional<OvInstant> parseChunkStamp(const QString& name);
};

// Listing order: stamp, then chunk number.
bool level2ListingLess(const Level2Notice& a, const Level2Notice& b);

// The topic filter of one radar's chunk notices.
QString level2TopicFor(const QString& site);
// Edge base address (no trailing "/") + "/nexrad/SITE/".
QString level2ListingUrl(const QString& site, const QString& edgeBase);
QString level2ListingUrl(const QString& site);  // on the configured edge
QString level2ChunkUrl(const QString& site, const QString& fileName, const QString& edgeBase);
QString level2ChunkUrl(const QString& site, const QString& fileName);

// Site ids from outside: 3 or 4 ASCII letters or digits.
bool level2SiteIdOk(const QString& site);

// One listing entry of a site folder; none when it is to be skipped.
std::optional<Level2Notice> level2ListingEntry(const nlohmann::json& entry, const QString& site,
                                               const QString& edgeBase);
// All usable entries of a listing array, in listing order.
std::vector<Level2Notice> level2ReadListing(const nlohmann::json& listing, const QString& site,
                                            const QString& edgeBase);

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime); none otherwise.
std::optional<OvInstant> level2ParseHttpDate(const QString& text);

struct Level2Product {
  QString moment;
  int cut = 1;
  QString label;
  QString note;

  RadarMeasure measure() const;
  QString key() const { return moment + QLatin1Char('@') + QString::number(cut); }
  Level2Product withCut(int c) const {
    Level2Product p = *this;
    p.cut = c;
    return p;
  }
  bool operator==(const Level2Product& o) const { return moment == o.moment && cut == o.cut; }
};

const std::vector<Level2Product>& level2Products();

enum class Level2Block { none, signedOut };

struct Level2Availability {
  bool signedIn = false;
  Level2Block block() const { return signedIn ? Level2Block::none : Level2Block::signedOut; }
};
