/*
 * Draws the controls of the lightning screen and the panel frame its charts sit in. Most controls
 * hold a pointer to one LightningConsole: a tap changes the console, and refresh() reads the
 * console back into labels, selection and size. A tap does not update the control's own look, so
 * refresh() has to follow a change of the console for the two to agree. Places are picked from a
 * popover under SitePickerButton or from a sheet opened by SiteBar; both list SiteRow widgets and
 * close after a choice. Size hints repeat the paddings used in the paint methods, so the two must
 * be changed together.
 */
#include "screens/lightning/widgets/lightning_controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/number_text.h"
#include "core/spawn.h"
#include "state/lightning_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "widgets/focus_ring.h"
#include "widgets/menu_keys.h"
#include "widgets/navigator.h"

namespace {

constexpr char32_t kPlacesIcon = 0xE316;
constexpr char32_t kCaretIcon = 0xE136;
constexpr char32_t kLiveIcon = 0xE39E;
constexpr char32_t kPausedIcon = 0xE3D0;
constexpr char32_t kCloseIcon = 0xE4F6;
constexpr QRgb kGreen = 0xFF3FA66A;

const QString kSitesNote = QStringLiteral(
    "The proximity plot, the range bands, the alarm and every cell distance are recomputed "
    "from the selected location.");

double textWidth(const QFont& f, const QString& s) { return QFontMetricsF(f).horizontalAdvance(s); }

// The half pixel inset puts the 1 pixel outline on pixel centres, inside the widget: a box 100
// wide is stroked from 0.5 to 99.5. A colour with alpha 0 switches off its pen or brush
// altogether.
void outlineBox(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                const QColor& outline) {
  p.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
  p.setBrush(fill.alpha() ? QBrush(fill) : Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// An icon is a glyph of the icon font, so it is placed as text, by alignment within the box.
void drawIcon(QPainter& p, char32_t code, double size, const QColor& color, const QRectF& box,
              Qt::Alignment align = Qt::AlignCenter) {
  p.setFont(Ph::font(size));
  p.setPen(color);
  p.drawText(box, int(align), Ph::glyph(code));
}

// The pulse of a controller that runs forward and back again: value 0 → 1 → 0 over
// twice `oneWayMs`, repeating.
QVariantAnimation* pingPong(QObject* parent, int oneWayMs, QWidget* repaint) {
  // One animation with a key at its middle does both directions. With oneWayMs = 800 a loop lasts
  // 1600 ms: the value is 0.5 at 400 ms, 1 at 800 ms and back to 0 at the end.
  auto* a = new QVariantAnimation(parent);
  a->setDuration(2 * oneWayMs);
  a->setStartValue(0.0);
  a->setKeyValueAt(0.5, 1.0);
  a->setEndValue(0.0);
  a->setLoopCount(-1);
  // The widget is the context of the connection, so Qt drops the connection when the widget is
  // destroyed.
  QObject::connect(a, &QVariantAnimation::valueChanged, repaint, [repaint] { repaint->update(); });
  return a;
}

// No offset is read as being at home; otherwise the distance has one decimal and is followed by
// the compass point of the bearing.
QString offsetText(const std::optional<GeoOffset>& off) {
  if (!off) return QStringLiteral("home");
  return ovFixed(off->miles, 1) + QStringLiteral(" mi ") +
         QString::fromLatin1(compassPoint(off->bearing));
}

}  // namespace

// ---- SegButton

SegButton::SegButton(const QString& label, bool selected, std::function<void()> onTap, bool stretch,
                     int height, bool mono, double radius, QWidget* parent)
    : OvTapBox(std::move(onTap), parent),
      _label(label),
      _selected(selected),
      _stretch(stretch),
      _height(height),
      _mono(mono),
      _radius(radius) {
  // The button paints its own text, so a screen reader learns it only through the accessible name.
  setAccessibleName(label);
  setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegButton::setSelectedState(bool selected) {
  if (_selected == selected) return;
  _selected = selected;
  update();
}

// Used for measuring and for painting alike, so the size hint fits the text as drawn.
QFont SegButton::labelFont() const {
  return _mono ? OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14}).font()
               : OvText::control().withSize(14).font();
}

// A stretched button asks for little padding, as the layout widens it; a fixed one gets 10 pixels
// on each side. A fixed label 41.3 wide gives 42 + 20 = 62.
QSize SegButton::sizeHint() const {
  return {int(std::ceil(textWidth(labelFont(), _label))) + (_stretch ? 4 : 20), _height};
}

QSize SegButton::minimumSizeHint() const {
  return _stretch ? QSize(int(std::ceil(textWidth(labelFont(), _label))), _height) : sizeHint();
}

void SegButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  outlineBox(p, r, _radius, _selected ? ovWithAlpha(OvColors::accent(), 0.16) : QColor(Qt::transparent),
             _selected ? OvColors::accent600() : OvColors::neutral900());
  // Hover goes over the fill but under the label, so it does not tint the text. The 1 pixel inset
  // keeps it off the outline.
  paintHover(p, r.adjusted(1, 1, -1, -1), _radius);
  p.setFont(labelFont());
  p.setPen(_selected ? OvColors::accent200() : OvColors::neutral500());
  p.drawText(r, Qt::AlignCenter, _label);
}

