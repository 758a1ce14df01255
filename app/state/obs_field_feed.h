#pragma once
// ObsFieldFeed: which observation layers of the radar map are on, the manifest of the current
// cycle (fetched when due), the wind grid of that cycle while the wind layer is on, the
// server's units when the display units are automatic, and each layer's status sentence.

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>
#include <set>

#include "core/cancel_token.h"
#include "core/instant.h"
#include "core/notifier.h"
#include "data/obs_field.h"
#include "data/wind_grid.h"

class OvApi;
class OvClock;

class ObsFieldFeed : public OvNotifier {
  Q_OBJECT
 public:
  // The manifest is fetched again at most this often while a layer is on.
  static constexpr std::chrono::seconds kManifestInterval{150};

  // `api` is not owned: the radar map owns and closes it.
  explicit ObsFieldFeed(OvApi& api, OvClock* clock = nullptr, QObject* parent = nullptr);

  bool isOn(const QString& layer) const;
  void setOn(const QString& layer, bool on);
  void setWindEnabled(bool enabled);
  void setRainWindow(const QString& window);

  bool active() const;
  bool due() const;
  QCoro::Task<void> refresh();
  QCoro::Task<void> load();
  QCoro::Task<void> probe();

  bool published(const QString& layer) const;
  std::optional<ObsFieldEntry> entryOf(const QString& layer) const;
  std::optional<ObsFieldEntry> legendEntryOf(const QString& layer) const;
  std::optional<QString> readerUnit() const;
  std::optional<QString> readerSpeedUnit() const;
  std::optional<QString> readerPressureUnit() const;

  bool downOf(const QString& layer) const;
  QString noteOf(const QString& layer) const;
  QString windNote() const;
  bool windDown() const;
  std::optional<std::chrono::microseconds> age() const;
  QString ageText() const;

  void dispose();

  const std::set<QString>& layers() const { return _layers; }
  const QString& rainWindow() const { return _rainWindow; }
  bool manifestAnswered() const { return _manifestAnswered; }
  bool manifestFailed() const { return _manifestFailed; }
  const ObsFieldManifest& manifest() const { return _manifest; }
  std::optional<OvInstant> fetchedAt() const { return _fetchedAt; }
  bool windEnabled() const { return _windEnabled; }
  const WindGridPtr& windGrid() const { return _windGrid; }
  const std::optional<QString>& windCycle() const { return _windCycle; }
  bool windFailed() const { return _windFailed; }
  bool unitsResolved() const { return _unitsResolved; }
  const std::optional<QString>& serverTemperatureUnit() const { return _serverTemperatureUnit; }
  const std::optional<QString>& serverSpeedUnit() const { return _serverSpeedUnit; }
  const std::optional<QString>& serverPressureUnit() const { return _serverPressureUnit; }
  bool disposed() const { return _disposed; }

 private:
  QCoro::Task<void> _fetchManifest();
  QCoro::Task<void> _loadWind();
  QCoro::Task<void> _resolveUnits();
  void _idle();
  QString _fieldKeyOf(const QString& layer) const;

  OvApi& _api;
  OvClock& _clock;
  std::set<QString> _layers;
  QString _rainWindow = QStringLiteral("rain_1h");
  bool _manifestAnswered = false;
  bool _manifestFailed = false;
  ObsFieldManifest _manifest;
  std::optional<OvInstant> _fetchedAt;
  bool _windEnabled = false;
  WindGridPtr _windGrid;
  std::optional<QString> _windCycle;
  bool _windFailed = false;
  bool _unitsResolved = false;
  std::optional<QString> _serverTemperatureUnit;
  std::optional<QString> _serverSpeedUnit;
  std::optional<QString> _serverPressureUnit;
  std::optional<OvCancelToken> _manifestToken;
  std::optional<OvCancelToken> _windToken;
  std::optional<OvCancelToken> _unitsToken;
  bool _disposed = false;
};
