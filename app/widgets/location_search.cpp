/*
 * Turns typed text or the device's position into a place for the picked callback. Typing starts a
 * delay timer, the timer starts a search, and its answer fills a dropdown from which a row or
 * Return picks. The locate mark takes a separate path through permission checks and a time limit.
 * Both paths are asynchronous, so each carries a counter value that lets late answers be dropped.
 * The dropdown is a child of the route or window, not of the search, so the search has to place,
 * show, hide and delete it itself.
 */
#include "widgets/location_search.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/spawn.h"
#include "platform/geolocation.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/keyboard_reach.h"
#include "widgets/layout_kit.h"
#include "widgets/navigator.h"
#include "widgets/result_keys.h"
#include "widgets/spinner.h"
#include "widgets/tap_box.h"

Q_LOGGING_CATEGORY(lcOvLocationSearch, "orvanta.search")

namespace {

constexpr char32_t kSearchGlyph = 0xE30C;
constexpr char32_t kClearGlyph = 0xE4F6;
constexpr char32_t kLocateGlyph = 0xE1D6;
constexpr int kFieldHeight = 38;
// Stands in for the dropdown's width until the search has been given a size.
constexpr int kUnlaidWidth = 250;
constexpr double kRadius = 8;

const QString kServicesOff = QStringLiteral("Location is switched off on this device.");
const QString kBlocked = QStringLiteral("Location is blocked for Orvanta in system settings.");
const QString kDeclined = QStringLiteral("Location permission was declined.");
const QString kNoFix = QStringLiteral("Could not get a location fix.");

// A glyph that acts: the clear × and the locate mark.
class _GlyphButton : public OvTapBox {
 public:
  // `ink` is a function, not a colour: it is called at each paint, so the glyph follows a theme
  // change without being told.
  _GlyphButton(char32_t glyph, double size, OvTone (*ink)(), std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _glyph(glyph), _size(size), _ink(ink) {
    setFixedSize(18, 18);
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 9}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, QRectF(rect()), 9);
    p.setFont(Ph::font(_size));
    p.setPen(_ink());
    p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_glyph));
  }

 private:
  char32_t _glyph;
  double _size;
  OvTone (*_ink)();
};

// One answer: its display name, cut to one line, then its kind.
class _SearchResultRow : public OvTapBox {
 public:
  _SearchResultRow(const OvLocation& location, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)),
        _name(location.displayName.isEmpty() ? location.name : location.displayName),
        _kind(location.kind) {
    setAccessibleName(_name);
    // One line plus the 9 pixels above and below that `paintEvent` leaves free: 14 * 1.3 = 18.2,
    // rounded up to 19, plus 18 gives 37. Change the two together.
    setFixedHeight(int(std::ceil(14 * 1.3)) + 18);
  }
  QString name() const { return _name; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHover(p, QRectF(rect()), 0);
    const QRect inner = rect().adjusted(11, 9, -11, -9);
    const QFont kindFont = OvText::mono({.color = OvColors::neutral600(), .size = 14}).font();
    const int kindWidth = int(std::ceil(QFontMetricsF(kindFont).horizontalAdvance(_kind)));
    const QFont nameFont = OvText::body().withSize(14).font();
    // The kind keeps its full width and the name gets the rest. In a row 250 wide the inside is
    // 228; a kind 40 wide takes 48 with its gap, leaving 180 for the name. The floor of 0 covers a
    // kind wider than the row.
    const int nameRoom = std::max(0, inner.width() - (_kind.isEmpty() ? 0 : kindWidth + 8));
    p.setFont(nameFont);
    p.setPen(OvColors::neutral200());
    p.drawText(QRect(inner.left(), inner.top(), nameRoom, inner.height()),
               Qt::AlignLeft | Qt::AlignVCenter, ovElideLine(_name, QFontMetricsF(nameFont), nameRoom));
    if (_kind.isEmpty()) return;
    p.setFont(kindFont);
    p.setPen(OvColors::neutral600());
    p.drawText(QRect(inner.left() + nameRoom + 8, inner.top(), kindWidth, inner.height()),
               Qt::AlignLeft | Qt::AlignVCenter, _kind);
  }

 private:
  QString _name;
  QString _kind;
};