// ---- WindowPicker / RadiusPicker

WindowPicker::WindowPicker(LightningConsole* console, bool stretch, int height, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(stretch ? 5 : 4);
  // Buttons are appended in the order of kWindows, which refresh() relies on when it pairs them by
  // index. Each handler captures its own value by copy, since the loop variable is gone by the
  // time of a tap.
  for (int w : kWindows) {
    auto* b = new SegButton(QString::number(w) + QStringLiteral(" min"), false,
                            [this, w] { _console->setWindow(w); }, stretch, height, false, 4);
    row->addWidget(b, stretch ? 1 : 0);
    _buttons << b;
  }
  setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Buttons start unselected, so this first refresh lights the one that matches the console.
  refresh();
}

void WindowPicker::refresh() {
  // If the console's window is not in kWindows, no button is selected.
  for (int i = 0; i < _buttons.size(); ++i)
    _buttons[i]->setSelectedState(kWindows[i] == _console->windowMin());
}

RadiusPicker::RadiusPicker(LightningConsole* console, int height, QWidget* parent)
    : QWidget(parent), _console(console) {
  // Same scheme as WindowPicker: buttons follow the order of kRadii, and refresh() matches them by
  // index.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  for (int mi : kRadii) {
    auto* b = new SegButton(QString::number(mi) + QStringLiteral(" mi"), false,
                            [this, mi] { _console->setRadius(mi); }, false, height, true,
                            height > 24 ? 4 : 12);
    row->addWidget(b);
    _buttons << b;
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refresh();
}

void RadiusPicker::refresh() {
  const std::optional<SavedLocation> home = _console->home();
  // Without a home place 8 is shown as the radius, the same default the cell rows and cards start
  // with.
  const int radius = home ? home->alertRadiusMi : 8;
  for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelectedState(kRadii[i] == radius);
}

// ---- _PulseDot

_PulseDot::_PulseDot(bool live, QWidget* parent) : QWidget(parent) {
  setFixedSize(5, 5);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setLive(live);
}

void _PulseDot::setLive(bool live) {
  // An equal state is not enough to leave early: a dot that is live but has no animation yet must
  // go on and create one. A dot that is not live needs none, so there the early return is fine.
  if (live == _live && (_controller || !live)) return;
  _live = live;
  if (live) {
    // Created on the first live state and reused from then on; the dot is its parent and deletes
    // it.
    if (!_controller) _controller = pingPong(this, 800, this);
    _controller->start();
  } else if (_controller) {
    _controller->stop();
    // Goes back to the start, so that the next run begins at value 0.
    _controller->setCurrentTime(0);
  }
  update();
}

bool _PulseDot::pulsing() const {
  return _controller && _controller->state() == QAbstractAnimation::Running;
}

double _PulseDot::opacity() const {
  const double v = pulsing() ? _controller->currentValue().toDouble() : 0.0;
  // Runs from 0.9 down to 0.3: a value of 0.5 gives 0.6. A dot that is not pulsing stays at 0.9.
  return 0.9 + (0.3 - 0.9) * v;
}

