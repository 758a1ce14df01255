/*
 * Turns Qt Positioning's signals into one callback per position request. The default source is
 * looked up on first need and then shared by the service check, the permission answers and the
 * requests themselves. Each request hangs its two connections on a context object of its own, so
 * the first fix or error ends that request and leaves the source in place for the next one.
 */
#include "qt_geolocation.h"

#include <QGeoPositionInfoSource>

QtGeolocation::QtGeolocation() = default;

QGeoPositionInfoSource* QtGeolocation::source() {
  // The flag, not the pointer, marks the lookup as done: createDefaultSource returns null where no
  // source can be made, and that answer is kept as well.
  if (!_triedSource) {
    _triedSource = true;
    _source = QGeoPositionInfoSource::createDefaultSource(this);
  }
  return _source;
}

bool QtGeolocation::isLocationServiceEnabled() const {
  // The lookup fills a cache, so even this const query may create the source.
  auto* self = const_cast<QtGeolocation*>(this);
  QGeoPositionInfoSource* s = self->source();
  return s && s->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

OvLocationPermission QtGeolocation::checkPermission() const {
  // The desktop asks nothing of the app: a working source is permission enough.
  return isLocationServiceEnabled() ? OvLocationPermission::whileInUse
                                    : OvLocationPermission::denied;
}

OvLocationPermission QtGeolocation::requestPermission() { return checkPermission(); }

void QtGeolocation::getCurrentPosition(
    OvLocationAccuracy accuracy, int timeLimitMs,
    std::function<void(std::optional<OvPosition>, OvPluginStatus)> done) {
  QGeoPositionInfoSource* s = source();
  if (!s) {
    done(std::nullopt, OvPluginStatus::failure(QStringLiteral("no position source")));
    return;
  }
  // Medium and coarser accuracy do not need the satellite receiver.
  s->setPreferredPositioningMethods(accuracy <= OvLocationAccuracy::medium
                                        ? QGeoPositionInfoSource::NonSatellitePositioningMethods
                                        : QGeoPositionInfoSource::AllPositioningMethods);
  // deleteLater cuts the connections only on a later turn of the event loop, so a second signal
  // can still arrive before that. The flag is shared by both handlers and lets only the first one
  // reach done.
  auto answered = std::make_shared<bool>(false);
  auto finish = [answered, done](const OvPosition* p, const OvPluginStatus& st) {
    if (*answered) return;
    *answered = true;
    done(p ? std::optional<OvPosition>(*p) : std::nullopt, st);
  };
  auto ctx = new QObject(this);
  connect(s, &QGeoPositionInfoSource::positionUpdated, ctx,
          [ctx, finish](const QGeoPositionInfo& info) {
            OvPosition p;
            p.latitude = info.coordinate().latitude();
            p.longitude = info.coordinate().longitude();
            if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
              p.accuracyMeters = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
            p.timestamp = info.timestamp();
            ctx->deleteLater();
            finish(&p, OvPluginStatus::success());
          });
  connect(s, &QGeoPositionInfoSource::errorOccurred, ctx,
          [ctx, finish](QGeoPositionInfoSource::Error error) {
            ctx->deleteLater();
            const QString why = error == QGeoPositionInfoSource::UpdateTimeoutError
                                    ? QStringLiteral("no fix in time")
                                    : QStringLiteral("position source error");
            finish(nullptr, OvPluginStatus::failure(why));
          });
  // Comes after both connects, so an error raised during this very call is still reported.
  s->requestUpdate(timeLimitMs);
}
