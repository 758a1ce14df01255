/*
 * Shows one place's alert mode and muted types on a card, and lets the user change both.
 * PlaceAlertCard keeps a copy of the place but reads mode and mutes from the console's settings,
 * so sync() can redraw it from there after a console notification or a theme change. The picker
 * writes through _choose(), while the mutes line opens _PlaceMutesSheet through _showPlaceMutes().
 * In the sheet a switch moves first, then the change is awaited, and sync() sets the switches to
 * what the settings hold.
 */
#include "screens/settings/place_alert_card.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>

#include "core/spawn.h"
#include "data/saved_locations.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/record_colors.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"
#include "widgets/settings_controls.h"

namespace {

constexpr char32_t kDeviceIcon = 57814;
constexpr char32_t kPrimaryIcon = 58474;
constexpr char32_t kMutedIcon = 57556;
constexpr char32_t kNothingMutedIcon = 57550;
constexpr char32_t kChevron = 57658;
// The largest part of the available height the mute sheet may take: with 800 pixels of room it
// stops at 656 and the list scrolls.
constexpr double kSheetShare = 0.82;

QLabel* iconLabel(char32_t icon, double size, const OvToneArg& color) {
  auto* l = new QLabel(Ph::glyph(icon));
  l->setFont(Ph::font(size));
  // The box is four pixels wider than the icon size, so a 13 point icon gets 17 pixels and rows
  // with the same icon size align.
  l->setFixedWidth(int(size) + 4);
  l->setAlignment(Qt::AlignCenter);
  ovSetInk(l, color);
  return l;
}

QLabel* textLabel(const QString& text, const OvTextStyle& style, bool wrap) {
  auto* l = new QLabel(text);
  // QLabel otherwise guesses the format, and a place name that looks like markup would be rendered
  // as rich text instead of shown as typed.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  style.applyTo(l);
  return l;
}

// The catalogue's types that have codes, in catalogue order.
QList<const OvAlertType*> mutableTypes() {
  // The result holds pointers into the catalogue, not copies. The mutes line, its highlight and
  // the sheet all use this one list, so they agree on which types can be muted.
  QList<const OvAlertType*> out;
  for (const OvAlertType& t : ovAlertTypes())
    if (!t.phenomena.empty()) out << &t;
  return out;
}

QBoxLayout* row(QWidget* parent = nullptr, int spacing = 6) {
  auto* l = new QHBoxLayout(parent);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

QBoxLayout* column(QWidget* parent = nullptr, int spacing = 8) {
  auto* l = new QVBoxLayout(parent);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

}  // namespace

// One line of outside text, cut with an ellipsis where it does not fit.
class _TextLine : public QWidget {
 public:
  _TextLine(const OvTextStyle& style, QWidget* parent = nullptr) : QWidget(parent), _style(style) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height comes from the font, rounded up, with two pixels to spare: a font height of 17.3
    // gives 20. It is fixed here once and does not depend on the text.
    setFixedHeight(int(std::ceil(QFontMetricsF(_style.font()).height())) + 2);
  }
  void set(const QString& text, std::optional<QColor> color = std::nullopt) {
    // One line: breaks inside a name from outside become blanks.
    _text = QString(text).replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), " ");
    // Without a colour the previous one stays in use.
    if (color) _style.color = *color;
    setAccessibleName(_text);
    // sizeHint() depends on the text, so the layout has to be told to measure again.
    updateGeometry();
    update();
  }
  const QString& text() const { return _text; }
  QSize sizeHint() const override {
    // The width is rounded up and given one more pixel, so that text at its natural width is not
    // cut by rounding.
    return {int(std::ceil(QFontMetricsF(_style.font()).horizontalAdvance(_text))) + 1, height()};
  }
  // A minimum width of 0 lets a layout squeeze the line below its natural width; paintEvent() then
  // shortens the text with an ellipsis.
  QSize minimumSizeHint() const override { return {0, height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = _style.font();
    p.setFont(f);
    p.setPen(_style.color);
    const QFontMetrics fm(f);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(_text, Qt::ElideRight, width()));
  }

 private:
  OvTextStyle _style;
  QString _text;
};

// The bar down the card's left edge, inside its rounded corners.
class _ModeBar : public QWidget {
 public:
  using QWidget::QWidget;
  QColor color;
  int cardWidth = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The clip shape is as wide as the whole card, so only its left corners fall inside the narrow
    // bar. A shape of the bar's own width would round the right side too.
    card.addRoundedRect(QRectF(0, 0, std::max(cardWidth, width()), height()), 8, 8);
    p.setClipPath(card);
    p.fillRect(rect(), color);
  }
};

