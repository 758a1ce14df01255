/*
 * Builds and runs the layers dialog: a master list of rows beside one settings pane, or one of the
 * two at a time when narrow. State flows one way. A tap on a switch only calls the layer's toggle,
 * and _refresh later reads the console and pushes the result into rows and switches through
 * setState. Selecting a row goes through _select, which stores the key in the console, swaps the
 * pane body and then refreshes the rows. The list is rebuilt only when the offered keys change.
 * Scroll positions are kept per layer key for as long as the dialog lives.
 */
#include "screens/radar_map/widgets/layers_dialog.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "screens/radar_map/layer_catalogue.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "widgets/navigator.h"

namespace {

// Blends each channel linearly, alpha included: t = 0 gives a and t = 1 gives b. With red 0.2 in a
// and 0.6 in b, t = 0.5 gives 0.4.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
      a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

const QString kRadarTitle = QStringLiteral("Radar mosaic");

// A transparent scroll area: the dialog's surface shows through.
QScrollArea* scrollArea(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so with no horizontal bar long labels have to wrap
  // instead of running out of view.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setAutoFillBackground(false);
  return area;
}

// A plain widget with a one-pixel line on one edge.
class _Lined : public QWidget {
 public:
  _Lined(Qt::Edge edge, QWidget* parent) : QWidget(parent), _edge(edge) {}

 protected:
  // Only the bottom and right edges are drawn. Any other edge leaves the widget plain, which the
  // narrow master list relies on when it passes Qt::TopEdge.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor c = OvColors::neutral800();
    if (_edge == Qt::BottomEdge) p.fillRect(QRect(0, height() - 1, width(), 1), c);
    if (_edge == Qt::RightEdge) p.fillRect(QRect(width() - 1, 0, 1, height()), c);
  }

 private:
  Qt::Edge _edge;
};

// A label that keeps its text style when the style sheet re-polishes it on a new parent.
class _KeptStyleLabel : public QLabel {
 public:
  _KeptStyleLabel(std::function<OvTextStyle()> style, QWidget* parent)
      : QLabel(parent), _style(std::move(style)) {
    _style().applyTo(this);
  }

 protected:
  // The comparison before applying ends the recursion: setting a font or palette raises these same
  // events again, and by then the label already matches its style.
  void changeEvent(QEvent* e) override {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
      const OvTextStyle s = _style();
      if (font() != s.font() || palette().color(QPalette::WindowText) != s.color) s.applyTo(this);
    }
  }

 private:
  // A function rather than a stored style, so the colours are read afresh each time the style is
  // checked.
  std::function<OvTextStyle()> _style;
};

}  // namespace

// ---- switch ----

_Switch::_Switch(bool on, const QString& title, std::function<void()> onTap, QWidget* parent)
    : OvFocusButton(parent),
      _on(on),
      _title(title),
      _onTap(std::move(onTap)),
      _move(new QVariantAnimation(this)),
      _t(on ? 1 : 0) {
  setFixedSize(52, 44);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Checkable so the button carries a checked state, but nextCheckState is empty, so a click does
  // not flip it. Only setState changes what the switch shows.
  setCheckable(true);
  _move->setDuration(120);
  connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _t = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
  // _on already equals on here, so this sets just the checked state and the accessible name and
  // returns before the animation.
  setState(on, title);
}

void _Switch::setState(bool on, const QString& title) {
  _title = title;
  setChecked(on);
  // The name tells what a tap will do, not the present state: a switch that is on reads "Hide" and
  // then the title.
  setAccessibleName((on ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + title);
  // Refreshes arrive with an unchanged state too. Returning here lets a running animation finish
  // instead of restarting it.
  if (on == _on) return;
  _on = on;
  _move->stop();
  if (!isVisible()) {  // nothing to watch move: straight to the end
    _t = on ? 1 : 0;
    update();
    return;
  }
  // Starts from where the thumb is now, so a change halfway, say at 0.4, turns back from 0.4
  // without a jump.
  _move->setStartValue(_t);
  _move->setEndValue(on ? 1.0 : 0.0);
  _move->start();
}

void _Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(QPointF((width() - 30) / 2.0, (height() - 17) / 2.0), QSizeF(30, 17));
  p.setPen(QPen(mix(OvColors::neutral700(), OvColors::accent600(), _t), 1));
  p.setBrush(ovWithAlpha(OvColors::accent(), 0.3 * _t));
  p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  // The thumb is 11 wide and keeps 2 px from either end, so it travels 30 - 4 - 11 = 15 px. In the
  // 52 px wide button the track starts at 11, and x runs from 13 to 28.
  const double x = track.left() + 2 + (track.width() - 4 - 11) * _t;
  p.setPen(Qt::NoPen);
  p.setBrush(mix(OvColors::neutral600(), OvColors::accent200(), _t));
  p.drawEllipse(QRectF(x, track.top() + 3, 11, 11));
}

