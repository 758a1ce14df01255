/*
 * Builds the cards that show one selected map object, from shared pieces: a frame, a shadow,
 * wrapped text and a row of facts. MapCard lays out a badge, a text column and a close button; the
 * flash, station, storm report and spotter cards hand it their badge and shadow, then fill its
 * text column in their constructors. The texts are worked out there from the record, with ages
 * taken from the clock at that moment, so a card's wording stays as built until a new card is
 * made. The shadow is painted by a separate sibling widget that follows the card through an event
 * filter. Both the shadow and the frame are kept as images, because a card that follows the map is
 * repainted very often.
 */
#include "screens/radar_map/widgets/map_cards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/number_text.h"
#include "data/settings.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/record_colors.h"
#include "theme/shadow.h"
#include "widgets/elide.h"
#include "widgets/flow_layout.h"
#include "widgets/layout_kit.h"

namespace {

constexpr char32_t kCloseGlyph = 0xE4F6;
const QString kDot = QStringLiteral(" · ");

// A number the feed gave that is a number (NaN counts as missing).
std::optional<double> known(std::optional<double> v) {
  // Zero is a real reading and passes through; an empty optional and NaN both come out empty, so
  // callers need just one test.
  if (!v || std::isnan(*v)) return std::nullopt;
  return v;
}

// A value that ovRoundToInt cannot turn into an integer is printed as "0".
QString rounded(double v) { return QString::number(ovRoundToInt(v).value_or(0)); }

// Paints the shadow of a sibling card under it, following it.
class _ShadowFollower : public QWidget {
 public:
  // The margin around the card on its four sides. follow() grows the widget by it and paintEvent()
  // shrinks the box by it, so both must use the same number; a shadow that reaches further is cut
  // off at the widget's edge.
  static constexpr int kReach = 40;
  // The follower needs the target's parent to be its sibling. A target without a parent holds the
  // follower as its own child for the time being, and follow() keeps it hidden until a
  // ParentChange arrives.
  _ShadowFollower(QWidget* target, QList<OvBoxShadow> (*shadow)())
      : QWidget(target->parentWidget() ? target->parentWidget() : target),
        _target(target),
        _shadow(shadow) {
    // The widget covers 40 pixels of the map around the card; without this it would take the
    // clicks and drags meant for what lies there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    target->installEventFilter(this);
    // The follower belongs to the target's parent, not to the target, so it would outlive the card
    // if it were not deleted here.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != _target) return false;
    switch (e->type()) {
      case QEvent::ParentChange:
        // Moves the follower along to the new parent so that the two stay siblings. setParent()
        // hides a widget, so follow() has to run afterwards to show it again.
        setParent(_target->parentWidget() ? _target->parentWidget() : _target.data());
        follow();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
    // The filter just watches: returning false lets the target handle the event itself.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    // The shadow is drawn once per size and look: a card that follows the map moves it on
    // every camera event, and its many soft rings are the costly part of that repaint.
    const QList<OvBoxShadow> shadows = _shadow();
    const qreal dpr = devicePixelRatioF();
    // The kept image is reused while its pixel size, its device pixel ratio and the shadow list
    // are unchanged. A card 314 wide gives a widget 394 wide, hence an image of 788 pixels at a
    // ratio of 2. The list lengths are compared before std::equal, which would otherwise read past
    // the end of a shorter _drawnFor.
    const bool same = _drawn.size() == (QSizeF(size()) * dpr).toSize() &&
                      _drawn.devicePixelRatio() == dpr && _drawnFor.size() == shadows.size() &&
                      std::equal(shadows.begin(), shadows.end(), _drawnFor.begin(),
                                 [](const OvBoxShadow& a, const OvBoxShadow& b) {
                                   return a.color == b.color && a.offset == b.offset &&
                                          a.blurRadius == b.blurRadius &&
                                          a.spreadRadius == b.spreadRadius;
                                 });
    if (!same) {
      _drawn = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
      _drawn.setDevicePixelRatio(dpr);
      _drawn.fill(Qt::transparent);
      QPainter shadow(&_drawn);
      shadow.setRenderHint(QPainter::Antialiasing);
      // Taking the margin off again gives the card's own box in this widget's coordinates. The
      // radius of 8 matches the corners of paintMapCardFrame().
      ovPaintShadows(shadow, QRectF(rect()).adjusted(kReach, kReach, -kReach, -kReach), 8,
                     shadows);
      _drawnFor = shadows;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), _drawn);
  }

