/*
 * Shows one saved place as a row of the places list and refreshes it in place from the console.
 * Data comes in through sync(), which stores the place, asks for its alerts, primary state and
 * conditions, fills the child labels and leaves flags that the painting code reads later. The
 * frame behind the labels is a picture from a small cache shared by the cards, looked up by size
 * and colours. A click on the frame and a finished press of Space both end in _open(), while the
 * remove button runs a callback of its own.
 */
#include "screens/places/location_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>

#include "core/number_text.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/layout_kit.h"

namespace {

constexpr char32_t kGripIcon = 60130;
constexpr char32_t kStarIcon = 58474;
constexpr char32_t kQuietIcon = 57732;
// As Home's alert banner has them while no answer covers the place.
constexpr char32_t kPlaceCheckingIcon = 57492;
constexpr char32_t kMinusIcon = 58154;

// One red in several strengths: a card in alert takes 1.0 for the stripe, 0.28 for the border and
// 0.06 for the fill.
QColor alertRed(double alpha = 1.0) { return ovWithAlpha(QColor::fromRgba(kOvAlertRed), alpha); }

// Sets the font but no ink: the card's labels get their ink with ovSetInk on each update, so a new
// palette reaches them.
QLabel* glyph(char32_t icon, double size, QWidget* parent) {
  auto* l = new QLabel(Ph::glyph(icon), parent);
  l->setFont(Ph::font(size));
  return l;
}

}  // namespace

void _setSpokenLine(OvLineText* line, const QString& text) {
  line->setText(text);
  if (line->accessibleName() != text) line->setAccessibleName(text);
}

// ---- _KindChip

_KindChip::_KindChip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Compares after upper-casing, so "HOME" following "home" is no change and costs neither a layout
// pass nor a repaint.
void _KindChip::setKind(const QString& kind) {
  const QString t = kind.toUpper();
  if (t == _text) return;
  _text = t;
  setVisible(!t.isEmpty());
  // The Fixed policy ties the chip to its sizeHint(), which depends on the text, so the layout has
  // to ask for it again.
  updateGeometry();
  update();
}

QSize _KindChip::sizeHint() const {
  const QFontMetricsF fm(OvText::sectionLabel().withSize(9.5).font());
  // Six pixels on each side of the text, rounded up so the last letter is not cut: an advance of
  // 31.2 gives 32 + 12 = 44. The font must stay the one paintEvent() uses.
  return {int(std::ceil(fm.horizontalAdvance(_text))) + 12, 17};
}

void _KindChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral700(), 1));
  p.setBrush(Qt::NoBrush);
  // Half a pixel in on each side centres the 1-pixel pen on a pixel row, which keeps the outline
  // sharp and inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.setFont(OvText::sectionLabel().withSize(9.5).font());
  p.setPen(OvColors::neutral400());
  p.drawText(rect(), Qt::AlignCenter, _text);
}

// ---- _Conditions

