#pragma once
// The edge's site directory: which radars it carries, when each last got a chunk, and how
// fresh a radar site's Level II feed is.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/instant.h"

class OvClock;
class OvHttp;
struct RadarSite;

class Level2Sites {
 public:
  explicit Level2Sites(OvClock* clock = nullptr, QString edgeBase = {});
  ~Level2Sites();

  // Reads the directory (at most once per 120 s); true when it was the first directory or
  // some site's sending flag changed. Never fails.
  QCoro::Task<bool> load();
  bool absorb(const nlohmann::json& directory, OvInstant startedAt);

  bool sending(const QString& site) const;
  bool carries(const QString& site) const;
  std::optional<QString> icaoFor(const QString& site) const;
  std::optional<OvInstant> lastChunk(const QString& site) const;
  std::optional<OvInstant> newest() const { return _newest; }
  bool loaded() const { return _loaded; }

  // The directory's fixed modification-time form ("Tue, 21 May 2024 20:30:12 GMT").
  static std::optional<OvInstant> parseFolderTime(const QString& text);

 private:
  OvClock& _clock;
  QString _edge;
  std::unique_ptr<OvHttp> _client;
  QHash<QString, QString> _ids;
  QHash<QString, OvInstant> _lastChunks;
  std::optional<OvInstant> _newest;
  bool _loaded = false;
  bool _loading = false;
  std::optional<OvInstant> _loadedAt;
};

enum class SiteFeedState { unknown, silent, lagging, feeding, none };

struct SiteFeed {
  SiteFeedState state = SiteFeedState::unknown;
  QString text;
};

SiteFeed siteFreshness(const RadarSite& site, const Level2Sites& sites, OvInstant now);
// "just now", "5 min ago", "about 2 hours ago".
QString level2AgeText(std::chrono::microseconds age);
bool radarSiteShown(const RadarSite& site, double zoom);
QString radarInstrument(const RadarSite& site);
