#pragma once
// OvReducedMotion: whether the platform asks for animations to be left out. The desktops
// this runs on offer no such setting to Qt, so it is off unless a test (or a future
// platform reader) sets it; animated views read it when they start and on every change.

#include <QObject>
#include <optional>

class OvReducedMotion : public QObject {
  Q_OBJECT
 public:
  // The process-wide setting.
  static OvReducedMotion& instance();
  static bool enabled() { return instance()._enabled; }
  // Tests and platform readers; listeners hear a change once.
  static void setEnabled(bool on);

 signals:
  void changed(bool enabled);

 private:
  OvReducedMotion() = default;
  bool _enabled = false;
};