// The shadow under the dropdown: a sibling below it that takes no input, so the margin
// the blur needs does not catch clicks meant for the map.
class _DropShadow : public QWidget {
 public:
  // The room for the blur on each side. `place` makes the shadow widget larger by this much and
  // `paintEvent` steps back in by the same amount, so the shadow is drawn for exactly the
  // dropdown's box.
  static constexpr int kMargin = 28;
  explicit _DropShadow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ovPaintShadows(p, QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), kRadius,
                   OvShadow::lg());
  }
};

// The floating list under the field, framed like the map cards.
class _Dropdown : public QWidget {
 public:
  explicit _Dropdown(QWidget* parent) : QWidget(parent), _shadow(new _DropShadow(parent)) {
    setObjectName(QStringLiteral("locationSearchDropdown"));
  }
  // The shadow is owned by the parent, not by the dropdown, so it has to be deleted here; if the
  // parent deleted it first, the pointer is null and nothing happens.
  ~_Dropdown() override { delete _shadow.data(); }
  void place(const QRect& box, bool visible) {
    setGeometry(box);
    _shadow->setGeometry(box.adjusted(-_DropShadow::kMargin, -_DropShadow::kMargin,
                                      _DropShadow::kMargin, _DropShadow::kMargin));
    _shadow->setVisible(visible);
    setVisible(visible);
    if (visible) {
      // The order matters: the shadow goes to the top first, then the dropdown above it.
      _shadow->raise();
      raise();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.setBrush(ovWithAlpha(OvColors::surface(), 0.97));
    // Half a pixel inwards, so that the one-pixel border falls on whole pixels and is not cut at
    // the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  }

 private:
  // The window may delete its children, the shadow among them, before this.
  QPointer<_DropShadow> _shadow;
};

}  // namespace

LocationSearch::LocationSearch(OvApi* api, OvGeolocation* geolocation, Picked onPicked,
                               std::function<void()> onFocus, OvClock* clock, QWidget* parent)
    : QWidget(parent),
      _api(api),
      _geolocation(geolocation),
      _onPicked(std::move(onPicked)),
      _onFocus(std::move(onFocus)),
      _clock(clock ? *clock : OvClock::system()) {
  setObjectName(QStringLiteral("locationSearch"));
  setFixedHeight(kFieldHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = ovBareLayout<QHBoxLayout>(this, 8);
  row->setContentsMargins(11, 0, 11, 0);

  auto* glass = new QLabel(Ph::glyph(kSearchGlyph));
  glass->setObjectName(QStringLiteral("glass"));
  glass->setFont(Ph::font(14));
  row->addWidget(glass);

  _field = new QLineEdit;
  _field->setPlaceholderText(QStringLiteral("Place, ZIP, or use my location"));
  _field->setFrame(false);
  _field->setAccessibleName(QStringLiteral("Search places"));
  row->addWidget(_field, 1);

  auto* trailingBox = new QWidget;
  // A fixed box for the three marks, so the field keeps its width when they change places.
  trailingBox->setFixedSize(18, 18);
  _trailing = new QStackedLayout(trailingBox);
  _trailing->setContentsMargins(0, 0, 0, 0);
  auto* spinnerBox = new QWidget;
  auto* spinnerRow = ovBareLayout<QHBoxLayout>(spinnerBox, 0);
  _spinner = new OvSpinner(14, 1.6, [] { return OvColors::accent300(); });
  spinnerRow->addWidget(_spinner, 0, Qt::AlignCenter);
  _clear = new _GlyphButton(kClearGlyph, 12, &OvColors::neutral500, [this] { clear(); });
  _clear->setToolTip(QStringLiteral("Clear"));
  _clear->setAccessibleName(QStringLiteral("Clear"));
  _locate = new _GlyphButton(kLocateGlyph, 14, &OvColors::accent300, [this] { locate(); });
  _locate->setToolTip(QStringLiteral("Use my location"));
  _locate->setAccessibleName(QStringLiteral("Use my location"));
  _trailing->addWidget(spinnerBox);
  _trailing->addWidget(_clear);
  _trailing->addWidget(_locate);
  row->addWidget(trailingBox);

  // Only typing searches: text put in by a pick, a clear or a fix does not.
  connect(_field, &QLineEdit::textEdited, this, &LocationSearch::_onChanged);
  // `textChanged` also fires for text set by code, so the mark at the end is right after a pick or
  // a clear too.
  connect(_field, &QLineEdit::textChanged, this, [this] { _syncTrailing(); });
  connect(_field, &QLineEdit::returnPressed, this, &LocationSearch::submit);
  _field->installEventFilter(this);
  // The rows are asked for afresh on each call, because `_show` builds a new dropdown each time. A
  // closed dropdown gives an empty list.
  _keys = new OvResultKeys(_field, [this] {
    QList<QAbstractButton*> rows;
    if (_dropdown) rows = _dropdown->findChildren<QAbstractButton*>();
    return rows;
  });
  _syncTrailing();
  _restyle();
}

void LocationSearch::_restyle() {
  auto* glass = findChild<QLabel*>(QStringLiteral("glass"));
  QPalette gp = glass->palette();
  gp.setColor(QPalette::WindowText, OvColors::neutral400());
  glass->setPalette(gp);
  OvTextStyle text = OvText::body().withSize(15).withColor(OvColors::neutral200());
  text.height = 1.2;
  _field->setFont(text.font());
  QPalette fp = _field->palette();
  fp.setColor(QPalette::Text, OvColors::neutral200());
  fp.setColor(QPalette::PlaceholderText, OvColors::neutral600());
  fp.setColor(QPalette::Base, Qt::transparent);
  _field->setPalette(fp);
  _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0;"
                                       " color: %1; }")
                            .arg(OvColors::neutral200().name(QColor::HexArgb)));
  update();
}

