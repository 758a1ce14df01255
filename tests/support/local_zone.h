#pragma once
// Runs a piece of a test in a fixed local time zone and puts the process's zone back after.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class OvScopedZone {
 public:
  explicit OvScopedZone(const char* zone)
      : _had(qEnvironmentVariableIsSet("TZ")), _saved(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~OvScopedZone() {
    if (_had)
      qputenv("TZ", _saved);
    else
      qunsetenv("TZ");
    tzset();
  }
  OvScopedZone(const OvScopedZone&) = delete;
  OvScopedZone& operator=(const OvScopedZone&) = delete;

 private:
  bool _had;
  QByteArray _saved;
};