void _PulseDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  p.setPen(Qt::NoPen);
  p.setBrush(_live ? QColor::fromRgba(kGreen) : OvColors::neutral600());
  p.drawEllipse(QRectF(0, 0, 5, 5));
}

// ---- LivePill

LivePill::LivePill(LightningConsole* console, bool iconForm, int height, QWidget* parent)
    : OvTapBox([console] { console->toggleLive(); }, parent),
      _console(console),
      _iconForm(iconForm),
      _height(height) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // In the icon form no dot is made, so each use of _dot is guarded by a null check.
  if (!iconForm) _dot = new _PulseDot(console->live(), this);
  refresh();
}

void LivePill::refresh() {
  // The state is copied once here. Label, ink, size and painting all use the copy, so they agree
  // with each other until the next refresh.
  _live = _console->live();
  setAccessibleName(label());
  if (_dot) _dot->setLive(_live);
  // The two labels differ in width, so the layout must ask for the size again.
  updateGeometry();
  update();
}

QString LivePill::label() const { return _live ? QStringLiteral("Live") : QStringLiteral("Paused"); }

QColor LivePill::ink() const { return _live ? OvColors::okBright() : OvColors::neutral500(); }

QSize LivePill::sizeHint() const {
  const double lead = _iconForm ? QFontMetricsF(Ph::font(13)).horizontalAdvance(
                                      Ph::glyph(_live ? kLiveIcon : kPausedIcon))
                                : 5;
  // Left padding, icon or dot, gap, text, right padding, in the steps that paintEvent() takes with
  // x. With the dot and a text 28.4 wide: 11 + 5 + 7 + 28.4 + 11 = 62.4, rounded up to 63.
  const double w = 11 + lead + 7 + textWidth(OvText::control().withSize(14).font(), label()) + 11;
  return {int(std::ceil(w)), _height};
}

void LivePill::resizeEvent(QResizeEvent*) {
  // The dot is a child widget and has to be moved by hand. Its left edge is the 11 pixels of
  // padding that paintEvent() skips.
  if (_dot) _dot->move(11, (height() - 5) / 2);
}

void LivePill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  const double radius = r.height() / 2;
  if (_live)
    outlineBox(p, r, radius, ovWithAlpha(QColor::fromRgba(kGreen), 0.14),
               ovWithAlpha(QColor::fromRgba(kGreen), 0.4));
  else
    outlineBox(p, r, radius, Qt::transparent, OvColors::neutral800());
  paintHover(p, r.adjusted(1, 1, -1, -1), radius - 1);
  double x = 11;
  if (_iconForm) {
    const QString g = Ph::glyph(_live ? kLiveIcon : kPausedIcon);
    const double w = QFontMetricsF(Ph::font(13)).horizontalAdvance(g);
    drawIcon(p, _live ? kLiveIcon : kPausedIcon, 13, ink(), QRectF(x, 0, w, r.height()));
    x += w;
  } else {
    // Leaves the room in which the dot widget paints itself.
    x += 5;
  }
  x += 7;
  p.setFont(OvText::control().withSize(14).font());
  p.setPen(ink());
  p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label());
}

// ---- CellFilterChip

