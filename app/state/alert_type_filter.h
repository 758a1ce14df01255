#pragma once
// AlertTypeFilter: which alerts the radar map draws and lists, by kind and by hazard.
// Every change is written to the map memory at once.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "core/notifier.h"
#include "models/alert.h"

class AlertTypeFilter : public OvNotifier {
  Q_OBJECT
 public:
  // Rank order.
  static constexpr std::array<AlertKind, 4> kAllKinds{AlertKind::warning, AlertKind::watch,
                                                      AlertKind::advisory, AlertKind::statement};

  explicit AlertTypeFilter(QObject* parent = nullptr);

  // Puts back the stored choice, if any. Writes nothing.
  QCoro::Task<void> restore();

  bool matches(const OvAlert& alert) const;
  // Every kind shown and no hazard hidden.
  bool wide() const;
  int shownTypes() const;
  QString summary() const;
  bool onlyKind(AlertKind kind) const;

  void toggleKind(AlertKind kind);
  void setKinds(const std::vector<AlertKind>& kinds);
  void setHazards(const QStringList& keys, bool show);
  void reset();
  void dispose();

  // Shown kinds in the order they were chosen.
  const std::vector<AlertKind>& kinds() const { return _kinds; }
  // Hidden hazard keys, each once.
  const QStringList& hidden() const { return _hidden; }
  bool disposed() const { return _disposed; }

 private:
  bool _shows(AlertKind kind) const;
  void _changed();

  std::vector<AlertKind> _kinds;
  QStringList _hidden;
  bool _disposed = false;
};
