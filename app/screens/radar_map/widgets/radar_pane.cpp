/*
 * Builds the radar pane: rows for switching radar off and for choosing a tile or Level II product,
 * the site controls below them, and a colour legend. The console holds the state: a press calls
 * it, and the widgets that watch it read it again in refresh(), once when built and then on each
 * notification. Product and site rows are replaced only when the identities in their list change
 * and are otherwise updated in place, which lets a selection fade from its present state. The
 * section decides which of the tilt, site and nearby parts are visible, while those parts keep
 * their own contents up to date.
 */
#include "screens/radar_map/widgets/radar_pane.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "core/spawn.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/keyboard_reach.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"

namespace {

// Ids that differ only in case are one site, so "ktlx" and "KTLX" do not get two rows.
bool sameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The limit depends on what is held, so it can change when the user moves between tile and Level
// II products.
int siteLimit(const RadarConsole& c) {
  return c.level2Product() ? RadarConsole::kLevel2SiteLimit : RadarConsole::kTileSiteLimit;
}

// The site line and the nearby radars show for a single-site product or a held Level II one.
bool sitesShown(const RadarConsole& c) {
  return c.level2Product() || c.product().shape == RadarShape::site;
}

// fromRgba() keeps the alpha byte, which the plain QColor constructor would ignore. Stops have to
// be listed in ascending order, since the legend takes the first and last as the ends of its
// scale.
std::vector<std::pair<double, QColor>> rampStops(
    std::initializer_list<std::pair<double, QRgb>> list) {
  std::vector<std::pair<double, QColor>> out;
  for (const auto& [v, c] : list) out.emplace_back(v, QColor::fromRgba(c));
  return out;
}

}  // namespace

// ---- ramps ----