 private:
  void follow() {
    // With the target gone, or still being the follower's parent, there is no sibling to lie
    // under, so nothing is shown.
    if (!_target || parentWidget() == _target) {
      hide();
      return;
    }
    setGeometry(_target->geometry().adjusted(-kReach, -kReach, kReach, kReach));
    // stackUnder() works between siblings, which the test above has made sure of.
    stackUnder(_target);
    // isHidden() reads the target's own state, so a card inside a parent that is not on screen yet
    // does not count as hidden and its shadow appears together with it.
    setVisible(!_target->isHidden());
  }
  QPointer<QWidget> _target;
  QList<OvBoxShadow> (*_shadow)();
  QImage _drawn;
  QList<OvBoxShadow> _drawnFor;
};

// The Maximum policy keeps the label from growing past its text, so a fact takes no more room in
// the wrapping row than it needs.
QLabel* factLabel(const QString& text, const OvTextStyle& style) {
  QLabel* l = ovTextLabel(style, text);
  l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return l;
}

OvTextStyle lineStyle(const QColor& color, int weight = 400) {
  return OvTextStyle{{OvText::kSans}, 14, weight, 0, 1.4, color, false};
}

// A small filled swatch: a circle, or a square with a corner radius of 2.
class _Swatch : public QWidget {
 public:
  _Swatch(QColor color, bool square, std::optional<QColor> ring = {})
      : _color(color), _square(square), _ring(ring) {
    setFixedSize(20, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 10 × 10 mark is centred in the 20 × 20 widget, which gives the swatch the same footprint
    // in the header as _Disc.
    const QRectF box(5, 5, 10, 10);
    p.setBrush(_color);
    p.setPen(_ring ? QPen(*_ring, 1.5) : Qt::NoPen);
    if (_square)
      p.drawRoundedRect(box, 2, 2);
    else
      p.drawEllipse(box);
  }

 private:
  QColor _color;
  bool _square;
  std::optional<QColor> _ring;
};

// A 20 × 20 circle, filled or outlined, holding a glyph.
class _Disc : public QWidget {
 public:
  _Disc(QColor color, bool filled, QString glyph, QFont font, QColor ink)
      : _color(color), _filled(filled), _glyph(std::move(glyph)), _font(std::move(font)),
        _ink(ink) {
    setFixedSize(20, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_filled) {
      p.setPen(Qt::NoPen);
      p.setBrush(_color);
      p.drawEllipse(QRectF(0, 0, 20, 20));
    } else {
      p.setPen(QPen(_color, 1.6));
      p.setBrush(Qt::NoBrush);
      // The pen is centred on the path, so half of its 1.6 lies outside: 0.8 + 18.4 + 0.8 = 20,
      // and the ring just fills the widget without being clipped.
      p.drawEllipse(QRectF(0.8, 0.8, 18.4, 18.4));
    }
    p.setFont(_font);
    p.setPen(_ink);
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, _glyph);
  }

 private:
  QColor _color;
  bool _filled;
  QString _glyph;
  QFont _font;
  QColor _ink;
};

}  // namespace

// ---- shared pieces ----

MapCardClose::MapCardClose(std::function<void()> onClose, QWidget* parent)
    : OvTapBox(std::move(onClose), parent) {
  setAccessibleName(QStringLiteral("Close"));
  setFixedSize(kSize, kSize);
}

void MapCardClose::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The radius of 6 is the one focusRingShape() returns, so hover fill and focus ring have the
  // same outline.
  paintHover(p, QRectF(rect()), 6);
  p.setFont(Ph::font(12));
  p.setPen(OvColors::neutral500());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(kCloseGlyph));
}

