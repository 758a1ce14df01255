/*
 * Declares a notifier that offers the outlook layer's state through const accessors, while its
 * coroutines fill the private fields behind them. The catalogue and the selected product's areas
 * have a separate OvFeedRequest, loaded flag or time, so one can be pending or failed without the
 * other. The layer starts disabled, with a default product, until its owner calls setEnabled() and
 * load().
 */
#pragma once
// OutlookFeed: the catalogue of published outlooks (asked for once), the selected product's
// risk areas (kept when a reload fails), and the pane's note and status. The backend client
// belongs to the owner.

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/clock.h"
#include "core/notifier.h"
#include "data/api.h"
#include "models/outlook.h"
#include "state/feed_request.h"

class OutlookFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRefreshEvery{300};

  // The clock is kept by reference and has to outlive the feed. The client is held through a
  // QPointer, which turns null if the client is destroyed first.
  explicit OutlookFeed(OvApi* api, OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  bool enabled() const { return _enabled; }
  bool unreachable() const { return _unreachable; }
  bool catalogueLoaded() const { return _catalogueLoaded; }
  bool catalogueFailed() const { return _catalogueFailed; }
  const std::vector<OvOutlookSummary>& catalogue() const { return _catalogue; }
  const std::optional<OvOutlookSummary>& summary() const { return _summary; }
  const std::vector<OvOutlookArea>& areas() const { return _areas; }
  const QString& product() const { return _product; }
  const std::optional<OvInstant>& fetchedAt() const { return _fetchedAt; }

  bool due() const;
  QCoro::Task<void> refresh();
  QCoro::Task<void> load();
  QCoro::Task<void> loadCatalog();
  void setEnabled(bool on);
  void setProduct(const QString& product);
  // Built from the current areas at each call, so the rows cannot lag behind them.
  std::vector<OvOutlookArea> legend() const { return outlookLegendRows(_areas); }
  QString note() const;
  std::optional<QString> status() const;
  void dispose();

 private:
  void _notify();

  QPointer<OvApi> _api;
  OvClock& _clock;
  bool _enabled = false;
  bool _unreachable = false;
  bool _catalogueLoaded = false;
  bool _catalogueFailed = false;
  std::vector<OvOutlookSummary> _catalogue;
  std::optional<OvOutlookSummary> _summary;
  std::vector<OvOutlookArea> _areas;
  QString _product = QStringLiteral("day1-categorical");
  QString _requestedProduct;
  OvFeedRequest _request;
  OvFeedRequest _catalogueRequest;
  std::optional<OvInstant> _fetchedAt;
  bool _catalogueStarted = false;
  bool _disposed = false;
};
