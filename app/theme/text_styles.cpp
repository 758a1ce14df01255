#include "theme/text_styles.h"

#include <QLabel>
#include <QPalette>

#include "theme/colors.h"
#include "theme/fonts.h"

void OvTextStyle::applyTo(QLabel* label) const {
  label->setFont(font());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

QFont OvTextStyle::font() const {
  ovLoadFonts();
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(qMax(1, qRound(size)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  // Qt 6.4 cannot switch OpenType features; IBM Plex Sans figures are tabular by default.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

namespace {
OvTextStyle style(const QString& family, double size, int weight, double spacing, double height,
                  const QColor& color, bool tnum = false) {
  return OvTextStyle{{family}, size, weight, spacing, height, color, tnum};
}
}  // namespace

OvTextStyle OvText::sectionLabel() {
  return style(kSerif, 14, 500, 1.2, 1.0, OvColors::neutral500());
}
OvTextStyle OvText::panelTitle() { return style(kSerif, 18, 500, 0, 1.2, OvColors::text()); }
OvTextStyle OvText::rowTitle() { return style(kSerif, 15, 500, 0, 1.25, OvColors::text()); }
OvTextStyle OvText::control() { return style(kSans, 15, 500, 0, 1.0, OvColors::text()); }
OvTextStyle OvText::body() { return style(kSans, 16, 400, 0, 1.55, OvColors::neutral400()); }
OvTextStyle OvText::note() { return style(kSans, 14, 400, 0, 1.5, OvColors::neutral600()); }
OvTextStyle OvText::rowMeta() {
  return style(kSans, 14, 400, 0, 1.1, OvColors::neutral600(), true);
}
OvTextStyle OvText::rowArea() { return style(kSans, 14, 400, 0, 1.35, OvColors::neutral400()); }

OvTextStyle OvText::mono(const OvMonoArgs& a) {
  OvTextStyle s{{kSans, "Menlo", "SF Mono", "Consolas", "monospace"},
                a.size,
                a.weight,
                a.letterSpacing,
                1.0,
                a.color.value_or(OvColors::neutral500()),
                true};
  return s;
}