CellFilterChip::CellFilterChip(const QString& label, std::function<void()> clear, QWidget* parent)
    : OvTapBox(std::move(clear), parent), _label(label) {
  // The whole chip is the tap target for clearing; the cross is only painted and has no hit area
  // of its own.
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

void CellFilterChip::setLabel(const QString& label) {
  // Leaving early on the same text avoids a needless layout pass and a repeated name change for
  // screen readers.
  if (label == _label) return;
  _label = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}

QSize CellFilterChip::sizeHint() const {
  const double w = 10 + textWidth(OvText::control().withSize(14).font(), _label) + 7 +
                   QFontMetricsF(Ph::font(11)).horizontalAdvance(Ph::glyph(kCloseIcon)) + 10;
  return {int(std::ceil(w)), 28};
}

void CellFilterChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  outlineBox(p, r, 14, ovWithAlpha(OvColors::accent(), 0.12), OvColors::accent600());
  paintHover(p, r.adjusted(1, 1, -1, -1), 13);
  const QFont f = OvText::control().withSize(14).font();
  p.setFont(f);
  p.setPen(OvColors::accent200());
  const double tw = textWidth(f, _label);
  // The extra pixel is slack, so that a fractional text width does not cut the last letter.
  p.drawText(QRectF(10, 0, tw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
  drawIcon(p, kCloseIcon, 11, OvColors::accent200(), QRectF(10 + tw + 7, 0, 14, r.height()),
           Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- SiteRow

SiteRow* watchedRow(const QList<SiteRow*>& rows) {
  // Gives null for an empty list or when no row is watched. Callers pass the result straight to
  // ovMenuOpened(), so null has to remain valid there.
  for (SiteRow* row : rows)
    if (row->watched()) return row;
  return nullptr;
}

QString siteOffsetText(const LightningConsole& console, const SavedLocation& place) {
  return offsetText(console.offsetFromHome(place));
}

SiteRow::SiteRow(LightningConsole* console, const SavedLocation& place, std::function<void()> onTap,
                 bool compact, QWidget* parent)
    : OvTapBox(std::move(onTap), parent), _console(console), _place(place), _compact(compact) {
  setAccessibleName(place.name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Asked of the console at each call, also while painting, so a repaint is enough for a row to
// follow a change of site.
bool SiteRow::watched() const { return _console->isWatching(_place); }

QString SiteRow::offsetText() const { return siteOffsetText(*_console, _place); }

// The taller of the text block and the accent bar sets the height, plus padding and 1 pixel for
// the rule at the bottom. A compact row with a second line needs 18 + 2 + 18.2 = 38.2, then 18 of
// padding and the rule: 57.2, rounded up to 58.
QSize SiteRow::sizeHint() const {
  double text = 15 * 1.2;
  // The second line counts only when the display name differs from the name; paintEvent() makes
  // the same test, and the two must agree.
  if (_place.displayName != _place.name) text += (_compact ? 2 : 3) + 14 * 1.3;
  const double bar = _compact ? 26 : 32;
  const double v = _compact ? 9 : 12;
  return {200, int(std::ceil(std::max(text, bar) + 2 * v + 1))};
}

QSize SiteRow::minimumSizeHint() const { return {80, sizeHint().height()}; }

void SiteRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  const bool on = watched();
  if (on) p.fillRect(r, ovWithAlpha(OvColors::accent(), 0.12));
  paintHover(p, r, 0);
  p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), OvColors::neutral900());
  const double h = _compact ? 12 : 16;
  const double barH = _compact ? 26 : 32;
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::accent());
    p.drawRoundedRect(QRectF(h, (r.height() - 1 - barH) / 2, 3, barH), 2, 2);
  }
  // The bar's 3 pixels are reserved whether or not the row is watched, so names line up across
  // rows. In a compact row the text starts at 12 + 3 + 10 = 25.
  const double x = h + 3 + (_compact ? 10 : 11);
  const QFont mono = OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14}).font();
  const QString off = offsetText();
  const double offW = textWidth(mono, off);
  const double right = r.width() - h;
  p.setFont(mono);
  p.setPen(on ? OvColors::accent200() : OvColors::neutral500());
  p.drawText(QRectF(right - offW - 1, 0, offW + 1, r.height() - 1), Qt::AlignRight | Qt::AlignVCenter,
             off);
  // The offset keeps its full width and the names are elided to fit. A compact row 200 wide with
  // an offset of 60 leaves 188 - 60 - 8 - 25 = 95.
  const double colW = std::max(0.0, right - offW - 8 - x);
  const bool second = _place.displayName != _place.name;
  const double nameH = 15 * 1.2, subH = 14 * 1.3, gap = _compact ? 2 : 3;
  const double total = nameH + (second ? gap + subH : 0);
  // Centres the one or two lines in the height above the rule.
  double y = (r.height() - 1 - total) / 2;
  const QFont nameFont = OvText::control().font();
  p.setFont(nameFont);
  p.setPen(on ? OvColors::accent200() : OvColors::text());
  p.drawText(QRectF(x, y, colW, nameH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(nameFont).elidedText(_place.name, Qt::ElideRight, colW));
  if (second) {
    y += nameH + gap;
    const OvTextStyle note = OvText::note().withSize(14);
    p.setFont(note.font());
    p.setPen(note.color);
    p.drawText(QRectF(x, y, colW, subH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(note.font()).elidedText(_place.displayName, Qt::ElideRight, colW));
  }
}

// ---- the popover

namespace {

QLabel* noteLabel(const QString& text, double lineHeight) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  OvText::note().withSize(14).applyTo(l);
  Q_UNUSED(lineHeight);
  return l;
}

// A heading line with a rule under it.
class _Heading : public OvFocusRinged<QWidget> {
 public:
  _Heading(QMargins insets, bool rule) : _insets(insets), _rule(rule) {
    // The height is insets, a 14 pixel text line and the rule if there is one: the popover's
    // heading is 9 + 14 + 8 + 1 = 32.
    setFixedHeight(insets.top() + 14 + insets.bottom() + (rule ? 1 : 0));
    setAccessibleName(QStringLiteral("Watching from"));
  }

 protected:
  OvRingShape focusRingShape() const override {
    // The ring reaches 8 pixels beyond the text on both sides and stays 1 pixel clear of the rule.
    // With side insets of 16 it lies 8 pixels from the edges.
    return {QRectF(rect()).adjusted(_insets.left() - 8, 1, 8 - _insets.right(), _rule ? -2 : -1), 6};
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const OvTextStyle s = OvText::sectionLabel().withSize(14);
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRectF(_insets.left(), _insets.top(), width() - _insets.left() - _insets.right(), 14),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("WATCHING FROM"));
    if (_rule) p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }

 private:
  QMargins _insets;
  bool _rule;
};

