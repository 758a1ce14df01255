/*
 * Draws the controls that lie over the radar map: the keys of the drawn layers, the sources button
 * with its credits, the zoom buttons, the alert count and the account button. MapCorner stacks the
 * first four in a column and listens to the console; its refresh() passes a change on to the keys
 * and the sources button, swaps the credits in or out and then resizes the corner. Clicks run the
 * other way, as calls to the console or the map controller, and the sources button shows a new
 * state after refresh() has read it back. The count chip has its own listener and repaints when
 * its text or staleness changes. Expensive shadow painting is kept in an image by a sibling widget
 * under the corner.
 */
#include "screens/radar_map/widgets/map_chrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/instant.h"
#include "core/spawn.h"
#include "data/obs_field.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/layer_catalogue.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_pane.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/text_styles.h"
#include "widgets/keyboard_reach.h"

namespace {

// Built anew at each call, so the colour is the one the palette gives at that moment. Measuring
// and painting both go through it and so agree on the font.
OvTextStyle keyStyle() { return {{OvText::kSans}, 14, 400, 0, 1.2, OvColors::neutral400()}; }

OvTextStyle chipStyle() { return {{OvText::kSans}, 14, 400, 0, 1.3, OvColors::neutral400(), true}; }

// The sources button reads as a button with an expanded state.
class InfoButtonAccessible : public QAccessibleWidget {
 public:
  explicit InfoButtonAccessible(QWidget* w)
      : QAccessibleWidget(w, QAccessible::Button, InfoButton::kLabel) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return InfoButton::kLabel;
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // The cast relies on infoButtonAccessible(), which creates this interface for widgets of class
    // InfoButton alone.
    s.expanded = static_cast<const InfoButton*>(widget())->expanded();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // A press from assistive technology becomes an ordinary click, so it takes the same path
    // through the clicked signal as the mouse.
    if (name == pressAction()) static_cast<InfoButton*>(widget())->click();
  }
};

// Qt calls the factory with a class name for objects throughout the application. Returning null
// for other classes leaves them to the remaining factories and to Qt's defaults.
QAccessibleInterface* infoButtonAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("InfoButton") && object && object->isWidgetType())
    return new InfoButtonAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

void paintRoundGlyph(QPainter& p, const QRectF& box, const QColor& fill, const QColor& outline,
                     char32_t glyph, double glyphSize, const QColor& ink) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(outline, 1));
  p.setBrush(fill);
  // The half-pixel inset keeps the 1-wide outline sharp and inside the box.
  p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  p.setFont(Ph::font(glyphSize));
  p.setPen(ink);
  p.drawText(box, Qt::AlignCenter, Ph::glyph(glyph));
}

}  // namespace

// ---- keys ----

std::vector<MapKey> drawnKeys(const RadarConsole& console) {
  // Fixes the order of the rows in the panel. A catalogue layer whose key is not in this list gets
  // no row, even when it is on.
  static const char* const kOrder[] = {
      "polygons", "lightning",   "radar",   "storms",     "lsr",    "spotters",
      "spotterPositions",        "stations", "buoys",     "outlook", "temperature",
      "radarSites", "places",    "rainfall", "wind",      "gust",    "pressure"};
  std::vector<MapKey> out;
  for (const char* k : kOrder) {
    const QString key = QString::fromLatin1(k);
    // Radar is handled apart because its swatches depend on the product shown: the colours of the
    // product's ramp, or one neutral swatch for a level 2 product.
    if (key == QLatin1String("radar")) {
      if (!console.radarOn()) continue;
      MapKey radar{key, QStringLiteral("Radar mosaic"), {}};
      if (console.level2Product()) {
        radar.swatches = {OvColors::neutral600()};
      } else {
        for (const auto& [value, color] : RadarRamp::forProduct(console.product()).stops)
          radar.swatches.push_back(color);
      }
      out.push_back(std::move(radar));
      continue;
    }
    const MapLayer* layer = mapLayer(key);
    // A row needs a layer that is in the catalogue, switched on, and shown in the console's
    // present state.
    if (!layer || !layer->isOn(console) || !layer->shownIn(console)) continue;
    out.push_back({key, layer->title, layer->swatches});
  }
  return out;
}