// "Never here: …" with its icon and a chevron; a tap anywhere opens the sheet.
class _PlaceMutesLine : public OvFocusButton {
 public:
  explicit _PlaceMutesLine(QWidget* parent = nullptr) : OvFocusButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
  }
  void set(const QString& text, bool anyMuted) {
    // The sentence is kept as the button's own text, which paintEvent() draws and
    // PlaceAlertCard::mutesLine() returns.
    setText(text);
    setAccessibleName(text);
    _any = anyMuted;
    update();
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor iconInk = _any ? OvColors::accent300() : OvColors::neutral600();
    const QColor textInk = _any ? OvColors::accent200() : OvColors::neutral600();
    p.setFont(Ph::font(14));
    p.setPen(iconInk);
    p.drawText(QRect(0, 0, 16, height()), Qt::AlignCenter, Ph::glyph(_any ? kMutedIcon
                                                                          : kNothingMutedIcon));
    p.setPen(OvColors::neutral600());
    p.drawText(QRect(width() - 16, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kChevron));
    const QFont f = OvText::note().font();
    p.setFont(f);
    p.setPen(textInk);
    const QRect box(22, 0, std::max(0, width() - 22 - 22), height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, box.width()));
  }

 private:
  bool _any = false;
};

// ---- _PickerWell

