/*
 * Builds the dialog for one radar, where the user picks a tile product or a Level II moment and
 * then has the radar drawn. The pick is held in the dialog alone: choosing a row changes it and
 * refreshes, and the console hears of it only when the draw button is pressed. One refresh pass
 * rewrites the feed line, rows, tilt part and button from the pick and the console, and it runs
 * after construction, after each choice and on each console notification. Drawing copies the site
 * and pick, closes the route and then runs a coroutine that passes them to the console.
 */
#include "screens/radar_map/widgets/radar_site_dialog.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"
#include "data/level2/sites.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/focus_controls.h"
#include "widgets/status_dot.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"
#include "widgets/navigator.h"
#include "widgets/tap_box.h"

namespace {

// A plain widget with a one-pixel line along its top or bottom edge.
class _Ruled : public QWidget {
 public:
  // The colour comes as a function that is called at each paint, so the line follows whatever the
  // palette returns then instead of keeping the value from construction.
  _Ruled(bool top, std::function<QColor()> color, QWidget* parent = nullptr)
      : QWidget(parent), _top(top), _color(std::move(color)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Rows count from 0, so the bottom line sits at height() - 1: a widget 48 pixels high gets it
    // at y = 47.
    p.fillRect(QRect(0, _top ? 0 : height() - 1, width(), 1), _color());
  }

 private:
  bool _top;
  std::function<QColor()> _color;
};

// The terminal radar's note: a faint box with corners of radius 4.
class _NoteBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.05));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
  }
};

// The feed's dot.
using _Dot = OvStatusDot;

// The filled action of the foot.
class _FilledButton : public OvTapBox {
 public:
  _FilledButton(const QString& label, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _label(label) {
    setAccessibleName(label);
    setFixedHeight(40);
  }
  QSize sizeHint() const override {
    const QFontMetricsF fm(OvText::control().font());
    // The text width is rounded up so that a fraction of a pixel is not lost, and the centred
    // label gets 18 pixels on either side: a width of 100.2 gives 101 + 36 = 137.
    return {int(std::ceil(fm.horizontalAdvance(_label))) + 36, 40};
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  // On the accent fill, the ring stands apart from the fill and from the dialog around it.
  QColor focusRingInk() const override {
    return ovFocusRingInk(OvColors::accent300(), OvColors::surface(), OvColors::surface());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the fill and the label, so both fade together while nothing can be drawn. The
    // hover tint is left out in that state as well.
    p.setOpacity(isEnabled() ? 1.0 : 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::accent300());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    if (isEnabled()) paintHover(p, QRectF(rect()), 8, 0.08);
    p.setFont(OvText::control().font());
    p.setPen(ovWithAlpha(OvColors::surface(), 0.97));
    p.drawText(rect(), Qt::AlignCenter, _label);
  }

 private:
  QString _label;
};

// A text-only action.
class _SiteTextButton : public OvTapBox {
 public:
  _SiteTextButton(const QString& label, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _label(label) {
    setAccessibleName(label);
    setFixedHeight(40);
  }
  QSize sizeHint() const override {
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_label))) + 28, 40};
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, QRectF(rect()), 8);
    const OvTextStyle s = OvText::control().withSize(14).withColor(OvColors::neutral400());
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(rect(), Qt::AlignCenter, _label);
  }

 private:
  QString _label;
};

// The label is returned without a parent; the layout it is added to gives it one, and with that an
// owner.
OvLineText* sectionHeading(const QString& text) {
  return new OvLineText(OvText::sectionLabel(), text);
}

}  // namespace