// The half-pixel inset puts the centre of the 1-wide pen on pixel centres, which keeps the border
// sharp and inside the box. Antialiasing is left to the caller's painter.
void paintMapCardFrame(QPainter& p, const QRectF& box) {
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(ovWithAlpha(OvColors::surface(), 0.97));
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// No pointer is kept, since the follower has a parent and deletes itself with the target. A second
// call for the same target would add a second shadow. The function is called again at each paint,
// so a changed shadow list shows up at the next repaint.
void ovFollowWithShadow(QWidget* target, QList<OvBoxShadow> (*shadow)()) {
  new _ShadowFollower(target, shadow);
}

MapCardText::MapCardText(OvTextStyle style, const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), _style(std::move(style)), _text(text), _maxLines(maxLines) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells layouts that the height depends on the width they hand out.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // The accessible name is the whole text, even where the painted text is cut.
  setAccessibleName(text);
}

QString MapCardText::shown() const {
  // The width can be 0 before the first layout, so eliding works with at least one pixel.
  const int w = std::max(1, width());
  return _maxLines > 0 ? ovElideLines(_text, _style.font(), w, _maxLines) : _text;
}

int MapCardText::heightForWidth(int width) const {
  const int w = std::max(1, width);
  const QFont f = _style.font();
  // The text is cut before it is measured, in the same way as in shown(), so the height fits what
  // paintEvent() draws.
  const QString text = _maxLines > 0 ? ovElideLines(_text, f, w, _maxLines) : _text;
  // The box is so tall that just its width limits the text; the measured height is then that of
  // the wrapped lines.
  const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, w, 100000),
                                               Qt::TextWordWrap | Qt::AlignLeft, text);
  return r.height() + 1;
}

QSize MapCardText::sizeHint() const {
  const QFontMetrics fm(_style.font());
  // Long text asks for 260 pixels and wraps, short text for its own width plus one: a text 120
  // wide asks for 121, one 400 wide for 260 and the height of its wrapped lines.
  const int w = std::min(260, fm.horizontalAdvance(_text) + 1);
  return {w, heightForWidth(w)};
}

QSize MapCardText::minimumSizeHint() const { return {20, QFontMetrics(_style.font()).height()}; }

void MapCardText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(_style.font());
  p.setPen(_style.color);
  // The wrap and left-align flags are those of heightForWidth(), so lines break where they were
  // measured.
  p.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown());
}

// Label and value of a fact share one small widget, so the row wraps them as a unit. Upper case is
// applied to the shown label alone; facts() returns the names as they were passed.
MapCardFacts::MapCardFacts(const std::vector<MapCardFact>& facts, QWidget* parent)
    : QWidget(parent), _facts(facts) {
  auto* flow = new OvFlowLayout(this, 16, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  const OvTextStyle label{{OvText::kSans}, 14, 500, 0.7, 1.2, OvColors::neutral600(), false};
  const OvTextStyle value{{OvText::kSans}, 14, 400, 0, 1.3, OvColors::neutral200(), true};
  for (const auto& [name, text] : facts) {
    auto* fact = new QWidget(this);
    auto* column = ovBareLayout<QVBoxLayout>(fact, 2);
    column->addWidget(factLabel(name.toUpper(), label));
    column->addWidget(factLabel(text, value));
    flow->addWidget(fact);
  }
}

// The inner layouts start without a parent and are taken over when they are added to the column.
// The badge, the width and the shadow may each be left out. A card built without a parent still
// gets its shadow, because the follower moves over once the card is given one.
MapCard::MapCard(QWidget* badge, std::function<void()> onClose, std::optional<int> width,
                 QList<OvBoxShadow> (*shadow)(), QWidget* parent)
    : QWidget(parent), _width(width) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding - 4, kPadding);
  column->setSpacing(10);
  auto* header = ovBareLayout<QHBoxLayout>(nullptr, 10);
  if (badge) header->addWidget(badge, 0, Qt::AlignTop);
  _texts = ovBareLayout<QVBoxLayout>(nullptr, 3);
  // The stretch of 1 gives the texts the width left between badge and close button.
  header->addLayout(_texts, 1);
  _close = new MapCardClose(std::move(onClose), this);
  header->addWidget(_close, 0, Qt::AlignTop);
  column->addLayout(header);
  _body = ovBareLayout<QVBoxLayout>(nullptr, 3);
  column->addLayout(_body);
  if (width) setFixedWidth(*width);
  if (shadow) ovFollowWithShadow(this, shadow);
}

// Wrapped lines make the height depend on the width, so it is asked of the layout for the chosen
// width. Without a fixed width, 314 is a preference that the parent's layout may override.
QSize MapCard::sizeHint() const {
  const int w = _width.value_or(314);
  return {w, heightForWidth(w)};
}

