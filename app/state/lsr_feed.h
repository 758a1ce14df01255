#pragma once
// LsrFeed: the local storm reports of the map's view box. A failed load keeps the list
// silently; at most kMaxDrawn markers are drawn. The backend client belongs to the owner.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <algorithm>
#include <span>

#include "core/notifier.h"
#include "data/api.h"
#include "models/lsr.h"
#include "state/feed_request.h"

class LsrFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxDrawn = 250;

  explicit LsrFeed(OvApi* api, QObject* parent = nullptr);

  bool enabled() const { return _enabled; }
  int hours() const { return _hours; }
  const std::vector<OvLsrReport>& reports() const { return _reports; }

  void setEnabled(bool on);
  QCoro::Task<void> load(LatLngBounds box);
  void dispose();

  // The first kMaxDrawn reports, in answer order.
  std::span<const OvLsrReport> drawn() const {
    return {_reports.data(), std::min(_reports.size(), kMaxDrawn)};
  }
  const OvLsrReport* byId(std::optional<long long> id) const;

 private:
  void _notify();

  QPointer<OvApi> _api;
  bool _enabled = false;
  int _hours = 6;
  std::vector<OvLsrReport> _reports;
  OvFeedRequest _request;
  bool _disposed = false;
};