_MapKeyRow::_MapKeyRow(MapKey key, std::function<void()> onTap, QWidget* parent)
    : OvTapBox(std::move(onTap), parent), _key(std::move(key)) {
  // For the key "radar" the object is named "key-radar" and is read out as "Radar mosaic settings
  // and legend".
  setObjectName(QStringLiteral("key-") + _key.key);
  setAccessibleName(_key.title + QStringLiteral(" settings and legend"));
  setToolTip(_key.title);
}

QSize _MapKeyRow::sizeHint() const {
  const QFontMetricsF m(keyStyle().font());
  // Margin 2, swatch 14, gap 7, the title, margin 2: a title 60 wide gives 85. paintEvent() places
  // things by the same numbers, so the two change together.
  return {int(std::ceil(2 + 14 + 7 + m.horizontalAdvance(_key.title) + 2)),
          int(std::ceil(4 + keyStyle().lineHeight() + 4))};
}

void _MapKeyRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHover(p, QRectF(rect()), 4);
  const QRectF swatch(2, (height() - 9) / 2.0, 14, 9);
  swatchDecoration(_key.swatches, true).paint(p, swatch);
  const OvTextStyle s = keyStyle();
  p.setFont(s.font());
  p.setPen(s.color);
  // A row narrower than the fixed 25 pixels would give a negative text width; the lower bound
  // makes it 0.
  const QRectF text(2 + 14 + 7, 0, std::max(0.0, width() - 2.0 - 14 - 7 - 2), height());
  // The title is cut when the panel's maximum width leaves the row less than it asked for.
  const QString shown = QFontMetricsF(s.font()).elidedText(_key.title, Qt::ElideRight, text.width());
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

MapKeys::MapKeys(RadarConsole* console, int maxWidth, QWidget* parent)
    : QWidget(parent), _console(console), _maxWidth(maxWidth) {
  setObjectName(QStringLiteral("mapKeys"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(8, 8, 8, 8);
  _column->setSpacing(0);
  refresh();
}

void MapKeys::refresh() {
  if (!_console) return;
  std::vector<MapKey> keys = drawnKeys(*_console);
  // Rebuilds the rows just when the list has changed, so other console changes leave hover and
  // keyboard focus on a row alone. _built lets the first call through even for an empty list,
  // which equals the initial _keys; otherwise the panel would not be hidden.
  if (_built && keys == _keys) return;
  _built = true;
  _keys = std::move(keys);
  for (_MapKeyRow* row : _rows) {
    row->hide();
    // A row may still be handling an event when the console changes, so its deletion is put off;
    // hiding it takes it out of the layout at once.
    row->deleteLater();
  }
  _rows.clear();
  // The tap handlers hold a guarded pointer, so a tap after the console is gone does nothing.
  // Capturing `this` needs no guard, because the rows are children of the panel.
  const QPointer<RadarConsole> console(_console);
  for (const MapKey& key : _keys) {
    auto* row = new _MapKeyRow(
        key,
        [this, console, k = key.key] {
          if (console) ovSpawn(this, openLayersDialog(this, console, k));
        },
        this);
    _column->addWidget(row, 0, Qt::AlignLeft);
    _rows.push_back(row);
  }
  // Rows made again joined the Tab order at its end: they keep the panel's place in it.
  ovTabOrderAfter(this, QList<QWidget*>(_rows.begin(), _rows.end()));
  // MapCorner::refresh() sets the visibility again after this call, since open credits hide the
  // keys as well.
  setVisible(!_keys.empty());
  updateGeometry();
}

void MapKeys::setMaxWidth(int width) {
  if (width == _maxWidth) return;
  _maxWidth = width;
  updateGeometry();
}

QSize MapKeys::sizeHint() const {
  if (_keys.empty()) return {0, 0};
  int w = 0;
  int h = 0;
  for (const _MapKeyRow* row : _rows) {
    w = std::max(w, row->sizeHint().width());
    h += row->sizeHint().height();
  }
  // The 16 is the layout's margin of 8 on both sides. With rows 85 and 110 wide the panel asks for
  // 126, or for 120 if that is the maximum width.
  return {std::min(_maxWidth, w + 16), h + 16};
}

void MapKeys::paintEvent(QPaintEvent*) {
  if (_keys.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::surface(), 0.94));
  p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- sources button ----

InfoButton::InfoButton(RadarConsole* console, QWidget* parent)
    : OvFocusButton(parent), _console(console) {
  // The factory is process-wide, so a static installs it once however many buttons are made.
  static const bool installed = [] {
    QAccessible::installFactory(infoButtonAccessible);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("infoButton"));
  setFixedSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  // The button is reached with Tab, while a mouse click does not move the focus to it.
  setFocusPolicy(Qt::TabFocus);
  setToolTip(kLabel);
  setAccessibleName(kLabel);
  // The click changes the console and nothing here; _expanded follows when refresh() reads the
  // console.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_console) _console->toggleCredits();
  });
  refresh();
}