// ---- layer row ----

_LayerRow::_LayerRow(const QString& key, const QString& title,
                     std::optional<std::vector<QColor>> swatches, std::function<void()> onTap,
                     QWidget* trailing, QWidget* parent)
    : OvFocusButton(parent),
      _key(key),
      _title(title),
      _swatches(std::move(swatches)),
      _trailing(trailing),
      _label(new QLabel(title, this)),
      _fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("row-") + key);
  setMinimumHeight(44);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(title + QStringLiteral(" settings"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  // Long titles wrap rather than widen the list past its column.
  _label->setMinimumWidth(40);
  // Presses on the title fall through to the row, which is the button that selects the layer.
  _label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* inner = new QHBoxLayout;
  // The left margin clears the swatch that paintEvent draws itself: 20 before it, 11 for its width
  // and 12 after it. It must change together with swatchBox.
  inner->setContentsMargins(20 + 11 + 12, 8, 12, 8);
  inner->addWidget(_label, 1);
  row->addLayout(inner, 1);
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(0, 0, 0, 0);
  if (trailing) {
    trailing->setParent(this);
    cell->addWidget(trailing, 0, Qt::AlignCenter);
  }
  auto* cellBox = new QWidget(this);
  // The focus ring in the header stops 52 px short of the right edge, so this width and that one
  // have to agree.
  cellBox->setFixedWidth(52);
  cellBox->setLayout(cell);
  // A switch in the cell takes its own taps. With anything else there, such as the radar glyph,
  // the cell lets presses through and they select the row.
  cellBox->setAttribute(Qt::WA_TransparentForMouseEvents,
                        !qobject_cast<QAbstractButton*>(trailing));
  row->addWidget(cellBox);
  _fade->setDuration(200);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _tint = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  setState(false, false);
}

// The two flags act apart: on only changes the swatch, while selected changes the title colour,
// the accessible description and the background tint.
void _LayerRow::setState(bool on, bool selected) {
  _on = on;
  const OvTextStyle style{
      {OvText::kSans}, 15, 400, 0, 1.25, selected ? OvColors::accent200() : OvColors::neutral300()};
  style.applyTo(_label);
  setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
  if (selected != _selected) {
    _selected = selected;
    _fade->stop();
    // A row that isn't showing jumps to its final tint. The fade below then runs between two equal
    // values and nothing moves.
    if (!isVisible()) _tint = selected ? 1 : 0;
    _fade->setStartValue(_tint);
    _fade->setEndValue(selected ? 1.0 : 0.0);
    _fade->start();
  }
  update();
}

// Centred on the row's actual height, so it stays in the middle when a wrapped title makes the row
// taller: y is 16.5 at the minimum height of 44.
QRectF _LayerRow::swatchBox() const { return QRectF(20, (height() - 11) / 2.0, 11, 11); }

void _LayerRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_tint > 0) p.fillRect(rect(), ovWithAlpha(OvColors::accent(), 0.15 * _tint));
  if (_hover) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.07));
  swatchDecoration(_swatches, _on).paint(p, swatchBox());
}

void _LayerRow::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _LayerRow::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- round button ----

_RoundButton::_RoundButton(char32_t glyph, const QString& label, QWidget* parent)
    : OvFocusButton(parent), _glyph(glyph) {
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setToolTip(label);
  setAccessibleName(label);
}

void _RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  // Pressed is tested first because the pointer is normally over the button then too, and the
  // hover shade would otherwise win.
  p.setBrush(isDown()       ? ovWithAlpha(OvColors::text(), 0.1)
             : underMouse() ? ovWithAlpha(OvColors::text(), 0.05)
                            : QColor(Qt::transparent));
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.setFont(Ph::font(14));
  p.setPen(OvColors::neutral400());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_glyph));
}