_PickerWell::_PickerWell(QWidget* picker, QWidget* parent) : QWidget(parent) {
  auto* l = column(this, 0);
  l->setContentsMargins(3, 3, 3, 3);
  l->addWidget(picker);
  // The well takes over the picker's horizontal policy, so a picker that expands still fills the
  // card and one that does not stays compact.
  setSizePolicy(picker->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

void _PickerWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(OvColors::neutral800());
  p.setBrush(_Wash::wellDeep());
  // The half-pixel inset puts the centre of the one-pixel outline on whole pixels, which keeps the
  // straight edges sharp and inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

// ---- PlaceAlertCard

OvTone PlaceAlertCard::_noteTint(OvLocationMode mode) {
  // The switch covers the three modes. The return after it serves a value outside them, and here
  // gives the same tint as basic; barColor() and modeIcon() fall back to basic in the same way.
  switch (mode) {
    case OvLocationMode::off:
      return OvColors::neutral600();
    case OvLocationMode::basic:
      return OvColors::neutral400();
    case OvLocationMode::advance:
      return OvColors::accent200();
  }
  return OvColors::neutral400();
}

QColor PlaceAlertCard::barColor(OvLocationMode mode) {
  switch (mode) {
    case OvLocationMode::off:
      return OvColors::neutral800();
    case OvLocationMode::basic:
      return OvColors::neutral700();
    case OvLocationMode::advance:
      return OvColors::accent();
  }
  return OvColors::neutral700();
}

char32_t PlaceAlertCard::modeIcon(OvLocationMode mode) {
  switch (mode) {
    case OvLocationMode::off:
      return 57556;
    case OvLocationMode::basic:
      return 57550;
    case OvLocationMode::advance:
      return 58856;
  }
  return 57550;
}

QString PlaceAlertCard::mutesText(const OvSettings& settings, qint64 placeId) {
  QStringList muted;
  // Labels follow catalogue order. With two muted types labelled A and B the result is "Never
  // here: A, B"; with none it is "Never here: nothing muted".
  for (const OvAlertType* t : mutableTypes())
    if (settings.typeMutedAt(placeId, *t)) muted << QString::fromUtf8(t->label);
  return QStringLiteral("Never here: ") +
         (muted.isEmpty() ? QStringLiteral("nothing muted") : muted.join(QStringLiteral(", ")));
}

PlaceAlertCard::PlaceAlertCard(SettingsConsole* console, const SavedLocation& place, bool compact,
                               bool showName, QWidget* parent)
    : QWidget(parent), _console(console), _place(place), _compact(compact), _showName(showName) {
  auto* content = new QWidget;
  const OvLocationMode shown = mode();
  QList<OvSegment<OvLocationMode>> segments;
  // sync() selects a segment by the mode's numeric value, so the order of kOvLocationModes has to
  // match the enum.
  for (const auto& m : kOvLocationModes)
    segments << OvSegment<OvLocationMode>{m.value, label(m.value), modeIcon(m.value)};
  OvSegmentedOptions o;
  o.padding = 13;
  if (compact) {
    o.height = 38;
    o.iconSize = 14;
    o.gap = 4;
    o.expand = true;
    o.stacked = true;
  } else {
    o.height = 30;
    o.iconSize = 13;
    o.gap = 3;
  }
  _picker = ovSegmented<OvLocationMode>(
      segments, shown, [this](OvLocationMode m) { _choose(m); }, o);
  _picker->setObjectName(QStringLiteral("modePicker"));
  auto* well = new _PickerWell(_picker);

  // Title: the place's name (with its icons) or "Alert level".
  auto* titleRow = new QWidget;
  QBoxLayout* tr = row(titleRow, 6);
  if (_showName) {
    if (_place.id == kOvDevicePlaceId) {
      _deviceIcon = iconLabel(kDeviceIcon, 15, OvColors::accent300());
      tr->addWidget(_deviceIcon);
    }
    _title = new _TextLine(OvText::rowTitle());
    tr->addWidget(_title);
    // The primary icon is made for any card that shows a name, since a place can become primary
    // later. sync() decides whether it is visible.
    _primaryIcon = iconLabel(kPrimaryIcon, 14, OvColors::accent300());
    tr->addWidget(_primaryIcon);
    if (!compact) {
      _subtitle = new _TextLine(OvText::note());
      tr->addWidget(_subtitle, 1);
    } else {
      tr->addStretch(1);
    }
  } else {
    _title = new _TextLine(OvText::rowTitle());
    tr->addWidget(_title, 1);
  }

  auto* noteRow = new QWidget;
  QBoxLayout* nr = row(noteRow, 6);
  _noteIcon = iconLabel(modeIcon(shown), 13, _noteTint(shown));
  _note = textLabel(QString(), OvText::note(), true);
  nr->addWidget(_noteIcon, 0, Qt::AlignTop);
  nr->addWidget(_note, 1);
  _mutes = new _PlaceMutesLine;
  connect(_mutes, &QAbstractButton::clicked, this, [this] { openMutes(); });

  // The two layouts hold different labels: compact has _lead and leaves _meta null, wide has _meta
  // and leaves _lead null. _subtitle is made in both, but only when the name is shown. Code that
  // uses these pointers has to test them.
  if (compact) {
    QBoxLayout* c = column(content, 10);
    auto* header = new QWidget;
    QBoxLayout* h = row(header, 8);
    auto* names = new QWidget;
    QBoxLayout* nl = column(names, 2);
    nl->addWidget(titleRow);
    if (_showName) {
      _subtitle = new _TextLine(OvText::note().withColor(OvColors::neutral500()));
      nl->addWidget(_subtitle);
    }
    h->addWidget(names, 1);
    _lead = textLabel(QString(), OvText::mono({.color = std::nullopt, .size = 14}), false);
    h->addWidget(_lead, 0, Qt::AlignTop | Qt::AlignRight);
    c->addWidget(header);
    c->addWidget(well);
    c->addWidget(noteRow);
    c->addWidget(_mutes);
  } else {
    QBoxLayout* c = row(content, 16);
    auto* left = new QWidget;
    QBoxLayout* l = column(left, 6);
    l->addWidget(titleRow);
    l->addWidget(noteRow);
    _meta = textLabel(QString(), OvText::rowMeta(), false);
    l->addWidget(_meta);
    l->addWidget(_mutes);
    c->addWidget(left, 1);
    c->addWidget(well, 0, Qt::AlignTop);
  }

  _card = new OvSettingsCard(content, compact ? 14 : 16);
  _card->layout()->setContentsMargins(compact ? 16 : 18, compact ? 14 : 16, compact ? 14 : 16,
                                      compact ? 14 : 16);
  QBoxLayout* outer = column(this, 0);
  outer->addWidget(_card);
  // The bar is a child of this widget but not in its layout, so it can lie over the card's edge;
  // resizeEvent() places it. Mouse events pass through it to whatever is beneath.
  _bar = new _ModeBar(this);
  _bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sync();
  // The card follows the console's notifications (a mode or mute changed anywhere).
  console->addListener(this, [this] { sync(); });
}

// The mode is looked up on each call and not stored in the card, so a change made elsewhere is
// seen at the next sync().
OvLocationMode PlaceAlertCard::mode() const { return _console->settings()->modeFor(_place.id); }

void PlaceAlertCard::sync() {
  // Once the console is disposed the card keeps its last appearance. Otherwise the copy of a saved
  // place is refreshed below; if its id is no longer in the list, the last copy stays in use.
  if (_console->disposed()) return;
  // The place as the store holds it now (its name, radius or primary flag may have changed).
  if (_place.id != kOvDevicePlaceId)
    for (const SavedLocation& p : _console->places())
      if (p.id == _place.id) _place = p;
  const OvLocationMode m = mode();
  const int index = int(m);
  _picker->setSelected(index);
  if (_showName) {
    _title->set(_place.name, OvColors::text());
    if (_subtitle)
      _subtitle->set(_place.displayName,
                     _compact ? OvColors::neutral500() : OvText::note().color);
    std::optional<SavedLocation> primary = _console->locations()->primary();
    // The device place does not get the primary icon, even if the ids were to match; a saved place
    // gets it only when its id is that of the current primary.
    _primaryIcon->setVisible(_place.id != kOvDevicePlaceId && primary && primary->id == _place.id);
  } else {
    _title->set(QStringLiteral("Alert level"), OvColors::text());
  }
  const OvTone tint = _noteTint(m);
  _noteIcon->setText(Ph::glyph(modeIcon(m)));
  ovSetInk(_noteIcon, tint);
  _note->setText(_console->modeNote(_place));
  ovSetInk(_note, tint);
  if (_meta) {
    _meta->setText(_console->placeMeta(_place));
    // The styles are applied again on every call because event() relies on sync() alone to bring
    // the card over to a new palette.
    OvText::rowMeta().applyTo(_meta);
  }
  if (_lead) {
    _lead->setText(leadTime(m));
    OvText::mono({.color = std::nullopt, .size = 14}).applyTo(_lead);
  }
  if (_deviceIcon) ovSetInk(_deviceIcon, OvColors::accent300());
  if (_primaryIcon) ovSetInk(_primaryIcon, OvColors::accent300());
  // This asks the same question as mutesText() over the same types, so the line is highlighted
  // exactly when it names at least one type.
  bool any = false;
  for (const OvAlertType* t : mutableTypes())
    any = any || _console->settings()->typeMutedAt(_place.id, *t);
  _mutes->set(mutesText(*_console->settings(), _place.id), any);
  // Off mutes the whole card, advance gives it an accent border, and basic gets neither.
  _card->setMuted(m == OvLocationMode::off);
  _card->setBorderColor(m == OvLocationMode::advance ? std::optional(OvColors::accent700())
                                                     : std::nullopt);
  _bar->color = barColor(m);
  _bar->update();
}

bool PlaceAlertCard::event(QEvent* e) {
  // A new palette: every ink is read again.
  if (e->type() == OvThemeEvent::type()) sync();
  return QWidget::event(e);
}

void PlaceAlertCard::resizeEvent(QResizeEvent*) {
  // The bar needs the full card width for its clip shape as well as its own narrow geometry.
  // Raising it keeps it above the card.
  _bar->cardWidth = width();
  _bar->setGeometry(0, 0, kBarWidth, height());
  _bar->raise();
}

void PlaceAlertCard::_choose(OvLocationMode m) {
  // Choosing the mode already in force starts no write.
  if (m == mode()) return;
  // A failed write is logged; the card shows the mode held in memory.
  ovSpawn(this, _console->settings()->setMode(_place.id, m));
}

QString PlaceAlertCard::titleText() const { return _title->text(); }
QString PlaceAlertCard::noteText() const { return _note->text(); }
QString PlaceAlertCard::metaText() const { return _meta ? _meta->text() : QString(); }
QString PlaceAlertCard::leadText() const { return _lead ? _lead->text() : QString(); }
QString PlaceAlertCard::mutesLine() const { return _mutes->text(); }
bool PlaceAlertCard::showsDeviceIcon() const { return _deviceIcon != nullptr; }

void PlaceAlertCard::openMutes() { ovSpawn(this, _showPlaceMutes(this, _console, _place)); }

// ---- The mute sheet

_PlaceMutesSheet::_PlaceMutesSheet(SettingsConsole* console, const SavedLocation& place,
                                   int maxHeight, QWidget* parent)
    : QWidget(parent),
      _console(console),
      _place(place),
      _maxHeight(maxHeight),
      _head(new QWidget),
      _list(new QWidget) {
  // _head and _list were created in the initialiser list and are kept as members because
  // heightForWidth() measures them separately.
  QBoxLayout* h = column(_head, 6);
  h->setContentsMargins(20, 8, 20, 12);
  h->addWidget(textLabel(QStringLiteral("Never tell me about"), OvText::panelTitle(), false));
  // simplified() trims the name and turns line breaks and runs of blanks into single spaces, so it
  // fits into the sentence.
  h->addWidget(textLabel(
      QStringLiteral("At ") + QString(place.name).simplified() +
          QStringLiteral(". Anything switched on here is silent on every channel for this place "
                         "- push, text, email and calls. Everything else still arrives, "
                         "including hazards added later."),
      OvText::note(), true));

  QBoxLayout* l = column(_list, 0);
  l->setContentsMargins(20, 0, 20, 16);
  for (const OvAlertType* t : mutableTypes()) {
    auto* r = new QWidget;
    QBoxLayout* rl = row(r, 12);
    rl->setContentsMargins(0, 10, 0, 10);
    QLabel* icon = iconLabel(char32_t(t->icon), 20, tint(t->group));
    auto* words = new QWidget;
    QBoxLayout* wl = column(words, 2);
    QLabel* name = textLabel(QString::fromUtf8(t->label), OvText::rowTitle(), false);
    wl->addWidget(name);
    wl->addWidget(textLabel(QString::fromUtf8(t->description), OvText::note(), true));
    // The switch starts without a callback because the callback needs the switch's own pointer,
    // which exists only after this statement.
    auto* toggle = new OvToggle(
        console->settings()->typeMutedAt(place.id, *t), nullptr,
        QStringLiteral("Mute %1 at %2").arg(QString::fromUtf8(t->label), place.name), 44, 26);
    toggle->setObjectName(QString::fromLatin1(t->key));
    toggle->setOnChanged([this, t, toggle](bool muted) {
      // The store takes the mute at once; the sheet shows it before the account answers.
      toggle->setValue(muted);
      ovSpawn(this, _set(t, muted));
    });
    rl->addWidget(icon, 0, Qt::AlignTop);
    rl->addWidget(words, 1);
    rl->addWidget(toggle, 0, Qt::AlignVCenter);
    l->addWidget(r);
    // The four lists grow together, so one index means the same type in each. sync() relies on
    // that; skipping an append for some type would shift the rows after it.
    _types << t;
    _toggles << toggle;
    _icons << icon;
    _labels << name;
  }
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The list follows the width of the viewport, so descriptions wrap and the sheet scrolls only up
  // and down.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(_list);
  // The sheet's own background shows through the list.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  _list->setAutoFillBackground(false);
  QBoxLayout* all = column(this, 0);
  all->addWidget(_head);
  all->addWidget(scroll, 1);
  sync();
}

QSize _PlaceMutesSheet::sizeHint() const { return {420, heightForWidth(420)}; }

int _PlaceMutesSheet::heightForWidth(int width) const {
  // Wrapping text needs more height when it is narrower, so a widget that supports it is asked for
  // its height at the given width; otherwise its size hint is used.
  const auto at = [](const QWidget* w, int wide) {
    return w->hasHeightForWidth() ? w->heightForWidth(wide) : w->sizeHint().height();
  };
  // The list measured as if its scroll bar took room: a list that fits never shows one.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a width of 420 and a scroll bar of 15 the list is measured at 405. If head and list need
  // 100 and 700 and the limit is 656, the sheet is 656 high and the list scrolls.
  return std::min(at(_head, width) + at(_list, width - bar), _maxHeight);
}

void _PlaceMutesSheet::sync() {
  // Reads the stored mutes for this place and sets switch, icon and label together; a muted type
  // loses its group tint and its name turns grey.
  for (int i = 0; i < _types.size(); ++i) {
    const bool muted = _console->settings()->typeMutedAt(_place.id, *_types[i]);
    _toggles[i]->setValue(muted);
    ovSetInk(_icons[i], muted ? OvColors::neutral700() : OvTone(tint(_types[i]->group)));
    ovSetInk(_labels[i], muted ? OvColors::neutral500() : OvColors::text());
  }
}

QCoro::Task<void> _PlaceMutesSheet::_set(const OvAlertType* type, bool muted) {
  // The sheet can be closed while the change is awaited. The guard is taken before that and
  // checked afterwards, so a closed sheet is not touched. If it is still shown, sync() puts a
  // switch back when the settings hold another value.
  const OvShownGuard shown(this);
  auto change = _console->setPlaceMute(_place, *type, muted);
  co_await change;
  if (shown) sync();
}

// The place is taken by value because the coroutine outlives the call that started it; a reference
// could point to a card that has since gone or changed.
QCoro::Task<void> _showPlaceMutes(QWidget* context, SettingsConsole* console, SavedLocation place) {
  OvNavigator* nav = context ? OvNavigator::maybeOf(context) : nullptr;
  // Height is taken from the navigator if there is one, then from the context's window, and is 800
  // when neither exists.
  const int room = nav ? nav->height() : (context && context->window() ? context->window()->height()
                                                                       : 800);
  auto* sheet = new _PlaceMutesSheet(console, place, int(room * kSheetShare));
  OvSheetOptions options;
  options.background = OvColors::bg();
  options.fullHeight = true;
  auto shown = ovShowSheet(context, sheet, options);
  // The task ends only when the one for the shown sheet does, so awaiting this function means
  // waiting for that.
  co_await shown;
}
