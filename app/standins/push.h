#pragma once
// Stand-in: push messaging, present and inactive on the desktop.

#include <qcoro/qcorotask.h>

#include <QObject>

class OvPush : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QCoro::Task<void> sync() {
    ++syncs;
    co_return;
  }
  QCoro::Task<void> beacon() {
    ++beacons;
    co_return;
  }
  int syncs = 0;
  int beacons = 0;
};