// Only the visible card. The _SitePopover around it covers the whole window and paints nothing but
// the card's shadow.
class _PopoverPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    outlineBox(p, rect(), 8, ovWithAlpha(OvColors::surface(), 0.97), OvColors::neutral800());
  }
};

}  // namespace

// A child of the anchor's window, not of the anchor, so it can lie over everything in that window
// and notice presses outside the card. It does not close itself: choosing a row, an outside press
// and the menu keys all go through the hide callback, which lets the button keep its own state in
// step.
_SitePopover::_SitePopover(LightningConsole* console, QWidget* anchor, std::function<void()> hide)
    : QWidget(anchor->window()), _anchor(anchor), _hide(std::move(hide)) {
  setObjectName(QStringLiteral("sitePopover"));
  ovMakeFocusLayer(this);
  _panel = new _PopoverPanel(this);
  _panel->setFixedWidth(kWidth);
  auto* col = new QVBoxLayout(_panel);
  col->setContentsMargins(1, 1, 1, 1);
  col->setSpacing(0);
  col->addWidget(new _Heading(QMargins(12, 9, 12, 8), true));
  for (const SavedLocation& place : console->locations()->places()) {
    // The id is copied for the handler, because the loop's reference does not outlive the loop.
    const qint64 id = place.id;
    col->addWidget(new SiteRow(
        console, place,
        [console, id, this] {
          // The site is set before hiding, while the popover that owns this handler is still in
          // use.
          console->setSite(id);
          if (_hide) _hide();
        },
        true));
  }
  auto* note = noteLabel(kSitesNote, 1.45);
  note->setContentsMargins(12, 9, 12, 11);
  col->addWidget(note);
  // The window's size and layout changes move the anchor, so eventFilter() watches them to place
  // the card again.
  window()->installEventFilter(this);
  ovMenuKeys(this, [this] {
    if (_hide) _hide();
  });
  // Comes last, since the card's height depends on all the rows and the note being in the layout.
  place();
}

QList<SiteRow*> _SitePopover::rows() const { return _panel->findChildren<SiteRow*>(); }

