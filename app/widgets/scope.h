#pragma once
// Hands a long-lived object to the views below a holder widget. A view finds it
// by walking up its parents (maybeOf) and listens to the object itself.

#include <QPointer>
#include <QVariant>
#include <QWidget>

template <class T, const char* Key>
class OvScope {
 public:
  // Makes `object` reachable from every widget below `holder` (holder included).
  static void provide(QWidget* holder, T* object) {
    holder->setProperty(Key, QVariant::fromValue(static_cast<QObject*>(object)));
  }

  // The object of the nearest holder above `view`, or null.
  static T* maybeOf(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
      const QVariant v = w->property(Key);
      if (v.isValid()) return qobject_cast<T*>(v.value<QObject*>());
    }
    return nullptr;
  }

  static T& of(const QWidget* view) {
    T* t = maybeOf(view);
    Q_ASSERT(t);
    return *t;
  }
};