bool LocationSearch::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  // The dropdown is not a child of the search, so it does not move along by itself.
  if (e->type() == QEvent::Move || e->type() == QEvent::Resize) _place();
  return QWidget::event(e);
}

LocationSearch::~LocationSearch() {
  // A fix still on its way ends without effect.
  ++_fix;
  ++_sequence;
  // Its owner is the route or window, which may outlive the search; left alone, its rows would
  // call back into a deleted object.
  delete _dropdown;
}

QWidget* LocationSearch::trailing() const { return _trailing->currentWidget(); }

void LocationSearch::_syncTrailing() {
  // A running fix wins over text, and text over the locate mark. The stack holds the box around
  // the spinner, not the spinner, hence its parent.
  QWidget* want = _locating ? _spinner->parentWidget()
                  : !_field->text().isEmpty() ? static_cast<QWidget*>(_clear)
                                              : static_cast<QWidget*>(_locate);
  _trailing->setCurrentWidget(want);
}

// Takes the caller's pointer by reference and leaves it null. The timer is stopped at once but
// deleted later, because this can run inside the timer's own timeout, as when a fix runs out of
// time.
void LocationSearch::_stopTimer(OvTimer*& timer) {
  if (!timer) return;
  timer->stop();
  timer->deleteLater();
  timer = nullptr;
}

bool LocationSearch::_shown() const { return OvShownGuard(this).shown(); }

void LocationSearch::_onChanged(const QString& text) {
  _stopTimer(_searchTimer);
  _message.reset();
  // Spaces at the ends do not count: " a " is one character and does not search. The text is still
  // sent as typed.
  if (text.trimmed().size() >= 2) {
    OvTimer* timer = _clock.createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &OvTimer::timeout, this, [this, timer, text] {
      // Cleared before the timer goes, so that `_stopTimer` does not later touch a deleted one; a
      // newer timer in the member is left alone.
      if (_searchTimer == timer) _searchTimer = nullptr;
      timer->deleteLater();
      // The number is taken when the search starts, not at the keystroke, so an earlier answer may
      // still show while the next delay runs.
      ovSpawn(this, _search(text, ++_sequence));
    });
    _searchTimer = timer;
    timer->start(kSearchDelay);
    return;
  }
  // Text too short to search also cancels: the new number makes an answer still on its way stale.
  ++_sequence;
  _results.clear();
  update();
  _hide();
}

// `text` is taken by value because the coroutine goes on after its caller has returned. A request
// that throws is logged and leaves `answer` empty.
QCoro::Task<void> LocationSearch::_search(QString text, quint64 sequence) {
  QPointer<LocationSearch> self(this);
  std::optional<std::vector<OvLocation>> answer;
  try {
    auto request = _api->searchLocations(text);
    answer = co_await request;
  } catch (const std::exception& e) {
    qCDebug(lcOvLocationSearch).noquote() << "searchLocations failed: " + QString::fromUtf8(e.what());
  }
  // `self` must be tested first, since the other tests read members. If "Osl" went out as 7 and
  // "Oslo" as 8, a late answer to 7 finds `_sequence` at 8 and is dropped.
  if (!self || !_shown() || sequence != _sequence) co_return;
  // A failed search leaves what is shown.
  if (!answer) co_return;
  _results = std::move(*answer);
  update();
  if (_results.empty())
    _hide();
  else
    _show();
}