void _SitePopover::place() {
  QWidget* top = parentWidget();
  // Covering the parent from its origin makes the parent's coordinates the popover's own, so the
  // mapped anchor point can be used directly to move the card.
  setGeometry(top->rect());
  // When the anchor is gone there is nothing to hang the card on, so it is hidden and paintEvent()
  // then leaves out the shadow.
  if (!_anchor) {
    _panel->hide();
    return;
  }
  const QPoint at = _anchor->mapTo(top, QPoint(0, kBelow));
  // The note wraps, so the height has to be asked for at the fixed width.
  _panel->setFixedHeight(_panel->layout()->heightForWidth(kWidth));
  _panel->move(at);
  _panel->show();
}

void _SitePopover::paintEvent(QPaintEvent*) {
  if (!_panel->isVisible()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Painted here because a shadow falls outside the card's own rectangle, where the card cannot
  // paint.
  ovPaintShadows(p, _panel->geometry(), 8, OvShadow::lg());
}

void _SitePopover::mousePressEvent(QMouseEvent* e) {
  if (!_panel->geometry().contains(e->position().toPoint())) {
    // The press is consumed, so it closes the popover without also acting on what lies beneath.
    // Hiding is deferred rather than run inside this event.
    e->accept();
    if (_hide) ovAfterFrame(this, _hide);
  }
}

// Keeps Tab and Shift+Tab cycling inside the card while it is open.
bool _SitePopover::focusNextPrevChild(bool next) { return ovCycleFocusWithin(_panel, next); }

bool _SitePopover::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest))
    ovAfterFrame(this, [this] { place(); });
  return false;
}

// ---- SitePickerButton

SitePickerButton::SitePickerButton(LightningConsole* console, QWidget* parent)
    : OvTapBox({}, parent), _console(console) {
  // The handler is set here and not passed to the base, whose argument is left empty.
  setOnTap([this] { _toggle(); });
  setFixedHeight(30);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  refresh();
}

// The popover belongs to the window, so it would outlive the button while its callback still
// points here. Deleting it by hand prevents that; deleting null does nothing.
SitePickerButton::~SitePickerButton() { delete _popover.data(); }

void SitePickerButton::refresh() {
  setAccessibleName(label());
  updateGeometry();
  update();
}

QString SitePickerButton::label() const {
  const std::optional<SavedLocation> home = _console->home();
  return home ? home->name : QStringLiteral("No place saved");
}

// The pointer itself is the open state: null means closed. paintEvent() uses it for the
// highlighted look too.
void SitePickerButton::_toggle() {
  if (_popover)
    _hide();
  else
    _show();
}

void SitePickerButton::_show() {
  if (_popover || !window()) return;
  _popover = new _SitePopover(_console, this, [this] { _hide(); });
  _popover->show();
  // The popover is shown and on top before the focus layer is announced and the watched row is
  // passed on as the starting point.
  _popover->raise();
  ovFocusLayerOpened(_popover);
  ovMenuOpened(watchedRow(_popover->rows()));
  update();
}

void SitePickerButton::_hide() {
  if (_popover) {
    QWidget* focus = QApplication::focusWidget();
    // Must be worked out before hide(), because hiding a widget takes the focus away from it.
    const bool hadFocus = focus && (focus == _popover || _popover->isAncestorOf(focus));
    // Back to the button that opened it, with its ring after a key.
    if (hadFocus && isVisible()) ovHandFocusBack(this);
    _popover->hide();
    // Deletion waits for the event loop, as this can be called from the tap handler of a row
    // inside the popover. The pointer is cleared at once, so the button already counts as closed.
    _popover->deleteLater();
    _popover = nullptr;
  }
  update();
}

void SitePickerButton::hideEvent(QHideEvent*) {
  // Gone with the toolbar (the window narrowed): so is its popover.
  if (_popover) _hide();
}

QSize SitePickerButton::sizeHint() const {
  const double w = 11 + QFontMetricsF(Ph::font(14)).horizontalAdvance(Ph::glyph(kPlacesIcon)) + 8 +
                   textWidth(OvText::control().withSize(14).font(), label()) + 8 +
                   QFontMetricsF(Ph::font(10)).horizontalAdvance(Ph::glyph(kCaretIcon)) + 11;
  return {int(std::ceil(w)), 30};
}

// May shrink to 120 pixels, with the name elided when painted; a button whose full size is smaller
// keeps that size.
QSize SitePickerButton::minimumSizeHint() const { return {std::min(sizeHint().width(), 120), 30}; }

void SitePickerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (_popover)
    outlineBox(p, r, 8, ovWithAlpha(OvColors::accent(), 0.12), OvColors::accent600());
  else
    outlineBox(p, r, 8, ovWithAlpha(OvColors::well(), 0.7), OvColors::neutral800());
  paintHover(p, r.adjusted(1, 1, -1, -1), 7);
  const double iconW = QFontMetricsF(Ph::font(14)).horizontalAdvance(Ph::glyph(kPlacesIcon));
  drawIcon(p, kPlacesIcon, 14, OvColors::accent300(), QRectF(11, 0, iconW, r.height()));
  const double caretW = QFontMetricsF(Ph::font(10)).horizontalAdvance(Ph::glyph(kCaretIcon));
  drawIcon(p, kCaretIcon, 10, ovWithAlpha(OvColors::text(), 0.55),
           QRectF(r.width() - 11 - caretW, 0, caretW, r.height()));
  const QFont f = OvText::control().withSize(14).font();
  const double x = 11 + iconW + 8;
  // The caret is tied to the right edge and the icon to the left, so the name gets what lies
  // between, never less than 0.
  const double w = std::max(0.0, r.width() - 11 - caretW - 8 - x);
  p.setFont(f);
  p.setPen(OvColors::text());
  p.drawText(QRectF(x, 0, w, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(f).elidedText(label(), Qt::ElideRight, w));
}

// ---- the sheet

// The sheet route draws the panel, its rounded top, shadow and grabber.
_Sheet::_Sheet(LightningConsole* console, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* heading = new _Heading(QMargins(16, 6, 16, 10), false);
  // With no place to pick, the heading holds the focus the sheet opens with: the keys stay on
  // the sheet, and Escape closes it.
  if (console->sites().empty()) {
    heading->setFocusPolicy(Qt::TabFocus);
    heading->setAccessibleDescription(kSitesNote);
  }
  col->addWidget(heading);
  // With no sites the loop adds no rows, and the sheet consists of the heading and the note.
  for (const SavedLocation& place : console->sites()) {
    const qint64 id = place.id;
    SiteRow* row = nullptr;
    row = new SiteRow(
        console, place,
        [console, id, this] {
          console->setSite(id);
          // Looked up at the time of the tap: the sheet is built before it is shown, so no route
          // exists for it yet in this constructor.
          if (OvRoute* route = OvRoute::of(this)) route->close();
        },
        false);
    col->addWidget(row);
  }
  auto* note = noteLabel(kSitesNote, 1.5);
  note->setContentsMargins(16, 11, 16, 20);
  col->addWidget(note);
}

QList<SiteRow*> _Sheet::rows() const { return findChildren<SiteRow*>(); }

// ---- SiteBar

