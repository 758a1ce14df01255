#pragma once
// The map's feeds of other spotters: shared positions (emptied on failure, with a note) and
// recent public reports (kept on failure). The backend client belongs to the owner.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <algorithm>
#include <span>

#include "core/notifier.h"
#include "data/api.h"
#include "models/other_spotters.h"
#include "state/feed_request.h"

class SpotterPositionFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxDrawn = 500;

  explicit SpotterPositionFeed(OvApi* api, QObject* parent = nullptr);

  bool enabled() const { return _enabled; }
  bool unreachable() const { return _unreachable; }
  const std::vector<OvSpotterPosition>& positions() const { return _positions; }
  std::span<const OvSpotterPosition> drawn() const {
    return {_positions.data(), std::min(_positions.size(), kMaxDrawn)};
  }
  QString note() const;

  void setEnabled(bool on);
  QCoro::Task<void> load(LatLngBounds box);
  void dispose();

 private:
  QPointer<OvApi> _api;
  bool _enabled = false;
  bool _unreachable = false;
  // An answer or a failure came since the layer was switched on: no position means none.
  bool _heard = false;
  std::vector<OvSpotterPosition> _positions;
  OvFeedRequest _request;
  bool _disposed = false;
};

class SpotterReportFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxDrawn = 300;

  explicit SpotterReportFeed(OvApi* api, QObject* parent = nullptr);

  bool enabled() const { return _enabled; }
  int windowHours() const { return _windowHours; }
  const std::vector<OvSpotterReport>& reports() const { return _reports; }
  std::span<const OvSpotterReport> drawn() const {
    return {_reports.data(), std::min(_reports.size(), kMaxDrawn)};
  }
  const OvSpotterReport* byRef(const std::optional<QString>& ref) const;

  void setEnabled(bool on);
  QCoro::Task<void> load(LatLngBounds box);
  void dispose();

 private:
  QPointer<OvApi> _api;
  bool _enabled = false;
  int _windowHours = 2;
  std::vector<OvSpotterReport> _reports;
  OvFeedRequest _request;
  bool _disposed = false;
};