void LocationSearch::submit() {
  // Does not need the dropdown open: `_hide` leaves `_results` in place.
  if (!_results.empty()) _pick(_results.front());
}

void LocationSearch::clear() {
  // The clear mark goes with the text: the focus it held goes to the field.
  if (_clear->hasFocus()) _field->setFocus(Qt::OtherFocusReason);
  // Stopping the timer ends a search not yet sent; the new number discards one already sent.
  _stopTimer(_searchTimer);
  ++_sequence;
  _field->clear();
  _results.clear();
  _message.reset();
  update();
  _hide();
}

// `location` may live in a row's callback or in `_results`. Neither is destroyed here before the
// last line: `_hide` only schedules the row's deletion, and the results are not cleared.
void LocationSearch::_pick(const OvLocation& location) {
  ++_sequence;
  _stopTimer(_searchTimer);
  _field->setText(location.displayName.isEmpty() ? location.name : location.displayName);
  // A name longer than the field then shows its beginning, not its end.
  _field->setCursorPosition(0);
  // Read before the focus is changed below, as the later tests need the widget that held it at the
  // pick.
  QWidget* focus = QApplication::focusWidget();
  const bool ours = focus && (focus == _field || (_dropdown && _dropdown->isAncestorOf(focus)));
  if (ours && ovLastInputWasKey()) {
    // Picked by a key (Enter in the field, Enter or Space on a result): the focus stays with the
    // search, in its field, so the keyboard goes on from where it was.
    _field->setFocus(Qt::OtherFocusReason);
  } else {
    // A click takes the focus away with the results.
    _field->clearFocus();
    // Must come before `_hide`, which would move a focus still on a row into the field.
    if (focus && _dropdown && _dropdown->isAncestorOf(focus)) focus->clearFocus();
  }
  _hide();
  if (_onPicked) _onPicked(location.position, location.zoom);
}

void LocationSearch::locate() {
  // One fix at a time; a second tap while the spinner turns does nothing.
  if (_locating) return;
  // The spinner stands in for the locate mark: the focus it held waits in the field.
  if (_locate->hasFocus()) _field->setFocus(Qt::OtherFocusReason);
  _locating = true;
  _message.reset();
  _syncTrailing();
  update();
  // The number of this attempt. `end` raises `_fix` again, so whichever of the timer and the
  // position comes second is ignored: attempt 3 timing out leaves `_fix` at 4, and a position for
  // 3 no longer matches.
  const quint64 fix = ++_fix;
  const auto end = [this] {
    _locating = false;
    ++_fix;
    _stopTimer(_fixTimer);
    _syncTrailing();
    update();
  };
  // A null geolocation is treated as location switched off.
  if (!_geolocation || !_geolocation->isLocationServiceEnabled()) {
    _say(kServicesOff);
    end();
    return;
  }
  OvLocationPermission permission = _geolocation->checkPermission();
  // The user is asked only for a plain `denied`; `deniedForever` goes straight to the message
  // about system settings.
  if (permission == OvLocationPermission::denied) permission = _geolocation->requestPermission();
  if (permission != OvLocationPermission::always && permission != OvLocationPermission::whileInUse) {
    _say(permission == OvLocationPermission::deniedForever ? kBlocked : kDeclined);
    end();
    return;
  }
  // Our own limit as well as the plugin's: a source that never answers must not leave the
  // spinner turning.
  _fixTimer = _clock.createTimer(this);
  _fixTimer->setSingleShot(true);
  connect(_fixTimer, &OvTimer::timeout, this, [this, fix, end] {
    if (fix != _fix) return;
    qCDebug(lcOvLocationSearch).noquote()
        << QStringLiteral("Location fix failed: no fix within %1 s").arg(kFixLimitMs / 1000);
    _say(kNoFix);
    end();
  });
  _fixTimer->start(std::chrono::milliseconds(kFixLimitMs));
  // The timer's connection ends with the search, but this plain callback does not, so it needs a
  // pointer that turns null.
  QPointer<LocationSearch> self(this);
  _geolocation->getCurrentPosition(
      OvLocationAccuracy::medium, kFixLimitMs,
      [self, fix, end](std::optional<OvPosition> position, OvPluginStatus status) {
        if (!self || fix != self->_fix) return;
        if (!position) {
          qCDebug(lcOvLocationSearch).noquote() << "Location fix failed: " + status.message;
          self->_say(kNoFix);
        } else if (self->_shown()) {
          // The position replaces the typed search, both the one waiting and the one already sent.
          self->_stopTimer(self->_searchTimer);
          ++self->_sequence;
          self->_field->clear();
          self->_results.clear();
          // Asked for by a key, the focus stays in the field.
          if (!self->_field->hasFocus() || !ovLastInputWasKey()) self->_field->clearFocus();
          self->_hide();
          if (self->_onPicked) self->_onPicked(LatLng{position->latitude, position->longitude}, kLocatedZoom);
          // The picked callback may have deleted the search, and `end` uses its members.
          if (!self) return;
        }
        end();
      });
}

