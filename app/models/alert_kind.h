#pragma once
// What an alert is issued as: warning, watch, advisory or statement.

#include <QString>

enum class AlertKind { warning, watch, advisory, statement };

inline const char* name(AlertKind kind) {
  switch (kind) {
    case AlertKind::warning:
      return "warning";
    case AlertKind::watch:
      return "watch";
    case AlertKind::advisory:
      return "advisory";
    case AlertKind::statement:
      return "statement";
  }
  return "statement";
}

// The three fields of an alert that the catalogues and the announce rule read.
struct OvAlertFacts {
  QString event;
  QString phenomena;
  QString significance;

  // The strict kind: significance exactly "W", "A" or "Y", anything else a statement.
  AlertKind kind() const {
    if (significance == QLatin1String("W")) return AlertKind::warning;
    if (significance == QLatin1String("A")) return AlertKind::watch;
    if (significance == QLatin1String("Y")) return AlertKind::advisory;
    return AlertKind::statement;
  }
};