RadarSiteDialog::RadarSiteDialog(RadarConsole* console, RadarSite site, bool narrow,
                                 QWidget* parent)
    : QWidget(parent), _console(console), _site(std::move(site)), _narrow(narrow) {
  setObjectName(QStringLiteral("radarSiteDialog"));
  setAccessibleName(_site.id);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Head.
  auto* head = new _Ruled(
      false, [] { return OvColors::neutral800(); }, this);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(20, 12, 14, 12);
  auto* title =
      new OvLineText(OvTextStyle{{OvText::kSerif}, 16, 600, 0, 1.2, OvColors::text()}, _site.id);
  headRow->addWidget(title, 1);
  _close = new _RoundButton(LayersDialog::kCloseGlyph, QStringLiteral("Close"), head);
  connect(_close, &QAbstractButton::clicked, this, [this] { _closeRoute(); });
  headRow->addWidget(_close);
  column->addWidget(head);

  // Body.
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  // Created without a parent because setWidget() below hands it to the scroll area, which then
  // owns it.
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(20, 16, 20, 20);
  b->setSpacing(0);
  _instrument =
      ovTextLabel(OvTextStyle{{OvText::kSans}, 14, 400, 0, 1.4, OvColors::neutral500()}, {}, true);
  b->addWidget(_instrument);
  b->addSpacing(6);
  auto* feedRow = new QHBoxLayout;
  feedRow->setContentsMargins(0, 0, 0, 0);
  feedRow->setSpacing(8);
  _dot = new _Dot;
  feedRow->addWidget(_dot, 0, Qt::AlignVCenter);
  _feed = new OvLineText(OvText::body().withSize(14));
  feedRow->addWidget(_feed, 1);
  b->addLayout(feedRow);
  auto* noteBox = new _NoteBox(body);
  auto* noteColumn = new QVBoxLayout(noteBox);
  noteColumn->setContentsMargins(12, 10, 12, 10);
  _terminal =
      ovTextLabel(OvTextStyle{{OvText::kSans}, 14, 400, 0, 1.5, OvColors::neutral400()}, {}, true);
  _terminal->setText(kTerminalNote);
  noteColumn->addWidget(_terminal);
  b->addSpacing(12);
  b->addWidget(noteBox);
  // Decided once here, as it depends only on the site, which stays the same for the dialog's life.
  noteBox->setVisible(isTerminalRadar(_site));
  b->addSpacing(18);
  b->addWidget(sectionHeading(QStringLiteral("PRODUCT")));
  b->addSpacing(6);
  _productColumn = new QVBoxLayout;
  _productColumn->setContentsMargins(0, 0, 0, 0);
  _productColumn->setSpacing(0);
  b->addLayout(_productColumn);
  // The Level II rows are made once and keep the order of level2Products(), because the refresh
  // pairs row and table entry by index. The tile rows differ: they are rebuilt whenever the
  // console's product list changes.
  const bool offered = _level2Offered();
  if (offered) {
    for (const Level2Product& p : level2Products()) {
      auto* row = new RadarChoiceRow(
          RadarChoice{QStringLiteral("Level II ") + p.label.toLower(), p.note, p.moment},
          [this, p] { _choose(p); }, {}, 3, body);
      b->addWidget(row);
      _level2Rows.push_back(row);
    }
  }
  _nothing = ovTextLabel(OvText::note(), {}, true);
  _nothing->setText(kNothingToDraw);
  b->addWidget(_nothing);
  b->addSpacing(18);
  b->addWidget(sectionHeading(QStringLiteral("TILT")));
  b->addSpacing(8);
  _tiltNote = ovTextLabel(OvText::note(), {}, true);
  b->addWidget(_tiltNote);
  _tilts = new RadarTilts(console, {}, body);
  b->addWidget(_tilts);
  b->addStretch(1);
  area->setWidget(body);
  column->addWidget(area, 1);

  // Foot.
  auto* foot = new _Ruled(
      true, [] { return OvColors::neutral900(); }, this);
  auto* footRow = new QHBoxLayout(foot);
  footRow->setContentsMargins(20, 12, 20, 14);
  footRow->setSpacing(8);
  _draw = new _FilledButton(QStringLiteral("Draw this radar"), [this] { _drawIt(); });
  footRow->addWidget(_draw);
  _cancel = new _SiteTextButton(QStringLiteral("Cancel"), [this] { _closeRoute(); });
  footRow->addWidget(_cancel);
  footRow->addStretch(1);
  column->addWidget(foot);

  // The order matters: the refresh marks the row of the opening pick and enables the draw button
  // from it, and the listener is added last so that a notification finds every widget built.
  _pick = _opening();
  _refresh();
  if (console) console->addListener(this, [this] { _refresh(); });
}