void InfoButton::refresh() {
  const bool open = _console && _console->creditsOpen();
  // Without this return, assistive technology would be told of a change at each refresh, whether
  // or not the state had changed.
  if (open == _expanded) return;
  // Set before the event goes out, because a listener that reacts to it asks state(), which reads
  // this field.
  _expanded = open;
  QAccessible::State changed;
  // Marks which flag changed, not its new value, so it is true for closing as well.
  changed.expanded = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

void InfoButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundGlyph(p, QRectF(rect()), ovWithAlpha(OvColors::surface(), 0.94),
                  _expanded ? OvColors::accent() : OvColors::neutral800(), kGlyph, 16,
                  _expanded ? OvColors::accent200() : OvColors::neutral500());
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.08));
    // The hover tint is inset by 1 so that it stays within the outline.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

// ---- credits ----

CreditsPanel::CreditsPanel(int maxWidth, OvClock& clock, QWidget* parent)
    : QWidget(parent), _clockSource(clock), _maxWidth(maxWidth) {
  setObjectName(QStringLiteral("credits"));
  auto* column = new QVBoxLayout(this);
  // heightForWidth() repeats these margins and the spacing of 4 by hand, so they change together.
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);
  const OvTextStyle s{{OvText::kSans}, 14, 400, 0, 1.55, OvColors::neutral400()};
  _line = new QLabel(this);
  // Rich text lets the clock have its own colour within the line; the sources below are plain
  // text, so nothing in them is read as markup.
  _line->setTextFormat(Qt::RichText);
  _line->setWordWrap(true);
  s.applyTo(_line);
  column->addWidget(_line);
  _sources = new QLabel(kSources, this);
  _sources->setTextFormat(Qt::PlainText);
  _sources->setWordWrap(true);
  s.applyTo(_sources);
  column->addWidget(_sources);
  // Fills the line before the first show, so a size asked for earlier already counts its text.
  _tick();
}

CreditsPanel::CreditsPanel(int maxWidth, QWidget* parent)
    : CreditsPanel(maxWidth, OvClock::system(), parent) {}

// Converts to UTC first, so that the trailing Z holds for a time in another zone: "14:05:09Z".
QString CreditsPanel::_clock(const QDateTime& utc) {
  return utc.toUTC().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('Z');
}

QString CreditsPanel::clockLine() const {
  return QStringLiteral("Alerts ") + _clock(ovToDateTime(_clockSource.now())) +
         QStringLiteral(" \u00b7 polling every 30 s");
}

bool CreditsPanel::ticking() const { return _timer && _timer->isActive(); }

