#pragma once
// StormFeed: the storm scan of the map's view box, its ranking for the side list and the
// storm layer's one-line status. The backend client belongs to the owner.

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/notifier.h"
#include "data/api.h"
#include "models/storm.h"
#include "state/feed_request.h"

class StormFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr int kMaxRanked = 120;

  explicit StormFeed(OvApi* api, QObject* parent = nullptr);

  bool enabled() const { return _enabled; }
  bool unreachable() const { return _unreachable; }
  const OvStormScan& scan() const { return _scan; }
  int leadMinutes() const { return _leadMinutes; }

  void setEnabled(bool on);
  // 10, 20, 30, 45 or 60; anything else is ignored.
  void setLead(int minutes);
  QCoro::Task<void> load(LatLngBounds box);
  void dispose();

  const OvStormCell* byId(std::optional<long long> id) const;
  int count() const { return static_cast<int>(_scan.cells.size()); }
  int alerted() const;
  int severe() const;
  int rotations() const { return static_cast<int>(_scan.couplets.size()); }
  bool stale() const;
  std::vector<OvStormCell> ranked() const;
  QString note() const;

 private:
  void _notify();

  QPointer<OvApi> _api;
  bool _enabled = false;
  bool _unreachable = false;
  // An answer or a failure came since the layer was switched on: an empty scan means none.
  bool _heard = false;
  OvStormScan _scan;
  int _leadMinutes = 30;
  OvFeedRequest _request;
  bool _disposed = false;
};
