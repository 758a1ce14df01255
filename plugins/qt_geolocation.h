#pragma once
// Geolocation plugin over Qt Positioning: one fix at a time from the default
// position source.

#include <QObject>

#include "platform/geolocation.h"

class QGeoPositionInfoSource;

class QtGeolocation : public QObject, public OvGeolocation {
  Q_OBJECT
 public:
  QtGeolocation();

  bool isLocationServiceEnabled() const override;
  OvLocationPermission checkPermission() const override;
  OvLocationPermission requestPermission() override;
  void getCurrentPosition(
      OvLocationAccuracy accuracy, int timeLimitMs,
      std::function<void(std::optional<OvPosition>, OvPluginStatus)> done) override;

 private:
  QGeoPositionInfoSource* source();
  QGeoPositionInfoSource* _source = nullptr;
  bool _triedSource = false;
};