_Conditions::_Conditions(bool wide, QWidget* parent)
    : QWidget(parent),
      _wide(wide),
      _temperature(new OvLineText(OvText::panelTitle(), {}, Qt::AlignRight | Qt::AlignVCenter)),
      _skyRow(new QWidget),
      _icon(glyph(0, 14, nullptr)),
      _sky(new OvWrapLabel),
      _wind(new OvLineText(OvText::note(), {}, Qt::AlignRight | Qt::AlignVCenter)) {
  setMaximumWidth(kMaxWidth);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  col->addWidget(_temperature);
  auto* row = new QHBoxLayout(_skyRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch(1);
  row->addWidget(_icon, 0, Qt::AlignTop);
  // QLabel would otherwise guess whether a phrase is rich text; the sky text is shown as it comes.
  _sky->setTextFormat(Qt::PlainText);
  _sky->setWordWrap(true);
  _sky->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // The 18 pixels are the 14-pixel icon and the spacing of 4 beside it: 104 - 18 = 86 are left for
  // the phrase.
  _sky->setMaximumWidth(kMaxWidth - 18);
  row->addWidget(_sky);
  col->addWidget(_skyRow);
  col->addWidget(_wind);
  col->addStretch(1);
}

// Each part hides by itself when the conditions lack it, and the getters below report a hidden
// part as an empty string. The styles are set on every call because staleness and the palette can
// both change the tones.
void _Conditions::set(const OvConditions& c, bool stale) {
  _stale = stale;
  const OvTone strong = stale ? OvColors::neutral500() : OvColors::text();
  const OvTone soft = stale ? OvColors::neutral600() : OvColors::neutral400();
  OvTextStyle t = OvText::panelTitle().withSize(_wide ? 23 : 25).withColor(strong);
  // Put in front of the list rather than in its place, so the other families remain as fallbacks.
  t.families.prepend(OvText::kSerif);
  t.tabularFigures = true;
  _temperature->setStyle(t);
  const std::optional<QString> temp = c.temperatureShort();
  _temperature->setText(temp.value_or(QString()));
  _temperature->setVisible(temp.has_value());

  // The icon can be missing in two ways: the conditions name none, or Ph::weather() has no glyph
  // for the name. Either one hides the label.
  const std::optional<char32_t> icon = c.icon ? Ph::weather(c.icon->toStdString()) : std::nullopt;
  _icon->setText(icon ? Ph::glyph(*icon) : QString());
  _icon->setVisible(icon.has_value());
  ovSetInk(_icon, soft);
  const QString sky = c.sky.value_or(QString());
  _sky->setText(sky);
  _sky->setVisible(!sky.isEmpty());
  // The font must be on the label before the metrics below are read from it.
  OvText::note().withSize(11.5).withColor(soft).applyTo(_sky);
  // Two lines at most. The text layout rounds each line's ascent and descent up on its own
  // (hinted fonts on X), so two lines can stand taller than twice the line spacing.
  const QFontMetricsF fm(_sky->font());
  // For example, an ascent of 10.6, a descent of 2.9 and no leading count as 11 + 3 = 14, which
  // makes the limit 2 * 14 + 1 = 29 pixels. A negative leading counts as zero instead of shrinking
  // the line.
  const int line = int(std::ceil(fm.ascent()) + std::ceil(fm.descent()) +
                       std::max(0.0, std::ceil(fm.leading())));
  _sky->setMaximumHeight(2 * line + 1);
  // The row goes as a whole when both parts are missing, or the column would keep its spacing
  // around an empty row.
  _skyRow->setVisible(icon.has_value() || !sky.isEmpty());

  const std::optional<QString> wind = c.windLine();
  _wind->setStyle(OvText::note().withSize(11.5).withColor(soft));
  _wind->setText(wind.value_or(QString()));
  _wind->setVisible(wind.has_value());
}

// isHidden() tells about the part itself. isVisible() would also be false whenever the card is not
// on the screen.
QString _Conditions::temperatureText() const {
  return _temperature->isHidden() ? QString() : _temperature->text();
}
QString _Conditions::skyText() const { return _sky->isHidden() ? QString() : _sky->text(); }
QString _Conditions::windText() const { return _wind->isHidden() ? QString() : _wind->text(); }

// ---- _RemoveButton

_RemoveButton::_RemoveButton(std::function<void()> onTap, QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _onTap(std::move(onTap)) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Remove"));
  setAccessibleName(QStringLiteral("Remove"));
}

void _RemoveButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(alertRed(0.35), 1));
  p.setBrush(alertRed(0.10));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.setFont(Ph::font(15));
  p.setPen(alertRed());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(kMinusIcon));
}

void _RemoveButton::mousePressEvent(QMouseEvent* e) {
  // Accepting the left press makes sure that the release comes here too. Other buttons are ignored
  // and go on to the card.
  e->setAccepted(e->button() == Qt::LeftButton);
}

void _RemoveButton::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the button cancels the removal.
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  tap();
}

// With no callback the tap does nothing, since calling an empty std::function would throw.
void _RemoveButton::tap() {
  // The tap may delete this button: keep a copy for the call.
  if (const std::function<void()> fn = _onTap) fn();
}

// ---- LocationCard

