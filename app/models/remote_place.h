#pragma once
// The account's notification places as the backend lists and stores them, and the
// result of saving one.

#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/enum_table.h"
#include "core/geodesy.h"

// One place as the account holds it. Strict reader: a member of another JSON type
// than expected refuses the whole answer.
struct OvRemotePlace {
  qint64 id = -1;
  QString label;
  LatLng position{0, 0};
  std::optional<QString> displayName;
  // Upper-cased phenomena codes, in order, each once.
  QStringList mutedPhenomena;
  // The record carried a list of mutes, even an empty one. Without one it says nothing
  // about them.
  bool mutesListed = true;

  // Never nothing: missing members take their defaults.
  static OvRemotePlace fromJson(const nlohmann::json& object);
};

// The account's places in the account's order.
struct OvPlacesPage {
  std::vector<OvRemotePlace> places;

  static OvPlacesPage fromJson(const nlohmann::json& object);
};

enum class OvPlaceWriteKind { saved, refused, offline };
inline constexpr std::array<OvEnumName<OvPlaceWriteKind>, 3> kOvPlaceWriteKinds{{
    {OvPlaceWriteKind::saved, "saved"},
    {OvPlaceWriteKind::refused, "refused"},
    {OvPlaceWriteKind::offline, "offline"},
}};
constexpr const auto& ovEnumTable(OvPlaceWriteKind) { return kOvPlaceWriteKinds; }
static_assert(ovEnumTableInOrder(kOvPlaceWriteKinds));
// "OvPlaceWriteKind.saved", ...
QString text(OvPlaceWriteKind kind);

// What became of a place sent to the account.
class OvPlaceWrite {
 public:
  static OvPlaceWrite saved(OvRemotePlace place) { return {OvPlaceWriteKind::saved, place, {}}; }
  static OvPlaceWrite refused(QString detail) {
    return {OvPlaceWriteKind::refused, std::nullopt, detail};
  }
  static OvPlaceWrite offline() { return {OvPlaceWriteKind::offline, std::nullopt, {}}; }

  OvPlaceWriteKind kind() const { return _kind; }
  // Only for saved.
  const std::optional<OvRemotePlace>& place() const { return _place; }
  // Only for refused.
  const std::optional<QString>& detail() const { return _detail; }

 private:
  OvPlaceWrite(OvPlaceWriteKind kind, std::optional<OvRemotePlace> place,
               std::optional<QString> detail)
      : _kind(kind), _place(std::move(place)), _detail(std::move(detail)) {}

  OvPlaceWriteKind _kind;
  std::optional<OvRemotePlace> _place;
  std::optional<QString> _detail;
};

// Upper-cased, each code once, in the given order.
QStringList ovPhenomenaCodes(const QStringList& codes);
