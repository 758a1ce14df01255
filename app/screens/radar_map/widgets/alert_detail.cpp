/*
 * Builds the reading panel of one alert as a column of widgets inside a scroll area, with the
 * custom-painted chips and buttons it needs. The constructor lays out the scroll area and build()
 * fills it from the stored alert; setAlert() runs build() again only when a text signature of the
 * alert differs. Each build makes a whole new body and points the member pointers at it, and the
 * scroll area deletes the old body when it takes the new one. The two buttons only call the
 * callbacks given at construction, so the panel itself decides nothing about closing or moving to
 * another screen.
 */
#include "screens/radar_map/widgets/alert_detail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "screens/alerts/widgets/product_view.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scroll.h"
#include "widgets/time_texts.h"

namespace {

// One row of a grading table: the exact value looked for and the words shown for it. Both point at
// string literals, so a row owns nothing.
struct Phrase {
  const char* value;
  const char* phrase;
};
// "Unknown" has a phrase of its own, so an alert that says "Unknown" gets a chip, while one with
// no value or an unlisted value gets none.
constexpr std::array<Phrase, 5> kSeverity{{
    {"Extreme", "Extraordinary threat to life"},
    {"Severe", "Significant threat to life or property"},
    {"Moderate", "Possible threat"},
    {"Minor", "Minimal threat"},
    {"Unknown", "Severity not stated"},
}};
constexpr std::array<Phrase, 5> kUrgency{{
    {"Immediate", "Act now"},
    {"Expected", "Act within the hour"},
    {"Future", "Act soon"},
    {"Past", "No longer urgent"},
    {"Unknown", "Urgency not stated"},
}};
constexpr std::array<Phrase, 5> kCertainty{{
    {"Observed", "Already happening"},
    {"Likely", "Likely to happen"},
    {"Possible", "Could happen"},
    {"Unlikely", "Not expected"},
    {"Unknown", "Likelihood not stated"},
}};

// Exact and case-sensitive: "severe" is not "Severe".
QString lookUp(const std::array<Phrase, 5>& table, const std::optional<QString>& value) {
  // A missing value and an unlisted one both end as an empty string, which is how the callers tell
  // that there is no phrase.
  if (!value) return {};
  for (const Phrase& p : table)
    if (*value == QLatin1String(p.value)) return QString::fromLatin1(p.phrase);
  return {};
}

constexpr int kChipGap = 5;
constexpr int kFactLabelWidth = 88;

OvTextStyle chipStyle() { return OvText::control().withSize(12.5); }

// The section label style in the body face, letter spacing 1.1, neutral 500.
OvTextStyle eyebrowStyle() {
  // Starts from the shared section label and overrides the face, spacing, size and colour. build()
  // hands the same style to the hazard triplet, so its labels keep matching the headings.
  OvTextStyle s = OvText::sectionLabel();
  s.families = {OvText::kSans};
  s.letterSpacing = 1.1;
  s.size = 12;
  s.color = OvColors::neutral500();
  return s;
}

// The section heading: the given text in capitals.
QLabel* eyebrow(const QString& text) { return ovPlainLabel(text.toUpper(), eyebrowStyle(), false); }

// The detail's body: 15, line height 1.55, neutral 300.
OvTextStyle bodyStyle() { return OvText::body().withSize(15).withColor(OvColors::neutral300()); }

}  // namespace

// ---- chips and buttons ----

_GradingChip::_GradingChip(const QString& text, bool strong, const QColor& ink, QWidget* parent)
    : QWidget(parent), _text(text), _strong(strong), _ink(ink) {
  // The pill is never stretched by its layout, so sizeHint() alone sets its size. The text is
  // painted by hand, so it has to be given to assistive tools as the accessible name.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

// Measures with the font that paintEvent() draws with; the two must stay the same or the text is
// cut. The width adds 8 px of padding and 1 px of border on each side: an advance of 80.2 gives 81
// + 16 + 2 = 99.
QSize _GradingChip::sizeHint() const {
  const QFontMetricsF m(chipStyle().font());
  return {int(std::ceil(m.horizontalAdvance(_text))) + 16 + 2, int(std::ceil(m.height())) + 4 + 2};
}

void _GradingChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the middle of the 1 px pen on pixel centres, so the border is sharp
  // and stays inside the widget. A radius of half the height makes the ends round.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(_strong ? ovWithAlpha(_ink, 0.55) : OvColors::neutral800(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setFont(chipStyle().font());
  p.setPen(_strong ? _ink : OvColors::neutral400());
  p.drawText(rect(), Qt::AlignCenter, _text);
}