LocationCard::LocationCard(LocationsConsole* console, const SavedLocation& place, bool isSelected,
                           std::function<void()> onOpen, bool wide, std::function<void()> onRemove,
                           bool grip, QWidget* parent)
    : OvFocusRinged<QWidget>(parent),
      _console(console),
      _place(place),
      _selected(isSelected),
      _onOpen(std::move(onOpen)),
      _wide(wide),
      _grip(grip),
      _face(new QWidget),
      _name(new OvLineText(OvText::rowTitle())),
      _star(glyph(kStarIcon, 12, nullptr)),
      _kind(new _KindChip),
      _second(new OvLineText(OvText::note())),
      _alertIcon(glyph(kQuietIcon, 13, nullptr)),
      _third(ovTextLabel(OvText::note(), {}, true)),
      _conditions(new _Conditions(wide)) {
  // Makes Qt send HoverEnter and HoverLeave, from which event() sets the hover tint.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab; a click opens the place without taking the focus.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  if (onRemove) {
    // Made only when there is a callback, otherwise removeButton() is null. It stands beside the
    // face in the row, so the frame begins to its right.
    _remove = new _RemoveButton(std::move(onRemove));
    row->addWidget(_remove, 0, Qt::AlignVCenter);
  }
  row->addWidget(_face, 1);
  // Presses on the labels fall through to the card, whose handlers test them against frameRect().
  _face->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* content = new QHBoxLayout(_face);
  // With a grip, the left margin is kGripInset plus the usual 14: 26 + 14 = 40.
  content->setContentsMargins(grip ? 40 : 14, 12, 14, 12);
  content->setSpacing(10);
  auto* block = new QVBoxLayout;
  block->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  first->addWidget(_name, 0);
  first->addWidget(_star, 0, Qt::AlignVCenter);
  first->addWidget(_kind, 0, Qt::AlignVCenter);
  first->addStretch(1);
  block->addLayout(first);
  block->addWidget(_second);
  auto* third = new QHBoxLayout;
  third->setSpacing(6);
  third->addWidget(_alertIcon, 0, Qt::AlignTop);
  // Two lines rather than a cut at a narrow width: its end may say the alerts are not updating.
  third->addWidget(_third, 1);
  block->addLayout(third);
  content->addLayout(block, 1);
  content->addWidget(_conditions, 0, Qt::AlignTop);
  // Comes last because it writes to the labels built above.
  sync(place, isSelected);
}