QLabel* MapCard::addLine(const QString& text, const OvTextStyle& style, bool selectable) {
  QLabel* l = ovTextLabel(style, text, true);
  if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _texts->addWidget(l);
  return l;
}

MapCardText* MapCard::addClamped(const QString& text, const OvTextStyle& style, int maxLines) {
  auto* t = new MapCardText(style, text, maxLines);
  _texts->addWidget(t);
  return t;
}

QStringList MapCard::lines() const {
  QStringList out;
  // The lambda is handed itself as `self` because it cannot name itself, and so it can descend
  // into nested layouts depth first. MapCardFacts is a widget with a layout of its own, so its
  // labels are not collected; facts() gives those.
  const auto collect = [&out](QLayout* layout, auto& self) -> void {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QLayout* inner = item->layout()) {
        self(inner, self);
        continue;
      }
      QWidget* w = item->widget();
      // Spacing items have no widget, and both casts turn null into null, so they add nothing.
      if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
      // MapCardText declares no Q_OBJECT, so it needs dynamic_cast. The text taken is the full
      // one, not the cut one.
      if (auto* t = dynamic_cast<MapCardText*>(w)) out << t->text();
    }
  };
  collect(_texts, collect);
  collect(_body, collect);
  return out;
}

void MapCard::paintEvent(QPaintEvent*) {
  // The frame is drawn once per size and look: a card that follows the map is painted again
  // on every camera event, and its translucent rounded fill is the costly part.
  const qreal dpr = devicePixelRatioF();
  const QColor ink = OvColors::neutral800();
  const QColor fill = ovWithAlpha(OvColors::surface(), 0.97);
  // The key names what the pixels depend on: size, pixel ratio and both colours. Two cards of 314
  // × 120 at the same ratio share one pixmap, and a palette change leads to a new key instead of
  // an outdated frame.
  const QString key = QStringLiteral("ov-map-card-frame/%1x%2@%3/%4/%5")
                          .arg(width())
                          .arg(height())
                          .arg(dpr)
                          .arg(ink.rgba(), 8, 16)
                          .arg(fill.rgba(), 8, 16);
  QPixmap frame;
  // The cache may drop an entry at any time; a miss just draws the frame again.
  if (!QPixmapCache::find(key, &frame)) {
    frame = QPixmap((QSizeF(size()) * dpr).toSize());
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    paintMapCardFrame(p, QRectF(rect()));
    // Painting has to end before the pixmap is shared with the cache.
    p.end();
    QPixmapCache::insert(key, frame);
  }
  QPainter p(this);
  p.drawPixmap(QPointF(0, 0), frame);
}

// ---- bolt ----

BoltIcon::BoltIcon(QWidget* parent) : QWidget(parent) { setFixedSize(kSize + 6, kSize + 6); }

void BoltIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 3-pixel margin makes room for the glow: 17 + 6 = 23 is the widget's side.
  const QRectF box(3, 3, kSize, kSize);
  // The glow: a soft accent400 halo behind the square box.
  ovPaintShadows(p, box, 4, {OvBoxShadow{ovWithAlpha(OvColors::accent400(), 0.6), {}, 6, 0}});
  static const QPointF grid[] = {{13, 2}, {4, 14}, {10, 14}, {9, 22}, {18, 10}, {12, 10}};
  QPolygonF bolt;
  // The points lie on a 24-unit grid and are scaled by 17/24, then moved into the box: (13, 2)
  // lands at about (12.2, 4.4).
  for (const QPointF& pt : grid) bolt << box.topLeft() + pt * (kSize / 24.0);
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::accent300());
  p.drawPolygon(bolt);
}

// ---- strike ----

QString strikeAge(const OvFlash& flash, OvInstant now) {
  // The cast drops fractions, so 59.9 s reads "59s ago" and seconds last until a full 60.
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(now - flash.time).count();
  // Minutes are rounded, not cut: 100 s is 1.67 minutes and reads "2m ago". There is no step to
  // hours, so two hours read "120m ago".
  if (s >= 60) return rounded(s / 60.0) + QStringLiteral("m ago");
  return QString::number(s) + QStringLiteral("s ago");
}