// Level II needs both a NEXRAD site and an ICAO id for it in the console's site table; a site
// missing from that table gets no Level II rows.
bool RadarSiteDialog::_level2Offered() const {
  return _console && _site.network == QLatin1String("NEXRAD") &&
         _console->level2Sites().icaoFor(_site.id).has_value();
}

// The pick the dialog starts with. A radar already drawn opens on what it is showing, with a Level
// II product taking precedence over the tile one. Another radar opens on its first tile product,
// or on the first Level II product if it has no tiles and the user is signed in. Otherwise the
// pick stays empty.
RadarSitePick RadarSiteDialog::_opening() const {
  if (!_console) return {};
  const RadarConsole& c = *_console;
  if (c.siteSelected(_site)) {
    if (c.level2Product()) return *c.level2Product();
    return c.product();
  }
  const std::vector<RadarProduct> products = c.productsFor(_site);
  if (!products.empty()) return products.front();
  if (_level2Offered() && c.level2SignedIn()) return level2Products().front();
  return {};
}

QString RadarSiteDialog::instrumentLine() const { return _instrument->text(); }
QString RadarSiteDialog::feedLine() const { return _feed->text(); }

// Rebuilds the tile rows only when the slugs or their order differ from the last build, so
// ordinary notifications leave the existing rows in place. It uses the console unchecked, so the
// caller must have tested it first.
void RadarSiteDialog::_buildProducts() {
  const std::vector<RadarProduct> products = _console->productsFor(_site);
  std::vector<QString> slugs;
  for (const RadarProduct& p : products) slugs.push_back(p.slug);
  if (slugs == _slugs) return;
  for (RadarChoiceRow* row : _productRows) {
    _productColumn->removeWidget(row);
    row->hide();
    // A row's own tap can lead here through _choose() and _refresh(), so the row must not be
    // destroyed while its handler is still running. It is hidden at once because the deletion
    // waits for the event loop.
    row->deleteLater();
  }
  _productRows.clear();
  for (const RadarProduct& p : products) {
    auto* row = new RadarChoiceRow(
        RadarChoice{p.label, p.note, p.slug.toUpper()}, [this, p] { _choose(p); }, {}, 3);
    _productColumn->addWidget(row);
    _productRows.push_back(row);
  }
  _slugs = std::move(slugs);
}