// A null console is allowed: the card then has no star, distance or conditions, and its alert line
// reads "Checking alerts".
void LocationCard::sync(const SavedLocation& place, bool isSelected) {
  _place = place;
  _selected = isSelected;
  const std::vector<ScopedAlert> alerts = _console && _console->alerts()
                                              ? _console->alerts()->alertsFor(place.id)
                                              : std::vector<ScopedAlert>{};
  _hasAlerts = !alerts.empty();
  setAccessibleName(place.name);

  OvTextStyle name = OvText::rowTitle().withSize(_wide ? 15 : 16).withColor(OvColors::text());
  _name->setStyle(name);
  _name->setText(place.name);
  _primary = _console && _console->isPrimary(place.id);
  _star->setVisible(_primary);
  ovSetInk(_star, OvColors::accent());
  _kind->setKind(place.kind);

  QString second = place.displayName + QStringLiteral(" \u00b7 ") +
                   (_console ? _console->awayLine(place) : QString());
  if (_wide)
    second += QStringLiteral(" \u00b7 ") + ovFixed(place.position.latitude, 3) +
              QStringLiteral(", ") + ovFixed(place.position.longitude, 3);
  _second->setStyle(OvText::note().withSize(12.5).withColor(OvColors::neutral400()));
  _second->setText(second);

  // "No active alerts" and its quiet check mark only once an answer for this place backs them,
  // and only while it is renewed: an answer of the last set says it is that.
  const AlertsConsole* feed = _console ? _console->alerts() : nullptr;
  // Alerts in hand count as an answer. Without one, a stale feed means the place was not reached;
  // with one, notUpdating() makes it the last set. An empty answer that is no longer renewed
  // therefore reads "None in the last set · not updating" and gets the warning glyph in the watch
  // ink.
  const bool answered = _hasAlerts || (feed && feed->answeredFor(place.id));
  const bool unreached = !answered && feed && feed->stale();
  const bool lastSet = answered && feed && feed->notUpdating();
  _alertIcon->setText(Ph::glyph(_hasAlerts             ? Ph::kWarning
                                : answered && !lastSet ? kQuietIcon
                                : unreached || lastSet ? Ph::kWarning
                                                       : kPlaceCheckingIcon));
  // Alerts are tested first, so those of a last set keep the warning ink; for them only the text
  // says that they are not updating.
  ovSetInk(_alertIcon, _hasAlerts             ? OvSignificance::warningInk()
                       : unreached || lastSet ? OvSignificance::watchInk()
                                              : OvColors::neutral500());
  // Names just the first alert, in the order alertsFor() gives, however many are in effect.
  QString event = _hasAlerts ? alerts.front().alert.event
                  : lastSet  ? QStringLiteral("None in the last set")
                  : answered ? QStringLiteral("No active alerts")
                  : feed     ? feed->awaitingText()
                             : QStringLiteral("Checking alerts");
  if (lastSet) event += QStringLiteral(" \u00b7 not updating");
  OvText::note()
      .withSize(12.5)
      .withColor(_hasAlerts ? OvSignificance::warningInk() : OvColors::neutral400())
      .applyTo(_third);
  _third->setMaximumHeight(2 * QFontMetrics(_third->font()).lineSpacing() + 1);
  // "· 8 mi" wraps as one; screen readers get plain blanks.
  const QString radius = QString::number(place.alertRadiusMi) + QStringLiteral(" mi");
  const QString shown =
      event + QStringLiteral(" \u00b7\u00a0") + QString(radius).replace(u' ', u'\u00a0');
  // The spoken name is built from the same parts as the shown text, so one comparison covers both.
  if (_third->text() != shown) {
    _third->setText(shown);
    _third->setAccessibleName(event + QStringLiteral(" \u00b7 ") + radius);
  }

  const std::optional<OvConditions> c = _console ? _console->conditionsFor(place.id) : std::nullopt;
  if (c) {
    // Staleness is judged by the conditions console's own clock where there is one, and by the
    // system clock otherwise.
    const OvInstant now =
        _console->conditions() ? _console->conditions()->now() : OvClock::system().now();
    _conditions->set(*c, c->staleAt(now));
  }
  // The last figures stay in the hidden widget, which is why conditions() returns null while it is
  // hidden.
  _conditions->setVisible(c.has_value());
  // The face's fill, border and stripe: repaint only when one of them changes, since every
  // notification syncs every card.
  const auto look = std::tuple(_hasAlerts, _selected, _primary, OvColors::text().rgba());
  if (look != _look) {
    _look = look;
    update();
  }
}

QString LocationCard::nameText() const { return _name->text(); }
QString LocationCard::secondLine() const { return _second->text(); }
QString LocationCard::alertLine() const { return _third->accessibleName(); }
_Conditions* LocationCard::conditions() const {
  return _conditions->isHidden() ? nullptr : _conditions;
}
bool LocationCard::starShown() const { return !_star->isHidden(); }
// Set by the layout. Painting, hit tests and the focus ring all use it, so they agree on where the
// frame is.
QRect LocationCard::frameRect() const { return _face->geometry(); }

// Alerts win over selection, in the same order as the border in paintEvent().
QColor LocationCard::fillColor() const {
  if (_hasAlerts) return alertRed(0.06);
  if (_selected) return ovWithAlpha(OvColors::accent(), 0.10);
  return ovWithAlpha(OvColors::text(), 0.02);
}

// Selection does not show in the stripe; it tells alerts first, then the primary place.
QColor LocationCard::stripeColor() const {
  if (_hasAlerts) return alertRed();
  return _primary ? OvColors::accent() : OvColors::neutral800();
}

