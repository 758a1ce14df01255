#include "theme/text_styles.h"

#include <QLabel>
#include <QPalette>

#include "theme/colors.h"
#include "theme/fonts.h"
#include "theme/theme_host.h"

namespace {
// Only when it differs: an inherited colour that happens to match is not the label's own yet.
void setTextColor(QLabel* label, const QColor& color) {
  if (label->testAttribute(Qt::WA_SetPalette) &&
      label->palette().color(QPalette::WindowText) == color)
    return;
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}
}  // namespace

void ovSetInk(QLabel* label, const OvToneArg& color) {
  const OvToken token = color.token();
  if (token == OvToken::none) {
    ovOnTheme(label, "ink", {});
    setTextColor(label, color);
    return;
  }
  // Taken again after a palette change, and after Qt restyles the label (joining a parent
  // puts back the palette it had when first polished).
  ovOnTheme(label, "ink",
            [label, token] { setTextColor(label, ovTokenColor(OvColors::current(), token)); });
}

void OvTextStyle::applyTo(QLabel* label) const {
  label->setFont(font());
  ovSetInk(label, ink());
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
                  const OvTone& color, bool tnum = false) {
  return OvTextStyle{{family}, size, weight, spacing, height, color, tnum, color.token()};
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
  const OvTone color = a.color ? OvTone(*a.color) : OvColors::neutral500();
  return OvTextStyle{{kSans, "Menlo", "SF Mono", "Consolas", "monospace"},
                     a.size,
                     a.weight,
                     a.letterSpacing,
                     1.0,
                     color,
                     true,
                     color.token()};
}
