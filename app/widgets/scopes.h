#pragma once
// Hands a long-lived object to the views below a holder widget. A view finds it
// by walking up its parents (maybeOf) and listens to the object itself. The root's
// four scopes (sign-in, settings, spotter session, geolocation) wrap the whole app.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "data/auth.h"
#include "data/settings.h"
#include "data/spotter_session.h"
#include "platform/geolocation.h"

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

inline constexpr char kOvAuthScopeKey[] = "ovAuthScope";
using OvAuthScope = OvScope<OvAuth, kOvAuthScopeKey>;

inline constexpr char kOvSettingsScopeKey[] = "ovSettingsScope";
using OvSettingsScope = OvScope<OvSettings, kOvSettingsScopeKey>;

inline constexpr char kOvSpotterScopeKey[] = "ovSpotterScope";
class OvSpotterScope : public OvScope<OvSpotterSession, kOvSpotterScopeKey> {
 public:
  // The session of the nearest scope above `view`; throws std::logic_error when none.
  static OvSpotterSession& of(const QWidget* view);
};

// The platform's geolocation, which is no QObject: held as a plain pointer, the registry
// that owns it outliving every view.
inline constexpr char kOvGeolocationScopeKey[] = "ovGeolocationScope";
class OvGeolocationScope {
 public:
  static void provide(QWidget* holder, OvGeolocation* geolocation) {
    holder->setProperty(kOvGeolocationScopeKey, QVariant::fromValue(static_cast<void*>(geolocation)));
  }
  // The geolocation of the nearest holder above `view`; null when none or when the holder
  // has none (location unavailable on this machine).
  static OvGeolocation* maybeOf(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
      const QVariant v = w->property(kOvGeolocationScopeKey);
      if (v.isValid()) return static_cast<OvGeolocation*>(v.value<void*>());
    }
    return nullptr;
  }
};
