/*
 * Lets a user search for a place and add it to the watched ones. Typing starts a delayed search,
 * the answer lands in public state fields such as results and message, and _redraw turns those
 * fields into prompt, sign-in row, note and result rows. Tapping a row or the sign-in row spawns a
 * coroutine that changes the same fields and redraws. Each coroutine checks after its wait that
 * the dialog still exists and is open. The empty-list panel at the end only reports a tap on its
 * button to the callback it was given.
 */
#include "widgets/add_location_dialog.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/clock.h"
#include "core/spawn.h"
#include "data/auth.h"
#include "data/saved_locations.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"
#include "widgets/result_keys.h"
#include "widgets/scopes.h"

Q_LOGGING_CATEGORY(lcOvAddPlace, "orvanta.widgets.addplace")

namespace {

constexpr char32_t kMagnifier = 58124;
constexpr char32_t kAccount = 58564;
constexpr char32_t kPlaces = 58134;
// _fit adds up the same padding and gap that the layout uses, so a new spacing in the constructor
// has to go through these two constants.
constexpr int kPadding = 20;
constexpr int kGap = 12;

void styleLabel(QLabel* label, const OvTextStyle& style) { style.applyTo(label); }

// Left to itself QLabel guesses whether a string is rich text. Store messages and sign-in errors
// end up in the prompt, so the format is pinned to plain text and markup in them shows as typed.
QLabel* plainLabel(QWidget* parent, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

_SignInRow::_SignInRow(QWidget* parent) : OvFocusButton(parent) {
  setObjectName(QStringLiteral("signInRow"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  _spin = new QVariantAnimation(this);
  _spin->setStartValue(0.0);
  _spin->setEndValue(360.0);
  _spin->setDuration(900);
  _spin->setLoopCount(-1);
  // Each animation step only asks for a repaint; paintEvent reads the current angle itself.
  connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// _redraw calls this on every pass, so a call without a change returns before touching cursor or
// spinner.
void _SignInRow::setWaiting(bool waiting) {
  if (waiting == _waiting) return;
  _waiting = waiting;
  setCursor(waiting ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // Taps do nothing while the browser sign-in runs.
  setAttribute(Qt::WA_TransparentForMouseEvents, waiting);
  if (waiting)
    _spin->start();
  else
    _spin->stop();
  // Needed for the stop as well: once the animation halts no further step repaints the row, and
  // the last arc would stay on screen.
  update();
}

QString _SignInRow::label() const {
  return _waiting ? QStringLiteral("Waiting for the browser\u2026") : QStringLiteral("Sign in");
}

QSize _SignInRow::sizeHint() const { return {200, kHeight}; }

void _SignInRow::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _SignInRow::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

void _SignInRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side puts the 1 px outline on whole pixels and keeps it inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(OvColors::neutral700(), 1));
  p.setBrush(_hover && !_waiting ? OvColors::accentRowSoft() : QColor(Qt::transparent));
  p.drawRoundedRect(box, 8, 8);

  const OvTextStyle text = OvText::control().withSize(14);
  const QFont font = text.font();
  const QString words = label();
  const double textWidth = QFontMetricsF(font).horizontalAdvance(words);
  const double icon = 16, gap = 8;
  // Icon, gap and words are centred as one block, measured anew on each paint because the label
  // changes with the waiting state. In a 200 px row with 50 px of text, x is (200 - 74) / 2 = 63
  // and the words start at 87.
  double x = (width() - (icon + gap + textWidth)) / 2;
  const QRectF iconBox(x, (height() - icon) / 2, icon, icon);
  if (_waiting) {
    p.setPen(QPen(OvColors::accent300(), 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, counter-clockwise. The minus sign makes the
    // spinner turn clockwise: at 90 degrees the start is -1440. The span of 270 * 16 leaves a
    // quarter of the circle open.
    const int start = int(-_spin->currentValue().toDouble() * 16);
    p.drawArc(iconBox.adjusted(2, 2, -2, -2), start, 270 * 16);
  } else {
    p.setFont(Ph::font(icon));
    p.setPen(OvColors::accent300());
    p.drawText(iconBox, Qt::AlignCenter, Ph::glyph(kAccount));
  }
  x += icon + gap;
  p.setFont(font);
  p.setPen(_waiting ? OvColors::neutral400() : OvColors::text());
  p.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, words);
}

// ---------------------------------------------------------------------------------------------

_ResultRow::_ResultRow(OvLocation location, bool watching, QWidget* parent)
    : OvFocusButton(parent), _location(std::move(location)), _watching(watching) {
  setObjectName(QStringLiteral("resultRow"));
  setFixedHeight(kHeight);
  setAccessibleName(_location.displayName);
  // An id of -1 marks a result that came without one; it is listed but cannot be saved. Disabling
  // the row also keeps it from emitting clicked, so _add is not reached from it.
  const bool addable = !_watching && _location.id != -1;
  setCursor(addable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setEnabled(addable);
}

QString _ResultRow::trailing() const {
  return _watching ? QStringLiteral("watching") : _location.kind;
}

QSize _ResultRow::sizeHint() const { return {200, kHeight}; }

void _ResultRow::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _ResultRow::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

void _ResultRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_hover && isEnabled()) {
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::accentRowSoft());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  const OvTextStyle mono = OvText::mono(
      {_watching ? std::optional<QColor>(OvColors::accent300()) : std::nullopt, 0.06, 12, 500});
  const QFont monoFont = mono.font();
  const QString right = trailing();
  // Rounded up, so that the last letter is not cut by a fraction of a pixel.
  const int rightWidth = int(std::ceil(QFontMetricsF(monoFont).horizontalAdvance(right)));
  const int inset = 10;
  p.setFont(monoFont);
  p.setPen(mono.color);
  p.drawText(QRect(width() - inset - rightWidth, 0, rightWidth, height()),
             Qt::AlignVCenter | Qt::AlignRight, right);

  const OvTextStyle name =
      OvText::control().withColor(_watching ? OvColors::neutral500() : OvColors::text());
  const QFont nameFont = name.font();
  // The name gets what the trailing text leaves: both insets, that text and a 12 px gap come off.
  // At 380 px wide with 56 px on the right, 380 - 20 - 56 - 12 = 292. The floor of 0 covers a row
  // narrower than its trailing text.
  const int room = std::max(0, width() - 2 * inset - rightWidth - 12);
  p.setFont(nameFont);
  p.setPen(name.color);
  p.drawText(QRect(inset, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
             ovElideLine(_location.displayName, QFontMetrics(nameFont), room));
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> AddLocationDialog::show(QWidget* context, OvApi* api, SavedLocations* locations) {
  return show(context, api, locations, OvClock::system());
}

// Without a context there is no account to look up; the dialog then gets a null auth and does not
// offer a sign-in. The task ends when the awaited ovShowDialog does.
QCoro::Task<void> AddLocationDialog::show(QWidget* context, OvApi* api, SavedLocations* locations,
                                          OvClock& clock) {
  OvAuth* auth = context ? OvAuthScope::maybeOf(context) : nullptr;
  co_await ovShowDialog(context, new AddLocationDialog(api, locations, auth, clock));
}

AddLocationDialog::AddLocationDialog(OvApi* api, SavedLocations* locations, OvAuth* auth,
                                     OvClock& clock, QWidget* parent)
    : QWidget(parent), _api(api), _locations(locations), _auth(auth), _clock(clock) {
  setObjectName(QStringLiteral("addLocationDialog"));
  setAccessibleName(QStringLiteral("Watch a place"));
  // At most this wide; a narrow window's dialog frame gives less, and everything inside lays
  // out at the width the frame gives.
  setMaximumWidth(kWidth);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  col->setSpacing(kGap);

  _title = plainLabel(this, QStringLiteral("Watch a place"));
  _title->setObjectName(QStringLiteral("title"));
  _prompt = plainLabel(this);
  _prompt->setObjectName(QStringLiteral("prompt"));
  _prompt->setWordWrap(true);
  col->addWidget(_title);
  col->addWidget(_prompt);

  auto* fieldBox = new QWidget(this);
  fieldBox->setObjectName(QStringLiteral("searchBox"));
  fieldBox->setAttribute(Qt::WA_StyledBackground);
  auto* fieldRow = new QHBoxLayout(fieldBox);
  fieldRow->setContentsMargins(12, 0, 8, 0);
  fieldRow->setSpacing(8);
  _glass = plainLabel(fieldBox, Ph::glyph(kMagnifier));
  _field = new QLineEdit(fieldBox);
  _field->setObjectName(QStringLiteral("search"));
  _field->setPlaceholderText(QStringLiteral("City, county, state or ZIP"));
  _field->setAccessibleName(QStringLiteral("Search a place"));
  _field->setFrame(false);
  fieldBox->setFixedHeight(42);
  fieldRow->addWidget(_glass);
  fieldRow->addWidget(_field, 1);
  col->addWidget(fieldBox);
  connect(_field, &QLineEdit::textChanged, this, &AddLocationDialog::_onChanged);
  // The box shows the field's focus, as every text field's border does.
  _field->installEventFilter(this);
  // The key handler asks for the rows through a callback because _redraw replaces them; a list
  // taken here would soon hold deleted rows.
  _keys = new OvResultKeys(_field, [this] {
    QList<QAbstractButton*> out;
    for (_ResultRow* row : rows()) out << row;
    return out;
  });

  _signInRow = new _SignInRow(this);
  col->addWidget(_signInRow);
  connect(_signInRow, &QAbstractButton::clicked, this, [this] { ovSpawn(this, _signIn()); });

  _note = plainLabel(this);
  _note->setObjectName(QStringLiteral("note"));
  _note->setAlignment(Qt::AlignCenter);
  _note->setWordWrap(true);  // the failed search's note is two lines in a narrow window
  _note->setMinimumHeight(44);
  col->addWidget(_note);

  _scroll = new QScrollArea(this);
  // One Tab from the field reaches the first row, not the area around the rows.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(true);
  _rowsBox = new QWidget(_scroll);
  _rowsBox->setObjectName(QStringLiteral("rows"));
  _rowsLayout = new QVBoxLayout(_rowsBox);
  _rowsLayout->setContentsMargins(0, 0, 0, 0);
  _rowsLayout->setSpacing(2);
  _scroll->setWidget(_rowsBox);
  // QScrollArea::setWidget turns on autoFillBackground for the widget it takes, so these two lines
  // have to come after it for the dialog's own rounded background to show through.
  _scroll->viewport()->setAutoFillBackground(false);
  _rowsBox->setAutoFillBackground(false);
  col->addWidget(_scroll);

  // Both pointers may be null: without a store nothing can be added, and without an account no
  // sign-in is offered.
  if (_locations)
    connect(_locations, &OvNotifier::changed, this, &AddLocationDialog::_onStoreChanged);
  if (_auth) connect(_auth, &OvNotifier::changed, this, [this] { _redraw(); });

  // Has to stay at the end of the constructor, since styling and redrawing touch the labels,
  // field, sign-in row, note and scroll area built above.
  _restyle();
  _redraw();
}

AddLocationDialog::~AddLocationDialog() { _closed = true; }

void AddLocationDialog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  OvRoute* route = OvRoute::of(this);
  if (route && route != _route) {
    // Closing, by success or a tap outside: stop listening and drop what is pending. Shown
    // again (the window back from the tray), the route is the same: connected once.
    _route = route;
    connect(route, &OvRoute::closed, this, [this] {
      _closed = true;
      if (_locations) disconnect(_locations, nullptr, this, nullptr);
      if (_auth) disconnect(_auth, nullptr, this, nullptr);
      if (_timer) _timer->stop();
    });
  }
  _field->setFocus(Qt::OtherFocusReason);
  // The route takes the focus as it opens: give it to the field once that is done.
  ovAfterFrame(this, [this] { _field->setFocus(Qt::OtherFocusReason); });
}

// The test that each resumed coroutine and delayed slot makes before it changes state. The closed
// flag comes first and is final; a dialog that sits in no route counts as open.
bool AddLocationDialog::_open() const {
  if (_closed) return false;
  const OvRoute* route = OvRoute::of(this);
  return !route || route->active();
}

// Each edit drops the waiting timer and starts a new one, so only a pause of kSearchDelay sends a
// search: "bo" followed 100 ms later by "bos" asks for "bos" alone. Surrounding spaces do not
// count towards the two characters, though the text is sent as typed. The earlier results are kept
// meanwhile, so their rows stay up until the answer comes.
void AddLocationDialog::_onChanged(const QString& text) {
  if (_timer) {
    _timer->stop();
    _timer->deleteLater();
    _timer = nullptr;
  }
  if (text.trimmed().size() >= 2) {
    searching = true;
    _redraw();
    OvTimer* timer = _clock.createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &OvTimer::timeout, this, [this, timer, text] {
      // Forget the timer before it is deleted, so the next edit does not stop one that has already
      // fired.
      if (_timer == timer) _timer = nullptr;
      timer->deleteLater();
      if (!_open()) return;
      // The number is taken as the search goes out. If search 2 is sent while 1 is still running,
      // the answer to 1 finds _sequence at 2 and is dropped.
      ovSpawn(this, _search(text, ++_sequence));
    });
    _timer = timer;
    timer->start(kSearchDelay);
    return;
  }
  // Answers still on their way belong to a query that no longer stands.
  ++_sequence;
  results.clear();
  searching = false;
  searchFailed = false;
  _redraw();
}

// The text is passed by value because the timer's lambda that held it is deleted while the search
// waits.
QCoro::Task<void> AddLocationDialog::_search(QString text, quint64 sequence) {
  QPointer<AddLocationDialog> self(this);
  // Stays empty when the search throws, which keeps a failure apart from an answer with no places
  // in it.
  std::optional<std::vector<OvLocation>> answer;
  try {
    answer = co_await _api->searchLocations(text);
  } catch (const std::exception& e) {
    qCDebug(lcOvAddPlace).noquote() << "searchLocations failed: " + QString::fromUtf8(e.what());
  }
  // The dialog may have been deleted during the wait. Nothing of it, not even the counter below,
  // may be touched before this check.
  if (!self) co_return;
  ++answersArrived;
  if (!_open() || sequence != _sequence) co_return;
  // A failed search clears the old rows too, since the failure note only shows when results is
  // empty.
  results = answer.value_or(std::vector<OvLocation>());
  searchFailed = !answer.has_value();
  const auto unnamed =
      std::count_if(results.begin(), results.end(), [](const OvLocation& l) { return l.id == -1; });
  if (unnamed > 0)
    qCDebug(lcOvAddPlace).noquote()
        << QStringLiteral("searchLocations: %1 result(s) without an id listed but not addable")
               .arg(unnamed);
  searching = false;
  _redraw();
}

// Saves the place and closes the dialog, or shows why it was refused. The location is a copy: a
// redraw during the wait can delete the row whose click handler held it.
QCoro::Task<void> AddLocationDialog::_add(OvLocation location) {
  // A second tap while the first add runs would add twice.
  if (_adding || !_locations || location.id == -1) co_return;
  _adding = true;
  SavedLocation place;
  place.id = location.id;
  place.name = location.name;
  place.displayName = location.displayName;
  place.position = location.position;
  place.kind = location.kind;
  place.state = location.state;
  place.primary = false;
  place.alertRadiusMi = kAlertRadiusMiles;
  QPointer<AddLocationDialog> self(this);
  const OvAddResult result = co_await _locations->add(place);
  // If the dialog has closed, _adding stays set; it matters only while more taps can come.
  if (!self || !_open()) co_return;
  _adding = false;
  // A place that is still waiting to sync counts as added, so the dialog closes for both outcomes.
  if (result.outcome == OvAddOutcome::added || result.outcome == OvAddOutcome::addedPendingSync) {
    if (OvRoute* route = OvRoute::of(this)) route->close();
    co_return;
  }
  // Setting the message does two things: it replaces the prompt line, and for a signed-out user it
  // brings up the sign-in row through _signInWouldHelp.
  message = result.detail.value_or(QStringLiteral("That place was not saved."));
  _redraw();
}

// Any standing message is enough, including the one a failed sign-in leaves, so the row stays
// there for another try. A signed-in user never sees it, even with a full list.
bool AddLocationDialog::_signInWouldHelp() const {
  if (!_auth || _auth->signedIn()) return false;
  return (_locations && _locations->isFull()) || message.has_value();
}

QCoro::Task<void> AddLocationDialog::_signIn() {
  if (!_auth || waitingForSignIn) co_return;
  waitingForSignIn = true;
  _redraw();
  QPointer<AddLocationDialog> self(this);
  // The account object can go away during the wait as well, so it is held weakly and tested again
  // before its error is read.
  QPointer<OvAuth> auth = _auth;
  bool ok = false;
  try {
    ok = co_await auth->signIn();
  } catch (const std::exception& e) {
    qCDebug(lcOvAddPlace).noquote() << "signIn failed: " + QString::fromUtf8(e.what());
  }
  if (!self || !_open()) co_return;
  waitingForSignIn = false;
  if (!ok) {
    // A missing or empty error falls back to the general sentence, so the prompt is never blank
    // after a failure.
    const std::optional<QString> error = auth ? auth->error() : std::nullopt;
    message = error && !error->isEmpty() ? *error : QStringLiteral("Sign-in did not complete.");
  }
  _redraw();
}

void AddLocationDialog::_onStoreChanged() {
  if (!_open()) return;
  // Once the store has room again an earlier refusal no longer applies. While the list is still
  // full the message stands.
  if (message && _locations && !_locations->isFull()) message.reset();
  _redraw();
}

QString AddLocationDialog::promptText() const { return _prompt->text(); }

QString AddLocationDialog::noteText() const {
  // isHidden tells whether the note itself was hidden. isVisible would also be false while the
  // dialog is not yet on screen.
  return _note->isHidden() ? QString() : _note->text();
}

// Only direct children count, so a row that _redraw has detached is gone from this list at once,
// even though its deletion comes later. The order is that of creation, which matches results;
// _redraw compares the two index by index.
QList<_ResultRow*> AddLocationDialog::rows() const {
  return _rowsBox->findChildren<_ResultRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Brings the widgets in line with the state fields, and may be called at any time after
// construction. Whatever changes those fields calls it afterwards; it does not change them itself.
void AddLocationDialog::_redraw() {
  // The prompt line.
  if (message) {
    _prompt->setText(*message);
    styleLabel(_prompt, OvText::note().withColor(OvColors::accent300()));
  } else {
    _prompt->setText(_locations && _locations->isFull()
                         ? _locations->localLimitMessage()
                         : QStringLiteral("Alerts covering this point will appear in the list."));
    styleLabel(_prompt, OvText::note());
  }

  _signInRow->setVisible(_signInWouldHelp());
  _signInRow->setWaiting(waitingForSignIn);

  // The rows: rebuilt from the answer, marked against the places saved now. A change elsewhere
  // (the store, the sign-in) that leaves them as they are keeps them, and a rebuild gives the
  // focus back to the same place's row: a keyboard user's focus stays where Tab put it.
  QSet<qint64> watched;
  if (_locations)
    for (const SavedLocation& p : _locations->places()) watched.insert(p.id);
  const QList<_ResultRow*> old = rows();
  bool same = old.size() == qsizetype(results.size());
  for (qsizetype i = 0; same && i < old.size(); ++i) {
    const OvLocation& was = old[i]->location();
    const OvLocation& now = results[size_t(i)];
    // The position is compared although it is not drawn, because the row's tap hands it on to be
    // saved. A place saved elsewhere shows up here as well: its row says not watching, the set now
    // has its id, and the rows are rebuilt.
    same = was.id == now.id && was.displayName == now.displayName && was.kind == now.kind &&
           was.position.latitude == now.position.latitude &&
           was.position.longitude == now.position.longitude &&
           old[i]->watching() == watched.contains(now.id);
  }
  std::optional<qint64> focusedId;
  bool ringed = false;
  if (!same) {
    for (_ResultRow* row : old) {
      // Read before hide, which takes the focus away from the row.
      if (row->hasFocus()) {
        focusedId = row->location().id;
        ringed = row->keyboardFocus();
      }
      // The row may be emitting the tap that led here.
      row->hide();
      row->setParent(nullptr);
      row->deleteLater();
    }
    for (const OvLocation& location : results) {
      auto* row = new _ResultRow(location, watched.contains(location.id), _rowsBox);
      connect(row, &QAbstractButton::clicked, this,
              [this, location] { ovSpawn(this, _add(location)); });
      _rowsLayout->addWidget(row);
      _keys->watch(row);
      if (focusedId && location.id == *focusedId && row->isEnabled()) {
        // A new child of a visible parent stays hidden until shown, and a hidden widget cannot
        // take the focus right away.
        row->show();
        // Reached by Down as well as by Tab: the ring stays whichever key brought it.
        if (ringed)
          ovGiveKeyboardFocus(row);
        else
          row->setFocus(Qt::OtherFocusReason);
      }
    }
  }

  // The order of the cases matters: a running search comes before an earlier failure, and only
  // with neither does the length of the text decide between no match and too little typed.
  if (results.empty()) {
    _scroll->hide();
    _note->show();
    if (searching)
      _note->setText(QStringLiteral("Searching\u2026"));
    else if (searchFailed)
      _note->setText(
          QStringLiteral("Could not reach the place search. Change the text to try again."));
    else if (_field->text().trimmed().size() >= 2)
      _note->setText(QStringLiteral("Nothing matched that."));
    else
      _note->setText(QStringLiteral("Type at least two characters."));
  } else {
    _note->hide();
    _scroll->show();
  }
  // Comes last because the heights depend on the prompt's text, the number of results and whether
  // the sign-in row is hidden, all settled above.
  _fit();
  update();
}

void AddLocationDialog::_fit() {
  const int inner = _innerWidth();
  if (!results.empty()) {
    // As tall as the rows, up to what the dialog's height leaves.
    const int rowsHeight = int(results.size()) * (_ResultRow::kHeight + 2) - 2;
    // The 42 is the search box's fixed height and has to change with it. With a 24 px title and an
    // 18 px prompt this comes to 160, which leaves 300 for the rows: ten of them need 458 and
    // scroll. The sign-in row takes another 46. However little is left, one row's height is kept.
    int above = kPadding + _title->sizeHint().height() + kGap + _prompt->heightForWidth(inner) +
                kGap + 42 + kGap + kPadding;
    if (!_signInRow->isHidden()) above += _SignInRow::kHeight + kGap;
    _scroll->setFixedHeight(
        std::max(_ResultRow::kHeight, std::min(rowsHeight, kMaxHeight - above)));
  }
  // Holds the prompt at its full wrapped height, so the layout cannot squeeze lines out of it.
  _prompt->setMinimumHeight(_prompt->heightForWidth(inner));
}

int AddLocationDialog::_innerWidth() const {
  // At the full 420 this gives 380, at 300 it gives 260, and below 40 it stops at 0.
  return std::max(0, std::min(width(), kWidth) - 2 * kPadding);
}

QSize AddLocationDialog::sizeHint() const { return {kWidth, QWidget::sizeHint().height()}; }

void AddLocationDialog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The prompt wraps, and the rows' room is counted, at the width the frame gave.
  if (e->oldSize().width() != width()) _fit();
}

void AddLocationDialog::_restyle() {
  styleLabel(_title, OvText::panelTitle());
  styleLabel(_note, OvText::note());
  _glass->setFont(Ph::font(18));
  QPalette gp = _glass->palette();
  gp.setColor(QPalette::WindowText, OvColors::neutral500());
  _glass->setPalette(gp);
  _field->setFont(OvText::control().font());
  QPalette fp = _field->palette();
  fp.setColor(QPalette::Text, OvColors::text());
  fp.setColor(QPalette::PlaceholderText, OvColors::neutral500());
  // The field paints no background of its own, so the rounded box behind it shows.
  fp.setColor(QPalette::Base, Qt::transparent);
  _field->setPalette(fp);
  // The colours are written into the sheet as text, so a theme change needs a new sheet. The
  // focused selector reads the property that eventFilter sets on the box.
  _field->parentWidget()->setStyleSheet(
      QStringLiteral("#searchBox { background: %1; border: 1px solid %2; border-radius: 10px; }"
                     "#searchBox[focused=\"true\"] { border-color: %3; }"
                     "#searchBox QLineEdit { border: none; background: transparent; padding: 0; }")
          .arg(OvColors::well().name(QColor::HexArgb),
               OvColors::neutral700().name(QColor::HexArgb),
               OvColors::accent().name(QColor::HexArgb)));
  _redraw();
}

bool AddLocationDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == _field && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
    QWidget* box = _field->parentWidget();
    box->setProperty("focused", e->type() == QEvent::FocusIn);
    // Qt does not re-evaluate a property selector when the property changes; taking the style off
    // and putting it on again makes the border follow the focus.
    box->style()->unpolish(box);
    box->style()->polish(box);
  }
  // The event is passed on, so the field still handles its own focus change.
  return QWidget::eventFilter(watched, e);
}

bool AddLocationDialog::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

void AddLocationDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::neutral900());
  p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// ---------------------------------------------------------------------------------------------

NoLocationsState::NoLocationsState(std::function<void()> onAdd, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("noLocations"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* box = new QWidget(this);
  box->setMaximumWidth(kMaxWidth);
  outer->addStretch(1);
  // The 100 against 1 and 1 lets the box take nearly all the width until it reaches kMaxWidth;
  // beyond that the side stretches share the rest and keep it centred. With 592 px inside the
  // margins the box is 340 and each side 126.
  outer->addWidget(box, 100);
  outer->addStretch(1);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addStretch(1);
  _glyph = plainLabel(box, Ph::glyph(kPlaces));
  _title = plainLabel(box, QStringLiteral("No places watched yet"));
  _body = plainLabel(box,
                     QStringLiteral("This tab lists what is in effect where you care about, rather "
                                    "than wherever the map is pointing. Add a place and its alerts "
                                    "appear here."));
  _body->setWordWrap(true);
  for (QLabel* l : {_glyph, _title, _body}) {
    l->setAlignment(Qt::AlignHCenter);
    col->addWidget(l);
  }
  auto* button = new OvFocusPushButton(QStringLiteral("Add a place"), box);
  button->setFocusRingRadius(10);
  button->setObjectName(QStringLiteral("addPlace"));
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(kButtonHeight);
  connect(button, &QPushButton::clicked, this, [onAdd = std::move(onAdd)] {
    // An empty callback is allowed; the tap then does nothing.
    if (onAdd) onAdd();
  });
  _button = button;
  col->addSpacing(6);
  col->addWidget(button, 0, Qt::AlignHCenter);
  col->addStretch(1);
  // Needs the labels and the button, so it runs once they are all set.
  _restyle();
}

void NoLocationsState::_restyle() {
  _glyph->setFont(Ph::font(40));
  QPalette gp = _glyph->palette();
  gp.setColor(QPalette::WindowText, OvColors::neutral500());
  _glyph->setPalette(gp);
  styleLabel(_title, OvText::panelTitle());
  styleLabel(_body, OvText::note());
  _button->setFont(OvText::control().font());
  _button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                     " border-radius: 10px; padding: 0 18px; }"
                     "QPushButton:hover { background: %3; }")
          .arg(OvColors::text().name(), OvColors::neutral700().name(),
               OvColors::accentRowSoft().name(QColor::HexArgb)));
}

bool NoLocationsState::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}