const RadarRamp& RadarRamp::velocity() {
  static const RadarRamp ramp{[](double v) {
                                // Rounding comes before the sign is chosen, so -0.4 reads "0" and
                                // not a signed zero. 12.6 gives "+13" and -12.6 gives "−13", with
                                // a true minus sign instead of a hyphen.
                                const long long n = std::llround(v);
                                if (n == 0) return QStringLiteral("0");
                                return (n > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
                                       QString::number(std::llabs(n));
                              },
                              rampStops({{-70, 0xFF00F5BE},
                                         {-50, 0xFF00E260},
                                         {-32, 0xFF00B242},
                                         {-16, 0xFF007036},
                                         {-5, 0xFF2C3E46},
                                         {5, 0xFF4A3838},
                                         {16, 0xFF942A2A},
                                         {32, 0xFFCA2E2E},
                                         {50, 0xFFF64A3E},
                                         {70, 0xFFFFBABA}}),
                              QStringLiteral("kt")};
  return ramp;
}

const RadarRamp& RadarRamp::reflectivity() {
  static const RadarRamp ramp{[](double v) { return QString::number(std::llround(v)); },
                              rampStops({{5, 0xFF04E9E7},
                                         {10, 0xFF019FF4},
                                         {15, 0xFF0300F4},
                                         {20, 0xFF02FD02},
                                         {25, 0xFF01C501},
                                         {30, 0xFF008E00},
                                         {35, 0xFFFDF802},
                                         {40, 0xFFE5BC00},
                                         {45, 0xFFFD9500},
                                         {50, 0xFFFD0000},
                                         {55, 0xFFD40000},
                                         {60, 0xFFBC0000},
                                         {65, 0xFFF800FD},
                                         {70, 0xFF9854C6},
                                         {75, 0xFFFDFDFD}}),
                              QStringLiteral("dBZ")};
  return ramp;
}

// Every measure other than velocity gets the reflectivity ramp and its unit, so a product with a
// new measure needs a branch here.
const RadarRamp& RadarRamp::forProduct(const RadarProduct& product) {
  return product.measure() == RadarMeasure::velocity ? velocity() : reflectivity();
}

// ---- heading ----

_RadarLabel::_RadarLabel(const QString& text, std::optional<QString> note, QMargins insets,
                         QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(insets);
  row->setSpacing(6);
  _text = new OvLineText(OvText::sectionLabel(), text);
  // The heading keeps its own width, and the note takes what is left of the line.
  _text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(_text);
  _note = new OvLineText(OvText::body().withSize(14).withColor(OvColors::neutral500()));
  row->addWidget(_note, 1);
  row->addStretch(0);
  setNote(std::move(note));
}

// No value hides the note, while an empty string leaves an empty note visible.
void _RadarLabel::setNote(std::optional<QString> note) {
  _note->setText(note.value_or(QString()));
  _note->setVisible(note.has_value());
}

QString _RadarLabel::text() const { return _text->text(); }
// isVisibleTo() asks whether the note would show if this label did, so the answer is right even
// while the whole pane is hidden.
QString _RadarLabel::note() const { return _note->isVisibleTo(this) ? _note->text() : QString(); }

// ---- site line ----

_SiteCheck::_SiteCheck(std::function<void()> onPress, QWidget* parent)
    : OvTapBox(std::move(onPress), parent) {
  setFixedSize(28, 28);
  setCheckable(true);
}

void _SiteCheck::setTicked(bool ticked) {
  // Kept beside the button's own checked state because painting reads this one; change both
  // through this method.
  _ticked = ticked;
  setChecked(ticked);
  update();
}

void _SiteCheck::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHover(p, QRectF(rect()), 6);
  // Centres the 15-wide box in the 28-wide target, which starts it at 6.5. The 0.75 inset below is
  // half the pen's width, so the stroke stays inside the box.
  const QRectF box(QPointF((width() - 15) / 2.0, (height() - 15) / 2.0), QSizeF(15, 15));
  const QColor ink = _ticked ? OvColors::accent300() : OvColors::neutral500();
  p.setPen(QPen(ink, 1.5));
  p.setBrush(_ticked ? ovWithAlpha(ink, 0.25) : QColor(Qt::transparent));
  p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
  if (_ticked) {
    QPainterPath tick;
    tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
    tick.lineTo(box.left() + 6.5, box.bottom() - 4);
    tick.lineTo(box.right() - 3.5, box.top() + 4);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
}

_SiteLine::_SiteLine(RadarConsole* console, QMargins insets, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(insets);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  _heading = new OvLineText(OvText::sectionLabel());
  _heading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(_heading);
  _line = new OvLineText(OvText::body().withSize(14).withColor(OvColors::neutral300()));
  row->addWidget(_line, 1);
  _check = new _SiteCheck([this] {
    // The site is looked up at the press, not when the box is made, so the press acts on the
    // console's current site.
    if (_console && _console->site()) _console->toggleSite(_console->site()->id);
  });
  row->addWidget(_check);
  column->addLayout(row);
  _combined = ovTextLabel(OvText::note(), kCombinedNote, true);
  column->addWidget(_combined);
  // Starts empty; refresh() fills in the text when there is a silent site to name.
  _silent = ovTextLabel(OvText::note().withColor(QColor::fromRgba(0xFFE79C3C)), {}, true);
  column->addWidget(_silent);
  refresh();
  if (console) console->addListener(this, [this] { refresh(); });
}

QString _SiteLine::heading() const { return _heading->text(); }
QString _SiteLine::line() const { return _line->text(); }

void _SiteLine::refresh() {
  if (!_console) return;
  const RadarConsole& c = *_console;
  const bool combined = c.combining();
  // A site can be shown without being chosen, when it comes from following the map. Only a chosen
  // one is ticked.
  const bool chosen = c.site() && c.isChosen(c.site()->id);
  _heading->setText(combined ? QStringLiteral("Radars") : QStringLiteral("Radar"));
  // Tested before the combined case, so the waiting text shows whenever there is no current site,
  // and the branches below may dereference it.
  if (!c.site()) {
    _line->setText(QStringLiteral("Choosing the nearest radar…"));
  } else if (combined) {
    // Several radars are given by id alone, as in "A + B", while a single one also gets its name
    // and, if chosen, "(chosen)".
    QStringList ids;
    for (const RadarSite& s : c.drawnSites()) ids << s.id;
    _line->setText(ids.join(QStringLiteral(" + ")));
  } else {
    _line->setText(c.site()->id + QLatin1Char(' ') + c.site()->name +
                   (chosen ? QStringLiteral(" (chosen)") : QString()));
  }
  _check->setVisible(c.site().has_value());
  if (c.site()) {
    _check->setTicked(chosen);
    // The name says what a press will do, not the present state: remove a chosen radar from
    // several, go back to following the map, or draw the site.
    _check->setAccessibleName(chosen && combined ? QStringLiteral("Stop drawing ") + c.site()->id
                              : chosen ? QStringLiteral("Follow the map instead of ") + c.site()->id
                                       : QStringLiteral("Draw ") + c.site()->id);
  }
  _combined->setVisible(combined);
  // Matters only while a Level II product is held. The text is set inside the test because
  // silentSite() is dereferenced there; otherwise the old text stays, hidden.
  const bool silent = c.level2Product() && c.silentSite();
  if (silent)
    _silent->setText(c.silentSite()->id + QLatin1Char(' ') + c.silentSite()->name +
                     QStringLiteral(" is not sending data, so this is the next closest radar."));
  _silent->setVisible(silent);
}

// ---- nearby radars ----

_NearbySites::_NearbySites(RadarConsole* console, QMargins insets, QWidget* parent)
    : QWidget(parent), _console(console) {
  _list = new QVBoxLayout(this);
  _list->setContentsMargins(insets);
  _list->setSpacing(0);
  _heading = new _RadarLabel(QStringLiteral("Nearby radars"), QString(), QMargins(0, 0, 0, 6));
  _list->addWidget(_heading);
  refresh();
  if (console) console->addListener(this, [this] { refresh(); });
}

// The cases are tried in order: drawn by following the map, drawn by choice, free to add, and last
// the limit. The limit text is therefore reached only for a site that is not drawn and that the
// console will not toggle. A state that is not blank goes in front, followed by a full stop.
QString _NearbySites::_note(const RadarConsole& c, const RadarSite& site) {
  const QString state = site.state.trimmed();
  const QString prefix = state.isEmpty() ? QString() : state + QStringLiteral(". ");
  const bool drawn = c.isDrawn(site.id);
  const bool chosen = c.isChosen(site.id);
  if (drawn && !chosen) return prefix + QStringLiteral("On screen, chosen by following the map.");
  if (drawn)
    return prefix + (c.combining() ? QStringLiteral("Drawn. Press it again to remove it.")
                                   : QStringLiteral("Drawn. Press it again to follow the map."));
  if (c.canToggleSite(site.id)) return prefix + QStringLiteral("Press to draw this radar too.");
  return prefix + QString::number(siteLimit(c)) + QStringLiteral(" radars at once is the limit.") +
         (c.level2Product()
              ? QStringLiteral(" Each Level II radar is a live volume being decoded here.")
              : QString()) +
         QStringLiteral(" Take one out to add this.");
}

void _NearbySites::refresh() {
  if (!_console) return;
  const RadarConsole& c = *_console;
  std::vector<RadarSite> list;
  if (c.site()) {
    // Drawn sites come first, then those of the five nearest that are not listed yet. With two
    // drawn the list has five rows if both are among the nearest and seven if neither is.
    list = c.drawnSites();
    // While Level II is held, the search uses the product standing for Level II instead of the
    // tile product that the console still keeps.
    const RadarProduct& product = c.level2Product() ? level2ChoiceProduct() : c.product();
    for (const RadarSite& s : c.catalog().nearest(product, 5, c.site()->lat, c.site()->lon)) {
      const bool listed = std::any_of(list.begin(), list.end(),
                                      [&](const RadarSite& l) { return sameId(l.id, s.id); });
      if (!listed) list.push_back(s);
    }
  }
  // A single site leaves nothing to choose between, so the list is emptied, and the heading and
  // rows go with it.
  if (list.size() < 2) list.clear();
  const int limit = siteLimit(c);
  _heading->setVisible(!list.empty());
  _heading->setNote(QStringLiteral("nearest first, up to ") + QString::number(limit));

  std::vector<QString> ids;
  for (const RadarSite& s : list) ids.push_back(s.id);
  // Order counts as well as content, so a site moving to the front of the list also rebuilds the
  // rows.
  if (ids != _ids) {
    for (RadarChoiceRow* row : _rows) {
      _list->removeWidget(row);
      row->hide();
      // The row may be the one whose press is still running, so it is deleted once control returns
      // to the event loop.
      row->deleteLater();
    }
    _rows.clear();
    for (const RadarSite& s : list) {
      const QPointer<RadarConsole> console(_console);
      const QString id = s.id;
      // Made with an empty choice; the loop at the end of refresh() fills in new and kept rows
      // alike.
      auto* row = new RadarChoiceRow(
          {},
          [console, id] {
            if (console) console->toggleSite(id);
          },
          {}, 2, this);
      _list->addWidget(row);
      _rows.push_back(row);
    }
    _ids = ids;
  }
  // At the limit the rows of sites not drawn are disabled, but drawn ones stay enabled so that one
  // can be taken out. With a limit of 3 and 2 drawn, every row can be pressed.
  const int drawn = int(c.drawnSites().size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const RadarSite& s = list[i];
    const bool isDrawn = c.isDrawn(s.id);
    // Selected means drawn and checked means chosen, so a site drawn by following the map has the
    // accent fill but an empty box. _rows[i] belongs to list[i] because the rows were built from
    // the same ids in the same order.
    _rows[i]->setChoice(RadarChoice{s.name, _note(c, s), s.id, isDrawn, isDrawn || drawn < limit,
                                    c.isChosen(s.id)});
  }
}

// ---- section ----

RadarSection::RadarSection(RadarConsole* console, QMargins insets, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(insets);
  column->setSpacing(0);
  column->addWidget(new _RadarLabel(QStringLiteral("Mosaic and single radar"), std::nullopt,
                                    QMargins(0, 0, 0, 6)));
  _off = new RadarChoiceRow(
      RadarChoice{QStringLiteral("Off"), kOffNote, QString(), false, true, std::nullopt}, [this] {
        // The console offers a toggle, so the test keeps a second press on Off from turning the
        // radar on again.
        if (_console && _console->radarOn()) _console->toggleRadar();
      });
  column->addWidget(_off);
  // Holds the place above the Level II rows, so that products arriving later with the catalog
  // still appear there.
  _productColumn = new QVBoxLayout;
  _productColumn->setContentsMargins(0, 0, 0, 0);
  _productColumn->setSpacing(0);
  column->addLayout(_productColumn);

  _level2Heading = new _RadarLabel(QStringLiteral("Level II"), std::nullopt, QMargins(0, 18, 0, 6));
  column->addWidget(_level2Heading);
  // Built once, in table order; refresh() relies on row i standing for entry i of the same table.
  for (const Level2Product& p : level2Products()) {
    auto* row = new RadarChoiceRow(RadarChoice{p.label, p.note, p.moment}, [this, p] {
      if (_console) ovSpawn(_console.data(), _console->setLevel2Product(p));
    });
    column->addWidget(row);
    _level2.push_back(row);
  }
  _tilts = new RadarTilts(console, QMargins(0, 18, 0, 0));
  column->addWidget(_tilts);
  _siteLine = new _SiteLine(console, QMargins(0, 18, 0, 4));
  column->addWidget(_siteLine);
  _nearby = new _NearbySites(console, QMargins(0, 14, 0, 0));
  column->addWidget(_nearby);
  column->addStretch(1);
  refresh();
  // The tilts, site line and nearby list listen to the console themselves; this listener looks
  // after the rows and which parts are visible.
  if (console) console->addListener(this, [this] { refresh(); });
}

// Needs a live console, which refresh() has checked. Only slugs decide on a rebuild, since
// refresh() rewrites labels and notes on the existing rows. The slugs are stored last, after the
// new rows are in place.
void RadarSection::_buildProducts() {
  std::vector<QString> slugs;
  for (const RadarProduct& p : _console->catalog().products) slugs.push_back(p.slug);
  if (slugs == _slugs) return;
  for (RadarChoiceRow* row : _products) {
    _productColumn->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  _products.clear();
  for (const RadarProduct& p : _console->catalog().products) {
    auto* row = new RadarChoiceRow(RadarChoice{p.label, p.note, p.slug.toUpper()}, [this, p] {
      if (_console) _console->setProduct(p);
    });
    _productColumn->addWidget(row);
    _products.push_back(row);
  }
  // Made after the Level II rows below them: in the Tab order they come first, as shown.
  ovTabOrderBefore(_level2Heading, QList<QWidget*>(_products.begin(), _products.end()));
  _slugs = std::move(slugs);
}

void RadarSection::refresh() {
  if (!_console) return;
  const RadarConsole& c = *_console;
  _buildProducts();
  // Starts from the row's present choice, so the fields not changed here keep their values.
  RadarChoice off = _off->choice();
  off.selected = !c.radarOn();
  _off->setChoice(off);
  for (std::size_t i = 0; i < _products.size() && i < c.catalog().products.size(); ++i) {
    const RadarProduct& p = c.catalog().products[i];
    RadarChoice choice = _products[i]->choice();
    choice.label = p.label;
    choice.note = p.note;
    // The console keeps its tile product while Level II is held, so without the last test a tile
    // row and a Level II row would both look selected.
    choice.selected = c.radarOn() && p.slug == c.product().slug && !c.level2Product();
    _products[i]->setChoice(choice);
  }
  const bool signedIn = c.level2Access().block() == Level2Block::none;
  _level2Heading->setNote(signedIn ? std::nullopt : std::optional<QString>(kSignInNote));
  const std::vector<Level2Product>& table = level2Products();
  for (std::size_t i = 0; i < _level2.size(); ++i) {
    RadarChoice choice = _level2[i]->choice();
    // Signing out only disables the rows; whether one is selected still depends on what the
    // console holds.
    choice.enabled = signedIn;
    choice.selected =
        c.radarOn() && c.level2Product() && c.level2Product()->moment == table[i].moment;
    _level2[i]->setChoice(choice);
  }
  _tilts->setVisible(c.level2Product().has_value());
  _siteLine->setVisible(sitesShown(c));
  _nearby->setVisible(sitesShown(c));
}

// ---- legend ----

RadarLegend::RadarLegend(RadarProduct product, int width, QWidget* parent)
    : QWidget(parent), _product(std::move(product)), _width(width) {
  setFixedSize(sizeHint());
  setAccessibleName(title());
}

void RadarLegend::setProduct(const RadarProduct& product) {
  // Equal slug and label count as the same product, so repeated refreshes cause no new layout or
  // paint.
  if (product.slug == _product.slug && product.label == _product.label) return;
  _product = product;
  setAccessibleName(title());
  // Another label may wrap to a different number of lines, which changes the height.
  setFixedSize(sizeHint());
  update();
}

QString RadarLegend::title() const {
  // Only the label is put in capitals; the unit keeps its own case, as in "dBZ".
  return _product.label.toUpper() + QStringLiteral(" · ") + RadarRamp::forProduct(_product).unit;
}

// Returns exactly three texts, which paintEvent() indexes directly: the two ends and the value
// halfway. Reflectivity from 5 to 75 gives "5", "40", "75"; velocity from -70 to 70 gives "−70",
// "0", "+70".
std::vector<QString> RadarLegend::labels() const {
  const RadarRamp& ramp = RadarRamp::forProduct(_product);
  const double lo = ramp.stops.front().first, hi = ramp.stops.back().first;
  return {ramp.format(lo), ramp.format(lo + (hi - lo) / 2), ramp.format(hi)};
}

namespace {
constexpr double kLegendPad = 10;
OvTextStyle legendTitle() {
  OvTextStyle s = OvText::sectionLabel().withSize(14);
  s.letterSpacing = 0.9;
  return s;
}
OvTextStyle legendFigures() { return OvText::mono({std::nullopt, 0.06, 12, 500}); }
}  // namespace

// A long product label wraps its title rather than losing the unit.
static double titleHeightFor(const QString& title, double width) {
  // The height of 1000 is only room to wrap in; the result is the height the wrapped title takes.
  return std::ceil(QFontMetricsF(legendTitle().font())
                       .boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, title)
                       .height());
}

QSize RadarLegend::sizeHint() const {
  const double title = titleHeightFor(this->title(), _width - 2 * kLegendPad);
  const double figures = std::ceil(QFontMetricsF(legendFigures().font()).height());
  // Top padding, title, gap 6, bar 8, gap 4, figures and bottom padding, the same steps
  // paintEvent() takes. A title 18 high with figures 15 high makes 71.
  return {_width, int(kLegendPad + title + 6 + 8 + 4 + figures + kLegendPad)};
}

void RadarLegend::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(OvColors::panel());
  p.drawRoundedRect(box, 8, 8);

  const QRectF inner = QRectF(rect()).adjusted(kLegendPad, kLegendPad, -kLegendPad, -kLegendPad);
  const OvTextStyle title = legendTitle();
  const double titleHeight = titleHeightFor(this->title(), inner.width());
  p.setFont(title.font());
  p.setPen(title.color);
  p.drawText(QRectF(inner.left(), inner.top(), inner.width(), titleHeight),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, this->title());

  const RadarRamp& ramp = RadarRamp::forProduct(_product);
  const double lo = ramp.stops.front().first, hi = ramp.stops.back().first;
  const QRectF bar(inner.left(), inner.top() + titleHeight + 6, inner.width(), 8);
  QLinearGradient g(bar.topLeft(), bar.topRight());
  // Maps each value to its share of the scale: 20 dBZ lands at (20 - 5) / 70, about 0.21 along the
  // bar. The first and last stops have to differ, or this would divide by zero.
  for (const auto& [value, color] : ramp.stops) g.setColorAt((value - lo) / (hi - lo), color);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(bar, 2, 2);

  const OvTextStyle figures = legendFigures();
  p.setFont(figures.font());
  p.setPen(figures.color);
  const std::vector<QString> texts = labels();
  const QRectF row(inner.left(), bar.bottom() + 4, inner.width(),
                   inner.bottom() - bar.bottom() - 4);
  // All three texts share one rectangle and differ only in alignment, which puts them under the
  // left end, the middle and the right end of the bar.
  p.drawText(row, Qt::AlignLeft | Qt::AlignTop, texts[0]);
  p.drawText(row, Qt::AlignHCenter | Qt::AlignTop, texts[1]);
  p.drawText(row, Qt::AlignRight | Qt::AlignTop, texts[2]);
}

// ---- pane ----

RadarPane::RadarPane(RadarConsole* console, QWidget* parent) : QWidget(parent), _console(console) {
  setObjectName(QStringLiteral("radarPane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  _section = new RadarSection(console);
  column->addWidget(_section);
  // Without a console the legend gets an empty product, which falls to the reflectivity ramp
  // unless its default measure is velocity.
  _legend = new RadarLegend(console ? console->product() : RadarProduct{}, kLegendWidth);
  column->addWidget(_legend, 0, Qt::AlignLeft);
  column->addStretch(1);
  refresh();
  if (console) console->addListener(this, [this] { refresh(); });
}

void RadarPane::refresh() {
  if (!_console) return;
  _legend->setProduct(_console->product());
  // The legend describes product(), not the Level II product, so it is hidden while one of those
  // is held as well as when the radar is off.
  _legend->setVisible(_console->radarOn() && !_console->level2Product());
}