// ---- dialog ----

LayersDialog::LayersDialog(RadarConsole* console, const QString& initialKey, bool narrow,
                           bool drilled, QWidget* parent)
    : QWidget(parent), _console(console), _current(initialKey), _narrow(narrow), _drilled(drilled) {
  setObjectName(QStringLiteral("layersDialog"));
  setAccessibleName(QStringLiteral("Layers"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _head = new _Lined(Qt::BottomEdge, this);
  auto* headRow = new QHBoxLayout(_head);
  headRow->setContentsMargins(14, 10, 14, 10);
  headRow->setSpacing(0);
  _back = new _RoundButton(kBackGlyph, QStringLiteral("Back to all layers"), _head);
  connect(_back, &QAbstractButton::clicked, this, [this] {
    _drilled = false;
    _showParts();
  });
  headRow->addWidget(_back);
  headRow->addSpacing(14);
  auto* title = new QLabel(QStringLiteral("Layers"), _head);
  OvTextStyle{{OvText::kSerif}, 16, 600, 0, 1.2, OvColors::text()}.applyTo(title);
  headRow->addWidget(title, 1);
  _close = new _RoundButton(kCloseGlyph, QStringLiteral("Close"), _head);
  connect(_close, &QAbstractButton::clicked, this, [this] {
    if (OvRoute* route = OvRoute::of(this)) route->close();
  });
  headRow->addWidget(_close);
  column->addWidget(_head);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  column->addLayout(body, 1);

  // The dividing line is needed only beside the pane; with Qt::TopEdge _Lined draws nothing.
  _master = new _Lined(narrow ? Qt::TopEdge : Qt::RightEdge, this);
  if (!narrow) _master->setFixedWidth(kMasterWidth);
  auto* masterBox = new QVBoxLayout(_master);
  // The one pixel on the right keeps the scroll area from covering the dividing line.
  masterBox->setContentsMargins(0, 0, narrow ? 0 : 1, 0);
  _masterArea = scrollArea(_master);
  masterBox->addWidget(_masterArea);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  _masterColumn = new QVBoxLayout(list);
  _masterColumn->setContentsMargins(0, 12, 0, 12);
  _masterColumn->setSpacing(0);
  _masterArea->setWidget(list);
  body->addWidget(_master, narrow ? 1 : 0);

  _paneArea = scrollArea(this);
  _paneArea->setObjectName(QStringLiteral("layersPane"));
  auto* pane = new QWidget;
  pane->setAutoFillBackground(false);
  _paneColumn = new QVBoxLayout(pane);
  _paneColumn->setContentsMargins(20, 18, 20, 24);
  _paneColumn->setSpacing(0);
  _paneHeading = new _KeptStyleLabel(
      [] { return OvTextStyle{{OvText::kSerif}, 17, 600, 0, 1.2, OvColors::text()}; }, pane);
  _paneHeading->setTextFormat(Qt::PlainText);
  _paneHeading->setWordWrap(true);
  _paneColumn->addWidget(_paneHeading);
  _paneColumn->addSpacing(8);
  // The column holds the heading at 0, the spacing at 1 and this stretch last, which pushes short
  // panes to the top. _buildPane inserts the body at 2, so an item added before the stretch shifts
  // that index.
  _paneColumn->addStretch(1);
  _paneArea->setWidget(pane);
  body->addWidget(_paneArea, 1);
  connect(_paneArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!_paneKey.isEmpty()) _scrollFor[QStringLiteral("layers-pane-") + _paneKey] = value;
  });

  // The list and the pane must exist before the console listener is added, since _refresh works on
  // the rows built here.
  _buildMaster();
  _buildPane();
  _showParts();
  if (console) console->addListener(this, [this] { _refresh(); });
}

// Measures the route the dialog is in, else its window. With neither, the fallback adds 32 × 48 to
// most, so the result is most itself. A room of 800 × 600 with most at 760 × 620 gives 760 × 552.
QSize _dialogSize(const QWidget* dialog, QSize most) {
  const QWidget* room = OvRoute::of(dialog);
  if (!room) room = dialog->window() != dialog ? dialog->window() : nullptr;
  const QSize s = room ? room->size() : most + QSize(32, 48);
  return {std::clamp(s.width() - 32, 0, most.width()),
          std::clamp(s.height() - 48, 0, most.height())};
}

