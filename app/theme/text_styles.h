#pragma once
// The text styles of the design system. Each getter builds a fresh style with
// its colour from the palette in force at the moment of the call.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;

struct OvTextStyle {
  QStringList families;  // first the family, then its fallbacks
  double size = 14;      // logical pixels
  int weight = 400;      // CSS-style weight: 400 regular, 500 medium
  double letterSpacing = 0;
  double height = 1.0;  // line height as a multiple of the size
  QColor color;
  bool tabularFigures = false;

  QFont font() const;
  // Sets a label's font and text colour to this style.
  void applyTo(QLabel* label) const;
  // The line box height in logical pixels.
  double lineHeight() const { return size * height; }
  OvTextStyle withColor(const QColor& c) const {
    OvTextStyle s = *this;
    s.color = c;
    return s;
  }
  OvTextStyle withSize(double px) const {
    OvTextStyle s = *this;
    s.size = px;
    return s;
  }
  bool operator==(const OvTextStyle&) const = default;
};

struct OvMonoArgs {
  std::optional<QColor> color;  // neutral500 of the palette in force when absent
  double letterSpacing = 0.06;
  double size = 14;
  int weight = 500;
};

class OvText {
 public:
  static inline const QString kSans = QStringLiteral("IBM Plex Sans");
  static inline const QString kSerif = QStringLiteral("Newsreader");

  static OvTextStyle sectionLabel();
  static OvTextStyle panelTitle();
  static OvTextStyle rowTitle();
  static OvTextStyle control();
  static OvTextStyle body();
  static OvTextStyle note();
  static OvTextStyle rowMeta();
  static OvTextStyle rowArea();
  // Figures that line up; the theme's sans family with monospace fallbacks.
  static OvTextStyle mono(const OvMonoArgs& args = {});
};