void CreditsPanel::_tick() {
  // The clock in the text colour; the rest of the line in the panel's.
  _line->setText(QStringLiteral("Alerts <span style=\"color:%1\">%2</span> \u00b7 polling every 30 s")
                     .arg(OvColors::text().name(), _clock(ovToDateTime(_clockSource.now()))));
  // The label's own text contains markup, so the plain wording is set as the accessible name.
  _line->setAccessibleName(clockLine());
}

void CreditsPanel::showEvent(QShowEvent*) {
  // The timer comes from the same clock as the shown time, so a substitute clock drives both. It
  // is made on the first show and kept for later ones.
  if (!_timer) {
    _timer = _clockSource.createTimer(this);
    connect(_timer, &OvTimer::timeout, this, [this] { _tick(); });
  }
  // Brings the time up to date at once; otherwise a panel shown again would keep its old time for
  // up to a second.
  _tick();
  if (!_timer->isActive()) _timer->start(std::chrono::seconds(1));
}

// A hidden panel does not tick; showEvent() starts the timer again.
void CreditsPanel::hideEvent(QHideEvent*) {
  if (_timer) _timer->stop();
}

QSize CreditsPanel::sizeHint() const { return {_maxWidth, heightForWidth(_maxWidth)}; }

int CreditsPanel::heightForWidth(int width) const {
  // 24 is the left and right margin of 12 each; the labels wrap in what remains, at least one
  // pixel.
  const int inner = std::max(1, width - 24);
  // Top margin, clock line, spacing, sources, bottom margin: labels 22 and 66 high give 10 + 22 +
  // 4 + 66 + 10 = 112.
  return 10 + _line->heightForWidth(inner) + 4 + _sources->heightForWidth(inner) + 10;
}

void CreditsPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(ovWithAlpha(OvColors::surface(), 0.94));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- zoom ----

_ZoomButton::_ZoomButton(char32_t icon, const QString& label, std::function<void()> onTap,
                         std::optional<double> size, QWidget* parent)
    : OvTapBox(std::move(onTap), parent), _icon(icon), _size(size) {
  setToolTip(label);
  setAccessibleName(label);
  // In a constructor this calls the class's own sizeHint(), which needs _size to be set already,
  // as it is by the initialiser list.
  setFixedSize(sizeHint());
}

QSize _ZoomButton::sizeHint() const {
  // A given size makes the button square, with a larger glyph; without one it is 34 × 32.
  if (_size) return {int(std::round(*_size)), int(std::round(*_size))};
  return {34, 32};
}

void _ZoomButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || isDown()) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.08));
  p.setFont(Ph::font(_size ? 18 : 14));
  p.setPen(OvColors::neutral200());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_icon));
}

MapZoomButtons::MapZoomButtons(mapkit::MapController* controller, std::optional<double> size,
                               QWidget* parent)
    : QWidget(parent), _controller(controller) {
  setObjectName(QStringLiteral("zoomButtons"));
  auto* column = new QVBoxLayout(this);
  // The margin of 1 leaves room for the outline that paintEvent() draws around the buttons.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(1);  // the divider
  _in = new _ZoomButton(kPlusGlyph, QStringLiteral("Zoom in"), [this] { _by(1); }, size, this);
  _out = new _ZoomButton(kMinusGlyph, QStringLiteral("Zoom out"), [this] { _by(-1); }, size, this);
  column->addWidget(_in);
  column->addWidget(_out);
  // With the default buttons this is 36 × 67: 34 + 2 wide and 32 + 1 + 32 + 2 high. The buttons
  // have fixed sizes, so the box can be fixed too.
  setFixedSize(column->sizeHint());
}

void MapZoomButtons::_by(int step) {
  if (!_controller) return;
  const mapkit::Camera& camera = _controller->camera();
  const double z = camera.zoom();
  // A step that would pass a limit stops on it: half a level below kMaxZoom, zooming in moves by
  // that half.
  const double next = std::clamp(z + step, kMinZoom, kMaxZoom);
  // At a limit the clamp returns the limit itself, so the exact comparison holds and the map is
  // not moved for nothing.
  if (next == z) return;
  _controller->moveTo(camera.centre(), next);
}

