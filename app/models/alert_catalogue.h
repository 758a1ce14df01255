#pragma once
// The two fixed alert catalogues: the twelve alert types by which delivery is set, and
// the 73 hazards by which the radar map filters alerts, with the rules that place an alert.

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/enum_label.h"
#include "models/alert_kind.h"

enum class OvAlertLevel { warning, both };

struct OvAlertLevelInfo {
  OvAlertLevel value;
  std::string_view name;
  const char* label;
  const char* shortLabel;
};
inline constexpr std::array<OvAlertLevelInfo, 2> kOvAlertLevels{{
    {OvAlertLevel::warning, "warning", "Warnings", "Warnings"},
    {OvAlertLevel::both, "both", "Watches + warnings", "Watches too"},
}};
constexpr const auto& ovEnumTable(OvAlertLevel) { return kOvAlertLevels; }
static_assert(ovEnumTableInOrder(kOvAlertLevels));
inline QString shortLabel(OvAlertLevel l) {
  return QString::fromUtf8(ovEnumEntry(l).shortLabel);
}

enum class OvAlertGroup { lifeThreatening, stormTracking, conditions };
inline constexpr std::array<OvEnumEntry<OvAlertGroup>, 3> kOvAlertGroups{{
    {OvAlertGroup::lifeThreatening, "lifeThreatening", "Life threatening"},
    {OvAlertGroup::stormTracking, "stormTracking", "Storm tracking"},
    {OvAlertGroup::conditions, "conditions", "Conditions"},
}};
constexpr const auto& ovEnumTable(OvAlertGroup) { return kOvAlertGroups; }
static_assert(ovEnumTableInOrder(kOvAlertGroups));
QString description(OvAlertGroup g);

struct OvAlertType {
  const char* key;
  const char* label;
  const char* description;
  char16_t icon;  // Phosphor code point
  OvAlertGroup group;
  std::vector<const char*> phenomena;  // upper-case VTEC codes
  std::vector<const char*> words;      // lower-case, looked for in the event
  bool defaultOn;
  OvAlertLevel defaultLevel;
  bool defaultCritical;
  bool hasLevels;

  QString keyText() const { return QString::fromLatin1(key); }
  bool matches(const OvAlertFacts& alert) const;
  // No codes and no words: no alert ever matches (lightning, approach).
  bool isLocal() const { return phenomena.empty() && words.empty(); }
};

// The twelve rows, in the order of the settings document.
const std::vector<OvAlertType>& ovAlertTypes();
// The first row that matches, or null.
const OvAlertType* ovTypeFor(const OvAlertFacts& alert);

struct OvHazard {
  const char* key;
  const char* label;
  std::vector<const char*> codes;
  std::vector<const char*> events;
  std::vector<AlertKind> kinds;
};

struct OvHazardGroup {
  const char* key;
  const char* label;
  std::vector<OvHazard> hazards;
};

struct OvHazardCategory {
  OvHazardCategory(std::vector<const OvHazardGroup*> groups, QString key, QString label);
  QString key;
  QString label;
  std::vector<const OvHazardGroup*> groups;
  bool single;
  QStringList keys;
};

const std::vector<OvHazardGroup>& ovHazardGroups();
// The 73 hazards flattened in catalogue order.
const std::vector<const OvHazard*>& ovHazards();
const QStringList& ovHazardKeys();
const std::vector<OvHazardCategory>& ovHazardCategories();

// The hazard key of an alert; "other" when nothing fits.
QString ovHazardKeyOf(const OvAlertFacts& alert);
// The lenient kind the radar map's filter uses (reads the event when there is no significance).
AlertKind ovKindOf(const OvAlertFacts& alert);
// The texts of `keys` that are hazard keys, in order, each once.
QStringList ovKnownHazards(const QStringList& keys);
