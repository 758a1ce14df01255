/*
 * Lets a relaying operator say who is reporting, by picking a person from search results or typing
 * in a walk-up observer, and how their position is known. The wizard holds the chosen observer and
 * position source; the step keeps just the search state, the hits and whether the walk-up form is
 * open. Typing restarts a timer that leads to _search, which merges roster and directory answers
 * into hits, and refresh turns those into rows. Choosing a row or editing the form writes to the
 * wizard, whose changed signal brings control back to refresh. Replies can arrive late, so a
 * sequence number decides which search may still write its result.
 */
#include "screens/spotter/who_step.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "core/after_frame.h"
#include "core/clock.h"
#include "core/spawn.h"
#include "core/text_trim.h"
#include "data/spotter_session.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "widgets/line_text.h"
#include "widgets/scopes.h"
#include "widgets/spinner.h"

namespace {
// Shared by the callsign column of the result rows and the label column of the observer card.
constexpr int kCallsignColumn = 76;

OvTextStyle stepTitleStyle() {
  return OvTextStyle{{OvText::kSans}, 15, 500, 0, 1.25, OvColors::text()};
}
OvTextStyle subtitleStyle() {
  return OvTextStyle{{OvText::kSans}, 13, 400, 0, 1.25, OvColors::neutral400()};
}
OvTextStyle callsignStyle(double size = 14) {
  OvMonoArgs args;
  args.size = size;
  args.color = OvColors::neutral200();
  return OvText::mono(args);
}
OvTextStyle tagStyle() {
  return OvTextStyle{{OvText::kSans}, 11, 500, 0.4, 1.0, OvColors::neutral400()};
}

QLabel* plainLabel(const QString& text, const OvTextStyle& style, bool wrap = true) {
  auto* l = new QLabel(text);
  // Names and handles come from outside the step; as plain text, any markup in them is shown
  // literally.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  style.applyTo(l);
  return l;
}

// Turns blank text into nullopt but hands anything else back untrimmed, so " Ann " keeps its
// spaces. Use nonBlankTrimmed where the spaces must go.
std::optional<QString> present(const std::optional<QString>& text) {
  if (!text || ovTrimView(*text).isEmpty()) return std::nullopt;
  return text;
}

// Like present(), but the text returned is trimmed: " Ann " gives "Ann", and spaces alone give
// nullopt.
std::optional<QString> nonBlankTrimmed(const QString& text) {
  const QString t = ovTrim(text);
  if (t.isEmpty()) return std::nullopt;
  return t;
}
}  // namespace

// ---- hit ----

long long _Hit::userId() const {
  // The generic lambda compiles only while all alternatives of the variant have a userId, so a new
  // kind of hit without one is caught at build time.
  return std::visit([](const auto& o) { return o.userId; }, observer);
}

// Wraps whichever alternative the hit holds into the type the wizard stores, keeping its kind,
// which _isPicked later compares.
OvRelayObserver _Hit::relayObserver() const {
  return std::visit([](const auto& o) { return OvRelayObserver(o); }, observer);
}

// ---- tag ----

_Tag::_Tag(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
  // The tag lies on top of a tappable row; letting mouse events through makes a press on the tag
  // count as a press on the row.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize _Tag::sizeHint() const {
  const QFontMetrics fm(tagStyle().font());
  // Leaves 7 px on the left and right and 3 px above and below the text, which paintEvent centres.
  // Both must use the same font or the text would no longer fit.
  return {fm.horizontalAdvance(_text) + 14, fm.height() + 6};
}

void _Tag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), Qt::transparent, OvColors::neutral700(), 5);
  p.setFont(tagStyle().font());
  p.setPen(tagStyle().color);
  p.drawText(rect(), Qt::AlignCenter, _text);
}

// ---- result row ----