void MapZoomButtons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(OvColors::controlFill());
  p.drawRoundedRect(box, 8, 8);
  // The divider fills the 1-pixel gap of the layout. A first button 32 high covers rows 1 to 32,
  // so bottom() + 1 is row 33 and the second button begins at row 34.
  p.fillRect(QRectF(1, _in->geometry().bottom() + 1, width() - 2, 1), OvColors::neutral800());
}

// ---- corner ----

namespace {
// The medium shadow of the corner's panels, painted outside the corner's own box.
class _CornerShadow : public QWidget {
 public:
  // _followShadow() makes the widget this much larger than the corner on its four sides, which is
  // the room the shadows have to fade out in.
  static constexpr int kReach = 16;
  explicit _CornerShadow(MapCorner* corner) : _corner(corner) {
    // The widget lies over the map around the corner, so it has to let the mouse through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The shadow belongs to the corner's parent, so it holds the corner by a guarded pointer and
    // paints nothing without it.
    if (!_corner) return;
    // Drawn once per shape: the map under it may repaint every frame.
    const QPoint at = _corner->pos() - pos();
    std::vector<QRect> boxes;
    // The keys and the credits cast a shadow, the buttons do not. Credits may be null, and
    // visibility is asked relative to the corner so that hidden ancestors play no part.
    for (QWidget* panel : {static_cast<QWidget*>(_corner->keys()),
                           static_cast<QWidget*>(_corner->credits())})
      if (panel && panel->isVisibleTo(_corner) && !panel->size().isEmpty())
        boxes.push_back(panel->geometry().translated(at));
    // Not painted with: it is compared with the colour at the last drawing, so a change of the
    // text colour makes the image be drawn again.
    const QRgb ink = OvColors::text().rgba();
    // The image is counted in device pixels, so its size is divided by its ratio before it is
    // compared with the widget's.
    if (boxes != _boxes || size() != _image.size() / std::max(1.0, _image.devicePixelRatio()) ||
        ink != _ink) {
      _boxes = boxes;
      _ink = ink;
      const double dpr = devicePixelRatioF();
      _image = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
      _image.setDevicePixelRatio(dpr);
      _image.fill(Qt::transparent);
      QPainter shade(&_image);
      shade.setRenderHint(QPainter::Antialiasing);
      for (const QRect& box : _boxes) ovPaintShadows(shade, QRectF(box), 8, OvShadow::md());
    }
    if (_boxes.empty()) return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), _image);
  }

 private:
  QPointer<MapCorner> _corner;
  std::vector<QRect> _boxes;
  QRgb _ink = 0;
  QImage _image;
};
}  // namespace