QString strikeMeta(const OvFlash& flash) {
  const std::optional<double> energy = known(flash.energyJ);
  // Joules times 1e15 are femtojoules: 2.5e-14 J reads "25.0 fJ".
  const QString e = energy ? ovFixed(*energy * 1e15, 1) + QStringLiteral(" fJ")
                           : QStringLiteral("energy unreported");
  return e + kDot + ovFixed(flash.position.latitude, 3) + QStringLiteral(", ") +
         ovFixed(flash.position.longitude, 3) + QStringLiteral(" · GOES-19");
}

StrikeCard::StrikeCard(OvFlash flash, std::function<void()> onClose, std::optional<int> width,
                       OvClock& clock, QWidget* parent)
    : MapCard(new BoltIcon, std::move(onClose), width, &OvShadow::md, parent),
      _flash(std::move(flash)) {
  setObjectName(QStringLiteral("StrikeCard"));
  addLine(QStringLiteral("GLM flash · ") + strikeAge(_flash, clock.now()),
          OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text(), false});
  addLine(strikeMeta(_flash), OvText::mono().withColor(OvColors::neutral400()));
  addLine(QStringLiteral("Optical energy at cloud top. GOES-19 cannot separate cloud-to-ground "
                         "from intra-cloud."),
          OvText::note().withColor(OvColors::neutral500()));
}

// ---- station ----

bool stationIsBuoy(const OvStation& s) {
  // Tests whether a reading is present, not its size, so water at 0 degrees still makes a buoy.
  return known(s.waterTemperature) || known(s.waveHeight);
}

QString stationSubtitle(const OvStation& s) {
  QStringList parts{s.shortId()};
  // A blank network name is left out, so no empty part ends up between two dots.
  if (s.network && !s.network->trimmed().isEmpty()) parts << *s.network;
  if (s.ageSeconds) parts << stationAge(s.ageSeconds) + QStringLiteral(" old");
  return parts.join(kDot);
}

std::vector<MapCardFact> stationFacts(const OvStation& s, const QString& unitLabel,
                                      const std::optional<QString>& speedUnit) {
  std::vector<MapCardFact> out;
  // Drops a fact whose value is missing, so the formatters get real numbers and the card has no
  // empty entries. The order of the calls below is the order on the card.
  const auto add = [&out](const char* label, std::optional<double> v, auto text) {
    if (const auto value = known(v)) out.emplace_back(QString::fromUtf8(label), text(*value));
  };
  const auto temp = [&unitLabel](double v) { return rounded(v) + unitLabel; };
  add("Air", s.temperature, temp);
  add("Water", s.waterTemperature, temp);
  add("Dew point", s.dewpoint, temp);
  add("Humidity", s.relativeHumidity, [](double v) { return rounded(v) + QLatin1Char('%'); });
  // A cardinal of W, a speed of 12.4, a gust of 20.2 and the unit kt read "W 12 g20 kt".
  // Direction, gust and unit drop out singly when missing, but without a speed the whole fact
  // goes, gust included.
  add("Wind", s.windSpeed, [&](double speed) {
    QStringList parts;
    const QString cardinal = stationCardinal(known(s.windDirection));
    if (!cardinal.isEmpty()) parts << cardinal;
    parts << rounded(speed);
    if (const auto gust = known(s.windGust)) parts << QStringLiteral("g") + rounded(*gust);
    if (speedUnit && !speedUnit->isEmpty()) parts << *speedUnit;
    return parts.join(QLatin1Char(' '));
  });
  add("Waves", s.waveHeight, [](double v) { return ovFixed(v, 1) + QStringLiteral(" m"); });
  add("Rain 1 h", s.precip1h, [](double v) { return ovFixed(v, 2); });
  add("Pressure", s.pressureSeaLevel, [](double v) { return ovFixed(v, 2); });
  return out;
}