void LocationSearch::_say(const QString& sentence) {
  // Nothing is said while the search is not shown; callers still run `end` themselves.
  if (!_shown()) return;
  _message = sentence;
  _results.clear();
  update();
  _show();
  // A new sentence gets its full time instead of what the previous one had left.
  _stopTimer(_messageTimer);
  _messageTimer = _clock.createTimer(this);
  _messageTimer->setSingleShot(true);
  OvTimer* timer = _messageTimer;
  connect(timer, &OvTimer::timeout, this, [this, timer] {
    if (_messageTimer == timer) _messageTimer = nullptr;
    timer->deleteLater();
    // Typing clears `_message` without stopping this timer. By now the dropdown may hold results,
    // which must stay open, so there is nothing to do without a message.
    if (!_shown() || !_message) return;
    _message.reset();
    update();
    _hide();
  });
  timer->start(kMessageFor);
}

void LocationSearch::_show() {
  // Results replaced under the focus keep it among them: the row of the same place, else the one
  // at the same place in the list, else the field.
  const std::optional<OvFocusMark> focus = ovMarkFocusIn(_dropdown, _field);
  // Must follow the focus mark above, because `_hide` moves the focus from a row into the field.
  _hide();
  // Over everything, inside the route the search is on: Tab held by the route reaches the
  // results.
  QWidget* top = OvRoute::of(this);
  if (!top) top = window();
  // A search that is itself the window has no parent for the dropdown, so nothing opens.
  if (!top || top == this) return;
  auto* drop = new _Dropdown(top);
  auto* col = ovBareLayout<QVBoxLayout>(drop, 0);
  // A message takes precedence over results, so whoever wants the results shown has to reset it
  // first.
  if (_message) {
    col->setContentsMargins(11, 10, 11, 10);
    OvTextStyle style = OvText::body().withSize(14).withColor(OvColors::neutral400());
    style.height = 1.35;
    auto* text = ovTextLabel(style, *_message, true);
    text->setObjectName(QStringLiteral("message"));
    col->addWidget(text);
  } else {
    // Leaves the painted one-pixel border free of rows.
    col->setContentsMargins(1, 1, 1, 1);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("rows"));
    auto* list = ovBareLayout<QVBoxLayout>(rows, 0);
    for (const OvLocation& location : _results) {
      // The row holds its own copy of the location, since `_results` can be replaced while the row
      // still exists.
      auto* row = new _SearchResultRow(location, [this, location] { _pick(location); });
      _keys->watch(row);
      row->installEventFilter(this);
      list->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    // After `setWidget`, which switches this fill on; the dropdown's rounded, slightly transparent
    // surface would be covered otherwise.
    rows->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    col->addWidget(scroll);
  }
  // Set before `_place`, which works on this member and also makes the dropdown visible, before
  // the Tab order and the focus are settled.
  _dropdown = drop;
  _place();
  // Shown under the field: the results come right after the search's own stops.
  ovTabOrderAfter(this, {drop});
  ovFocusAgain(focus, drop);
}

void LocationSearch::_hide() {
  if (!_dropdown) return;
  QWidget* drop = _dropdown;
  // A result that goes with the focus leaves it in the field, never to the control after the
  // search.
  if (QWidget* focus = QApplication::focusWidget(); focus && drop->isAncestorOf(focus))
    _field->setFocus(Qt::OtherFocusReason);
  // Nulled before hiding: focus events caused by `hide()` can come back here through
  // `eventFilter`, and the second call then returns at once. Deletion waits because a row's own
  // tap may be what led here.
  _dropdown = nullptr;
  drop->hide();
  drop->deleteLater();
}