// The button shows only an icon glyph, so the tooltip and the accessible name are what put its
// purpose in words.
_CloseButton::_CloseButton(QWidget* parent) : OvFocusButton(parent) {
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Close"));
  setAccessibleName(QStringLiteral("Close"));
}

void _CloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral700(), 1));
  p.setBrush(underMouse() ? ovWithAlpha(OvColors::text(), 0.05) : QColor(Qt::transparent));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.setFont(Ph::font(14));
  p.setPen(OvColors::neutral200());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(kGlyph));
}

// The label is stored as the button's text, which sizeHint(), paintEvent() and the accessible name
// all read, so a changed label needs a new accessible name too.
_NotifyButton::_NotifyButton(QWidget* parent) : OvFocusButton(parent) {
  setText(QStringLiteral("Notify me for this area"));
  setAccessibleName(text());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor _NotifyButton::textColor() {
  return OvColors::current().isDark() ? OvColors::bg() : QColor(Qt::white);
}

// Uses the same 14 px control font as paintEvent(), plus 12 px on each side and 8 px above and
// below.
QSize _NotifyButton::sizeHint() const {
  const QFontMetricsF m(OvText::control().withSize(14).font());
  return {int(std::ceil(m.horizontalAdvance(text()))) + 24, int(std::ceil(m.height())) + 16};
}

void _NotifyButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = OvColors::accent();
  // A factor of 112 divides the colour's brightness by 1.12, so the fill falls to about 89 % while
  // the button is held down.
  if (isDown()) fill = fill.darker(112);
  p.setBrush(fill);
  p.drawRoundedRect(rect(), 8, 8);
  p.setFont(OvText::control().withSize(14).font());
  p.setPen(textColor());
  p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- the panel ----

QStringList AlertDetail::_gradingPhrases(const OvAlert& alert) {
  // Values without a phrase are dropped and the rest close up, so a position in the list doesn't
  // tell which table it came from. Severity "severe", urgency "Expected" and certainty "Likely"
  // give two phrases, with "Act within the hour" first.
  QStringList out;
  for (const QString& phrase : {lookUp(kSeverity, alert.severity), lookUp(kUrgency, alert.urgency),
                                lookUp(kCertainty, alert.certainty)})
    if (!phrase.isEmpty()) out << phrase;
  return out;
}

// Tells build() whether the first phrase is the severity's, which the list of phrases alone can't
// show.
bool AlertDetail::_severityGraded(const OvAlert& alert) {
  return !lookUp(kSeverity, alert.severity).isEmpty();
}

QList<QPair<QString, QString>> AlertDetail::_facts(const OvAlert& alert) {
  // Blank text is replaced, but other text is passed on as it stands, with its outer spaces.
  const auto orNoData = [](const QString& s) {
    return s.trimmed().isEmpty() ? QStringLiteral("No data") : s;
  };
  QList<QPair<QString, QString>> out{
      {QStringLiteral("Areas"), orNoData(alert.area)},
      {QStringLiteral("Issued"), stampZ(alert.issued)},
      {QStringLiteral("Expires"), stampZ(alert.end())},
      {QStringLiteral("Office"), orNoData(alert.office)},
  };
  // The VTEC key wins over the CAP id when both are set, and with neither there is no "Product id"
  // row at all. The choice rests on the value being present, so a blank VTEC key shows "No data".
  if (alert.vtecKey)
    out.append({QStringLiteral("Product id"), orNoData(*alert.vtecKey)});
  else if (alert.capId)
    out.append({QStringLiteral("Product id"), orNoData(*alert.capId)});
  return out;
}

// Joins the alert's fields into one string to compare. A missing optional becomes the character
// 0x01, so it differs from an empty one, and the 0x1f separator keeps "ab","c" apart from
// "a","bc". The times go in as their displayed stamps, so a change that the stamp doesn't show
// causes no rebuild. A field newly shown in the panel must be added here, or setAlert() will miss
// its changes.
QString AlertDetail::signature(const OvAlert& a) {
  const auto text = [](const std::optional<QString>& s) { return s.value_or(QStringLiteral("\x01")); };
  return QStringList{QString::number(a.id),        a.event,
                     a.area,                       a.office,
                     text(a.vtecKey),              text(a.capId),
                     text(a.significance),         text(a.severity),
                     text(a.urgency),              text(a.certainty),
                     stampZ(a.issued),             stampZ(a.end()),
                     text(a.headline),             text(a.description),
                     text(a.instruction)}
      .join(QChar(0x1f));
}

AlertDetail::AlertDetail(const OvAlert& alert, std::function<void()> onClose,
                         std::function<void()> onNotify, bool compact, QWidget* parent)
    : QWidget(parent),
      _alert(alert),
      _onClose(std::move(onClose)),
      _onNotify(std::move(onNotify)),
      _compact(compact),
      _scroll(ovPageScroll(new QWidget)) {
  // The scroll area begins with an empty placeholder widget, which the first build() replaces with
  // the real body.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_scroll);
  build();
}

// Compares before it stores, as the old alert is lost afterwards. The new alert is kept even when
// nothing visible changed, so alert() returns the latest reading.
void AlertDetail::setAlert(const OvAlert& alert) {
  const bool same = signature(alert) == signature(_alert);
  _alert = alert;
  if (same) return;
  // Read before build(), which replaces the raw text view with a new one. The toggle afterwards
  // carries the open state over and counts on the new view starting closed; it is skipped when the
  // new alert has no raw text.
  const bool rawOpen = _raw && _raw->expanded();
  build();
  if (rawOpen && _raw) _raw->toggle();
}

// Makes the complete body from _alert. The old body lives until setWidget() near the end, so
// members for optional parts are set to null first; otherwise they would still point at old
// widgets during the build.
void AlertDetail::build() {
  _headings.clear();
  auto* content = new QWidget;
  _content = content;
  auto* col = new QVBoxLayout(content);
  if (_compact)
    col->setContentsMargins(14, 14, 14, 22);
  else
    col->setContentsMargins(17, 17, 17, 17);
  col->setSpacing(0);
  const OvAlert& a = _alert;
  const CapProduct& product = a.product();

  // 1. Grading chips and the event, with the close button at the right.
  auto* header = new QHBoxLayout;
  header->setSpacing(11);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  const QStringList phrases = _gradingPhrases(a);
  if (!phrases.isEmpty()) {
    auto* chips = new QWidget;
    auto* flow = new OvFlowLayout(chips, kChipGap, kChipGap);
    flow->setContentsMargins(0, 0, 0, 0);
    const QColor ink = OvSignificance::inkFor(
        OvSignificance::of(a.severity.value_or(QString()), a.significance.value_or(QString())));
    // Only a severity phrase may be strong. With no severity and urgency "Immediate", "Act now"
    // stands at index 0 but is drawn as a plain chip.
    const bool strongFirst = _severityGraded(a);
    for (int i = 0; i < phrases.size(); ++i)
      flow->addWidget(new _GradingChip(phrases[i], strongFirst && i == 0, ink));
    left->addWidget(chips);
    left->addSpacing(6);
  }
  OvTextStyle eventStyle = OvText::panelTitle().withSize(_compact ? 19 : 22);
  eventStyle.color = OvColors::text();
  _event = ovPlainLabel(a.event, eventStyle);
  _event->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  left->addWidget(_event);
  header->addLayout(left, 1);
  _close = new _CloseButton;
  // Calling an empty std::function throws, so a panel made without a callback has a button that
  // does nothing.
  connect(_close, &QAbstractButton::clicked, this, [this] {
    if (_onClose) _onClose();
  });
  header->addWidget(_close, 0, Qt::AlignTop);
  col->addLayout(header);

  // 2. The headline on one flowing paragraph.
  _headline = nullptr;
  if (a.headline && !a.headline->trimmed().isEmpty()) {
    col->addSpacing(8);
    OvTextStyle s = OvText::body().withSize(15).withColor(OvColors::neutral200());
    s.height = 1.5;
    // simplified() turns line breaks and runs of spaces into single spaces, so text that arrives
    // broken into short lines wraps to the panel's own width.
    _headline = ovPlainLabel(a.headline->simplified(), s);
    _headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_headline);
  }

  // 3. The facts.
  col->addSpacing(14);
  auto* facts = new QGridLayout;
  facts->setContentsMargins(0, 0, 0, 0);
  facts->setHorizontalSpacing(11);
  facts->setVerticalSpacing(6);
  // The minimum column width and the fixed label width use the same constant, so the values start
  // at one left edge whatever the label.
  facts->setColumnMinimumWidth(0, kFactLabelWidth);
  int row = 0;
  for (const auto& [label, value] : _facts(a)) {
    auto* l = ovPlainLabel(label, OvText::rowArea().withColor(OvColors::neutral500()), false);
    l->setFixedWidth(kFactLabelWidth);
    facts->addWidget(l, row, 0, Qt::AlignTop);
    OvTextStyle v = OvText::rowArea().withColor(
        label == QLatin1String("Product id") ? OvColors::neutral400() : OvColors::text());
    v.tabularFigures = true;
    auto* text = ovPlainLabel(value, v);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Gives each value a name to be found by, such as "fact:Areas"; changing a label in _facts()
    // changes this name as well.
    text->setObjectName(QStringLiteral("fact:") + label);
    facts->addWidget(text, row, 1);
    ++row;
  }
  facts->setColumnStretch(1, 1);
  col->addLayout(facts);

  // 4. What to do.
  if (a.instruction && !a.instruction->trimmed().isEmpty()) {
    col->addSpacing(14);
    // Holds the same words that eyebrow() puts in capitals, so the two strings must change
    // together for headings() to report what is shown.
    _headings << QStringLiteral("WHAT TO DO");
    col->addWidget(eyebrow(QStringLiteral("What to do")));
    col->addSpacing(6);
    auto* text = ovPlainLabel(a.instruction->simplified(), bodyStyle());
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(text);
  }

  // 5. Hazard detail: the triplet when there is one, then the narrative.
  _triplet = nullptr;
  _narrative = nullptr;
  // One of the three parts is enough to show the triplet. The section appears for a triplet, a
  // narrative or both, and the 11 px gap is added only between the two.
  const bool tripletShown = product.hazard || product.source || product.impact;
  if (tripletShown || product.narrative) {
    col->addSpacing(14);
    _headings << QStringLiteral("HAZARD DETAIL");
    col->addWidget(eyebrow(QStringLiteral("Hazard detail")));
    col->addSpacing(6);
    if (tripletShown) {
      // The 62 px label column takes the labels in the eyebrow's face.
      _triplet = new HazardTriplet(a, 62, nullptr, eyebrowStyle());
      col->addWidget(_triplet);
    }
    if (product.narrative) {
      if (tripletShown) col->addSpacing(11);
      _narrative = ovPlainLabel(*product.narrative, bodyStyle());
      _narrative->setTextInteractionFlags(Qt::TextSelectableByMouse);
      col->addWidget(_narrative);
    }
  }

  // 6. The raw product (it hides itself when blank).
  _raw = nullptr;
  if (!product.raw.trimmed().isEmpty()) {
    col->addSpacing(14);
    _raw = new RawProductText(product.raw);
    col->addWidget(_raw);
  }

  // 7. The way to the places screen.
  col->addSpacing(14);
  _notify = new _NotifyButton;
  connect(_notify, &QAbstractButton::clicked, this, [this] {
    if (_onNotify) _onNotify();
  });
  col->addWidget(_notify, 0, Qt::AlignLeft);
  // Takes up the spare height when the view is taller than the text, so the sections stay at the
  // top rather than spreading out.
  col->addStretch(1);

  // The scroll area deletes the panel's previous body.
  _scroll->setWidget(content);
  // QScrollArea::setWidget() turns background filling on for its widget, so this must come after
  // that call to keep the body transparent.
  content->setAutoFillBackground(false);
}

// Searches the current body, so the chips are those of the last build. Pointers from an earlier
// call are dead once setAlert() has rebuilt the panel.
QList<_GradingChip*> AlertDetail::chips() const {
  if (!_content) return {};
  return _content->findChildren<_GradingChip*>();
}

QString AlertDetail::eventText() const { return _event ? _event->text() : QString(); }

QString AlertDetail::headlineText() const { return _headline ? _headline->text() : QString(); }

QStringList AlertDetail::headings() const { return _headings; }