void _paintPageGround(QWidget* dialog, bool narrow) {
  // The wide form sits on the route's rounded surface; the page paints its own.
  if (!narrow) return;
  QPainter p(dialog);
  p.fillRect(dialog->rect(), OvColors::surface());
}

QSize LayersDialog::sizeHint() const {
  if (_narrow) return QWidget::sizeHint();
  return _dialogSize(this, {760, 620});
}

void LayersDialog::paintEvent(QPaintEvent*) { _paintPageGround(this, _narrow); }

// The keys in the order they are displayed. _refresh compares this list with _offered to notice
// added, removed or reordered layers.
std::vector<QString> LayersDialog::_offeredKeys() const {
  std::vector<QString> keys;
  if (!_console) return keys;
  for (const LayerGroup& g : shownGroupsFor(*_console))
    for (const QString& k : g.keys) keys.push_back(k);
  return keys;
}

void LayersDialog::_buildMaster() {
  if (!_console) return;
  // Has to be stored before the closing _refresh, which would otherwise find a difference and call
  // this method again without end.
  _offered = _offeredKeys();
  // Deletion is deferred because a rebuild can start from a notification raised inside one of
  // these rows' own click handlers.
  for (auto& [key, row] : _rows) row->deleteLater();
  _rows.clear();
  while (QLayoutItem* item = _masterColumn->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QWidget* list = _masterArea->widget();
  for (const LayerGroup& g : shownGroupsFor(*_console)) {
    auto* heading = new QLabel(g.title.toUpper(), list);
    heading->setTextFormat(Qt::PlainText);
    OvTextStyle{{OvText::kSerif}, 14, 500, 1.26, 1.0, OvColors::neutral500()}.applyTo(heading);
    heading->setContentsMargins(20, 16, 20, 8);
    _masterColumn->addWidget(heading);
    for (const QString& key : g.keys) {
      _LayerRow* row = nullptr;
      if (key == QLatin1String("radar")) {
        auto* glyph = new QLabel(Ph::glyph(kRadarRowGlyph));
        glyph->setFont(Ph::font(12));
        glyph->setStyleSheet(QStringLiteral("color: %1").arg(OvColors::neutral600().name()));
        row = new _LayerRow(
            key, kRadarTitle, std::nullopt, [this] { _select(QStringLiteral("radar")); }, glyph,
            list);
      } else {
        const MapLayer* layer = mapLayer(key);
        // A key without a layer gets no row but stays in _offered, so rows() has to skip it.
        if (!layer) continue;
        const QPointer<RadarConsole> c(_console);
        // Built as off; the _refresh at the end of this method gives it the real state.
        auto* toggle = new _Switch(false, layer->title, [c, layer] {
          if (c) layer->toggle(*c);
        });
        row = new _LayerRow(
            key, layer->title, layer->swatches, [this, key] { _select(key); }, toggle, list);
      }
      _rows[key] = row;
      _masterColumn->addWidget(row);
    }
  }
  _masterColumn->addStretch(1);
  _refresh();
}

void LayersDialog::_refresh() {
  if (!_console) return;
  // _buildMaster ends by calling _refresh again, so the new rows get their state there.
  if (_offeredKeys() != _offered) return _buildMaster();
  for (auto& [key, row] : _rows) {
    const MapLayer* layer = mapLayer(key);
    const bool on = layer ? layer->isOn(*_console) : _console->radarOn();
    row->setState(on, key == _current);
    // Only rows built from a layer hold a _Switch, so layer is not null here. The radar row's
    // glyph fails the cast.
    if (auto* s = qobject_cast<_Switch*>(row->trailing())) s->setState(on, layer->title);
  }
}

void LayersDialog::_buildPane() {
  // Choosing the layer already shown keeps its body, along with whatever state and scroll position
  // it has.
  if (!_console || (_paneBody && _paneKey == _current)) return;
  const MapLayer* layer = mapLayer(_current);
  _paneHeading->setText(_current == QLatin1String("radar") ? kRadarTitle
                        : layer                            ? layer->title
                                                           : QString());
  // Each layer's pane comes back where it was left while the dialog is open.
  const int at = _scrollFor[QStringLiteral("layers-pane-") + _current];
  _paneKey.clear();  // no position is recorded while the body changes
  if (_paneBody) {
    _paneColumn->removeWidget(_paneBody);
    // Hidden at once, because deleteLater leaves the old body alive until control returns to the
    // event loop.
    _paneBody->hide();
    _paneBody->deleteLater();
  }
  QWidget* body = nullptr;
  if (_current == QLatin1String("radar"))
    body = radarPane(_console);
  else if (layer && layer->settingsPane)
    body = layer->settingsPane(this, _console);
  if (!body) body = nothingToConfigure();
  _paneBody = body;
  _paneColumn->insertWidget(2, body);
  // Resizes the content now so that the scroll bar's range is closer to the new body's before the
  // position is set.
  _paneArea->widget()->adjustSize();
  _paneKey = _current;
  _paneArea->verticalScrollBar()->setValue(at);
  // A scroll bar clamps to its current range, so an early setValue(400) with a maximum of 250
  // lands on 250, and the listener records that. Setting it again after the frame uses the
  // captured at, not the recorded value. The key check drops this if another layer was chosen
  // meanwhile.
  ovAfterFrame(this, [this, key = _current, at] {
    if (_paneKey == key) _paneArea->verticalScrollBar()->setValue(at);
  });
}

// When narrow, exactly one of list and pane is visible, depending on _drilled. When wide, both
// stay visible and there is no back button.
void LayersDialog::_showParts() {
  _back->setVisible(_narrow && _drilled);
  if (_narrow) {
    _master->setVisible(!_drilled);
    _paneArea->setVisible(_drilled);
  }
}

void LayersDialog::_select(const QString& key) {
  if (_console) _console->setLayersPane(key);
  // Remember where the pane being left was scrolled.
  if (!_paneKey.isEmpty())
    _scrollFor[QStringLiteral("layers-pane-") + _paneKey] = _paneArea->verticalScrollBar()->value();
  // Changed only after the old pane's position is saved and before _buildPane and _refresh, which
  // both read it.
  _current = key;
  // Set even if the key is unchanged, so after going back, tapping the same row on a narrow window
  // opens its pane again.
  _drilled = _narrow;
  _buildPane();
  _refresh();
  _showParts();
}

_LayerRow* LayersDialog::row(const QString& key) const {
  const auto it = _rows.find(key);
  return it == _rows.end() ? nullptr : it->second;
}

std::vector<_LayerRow*> LayersDialog::rows() const {
  std::vector<_LayerRow*> out;
  for (const QString& key : _offered)
    if (_LayerRow* r = row(key)) out.push_back(r);
  return out;
}

QString LayersDialog::paneHeading() const { return _paneHeading->text(); }

QCoro::Task<void> _showMapDialog(QWidget* context, QWidget* dialog, bool narrow) {
  if (narrow) {
    // The page route fades its ground in on an ease-out curve as it enters.
    auto shown = ovPushPage(context, dialog);
    co_await shown;
  } else {
    OvDialogOptions options;
    options.barrier = ovWithAlpha(OvColors::well(), 0.72);
    // Adds up to the 32 × 48 that _dialogSize takes off the room; change them together.
    options.margin = QMargins(16, 24, 16, 24);
    auto shown = ovShowDialog(context, dialog, options);
    co_await shown;
  }
}

QCoro::Task<void> openLayersDialog(QWidget* context, RadarConsole* console,
                                   std::optional<QString> key) {
  if (!context || !console) co_return;
  // Decided once, on opening: a window 859 wide gets the page and one 860 wide the dialog. Later
  // resizing does not switch the form.
  const bool narrow = context->window()->width() < kLayersNarrowBelow;
  // Stored first so that the read below serves both cases: a given key, or the one the console
  // already held.
  if (key) console->setLayersPane(*key);
  const QString initial = console->layersPane();
  // On a narrow window a given key opens straight at its pane; without one the list comes first.
  auto* dialog = new LayersDialog(console, initial, narrow, narrow && key.has_value());
  auto shown = _showMapDialog(context, dialog, narrow);
  co_await shown;
}
