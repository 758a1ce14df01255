#pragma once
// Stand-in: the settings the theme and the shared views read, and their scope.

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>

#include "core/notifier.h"
#include "theme/theme_choice.h"
#include "widgets/scope.h"

class OvSettings : public OvNotifier {
  Q_OBJECT
 public:
  using OvNotifier::OvNotifier;

  OvThemeChoice themeChoice() const { return _theme; }
  void setThemeChoice(OvThemeChoice c) {
    _theme = c;
    notifyListeners();
  }

  // "location_sharing": alerts follow where the user is.
  bool locationSharing() const { return _locationSharing; }
  void setLocationSharing(bool on) {
    _locationSharing = on;
    notifyListeners();
  }

  bool sawLocationNotice(const QString& name) const { return _seen.contains(name); }
  QCoro::Task<void> markLocationNoticeSeen(QString name) {
    if (_seen.contains(name)) co_return;
    _seen.insert(name);
    ++writes;
    notifyListeners();
    co_return;
  }

  int writes = 0;  // how often the document was written

 private:
  OvThemeChoice _theme = OvThemeChoice::system;
  bool _locationSharing = false;
  QSet<QString> _seen;
};

inline constexpr char kOvSettingsScopeKey[] = "ovSettingsScope";
using OvSettingsScope = OvScope<OvSettings, kOvSettingsScopeKey>;