void LocationSearch::_place() {
  if (!_dropdown) return;
  QWidget* top = _dropdown->parentWidget();
  const int width = testAttribute(Qt::WA_Resized) ? this->width() : kUnlaidWidth;
  int height = kDropdownMaxHeight;
  if (auto* rows = _dropdown->findChild<QWidget*>(QStringLiteral("rows"))) {
    // The 2 is the layout's margin of 1 above and below. Three rows of 37 need 111 + 2 = 113; a
    // longer list stops at the maximum and scrolls.
    height = std::min(kDropdownMaxHeight, rows->sizeHint().height() + 2);
  } else if (_dropdown->layout()) {
    // A message wraps, so its height depends on the width chosen above.
    height = std::min(kDropdownMaxHeight, _dropdown->layout()->heightForWidth(width));
  }
  // The gap is measured from the search's top edge, not its bottom. `mapTo` needs `top` to be an
  // ancestor, which the route or window is.
  const QPoint at = mapTo(top, QPoint(0, kDropdownGap));
  static_cast<_Dropdown*>(_dropdown.data())->place(QRect(at, QSize(width, height)), isVisible());
}

// A move of an ancestor shifts the search within the window without a move event of its own, so
// the chain up to the window is watched. The old chain is released first, as the search may have a
// new parent; ancestors already deleted are null in the list.
void LocationSearch::_watchAncestors() {
  for (const QPointer<QWidget>& w : std::as_const(_watched))
    if (w) w->removeEventFilter(this);
  _watched.clear();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    w->installEventFilter(this);
    _watched << w;
    if (w->isWindow()) break;
  }
}

bool LocationSearch::_keepsDropdown() const {
  // The focus gone to the search's results or its own controls keeps them up.
  QWidget* focus = QApplication::focusWidget();
  // False means that this test gives no reason to keep the dropdown, also when the focus is in the
  // field; the filter for rows checks the field separately.
  if (!focus || focus == _field) return false;
  return isAncestorOf(focus) || (_dropdown && _dropdown->isAncestorOf(focus));
}

// Serves three kinds of objects in turn: the field, for keys and focus; the result rows, for
// losing focus; and the ancestors, for changes of place or visibility.
bool LocationSearch::eventFilter(QObject* watched, QEvent* e) {
  if (watched == _field) {
    if (e->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(e);
      // Escape and Down count only without modifiers, but the keypad flag is allowed so that the
      // keypad's arrow works too.
      if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
      // Escape closes the results the field has open (and goes no further, so nothing under the
      // search closes with them); Down opens them again, for the text the field holds.
      if (key->key() == Qt::Key_Escape && _dropdown) {
        _hide();
        return true;
      }
      if (key->key() == Qt::Key_Down && !_dropdown) {
        // Results kept from before open at once. Without them, text of two or more characters is
        // searched without the typing delay; shorter text does nothing, though the key is still
        // consumed.
        if (!_results.empty()) {
          _message.reset();
          _show();
        } else if (_field->text().trimmed().size() >= 2) {
          _stopTimer(_searchTimer);
          ovSpawn(this, _search(_field->text(), ++_sequence));
        }
        return true;
      }
      return false;
    }
    if (e->type() == QEvent::FocusIn) {
      if (_onFocus) _onFocus();
      update();
    } else if (e->type() == QEvent::FocusOut) {
      if (!_keepsDropdown()) _hide();
      update();
    }
    return false;
  }
  if (dynamic_cast<_SearchResultRow*>(watched)) {
    // Focus moving from a row to the field keeps the list open. This also matters inside `_hide`,
    // which moves the focus to the field while `_dropdown` is still set and would otherwise be
    // entered again.
    if (e->type() == QEvent::FocusOut && !_keepsDropdown() &&
        QApplication::focusWidget() != _field)
      _hide();
    return false;
  }
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // Showing or hiding an ancestor changes the search's own visibility, which `_place` passes
      // on to the dropdown.
      _place();
      break;
    case QEvent::ParentChange:
      _watchAncestors();
      _place();
      break;
    default:
      break;
  }
  return false;
}

void LocationSearch::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Done at each show, because the search may have been put under other parents since it was made.
  _watchAncestors();
  _place();
}

void LocationSearch::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // `isVisible()` is false by now, so this hides the dropdown, which would otherwise stay on the
  // page.
  _place();
}

void LocationSearch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The border depends on the field's focus, which is why the filter calls `update()` when that
  // focus comes or goes.
  p.setPen(QPen(_field->hasFocus() ? OvColors::accent600() : OvColors::neutral800(), 1));
  p.setBrush(ovWithAlpha(OvColors::well(), 0.7));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
