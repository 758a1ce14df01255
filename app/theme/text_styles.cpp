#include "theme/text_styles.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

#include "theme/colors.h"
#include "theme/fonts.h"
#include "theme/theme_host.h"

namespace {
void setTextColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

// Keeps a label's text in its token's colour: after a palette change, and after Qt restyles
// it (joining a parent or a new application sheet puts back the palette it had when first
// polished).
class LabelTone : public QObject {
 public:
  explicit LabelTone(QLabel* label) : QObject(label), _label(label) {
    label->installEventFilter(this);
  }
  static LabelTone* of(QLabel* label) {
    for (QObject* child : label->children())
      if (auto* t = dynamic_cast<LabelTone*>(child)) return t;
    return nullptr;
  }
  OvToken token = OvToken::none;
  void apply() {
    if (token == OvToken::none || _applying) return;
    _applying = true;
    setTextColor(_label, ovTokenColor(OvColors::current(), token));
    _applying = false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == OvThemeEvent::type() || t == QEvent::StyleChange || t == QEvent::Polish) apply();
    return false;
  }

 private:
  QLabel* _label;
  bool _applying = false;
};
}  // namespace

void ovSetInk(QLabel* label, const OvToneArg& color) {
  // An inherited colour that happens to match is not the label's own yet.
  if (!label->testAttribute(Qt::WA_SetPalette) ||
      label->palette().color(QPalette::WindowText) != color)
    setTextColor(label, color);
  LabelTone* tone = LabelTone::of(label);
  if (color.token() != OvToken::none && !tone) tone = new LabelTone(label);
  if (tone) tone->token = color.token();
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
