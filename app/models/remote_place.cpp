/*
 * Reads the account's places from JSON: the page reader passes each object in the list to the
 * place reader, which normalises its muted codes.
 */
#include "models/remote_place.h"

#include "core/json_reader.h"

using nlohmann::json;

QStringList ovPhenomenaCodes(const QStringList& codes) {
  QStringList out;
  for (const QString& code : codes) {
    // Upper-casing comes before the duplicate test, so "to" and "TO" give one entry, at the first
    // one's position.
    const QString upper = code.toUpper();
    if (!out.contains(upper)) out << upper;
  }
  return out;
}

OvRemotePlace OvRemotePlace::fromJson(const json& object) {
  OvRemotePlace p;
  p.id = ovStrictInt(object, "id").value_or(-1);
  p.label = ovStrictString(object, "label").value_or(QString());
  p.position =
      LatLng{ovStrictDouble(object, "lat").value_or(0), ovStrictDouble(object, "lon").value_or(0)};
  p.displayName = ovStrictString(object, "display_name");
  p.mutedPhenomena = ovPhenomenaCodes(ovLenientStringList(object, "muted_phenomena"));
  // mutedPhenomena is empty both for an empty list and for none; this flag tells them apart.
  p.mutesListed = ovLenientList(object, "muted_phenomena") != nullptr;
  return p;
}

OvPlacesPage OvPlacesPage::fromJson(const json& object) {
  OvPlacesPage page;
  const json* list = ovLenientList(object, "places");
  if (!list || !list->is_array()) return page;
  for (const json& item : *list)
    if (item.is_object()) page.places.push_back(OvRemotePlace::fromJson(item));
  return page;
}

QString text(OvPlaceWriteKind kind) {
  return QStringLiteral("OvPlaceWriteKind.") + QLatin1String(name(kind));
}