namespace {

// What a card's frame looks like at one size: its outline, fill, hover tint and stripe.
struct CardFace {
  // In logical pixels; drawCardFace() multiplies it by the ratio.
  QSize size;
  qreal ratio = 1;
  QRgb border = 0, fill = 0, stripe = 0;
  QRgb hover = 0;  // the hover tint; none: not hovered
  bool grip = false;
  // Decides whether a kept picture fits. Whatever changes the picture has to be a field here, or a
  // card would get one drawn for another look.
  bool operator==(const CardFace&) const = default;
};

QImage drawCardFace(const CardFace& face) {
  // At a ratio of 2, a face of 300 by 80 becomes 600 by 160 pixels, and the ratio set on the image
  // lets the painter go on using 300 by 80.
  QImage image(face.size * face.ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(face.ratio);
  // A new QImage has undefined pixels, and the corners outside the rounded outline are not painted
  // below.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(QPointF(0, 0), QSizeF(face.size)).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgba(face.border), 1));
  p.setBrush(QColor::fromRgba(face.fill));
  p.drawRoundedRect(box, 8, 8);
  if (face.hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(face.hover));
    p.drawRoundedRect(box, 8, 8);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(face.stripe));
  // Clear of the edge by 2 pixels at top and bottom: at a height of 80 it runs from 2 to 78. With
  // a grip it stands 26 pixels in.
  p.drawRoundedRect(
      QRectF((face.grip ? LocationCard::kGripInset : 0), 2, 3, face.size.height() - 4), 2, 2);
  return image;
}

// Filling the antialiased outline of a card-sized box costs far more than copying a picture of
// it (the raster engine hands the outline's spans to its thread pool and waits), and the cards
// of a list mostly share one size and look: the last few faces are kept.
const QImage& cardFaceImage(const CardFace& face) {
  static std::deque<std::pair<CardFace, QImage>> kept;
  const auto it =
      std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == face; });
  if (it != kept.end()) {
    if (it != kept.begin()) {
      // Moved out before the erase destroys the entry, then put in front, which keeps the list in
      // order of last use.
      auto entry = std::move(*it);
      kept.erase(it);
      kept.push_front(std::move(entry));
    }
    return kept.front().second;
  }
  kept.emplace_front(face, drawCardFace(face));
  // Six pictures stay; the one unused for longest is at the back.
  if (kept.size() > 6) kept.pop_back();
  return kept.front().second;
}

}  // namespace

void LocationCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect f = frameRect();
  const QColor border = _hasAlerts  ? alertRed(0.28)
                        : _selected ? OvColors::accent700()
                                    : OvColors::neutral900();
  const CardFace face{f.size(),
                      devicePixelRatioF(),
                      border.rgba(),
                      fillColor().rgba(),
                      stripeColor().rgba(),
                      _hover ? ovWithAlpha(OvColors::text(), 0.04).rgba() : QRgb(0),
                      _grip};
  p.drawImage(f.topLeft(), cardFaceImage(face));
  if (_grip) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Ph::font(14));
    p.setPen(OvColors::neutral600());
    p.drawText(QRect(f.left(), f.top(), kGripInset, f.height()), Qt::AlignCenter,
               Ph::glyph(kGripIcon));
  }
}

void LocationCard::mousePressEvent(QMouseEvent* e) {
  // A press beside the frame, as in the 10-pixel gap after the remove button, is left to the
  // parent.
  e->setAccepted(e->button() == Qt::LeftButton && frameRect().contains(e->position().toPoint()));
}

void LocationCard::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !frameRect().contains(e->position().toPoint())) return;
  _open();
}

void LocationCard::_open() {
  // Opening rebuilds the list that holds this card: keep a copy for the call.
  if (const std::function<void()> fn = _onOpen) fn();
}

// One opening per press: a held key's repeats are not presses.
void LocationCard::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(e);
    return;
  }
  if (!e->isAutoRepeat()) _spaceDown = true;
}

void LocationCard::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space) {
    QWidget::keyReleaseEvent(e);
    return;
  }
  // A held key can send repeated releases as well. A release with no press noted here, as when the
  // focus arrived with Space already down, opens nothing.
  if (e->isAutoRepeat() || !_spaceDown) return;
  _spaceDown = false;
  _open();
}

bool LocationCard::event(QEvent* e) {
  if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
    _hover = e->type() == QEvent::HoverEnter;
    update();
  } else if (e->type() == QEvent::FocusOut) {
    // The release will go to another widget, so the press is forgotten and a later release here
    // cannot complete it.
    _spaceDown = false;
  }
  // The base must still see the event, since it calls the handlers above.
  return OvFocusRinged<QWidget>::event(e);
}