_HitRow::_HitRow(const _Hit& hit, bool picked, std::function<void()> action, bool last,
                       QWidget* parent)
    : _ReportTappable(std::move(action), parent), _picked(picked), _last(last) {
  setCheckable(true);  // announced as selected or not
  setChecked(picked);
  // The row paints its texts in child widgets, so the button itself needs a name for assistive
  // technology.
  setAccessibleName(ovReportOneLine(hit.title));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(12);
  // A missing callsign still makes an empty label of fixed width, which keeps the titles of all
  // rows aligned.
  _callsign = new OvLineText(callsignStyle(), ovReportOneLine(hit.callsign.value_or(QString())));
  _callsign->setFixedWidth(kCallsignColumn);
  row->addWidget(_callsign, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  _title = new OvLineText(stepTitleStyle(), ovReportOneLine(hit.title));
  texts->addWidget(_title);
  // Without a subtitle no label is made and the title has the column to itself; subtitle() then
  // answers with an empty string.
  if (!hit.subtitle.isEmpty()) {
    _subtitle = new OvLineText(subtitleStyle(), ovReportOneLine(hit.subtitle));
    texts->addWidget(_subtitle);
  }
  row->addLayout(texts, 1);
  _tag = new _Tag(hit.tag);
  row->addWidget(_tag, 0, Qt::AlignVCenter);
  if (picked) {
    _title->setColor(OvColors::accent200());
    setAccessibleDescription(QStringLiteral("selected"));
  }
}

QString _HitRow::callsignShown() const { return _callsign->text(); }
QString _HitRow::title() const { return _title->text(); }
QString _HitRow::subtitle() const { return _subtitle ? _subtitle->text() : QString(); }

void _HitRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Layers from the bottom up: the wash of the picked row, then the press ink, then the divider.
  // The last row has no divider because the box around the list already draws an edge there.
  if (_picked) p.fillRect(rect(), ovWithAlpha(OvColors::accent(), 0.12));
  if (ink() > 0) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04 * ink()));
  if (!_last) p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral800());
}

// ---- results ----

_Results::_Results(const std::vector<_Hit>& hits,
                   const std::function<bool(const _Hit&)>& isPicked,
                   const std::function<void(const _Hit&)>& pick, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  // One pixel on each side keeps the rows off the border that paintEvent draws, since children
  // paint over their parent.
  col->setContentsMargins(1, 1, 1, 1);
  col->setSpacing(0);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // The copy is captured by the row's action, so a press still has its data after the caller
    // replaces its list of hits.
    const _Hit hit = hits[i];
    _rows << new _HitRow(hit, isPicked(hit), [pick, hit] { pick(hit); }, i + 1 == hits.size());
    col->addWidget(_rows.back());
  }
}

void _Results::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), OvColors::surface(), OvColors::neutral800(), 10);
}

// ---- walk-up form ----

_WalkUpForm::_WalkUpForm(const std::optional<OvWalkUpObserver>& from,
                         std::function<void()> changed, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(new ReportLabel(QStringLiteral("Walk-up observer")));
  _hint = plainLabel(QString(), ovReportHelp());
  col->addWidget(_hint);
  // Builds one field and appends it to the column, so the order of the calls below is the order on
  // screen.
  const auto make = [&](const QString& label, const std::optional<QString>& value) {
    auto* field = new QLineEdit(value.value_or(QString()));
    ovReportInput(field, label);
    field->setAccessibleName(label);
    col->addWidget(field);
    // textEdited fires for the user's typing but not for setText, so filling the form from code
    // does not report a change.
    QObject::connect(field, &QLineEdit::textEdited, this, [changed] { changed(); });
    return field;
  };
  _name = make(QStringLiteral("Name"), from ? from->name : std::nullopt);
  _callsign = make(QStringLiteral("Callsign"), from ? from->callsign : std::nullopt);
  _phone = make(QStringLiteral("Phone (optional)"), from ? from->phone : std::nullopt);
  _email = make(QStringLiteral("Email (optional)"), from ? from->email : std::nullopt);
  // No soft keyboards here; the hints keep what each field is for.
  _name->setInputMethodHints(Qt::ImhNone);
  // This is a hint to input methods and does not change typed letters; observer() does the
  // uppercasing.
  _callsign->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
  _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  // The hint label was created empty; this call gives it its first text and colour.
  setWarning(false);
}

