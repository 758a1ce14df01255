#pragma once
// What an alert is issued as: warning, watch, advisory or statement.

#include <QString>
#include <array>

#include "core/enum_label.h"

enum class AlertKind { warning, watch, advisory, statement };

struct AlertKindInfo {
  AlertKind value;
  const char* name;
  const char* label;
  const char* plural;
};

inline constexpr std::array<AlertKindInfo, 4> kAlertKinds{{
    {AlertKind::warning, "warning", "Warning", "Warnings"},
    {AlertKind::watch, "watch", "Watch", "Watches"},
    {AlertKind::advisory, "advisory", "Advisory", "Advisories"},
    {AlertKind::statement, "statement", "Statement", "Statements"},
}};
constexpr const auto& ovEnumTable(AlertKind) { return kAlertKinds; }
static_assert(ovEnumTableInOrder(kAlertKinds));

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
