#pragma once
// Whether the desktop asks for light or dark apps. Qt 6.4 has no API for it, so
// the default source reads the desktop portal's colour-scheme setting.

#include <QObject>

#include "theme/palette.h"

class OvPlatformBrightness : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual OvBrightness brightness() const = 0;

  // The process-wide source: the desktop's setting, light when it cannot be read.
  static OvPlatformBrightness* system();

 signals:
  void changed();
};

// A source that answers what it is told; for tests and for platforms without a setting.
class OvFixedBrightness : public OvPlatformBrightness {
  Q_OBJECT
 public:
  explicit OvFixedBrightness(OvBrightness b = OvBrightness::light, QObject* parent = nullptr)
      : OvPlatformBrightness(parent), _b(b) {}
  OvBrightness brightness() const override { return _b; }
  void set(OvBrightness b) {
    if (b == _b) return;
    _b = b;
    emit changed();
  }

 private:
  OvBrightness _b;
};