void _WalkUpForm::setWarning(bool warning) {
  _warning = warning;
  _hint->setText(warning ? QStringLiteral("A name or a callsign is needed.")
                         : QStringLiteral("A name or a callsign is enough. Phone and email stay "
                                          "private."));
  // Starts from the plain help style on each call, so clearing the warning also restores the
  // normal colour.
  OvTextStyle s = ovReportHelp();
  if (warning) s = s.withColor(OvSignificance::warningInk());
  s.applyTo(_hint);
}

// Reads the fields afresh on each call. Blank fields become nullopt and the rest are trimmed, so "
// kd5abc " as a callsign comes out as "KD5ABC". Whether a name or callsign is present is not
// checked here; refresh asks the observer's isComplete() for that.
OvWalkUpObserver _WalkUpForm::observer() const {
  OvWalkUpObserver o;
  o.name = nonBlankTrimmed(_name->text());
  if (auto c = nonBlankTrimmed(_callsign->text())) o.callsign = c->toUpper();
  o.phone = nonBlankTrimmed(_phone->text());
  o.email = nonBlankTrimmed(_email->text());
  return o;
}

// ---- observer card ----

std::vector<ReportObserverCard::Row> ReportObserverCard::rowsFor(
    const OvRelayObserver& observer, const std::optional<QString>& organisation) {
  // The kind of observer decides the rows. Name or Handle and Callback are present for all three
  // kinds, with a fallback text where a value is missing, while Callsign and Team are left out
  // when blank.
  std::vector<Row> rows;
  const QString notGiven = QStringLiteral("Not given");
  if (const auto* r = observer.as<OvRosterObserver>()) {
    // Full name first, then handle, then "Not given"; a blank full name counts as missing.
    rows.push_back({QStringLiteral("Name"),
                    present(r->fullName).value_or(present(r->handle).value_or(notGiven))});
    if (present(r->callsign)) rows.push_back({QStringLiteral("Callsign"), *r->callsign, true});
    // Fixed text: the card tells that a number exists without showing it, unlike the walk-up case,
    // which shows the phone that was typed.
    rows.push_back({QStringLiteral("Callback"), QStringLiteral("Phone on file")});
    // The member's own team wins; the organisation's name stands in when the team is blank, and
    // with neither there is no row.
    if (auto team = present(r->team) ? r->team : present(organisation))
      rows.push_back({QStringLiteral("Team"), *team});
  } else if (const auto* d = observer.as<OvDirectoryObserver>()) {
    rows.push_back({QStringLiteral("Handle"), present(d->handle).value_or(notGiven)});
    if (present(d->callsign)) rows.push_back({QStringLiteral("Callsign"), *d->callsign, true});
    rows.push_back({QStringLiteral("Callback"), QStringLiteral("From their profile")});
  } else if (const auto* w = observer.as<OvWalkUpObserver>()) {
    // Trims and drops blanks as the form does, so the rows come out the same for an observer that
    // was not built by the form.
    const auto trimmed = [](const std::optional<QString>& t) {
      return t ? nonBlankTrimmed(*t) : std::nullopt;
    };
    rows.push_back({QStringLiteral("Name"), trimmed(w->name).value_or(notGiven)});
    if (auto c = trimmed(w->callsign))
      rows.push_back({QStringLiteral("Callsign"), c->toUpper(), true});
    rows.push_back({QStringLiteral("Callback"), trimmed(w->phone).value_or(
                                                    QStringLiteral("None given"))});
  }
  // Done once at the end so that the values of all branches are covered, including the fallbacks.
  for (Row& row : rows) row.value = ovReportOneLine(row.value);
  return rows;
}

