#pragma once
// The colours of records, in the palette in force: records themselves know no colour.

#include <QColor>
#include <QString>
#include <optional>

#include "models/alert.h"
#include "models/alert_catalogue.h"

// The alert's significance colour.
QColor ovAlertColor(const OvAlert& alert);
// The group's colour in the palette in force (follows a theme change).
QColor tint(OvAlertGroup g);
// Bubble colour of a temperature in the given unit ("C", "F", "K").
QColor stationTempColor(std::optional<double> value, const QString& unit);