MapCorner::MapCorner(RadarConsole* console, mapkit::MapController* controller,
                     std::optional<double> buttonSize, int keysWidth, int creditsWidth,
                     QWidget* parent)
    : QWidget(parent), _console(console), _creditsWidth(creditsWidth) {
  setObjectName(QStringLiteral("mapCorner"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  _keys = new MapKeys(console, keysWidth, this);
  _column->addWidget(_keys, 0, Qt::AlignLeft);
  // The gaps are widgets instead of layout spacing so that they can be hidden along with the panel
  // they belong to.
  _keysGap = new QWidget(this);
  _keysGap->setFixedHeight(8);
  _column->addWidget(_keysGap);
  _creditsGap = new QWidget(this);
  _creditsGap->setFixedHeight(8);
  _column->addWidget(_creditsGap);
  _info = new InfoButton(console, this);
  _column->addWidget(_info, 0, Qt::AlignLeft);
  // This spacing stays in place whatever is open; sizeHint() adds it as a plain 8.
  _column->addSpacing(8);
  _zoom = new MapZoomButtons(controller, buttonSize, this);
  _column->addWidget(_zoom, 0, Qt::AlignLeft);
  if (console) console->addListener(this, [this] { refresh(); });
  refresh();
}

// The shadow is a child of the corner's parent, so it would stay behind if it were not deleted
// here. If the parent deleted it first, the guarded pointer is null and the delete does nothing.
MapCorner::~MapCorner() { delete _shadow.data(); }

bool MapCorner::event(QEvent* e) {
  // The base class goes first, so the shadow follows the state after the event. LayoutRequest is
  // among the cases because a panel can appear or change size while the corner's own box stays the
  // same.
  const bool handled = QWidget::event(e);
  switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::LayoutRequest:
      _followShadow();
      break;
    default:
      break;
  }
  return handled;
}

void MapCorner::_followShadow() {
  // Creating, moving or stacking the shadow can send events back to the corner, which would enter
  // here again. The rollback clears the flag on each way out.
  if (_following) return;
  const QScopedValueRollback<bool> once(_following, true);
  QWidget* ground = parentWidget();
  // Without a parent there is no place for a sibling, so an existing shadow is hidden and a
  // missing one is not made.
  if (!ground) {
    if (_shadow) _shadow->hide();
    return;
  }
  if (!_shadow) _shadow = new _CornerShadow(this);
  // setParent() hides the widget; the setVisible() call below brings it back.
  if (_shadow->parentWidget() != ground) _shadow->setParent(ground);
  const int r = _CornerShadow::kReach;
  const QRect box = geometry().adjusted(-r, -r, r, r);
  if (_shadow->geometry() != box) _shadow->setGeometry(box);
  _shadow->setVisible(isVisible());
  _shadow->stackUnder(this);
  // A panel may have changed inside an unchanged box, so a repaint is asked for even when the
  // geometry stayed the same.
  _shadow->update();
}

void MapCorner::refresh() {
  if (!_console) return;
  // A credits width of 0 or less keeps the panel closed whatever the console says.
  const bool credits = _creditsWidth > 0 && _console->creditsOpen();
  if (credits && !_credits) {
    _credits = new CreditsPanel(_creditsWidth, _clock ? *_clock : OvClock::system(), this);
    // Index 2 is the place after the keys and their gap and before the credits' own gap.
    _column->insertWidget(2, _credits);
  } else if (!credits && _credits) {
    // Removed, not hidden: its clock stops with it.
    _credits->hide();
    _credits->deleteLater();
    // Cleared at once, since the panel itself lives on until the event loop deletes it; sizeHint()
    // and the next refresh() must not count it any more.
    _credits = nullptr;
  }
  _creditsGap->setVisible(credits);
  // Has to run before the next lines: they read the new keys and replace the visibility that
  // MapKeys::refresh() has just set.
  _keys->refresh();
  // Open credits take the place of the keys, so the two are not shown together.
  const bool keys = !credits && !_keys->keys().empty();
  _keys->setVisible(keys);
  _keysGap->setVisible(keys);
  _info->refresh();
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  if (_credits) _credits->show();
  _followShadow();
  updateGeometry();
  if (isVisible()) {
    const QSize s = sizeHint();
    // Keep the bottom edge where the layout put it.
    if (s != size()) setGeometry(x(), y() + height() - s.height(), s.width(), s.height());
  }
}

void MapCorner::setKeysWidth(int width) { _keys->setMaxWidth(width); }

QSize MapCorner::sizeHint() const {
  int w = 0;
  int h = 0;
  const auto take = [&](const QWidget* part, QSize s) {
    // isHidden() reads the part's own state, so the hint is right even before the corner is on
    // screen.
    if (part->isHidden()) return;
    w = std::max(w, s.width());
    h += s.height();
  };
  take(_keys, _keys->sizeHint());
  take(_keysGap, {0, 8});
  // The credits wrap, so their height is asked for at the width they will get.
  if (_credits) take(_credits, {_creditsWidth, _credits->heightForWidth(_creditsWidth)});
  take(_creditsGap, {0, 8});
  take(_info, _info->sizeHint());
  h += 8;
  take(_zoom, _zoom->size());
  return {w, h};
}

// ---- count chip ----

ActiveCountChip::ActiveCountChip(RadarConsole* console, bool wide, QWidget* parent)
    : QWidget(parent), _console(console), _wide(wide) {
  setObjectName(QStringLiteral("countChip"));
  if (console) console->addListener(this, [this] { refresh(); });
  refresh();
}

QString ActiveCountChip::_count(long long n) { return groupedCount(n); }

void ActiveCountChip::refresh() {
  // A missing console and a count that has not arrived both give an empty value, which shows as
  // the words without a number.
  const std::optional<long long> n = _console ? _console->nationalCount() : std::nullopt;
  const bool stale = _console && _console->stale();
  const QString words = _wide ? QStringLiteral("active alerts") : QStringLiteral("active");
  // A count of 12 reads "12 active alerts" on a wide chip and "12 active" on a narrow one.
  const QString text = n ? _count(*n) + QLatin1Char(' ') + words : words;
  // Announced in place of what it shows.
  const QString said = !n ? QStringLiteral("Active alerts nationally, loading")
                          : QString::number(*n) + QStringLiteral(" active alerts nationally") +
                                (stale ? QStringLiteral(", feed stale") : QString());
  // The name is set just when it differs, so an unchanged count is not reported again to assistive
  // technology.
  if (said != accessibleName()) setAccessibleName(said);
  // Staleness is compared as well because it changes the colour of the dot while the text stays
  // the same.
  if (text == _text && stale == _stale) return;
  _text = text;
  _stale = stale;
  updateGeometry();
  update();
}

QSize ActiveCountChip::sizeHint() const {
  const OvTextStyle s = chipStyle();
  // Margin 10, dot 6, gap 7, the text, margin 10: a text 90 wide gives 123. paintEvent() starts
  // the text at 10 + 6 + 7 = 23, so these numbers belong together.
  const double w = 10 + 6 + 7 + QFontMetricsF(s.font()).horizontalAdvance(_text) + 10;
  return {int(std::ceil(w)), int(std::ceil(4 + s.lineHeight() + 4)) + 2};
}

void ActiveCountChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(ovWithAlpha(OvColors::surface(), 0.88));
  // Half the height as radius makes the ends round, whatever the font's height.
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor dot = _stale ? QColor::fromRgba(kStaleAmber) : OvColors::accent();
  const QPointF centre(10 + 3, height() / 2.0);
  // The glow: rings fading out to the blur's reach.
  p.setPen(Qt::NoPen);
  // Seven faint discs lie on top of each other with radii from 7.2 down to 3.6. The inner ones
  // overlap the most, so the tint is strongest next to the dot and fades outwards.
  for (int r = 7; r >= 1; --r) {
    p.setBrush(ovWithAlpha(dot, 0.05));
    p.drawEllipse(centre, 3.0 + r * 0.6, 3.0 + r * 0.6);
  }
  p.setBrush(dot);
  p.drawEllipse(centre, 3, 3);
  const OvTextStyle s = chipStyle();
  p.setFont(s.font());
  p.setPen(s.color);
  p.drawText(QRectF(10 + 6 + 7, 0, width() - 23 - 10 + 1, height()),
             Qt::AlignLeft | Qt::AlignVCenter, _text);
}

// ---- account ----

AccountButton::AccountButton(RadarConsole* console, QWidget* parent)
    : OvFocusButton(parent), _console(console) {
  setObjectName(QStringLiteral("accountButton"));
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setToolTip(QStringLiteral("Account"));
  setAccessibleName(QStringLiteral("Account"));
  // The button keeps no state of its own: a click asks the console to open the account, and
  // without a console it does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_console) _console->openAccount();
  });
}

void AccountButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundGlyph(p, QRectF(rect()), ovWithAlpha(OvColors::surface(), 0.88),
                  OvColors::neutral700(), kGlyph, 17, OvColors::neutral200());
  // The same hover tint as on the sources button, again kept 1 inside the outline.
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.08));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}