// The base class is initialised first, so the badge reads `station` and `unit` before they are
// moved into the members. From then on the body has to use _station. `unitLabel` is the text
// printed after temperatures, while `unit` selects the colour.
StationCard::StationCard(OvStation station, QString unitLabel, QString unit,
                         std::function<void()> onClose, std::optional<int> width,
                         std::optional<QString> speedUnit, QWidget* parent)
    : MapCard(new _Swatch(stationSwatchColor(station, unit), stationIsBuoy(station)),
              std::move(onClose), width, &OvShadow::lg, parent),
      _station(std::move(station)),
      _unit(std::move(unit)) {
  setObjectName(QStringLiteral("StationCard"));
  addClamped(_station.label(),
             OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text(), false}, 2);
  addLine(stationSubtitle(_station), OvText::mono());
  const std::vector<MapCardFact> facts = stationFacts(_station, unitLabel, speedUnit);
  // The gap goes in together with the facts, so a station without readings leaves no blank strip.
  if (!facts.empty()) {
    texts()->addSpacing(6);
    texts()->addWidget(new MapCardFacts(facts));
  }
  if (_station.raw && !_station.raw->trimmed().isEmpty()) {
    texts()->addSpacing(6);
    addLine(*_station.raw,
            OvTextStyle{OvText::mono().families, 14, 400, 0, 1.5, OvColors::neutral500(), true},
            true);
  }
}

QColor stationSwatchColor(const OvStation& s, const QString& unit) {
  const std::optional<double> water = known(s.waterTemperature);
  // A buoy that reports waves but no water temperature falls back to the air temperature, like a
  // land station.
  return stationTempColor(stationIsBuoy(s) && water ? water : known(s.temperature), unit);
}

// ---- NWS storm report ----

LsrCard::LsrCard(OvLsrReport report, std::function<void()> onClose, std::optional<int> width,
                 OvClock& clock, QWidget* parent)
    : MapCard(new _Disc(color(report.category), true,
                        Ph::glyph(lsrInfo(report.category).icon), Ph::font(11),
                        QColor(0xFF071517u)),
              std::move(onClose), width, &OvShadow::md, parent),
      _report(std::move(report)) {
  setObjectName(QStringLiteral("LsrCard"));
  addLine(QStringLiteral("NWS LOCAL STORM REPORT"), OvText::sectionLabel());
  addLine(_report.headline(),
          OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text(), false});
  addLine(_report.place(), lineStyle(OvColors::neutral400()));
  // The 12 or 24 hour setting is read while the card is built, so a later change shows on the next
  // card.
  addLine(_report.provenance() + kDot +
              _report.localWhen(clock.now(), OvSettings::displayClock24()),
          lineStyle(OvColors::neutral500()));
  if (_report.remarks && !_report.remarks->trimmed().isEmpty())
    addClamped(*_report.remarks, lineStyle(OvColors::neutral300()), 4);
}

// ---- spotter report ----

QString spotterCardHeadline(const OvSpotterReport& r) {
  QString out = r.headline();
  // An unknown ground state counts as not on the ground, and the flag is ignored for other event
  // types.
  if (r.eventType == QLatin1String("tornado") && r.onGround.value_or(false))
    out += QStringLiteral(", on the ground");
  return out;
}

// The band's colour is used three times: for the ring, for the glyph in it and for the confidence
// line at the bottom. The badge reads `report` before it is moved into _report.
SpotterReportCard::SpotterReportCard(OvSpotterReport report, std::function<void()> onClose,
                                     std::optional<int> width, OvClock& clock, QWidget* parent)
    : MapCard(new _Disc(color(report.band()), false, report.glyph(),
                        OvTextStyle{{OvText::kSans}, 14, 700, 0, 1, QColor(), false}.font(),
                        color(report.band())),
              std::move(onClose), width, &OvShadow::md, parent),
      _report(std::move(report)) {
  setObjectName(QStringLiteral("SpotterReportCard"));
  addLine(QStringLiteral("UNOFFICIAL SPOTTER REPORT"), OvText::sectionLabel());
  addLine(spotterCardHeadline(_report),
          OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text(), false});
  addLine(_report.who() + kDot + _report.age(clock.now()), lineStyle(OvColors::neutral400()));
  if (const std::optional<QString> range = _report.range())
    addLine(*range, lineStyle(OvColors::neutral500()));
  // Blank remarks add no line; long ones are cut after four lines, with the full text kept in the
  // accessible name.
  if (_report.remarks && !_report.remarks->trimmed().isEmpty())
    addClamped(*_report.remarks, lineStyle(OvColors::neutral300()), 4);
  addLine(_report.confidence(), lineStyle(color(_report.band()), 500));
}
