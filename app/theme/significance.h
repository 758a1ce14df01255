#pragma once
// The colours of alert significance: four fixed values (the dark palette's
// inks) and their inks on the palette in force.

#include <QColor>
#include <QString>

#include "theme/colors.h"

class OvSignificance {
 public:
  static constexpr QRgb kWarning = 0xFFF04A46;
  static constexpr QRgb kWatch = 0xFFE79C3C;
  static constexpr QRgb kAdvisory = 0xFF3FA66A;
  static constexpr QRgb kStatement = 0xFF6B7280;

  // The significance letter decides first (exact, case-sensitive), then the severity.
  static QColor of(const QString& severity, const QString& significance);
  // One of the four fixed colours mapped to this palette's ink; others unchanged.
  static OvTone inkFor(const QColor& color);

  static OvTone warningInk();
  static OvTone watchInk();
  static OvTone advisoryInk();
  static OvTone statementInk();
};