ReportObserverCard::ReportObserverCard(const OvRelayObserver& observer,
                                       std::optional<QString> organisation,
                                       std::optional<QString> heading, QWidget* parent)
    : ReportCard(nullptr, std::nullopt, {16, 14, 16, 14}, parent),
      _rows(rowsFor(observer, organisation)),
      _heading(std::move(heading)) {
  // The base class was given no content, because the body depends on _rows; it is built here and
  // added to the base's layout at the end.
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  if (_heading) col->addWidget(new ReportLabel(*_heading));
  OvTextStyle labelStyle = ovReportHelp();
  labelStyle.size = 13;
  for (const Row& r : _rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* label = new OvLineText(labelStyle, r.label);
    label->setFixedWidth(kCallsignColumn);
    line->addWidget(label);
    OvTextStyle valueStyle =
        r.mono ? callsignStyle(14) : OvTextStyle{{OvText::kSans}, 14, 500, 0, 1.3, OvColors::text()};
    line->addWidget(new OvLineText(valueStyle, r.value), 1);
    col->addLayout(line);
  }
  // Relies on ReportCard having installed a layout even when constructed without content.
  layout()->addWidget(body);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---- step ----

WhoStep::WhoStep(OvReportWizard* wizard, QMargins padding, bool showObserverCard,
                 std::chrono::milliseconds debounce, QWidget* parent)
    : QWidget(parent),
      _wizard(wizard),
      _showObserverCard(showObserverCard),
      _debounce(debounce),
      _timer(wizard->clock().createTimer(this)) {
  _timer->setSingleShot(true);
  // The timer carries no text, so it searches for what _onQuery last stored in _pendingText.
  connect(_timer, &OvTimer::timeout, this, [this] { ovSpawn(this, _search(_pendingText)); });

  const std::optional<OvRelayObserver>& current = wizard->observer();
  const OvWalkUpObserver* walkUp = current ? current->as<OvWalkUpObserver>() : nullptr;
  // Coming back to the step with a walk-up observer already in the wizard reopens the form, filled
  // in; any other state opens the search.
  _walkUp = walkUp != nullptr;

  QScrollArea* scroll = ovReportScroll(this);
  auto* content = new QWidget;
  scroll->setWidget(content);
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(padding);
  _column->setSpacing(0);

  _headline = new ReportHeadline(QStringLiteral("Who is reporting?"));
  _column->addWidget(_headline);
  _column->addSpacing(16);
  // Without an organisation the roster cannot be asked, but the rest of the step is still built,
  // and a non-blank query still reaches the directory.
  if (!wizard->relayOrg()) {
    _noOrg = new ReportCard(
        plainLabel(QStringLiteral("This account is not a member of an organisation it can relay "
                                  "for. Ask your coordinator to add you as an operator."),
                   ovReportHelp().withColor(OvColors::text())),
        ovWithAlpha(OvSignificance::watchInk(), 0.6));
    _noOrg->setTint(ovWithAlpha(OvSignificance::watchInk(), 0.10));
    _column->addWidget(_noOrg);
    _column->addSpacing(16);
  }

  // The callback runs on user edits, not while the form is being constructed, so it can safely
  // read _form by then.
  _form = new _WalkUpForm(walkUp ? std::optional<OvWalkUpObserver>(*walkUp) : std::nullopt,
                          [this] { _setWalkUp(); });
  _column->addWidget(_form);

  _searchBox = new QWidget;
  auto* searchCol = new QVBoxLayout(_searchBox);
  searchCol->setContentsMargins(0, 0, 0, 0);
  searchCol->setSpacing(10);
  _query = new QLineEdit;
  _query->setAccessibleName(QStringLiteral("Callsign, name or handle"));
  ovReportInput(_query, QStringLiteral("Callsign, name or handle"), char32_t(58124));
  connect(_query, &QLineEdit::textEdited, this, [this](const QString& t) { _onQuery(t); });
  connect(_query, &QLineEdit::returnPressed, this, [this] { _submit(); });
  searchCol->addWidget(_query);
  // An empty slot that _rebuildBelow fills with the spinner, the results, the "nobody" text or
  // nothing. _cardBox further down is the same kind of slot for the observer card.
  _belowBox = new QVBoxLayout;
  _belowBox->setContentsMargins(0, 0, 0, 0);
  searchCol->addLayout(_belowBox);
  _errorLabel = plainLabel(QString(), ovReportHelp().withColor(OvSignificance::watchInk()));
  searchCol->addWidget(_errorLabel);
  _cardBox = new QVBoxLayout;
  _cardBox->setContentsMargins(0, 0, 0, 0);
  searchCol->addLayout(_cardBox);
  _column->addWidget(_searchBox);

  _column->addSpacing(6);
  // Created without text; refresh supplies the wording that fits the current mode.
  _toggle = new ReportLinkButton(QString(), [this] { _toggleWalkUp(); });
  _column->addWidget(_toggle, 0, Qt::AlignLeft);

  _column->addSpacing(14);
  _column->addWidget(new ReportLabel(QStringLiteral("Where are they?")));
  _column->addSpacing(10);
  auto* grid = new ReportGrid(3, 8);
  // The chips are appended in this order, and refresh pairs them by index with its own order
  // array. Change both together, or the wrong chip will look selected.
  for (const OvSpotterPositionSource source :
       {OvSpotterPositionSource::saidOnAir, OvSpotterPositionSource::unknown,
        OvSpotterPositionSource::aprs}) {
    const QString name = source == OvSpotterPositionSource::aprs ? QStringLiteral("From APRS")
                                                                  : label(source);
    const QString second = source == OvSpotterPositionSource::saidOnAir ? QStringLiteral("place on map")
                           : source == OvSpotterPositionSource::unknown ? QStringLiteral("event only")
                                                                         : QStringLiteral("planned");
    // Stays empty for a source that available() turns down: its chip is still shown, but has
    // nothing to run.
    std::function<void()> action;
    if (available(source))
      action = [this, source] {
        if (_wizard) _wizard->setPositionSource(source);
      };
    auto* chip = new ReportChip(name, second, false, std::move(action), 56);
    _chips << chip;
    grid->add(chip);
  }
  _column->addWidget(grid);
  _column->addStretch(1);

  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  // Must come after all widgets exist, because refresh uses the form, the search box, the toggle
  // and the chips without null checks.
  refresh();
  // The roster without a query, once the step is up.
  ovAfterFrame(this, [this] {
    // _walkUp is read when the callback runs, not when it is queued. With the form open no search
    // is made; _toggleWalkUp makes up for it when the user switches to the search.
    if (!_walkUp) ovSpawn(this, _search(QString()));
  });
}

// A pending timeout must not start a search on a step that is being torn down.
WhoStep::~WhoStep() { _timer->stop(); }

void WhoStep::_onQuery(const QString& text) {
  // Restarting on each edit makes the delay count from the last keystroke: if "a" and "ab" are
  // typed within one delay, only "ab" is searched.
  _timer->stop();
  _pendingText = text;
  _timer->start(_debounce);
  refresh();  // "Nobody by that name" follows the text, not the search
}

void WhoStep::_submit() {
  // Enter searches at once; without the stop, the pending timeout would send the same text a
  // second time.
  _timer->stop();
  ovSpawn(this, _search(_query->text()));
}

// Asks the roster and the directory, merges the answers into _hits and redraws. The text is taken
// by value because the coroutine outlives the caller's string. A blank query lists the roster
// alone, no organisation leaves the directory alone, and with neither the search ends with no
// hits.
QCoro::Task<void> WhoStep::_search(QString text) {
  // The session is found through the widget's surroundings; without one the search ends before any
  // state changes.
  OvSpotterSession* found = OvSpotterScope::maybeOf(this);
  if (!found || !_wizard) co_return;
  QPointer<WhoStep> self(this);
  QPointer<OvSpotterSession> session(found);
  // Copied, since the organisation's name is used after the awaits, when the wizard's state may
  // have moved on.
  const std::optional<OvSpotterOrg> org = _wizard->relayOrg();
  const QString query = ovTrim(text);
  // Marks this search as the newest. If search 5 is still waiting when search 6 starts, 5 finds
  // _sequence at 6 on its return and leaves without touching anything, so a slow old reply cannot
  // overwrite a newer one.
  const int sequence = ++_sequence;
  _searching = true;
  _error.reset();
  // Earlier hits are still in _hits here, so they stay on screen during the search; the spinner
  // appears only when there are none.
  refresh();

  // Both asked before either is awaited.
  using Roster = OvSpotterResult<std::vector<OvRosterEntry>>;
  using Directory = OvSpotterResult<std::vector<OvDirectoryEntry>>;
  std::optional<QCoro::Task<Roster>> rosterTask;
  std::optional<QCoro::Task<Directory>> directoryTask;
  if (org) rosterTask.emplace(session->roster(org->id, query));
  if (!query.isEmpty()) directoryTask.emplace(session->directory(query));
  std::optional<Roster> roster;
  std::optional<Directory> directory;
  if (rosterTask) roster = co_await std::move(*rosterTask);
  if (directoryTask) directory = co_await std::move(*directoryTask);

  // The self check has to come first, as _sequence and _wizard belong to a step that may have been
  // destroyed during the awaits. A superseded search leaves _searching set, because the newer one
  // will clear it.
  if (!self || sequence != _sequence || !_wizard) co_return;

  std::vector<_Hit> hits;
  // Someone in both lists is shown once, as the roster entry, which carries the full name and
  // team. If user 42 is in both, the directory loop skips 42; this needs the roster loop to run
  // first.
  QSet<long long> rosterIds;
  if (roster && roster->value) {
    for (const OvRosterEntry& e : *roster->value) {
      _Hit hit;
      hit.observer = OvRosterObserver{e.userId, e.handle, e.fullName, e.callsign, e.team};
      hit.callsign = e.callsign;
      // Falls from full name to handle to the number, so user 42 with neither reads "Member 42"
      // and the row has a title in any case.
      hit.title = present(e.fullName).value_or(
          present(e.handle).value_or(QStringLiteral("Member %1").arg(e.userId)));
      // A blank team falls back to the organisation's name.
      hit.subtitle = present(e.team).value_or(org ? org->name : QString());
      hit.tag = QStringLiteral("Roster");
      rosterIds.insert(e.userId);
      hits.push_back(std::move(hit));
    }
  }
  if (directory && directory->value) {
    for (const OvDirectoryEntry& e : *directory->value) {
      if (rosterIds.contains(e.userId)) continue;
      _Hit hit;
      hit.observer = OvDirectoryObserver{e.userId, e.handle, e.callsign};
      hit.callsign = e.callsign;
      hit.title = present(e.handle).value_or(QStringLiteral("Spotter %1").arg(e.userId));
      hit.subtitle = QStringLiteral("Opted in to the directory");
      hit.tag = QStringLiteral("Directory");
      hits.push_back(std::move(hit));
    }
  }
  _searching = false;
  _hits = std::move(hits);
  // One message at most: the roster's own, then the directory's, then the general one if either
  // list came back without a value. A list that was not asked is no error, and hits from the other
  // list are still shown beside the message.
  if (roster && roster->message)
    _error = roster->message;
  else if (directory && directory->message)
    _error = directory->message;
  else if ((roster && !roster->value) || (directory && !directory->value))
    _error = QString::fromLatin1(kUnreachable);
  else
    _error.reset();
  refresh();
}

// Compares the kind as well as the id: with user 42 chosen from the roster, a directory row for 42
// is not marked. A walk-up observer matches no row.
bool WhoStep::_isPicked(const _Hit& hit) const {
  if (!_wizard || !_wizard->observer()) return false;
  const OvRelayObserver& o = *_wizard->observer();
  if (std::holds_alternative<OvRosterObserver>(hit.observer))
    return o.as<OvRosterObserver>() && o.as<OvRosterObserver>()->userId == hit.userId();
  return o.as<OvDirectoryObserver>() && o.as<OvDirectoryObserver>()->userId == hit.userId();
}

// Changes no widget itself; the mark on the row and the observer card follow from the wizard's
// changed signal.
void WhoStep::_pick(const _Hit& hit) {
  if (_wizard) _wizard->setObserver(hit.relayObserver());
}

void WhoStep::_toggleWalkUp() {
  if (!_wizard) return;
  // Flipped before the wizard is told, because the refresh its signal triggers reads _walkUp to
  // choose which part to show.
  _walkUp = !_walkUp;
  if (_walkUp) {
    _setWalkUp();  // notifies, which redraws
    return;
  }
  // The walk-up observer is dropped from the wizard, but the form keeps its text, so switching
  // back with _setWalkUp restores it.
  _wizard->setObserver(std::nullopt);
  // Existing hits are reused. They are missing, for example, when the step opened on the walk-up
  // form and so skipped its first search.
  if (_hits.empty()) ovSpawn(this, _search(_query->text()));
}

void WhoStep::_setWalkUp() {
  if (_wizard) _wizard->setObserver(OvRelayObserver(_form->observer()));
}

// Brings the widgets in line with the wizard and the search state. It can run at any time after
// construction and repeats harmlessly, since it writes nothing back to the wizard and so cannot
// trigger itself.
void WhoStep::refresh() {
  if (!_wizard) return;
  _form->setVisible(_walkUp);
  _searchBox->setVisible(!_walkUp);
  const std::optional<OvRelayObserver>& observer = _wizard->observer();
  // The warning waits until the user has tried to leave the step, so an untouched form is not
  // marked; after that, both a missing and an incomplete observer bring it up.
  _form->setWarning(_wizard->attempted(OvReportStep::who) &&
                    (!observer || !observer->isComplete()));

  _rebuildBelow();
  _errorLabel->setText(_error.value_or(QString()));
  _errorLabel->setVisible(_error.has_value());

  // The card takes its content at construction, so it is replaced rather than updated. Hiding it
  // at once matters because deleteLater leaves it alive until control returns to the event loop.
  if (_card) {
    _cardBox->removeWidget(_card);
    _card->hide();
    _card->deleteLater();
    _card = nullptr;
  }
  // A walk-up observer gets no card, since the form already shows the same details.
  if (_showObserverCard && observer &&
      (observer->as<OvRosterObserver>() || observer->as<OvDirectoryObserver>())) {
    const auto org = _wizard->relayOrg();
    _card = new ReportObserverCard(*observer, org ? std::optional(org->name) : std::nullopt);
    _cardBox->addWidget(_card);
  }

  const QString link = _walkUp ? QStringLiteral("Search the roster instead")
                               : QStringLiteral("Not listed? Enter a walk-up observer");
  // refresh runs on each keystroke in the query, so the link is touched only when its wording
  // really changes.
  if (_toggle->text() != link) {
    _toggle->setText(link);
    _toggle->setAccessibleName(link);
    _toggle->updateGeometry();
  }
  const OvSpotterPositionSource source = _wizard->positionSource();
  // Must list the sources in the order in which the constructor created the chips: index 0 is
  // saidOnAir, 1 unknown, 2 aprs.
  const OvSpotterPositionSource order[] = {OvSpotterPositionSource::saidOnAir,
                                           OvSpotterPositionSource::unknown,
                                           OvSpotterPositionSource::aprs};
  for (int i = 0; i < _chips.size(); ++i) _chips[i]->setSelected(order[i] == source);
}

void WhoStep::_rebuildBelow() {
  // A row chosen with a key keeps the focus on its like in the new part, else on the query.
  const std::optional<OvFocusMark> focus = ovMarkFocusIn(_below, _query);
  // The old part may hold the row being pressed: it goes once the press is done.
  if (_below) {
    _belowBox->removeWidget(_below);
    _below->hide();
    _below->deleteLater();
  }
  // These three point to the old part or into it, so they are cleared along with it; at most one
  // is set again below.
  _below = nullptr;
  _spinner = nullptr;
  _results = nullptr;
  _nobody = nullptr;
  // The order of the cases matters: hits win over the spinner, so a new search does not blank the
  // list, and "nobody" needs both no search running and a non-blank query. A blank query without
  // hits leaves the slot empty.
  if (_searching && _hits.empty()) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 6);
    _spinner = new OvSpinner(20, 2, [] { return OvColors::accent400(); });
    row->addWidget(_spinner, 0, Qt::AlignLeft);
    _below = box;
  } else if (!_hits.empty()) {
    // The callbacks ask the step itself, so the marks reflect the wizard's observer at the time of
    // this rebuild.
    _below = _results = new _Results(
        _hits, [this](const _Hit& h) { return _isPicked(h); },
        [this](const _Hit& h) { _pick(h); });
  } else if (!ovTrimView(_query->text()).isEmpty()) {
    _below = _nobody = plainLabel(QStringLiteral("Nobody by that name, callsign or handle."),
                                  ovReportHelp());
  }
  if (_below) _belowBox->addWidget(_below);
  ovFocusAgain(focus, _below);
}