SiteBar::SiteBar(LightningConsole* console, QWidget* parent)
    : OvTapBox({}, parent), _console(console) {
  // The bar reads its label again only in refresh(); choosing a place in the sheet changes the
  // console alone.
  setOnTap([this] { _open(this, _console); });
  setFixedHeight(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refresh();
}

void SiteBar::refresh() {
  setAccessibleName(label());
  update();
}

QString SiteBar::label() const {
  const std::optional<SavedLocation> home = _console->home();
  return home ? home->name : QStringLiteral("No place saved");
}

QString SiteBar::offsetText() const {
  const std::optional<SavedLocation> home = _console->home();
  // Without a home there is nothing to measure from, which leaves the offset empty and the text at
  // home.
  const std::optional<GeoOffset> off = home ? _console->offsetFromHome(*home) : std::nullopt;
  if (!off) return QStringLiteral("home");
  // The leading :: is needed, as the member of the same name hides the file's helper. An offset of
  // 12.3 miles reads 12.3 mi, the compass point, then of home.
  return ::offsetText(off) + QStringLiteral(" of home");
}

void SiteBar::_open(QWidget* context, LightningConsole* console) {
  OvSheetOptions options;
  options.background = OvColors::panel();
  options.barrier = OvColors::scrim();
  auto* sheet = new _Sheet(console);
  // The sheet has no parent until this call takes it. Keys and the starting row are set up after
  // it, and the task it returns is then handed to ovSpawn() together with the context widget.
  auto task = ovShowSheet(context, sheet, options);
  ovMenuKeys(sheet);
  ovMenuOpened(watchedRow(sheet->rows()));
  ovSpawn(context, std::move(task));
}

QSize SiteBar::sizeHint() const { return {300, 36}; }
QSize SiteBar::minimumSizeHint() const { return {120, 36}; }

void SiteBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  outlineBox(p, r, 8, ovWithAlpha(OvColors::well(), 0.55), OvColors::neutral800());
  paintHover(p, r.adjusted(1, 1, -1, -1), 7);
  const double iconW = QFontMetricsF(Ph::font(15)).horizontalAdvance(Ph::glyph(kPlacesIcon));
  drawIcon(p, kPlacesIcon, 15, OvColors::accent300(), QRectF(11, 0, iconW, r.height()));
  const double caretW = QFontMetricsF(Ph::font(11)).horizontalAdvance(Ph::glyph(kCaretIcon));
  drawIcon(p, kCaretIcon, 11, OvColors::neutral500(),
           QRectF(r.width() - 11 - caretW, 0, caretW, r.height()));
  const QFont mono = OvText::mono({.color = std::nullopt, .size = 14}).font();
  const QString off = offsetText();
  const double offW = textWidth(mono, off);
  // Laid out from the right: padding, caret, gap, offset text. The name then takes the space left
  // between the icon and this point.
  const double offX = r.width() - 11 - caretW - 8 - offW;
  p.setFont(mono);
  p.setPen(OvColors::neutral500());
  p.drawText(QRectF(offX, 0, offW + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, off);
  const QFont f = OvText::control().font();
  const double x = 11 + iconW + 8;
  const double w = std::max(0.0, offX - 8 - x);
  p.setFont(f);
  p.setPen(OvColors::text());
  p.drawText(QRectF(x, 0, w, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(f).elidedText(label(), Qt::ElideRight, w));
}

// ---- LightningPanel

QColor LightningPanel::fillStandard() { return ovWithAlpha(OvColors::surface(), 0.7); }
QColor LightningPanel::fillQuiet() { return ovWithAlpha(OvColors::surface(), 0.55); }

// The header row exists only if there is a title; without one, a given meta is dropped as well.
// The child must not be null, and adding it to the layout makes the panel its parent and owner.
LightningPanel::LightningPanel(const std::optional<QString>& title, const std::optional<QString>& meta,
                               QWidget* child, QMargins insets, std::optional<QColor (*)()> fill,
                               QWidget* parent)
    : QWidget(parent), _title(title.value_or(QString())), _child(child), _fill(fill) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(insets);
  col->setSpacing(0);
  if (title) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Shown in capitals, while title() returns the text as it was given.
    _titleText = new OvLineText(OvText::sectionLabel().withSize(14), title->toUpper(),
                                Qt::AlignLeft | Qt::AlignBottom);
    // Ignoring the title's width lets it give way in a narrow panel, so the meta beside it keeps
    // its size.
    _titleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(_titleText, 1, Qt::AlignBottom);
    if (meta) {
      _metaText = new OvLineText(OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14}), *meta,
                                 Qt::AlignRight | Qt::AlignBottom);
      row->addWidget(_metaText, 0, Qt::AlignBottom);
    }
    col->addLayout(row);
    col->addSpacing(10);
  }
  col->addWidget(child);
}

void LightningPanel::setTitle(const QString& title) {
  _title = title;
  if (_titleText) _titleText->setText(title.toUpper());
}

void LightningPanel::setMeta(const QString& meta) {
  // A panel built without a meta has no label to fill, so the call has no effect there and meta()
  // stays empty.
  if (_metaText) _metaText->setText(meta);
}

QString LightningPanel::title() const { return _title; }
QString LightningPanel::meta() const { return _metaText ? _metaText->text() : QString(); }

void LightningPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The fill is kept as a function and called at each paint, so the colour is worked out anew each
  // time. Without one the standard fill is used.
  outlineBox(p, rect(), 8, _fill ? (*_fill)() : fillStandard(), OvColors::neutral900());
}
