/*
 * Matches Qt text against the same slug table, comparing characters without building a QString.
 */
#include "models/event_type.h"

std::optional<OvEventType> ovEventTypeFromSlug(QStringView text) {
  for (const auto& i : kOvEventTypes)
    if (text == QLatin1String(i.slug.data(), qsizetype(i.slug.size()))) return i.value;
  return std::nullopt;
}