void RadarSiteDialog::_refresh() {
  if (!_console) return;
  RadarConsole& c = *_console;
  _buildProducts();
  // Both point into _pick, and at most one is set; with an empty pick both are null and no row is
  // selected.
  const RadarProduct* tile = std::get_if<RadarProduct>(&_pick);
  const Level2Product* level2 = std::get_if<Level2Product>(&_pick);

  QString line = radarInstrument(_site) + QStringLiteral(" · ") + _site.name;
  if (!_site.state.trimmed().isEmpty()) line += QStringLiteral(", ") + _site.state.trimmed();
  _instrument->setText(line);
  const SiteFeed feed = c.siteFeed(_site);
  // States without a usable reading take the neutral grey here and do not reach siteFeedInk().
  const QColor ink = feed.state == SiteFeedState::unknown || feed.state == SiteFeedState::none
                         ? OvColors::neutral500()
                         : siteFeedInk(feed.state);
  static_cast<_Dot*>(_dot)->setColor(ink);
  _feed->setText(feed.text);
  _feed->setColor(ink);

  const std::vector<RadarProduct> products = c.productsFor(_site);
  // The rows and this list come from separate calls to the console, so both sizes bound the index.
  for (std::size_t i = 0; i < _productRows.size() && i < products.size(); ++i) {
    RadarChoice choice = _productRows[i]->choice();
    choice.selected = tile && tile->slug == products[i].slug;
    _productRows[i]->setChoice(choice);
  }
  const bool signedIn = c.level2Access().block() == Level2Block::none;
  const std::vector<Level2Product>& table = level2Products();
  for (std::size_t i = 0; i < _level2Rows.size(); ++i) {
    RadarChoice choice = _level2Rows[i]->choice();
    // The note is written on every pass, since signing in has to bring back the table's own text
    // over the sign-in prompt.
    choice.note = signedIn ? table[i].note : QStringLiteral("Sign in to use Level II");
    choice.enabled = signedIn;
    choice.selected = level2 && level2->moment == table[i].moment;
    _level2Rows[i]->setChoice(choice);
  }
  // Level II rows count even while disabled, so a signed-out user sees the sign-in prompt on them
  // and not this note.
  _nothing->setVisible(products.empty() && _level2Rows.empty());

  // The tilt control works on the console, not on the pick, so it appears only if this radar is
  // the one being drawn, in Level II, with its cuts known. With radar A drawn and a moment picked
  // here for radar B, it stays hidden and kNoSweepYet shows; a tile pick or an empty one shows
  // kOneTilt.
  const bool tiltsShown = level2 && c.radarOn() && c.level2Product() && c.siteSelected(_site) &&
                          !c.level2CutsOf(c.level2()).empty();
  _tilts->setVisible(tiltsShown);
  _tiltNote->setVisible(!tiltsShown);
  _tiltNote->setText(!level2 ? kOneTilt : kNoSweepYet);
  _draw->setEnabled(!std::holds_alternative<std::monostate>(_pick));
}

void RadarSiteDialog::_choose(RadarSitePick pick) {
  _pick = std::move(pick);
  _refresh();
}

void RadarSiteDialog::_closeRoute() {
  if (OvRoute* route = OvRoute::of(this)) route->close();
}

namespace {

// The arguments are taken by value so that the coroutine owns them while suspended. At most one of
// the two optionals is filled, according to what the pick holds.
QCoro::Task<void> drawRadar(QPointer<RadarConsole> console, RadarSite site, RadarSitePick pick) {
  if (!console) co_return;
  std::optional<Level2Product> level2;
  std::optional<RadarProduct> tile;
  if (const auto* l = std::get_if<Level2Product>(&pick)) level2 = *l;
  if (const auto* t = std::get_if<RadarProduct>(&pick)) tile = *t;
  auto choose = console->chooseRadarSite(std::move(site), level2, tile);
  co_await choose;
}

}  // namespace

void RadarSiteDialog::_drawIt() {
  if (std::holds_alternative<std::monostate>(_pick) || !_console) return;
  // The dialog goes first; what it hands on outlives it.
  const QPointer<RadarConsole> console = _console;
  // Copied before the route closes, because the members may be gone with the dialog afterwards.
  const RadarSite site = _site;
  const RadarSitePick pick = _pick;
  _closeRoute();
  ovSpawn(console.data(), drawRadar(console, site, pick));
}

QSize RadarSiteDialog::sizeHint() const {
  if (_narrow) return QWidget::sizeHint();
  return _dialogSize(this, {420, 560});
}

void RadarSiteDialog::paintEvent(QPaintEvent*) { _paintPageGround(this, _narrow); }

QCoro::Task<void> openRadarSiteDialog(QWidget* context, RadarConsole* console, RadarSite site) {
  if (!context || !console) co_return;
  // Read once on opening, so a later resize does not switch the layout. The comparison is strict:
  // a window exactly at the limit gets the wide form, which asks for 420 by 560.
  const bool narrow = context->window()->width() < kSiteDialogNarrowBelow;
  auto* dialog = new RadarSiteDialog(console, std::move(site), narrow);
  auto shown = _showMapDialog(context, dialog, narrow);
  co_await shown;
}
