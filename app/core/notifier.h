#pragma once
// Base of every state object that tells its listeners when it changed.

#include <QObject>

// Listeners connect to changed() with a direct connection and are called in the order
// they connected; addListener() makes that connection.
class OvNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void notifyListeners() { emit changed(); }

  // Calls `listener` on every change while `receiver` lives.
  template <typename F>
  QMetaObject::Connection addListener(const QObject* receiver, F listener) {
    return connect(this, &OvNotifier::changed, receiver, std::move(listener), Qt::DirectConnection);
  }

 signals:
  void changed();
};
