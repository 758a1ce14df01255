/*
 * Carries one report from the choice of an event type to a filed draft. Setters change the state
 * and notify listeners, and what a step still lacks is worked out afresh from that state on each
 * question. Navigation, the button label and the filing guard all build on that one list of
 * blockers, so a new requirement belongs there. Edits to the notes go through one setter, which
 * keeps the length limit, the local checks and the spans from a refusal in step with the text. The
 * two coroutines hold a guarded pointer, because the wizard may be destroyed while they wait.
 */
#include "state/report_wizard.h"

#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/graphemes.h"
#include "core/number_text.h"
#include "core/text_trim.h"
#include "core/geo.h"
#include "data/settings.h"

using Step = OvReportStep;
using namespace std::chrono_literals;

namespace {

// Miles divided by this give kilometres: 10 mi / 0.621371 is about 16.09 km.
constexpr double kMilesPerKm = 0.621371;

// Text of nothing but whitespace counts as missing, so typing a space into a field does not
// complete it.
bool nonBlank(const std::optional<QString>& text) { return text && !ovTrimView(*text).isEmpty(); }

// Tells apart wizards made in the same microsecond.
std::atomic<unsigned long long> gWizardNumber{0};

}  // namespace

bool available(OvSpotterPositionSource source) { return source != OvSpotterPositionSource::aprs; }

// The callsign wins over the name and is upper-cased: " kd0abc " is spoken as "KD0ABC". The stored
// fields stay as typed, and toDraft() sends those.
std::optional<QString> OvWalkUpObserver::spokenName() const {
  if (nonBlank(callsign)) return ovTrim(*callsign).toUpper();
  if (nonBlank(name)) return ovTrim(*name);
  return std::nullopt;
}

bool OvWalkUpObserver::isComplete() const { return nonBlank(name) || nonBlank(callsign); }

// The first field present wins, in this order, and is returned unaltered.
std::optional<QString> OvRosterObserver::spokenName() const {
  if (callsign) return callsign;
  if (handle) return handle;
  return fullName;
}

std::optional<QString> OvRelayObserver::spokenName() const {
  return std::visit([](const auto& o) { return o.spokenName(); }, _kind);
}

bool OvRelayObserver::isComplete() const {
  return std::visit([](const auto& o) { return o.isComplete(); }, _kind);
}

// The limit is tested before rounding: 9.96 takes the one-decimal branch, rounds to 10.0 and reads
// "10", while 16.09 reads "16".
QString OvEventOffset::distanceText() const {
  return distance >= 10 ? ovFixed(distance, 0) : ovFixedTrimmed(distance, 1);
}

// The shorter way round the circle: headings 350 and 10 differ by 340, which becomes 20, and
// agrees() still accepts that.
double OvHeadingCheck::differenceDeg() const {
  double d = std::fmod(std::abs(headingDeg - bearingDeg), 360.0);
  if (d > 180) d = 360 - d;
  return d;
}

// The clock is read once here, so the time seen starts as the moment the wizard was made until
// setOccurredTime() changes it.
OvReportWizard::OvReportWizard(std::optional<LatLng> startPoint, OvReportMode mode,
                               std::optional<OvSpotterStanding> standing,
                               std::optional<std::vector<OvEventType>> typeOrder, OvClock& clock,
                               QObject* parent)
    : OvNotifier(parent),
      _clock(clock),
      _mode(mode),
      _standing(std::move(standing)),
      _startPoint(startPoint),
      _occurredAt(clock.now()),
      _metric(OvSettings::displayUnits() == OvUnitSystem::metric),
      _clock24(OvSettings::displayClock24()) {
  // The key is made once and goes into each draft of this wizard, so a second attempt after a
  // refusal carries the same key. A later change of the time seen does not alter it. The counter
  // separates two wizards whose microsecond counts are equal.
  _submissionKey = QStringLiteral("m-%1-%2")
                       .arg(_occurredAt.time_since_epoch().count())
                       .arg(gWizardNumber.fetch_add(1));
  if (typeOrder) {
    QStringList slugs;
    for (const auto t : *typeOrder) slugs << slug(t);
    _typeOrder = ovOrderedBy(slugs);
  } else {
    _typeOrder.assign(kOvEventDefaultOrder.begin(), kOvEventDefaultOrder.end());
  }
}

// ---- steps ----

std::vector<OvReportStep> OvReportWizard::steps() const {
  // _stepIndex is a position in this list. The mode is constant, so an index keeps its meaning for
  // the wizard's whole life; what is 0 in one's own report and 1 in a relay.
  if (_mode == OvReportMode::relay)
    return {Step::who, Step::what, Step::details, Step::where, Step::photo, Step::send};
  return {Step::what, Step::details, Step::where, Step::photo, Step::send};
}

// The index needs no check: next() stops at the last step, back() stops at 0 and goTo() takes only
// positions found in the list.
OvReportStep OvReportWizard::step() const { return steps()[std::size_t(_stepIndex)]; }

// An empty list means the step is complete. The texts are phrases for the user, and any step can
// be asked about, not just the current one.
QStringList OvReportWizard::blockersFor(OvReportStep step) const {
  QStringList out;
  switch (step) {
    case Step::who:
      if (_mode != OvReportMode::relay) break;
      if (!relayOrg()) out << QStringLiteral("an organisation to relay for");
      // Only a walk-up can be picked and still incomplete; directory and roster observers report
      // themselves complete.
      if (!_observer)
        out << QStringLiteral("who saw it");
      else if (_observer->as<OvWalkUpObserver>() && !_observer->isComplete())
        out << QStringLiteral("their name or callsign");
      break;
    case Step::what:
      if (!_eventType) out << QStringLiteral("what was seen");
      break;
    // The two true arguments stand for the event point and the photo, which composition() fills
    // with the real state. Passing them as present keeps their absence out of this step; the where
    // and photo steps report it themselves.
    case Step::details:
      if (!_eventType)
        out << QStringLiteral("what was seen");
      else
        out << composeReport(_answers, *_eventType, true, true).missing;
      break;
    // A relay starts with the source saidOnAir, so it needs the spotter's point until the source
    // is set to unknown. In one's own report a missing receiver fix does not block.
    case Step::where:
      if (_mode == OvReportMode::relay && _positionSource == OvSpotterPositionSource::saidOnAir &&
          !_relaySpotterPoint)
        out << QStringLiteral("where the spotter was");
      if (!_eventPoint) out << QStringLiteral("where it is");
      break;
    // A photo is compulsory for hail alone, and a storm photo does not stand in for it.
    case Step::photo:
      if (_eventType == OvEventType::hail && !_photo) out << QStringLiteral("a photo of the hail");
      break;
    // Problems marked by the server count too, so after a refusal with marked words the step stays
    // blocked until the notes change.
    case Step::send:
      if (!notesProblems().empty()) out << QStringLiteral("notes without the marked words");
      break;
  }
  return out;
}

// Going back or staying is allowed whatever is missing. Going forward needs each step before the
// target to be complete, but not the target itself: in one's own report, jumping from what (0) to
// where (2) checks what and details only.
bool OvReportWizard::canReach(OvReportStep target) const {
  const auto all = steps();
  const auto at = std::find(all.begin(), all.end(), target);
  if (at == all.end()) return false;
  const int index = int(at - all.begin());
  if (index <= _stepIndex) return true;
  for (int i = 0; i < index; ++i)
    if (!blockersFor(all[std::size_t(i)]).isEmpty()) return false;
  return true;
}

// True means the wizard is now on the target, including when it already was; listeners hear only
// of a real move.
bool OvReportWizard::goTo(OvReportStep target) {
  if (!canReach(target)) return false;
  const auto all = steps();
  const int index = int(std::find(all.begin(), all.end(), target) - all.begin());
  if (index != _stepIndex) {
    _stepIndex = index;
    notifyListeners();
  }
  return true;
}

// Only the current step is checked here, whereas canReach() also looks at the earlier ones. An
// answer undone further back is therefore caught by isComplete() at submit.
bool OvReportWizard::next() {
  if (isLastStep() || !canAdvance()) return false;
  ++_stepIndex;
  notifyListeners();
  return true;
}

// On the last step with nothing missing this returns false without marking anything, as there is
// no further step and no blocker to show.
bool OvReportWizard::advance() {
  if (next()) return true;
  if (!canAdvance()) markAttempted(step());
  return false;
}

bool OvReportWizard::back() {
  if (_stepIndex == 0) return false;
  --_stepIndex;
  notifyListeners();
  return true;
}

// The set reports whether the step was new, so repeated presses on a blocked button notify once.
void OvReportWizard::markAttempted(OvReportStep step) {
  if (_attempted.insert(step).second) notifyListeners();
}

bool OvReportWizard::showsBlockers() const { return attempted(step()) && !canAdvance(); }

bool OvReportWizard::isComplete() const { return !firstIncompleteStep(); }

bool OvReportWizard::isLastStep() const { return _stepIndex == int(steps().size()) - 1; }

std::optional<OvReportStep> OvReportWizard::firstIncompleteStep() const {
  for (const auto s : steps())
    if (!blockersFor(s).isEmpty()) return s;
  return std::nullopt;
}

// The order of the tests matters: the last step must return first, because the lookup of the
// following step reads one past the current index.
QString OvReportWizard::primaryLabel() const {
  if (isLastStep())
    return _mode == OvReportMode::relay ? QStringLiteral("Send relay")
                                        : QStringLiteral("Send report");
  const Step current = step();
  if (current == Step::what && !_eventType) return QStringLiteral("Pick a type");
  // For hail the label never offers to skip, since the photo is required there; a storm photo
  // alone also ends the offer for other types.
  if (current == Step::photo && _eventType != OvEventType::hail && !_photo && !_stormPhoto)
    return QStringLiteral("Skip photo");
  const Step following = steps()[std::size_t(_stepIndex) + 1];
  if (following == Step::send) return QStringLiteral("Next: Review");
  return QStringLiteral("Next: ") + label(following);
}

// ---- type ----

bool OvReportWizard::setTypeOrder(const std::vector<OvEventType>& order) {
  if (_eventType) return false;
  QStringList slugs;
  for (const auto t : order) slugs << slug(t);
  auto ordered = ovOrderedBy(slugs);
  if (ordered != _typeOrder) {
    _typeOrder = std::move(ordered);
    notifyListeners();
  }
  return true;
}

// Shares its cut with moreTypes(), so together they give the whole order once. With fewer than
// eight types this returns them all and moreTypes() is empty.
std::vector<OvEventType> OvReportWizard::priorityTypes() const {
  const auto n = std::min<std::size_t>(priorityCount, _typeOrder.size());
  return {_typeOrder.begin(), _typeOrder.begin() + std::ptrdiff_t(n)};
}

std::vector<OvEventType> OvReportWizard::moreTypes() const {
  const auto n = std::min<std::size_t>(priorityCount, _typeOrder.size());
  return {_typeOrder.begin() + std::ptrdiff_t(n), _typeOrder.end()};
}

// Answers are tied to the fields of one type, so they cannot outlive it. Choosing the same type
// again returns early and keeps them.
void OvReportWizard::setType(OvEventType type) {
  if (_eventType == type) return;
  _eventType = type;
  _answers = {};
  notifyListeners();
}

// Moves on only from the what step, so a type changed from elsewhere leaves the user where they
// are.
void OvReportWizard::chooseType(OvEventType type) {
  setType(type);
  if (step() == Step::what) next();
}

// A reference is returned, so the case without a type needs an empty object that outlives the
// call.
const OvReportFields& OvReportWizard::fields() const {
  static const OvReportFields none;
  return _eventType ? ovReportFields(*_eventType) : none;
}

// ---- answers ----

void OvReportWizard::answer(const QString& key, std::optional<OvAnswer> value) {
  // None removes the key, so an unanswered question has no entry at all. Listeners are notified
  // even when the value is unchanged.
  if (value)
    _answers[key] = std::move(*value);
  else
    _answers.erase(key);
  notifyListeners();
}

// A value under this key that is not a list is treated as no picks and gets replaced.
void OvReportWizard::toggleChip(const QString& key, const QString& option) {
  QStringList picked;
  if (const auto it = _answers.find(key); it != _answers.end())
    if (const auto* list = std::get_if<QStringList>(&it->second)) picked = *list;
  if (picked.contains(option))
    picked.removeAll(option);
  else
    picked << option;
  // Switching off the last option erases the key rather than storing an empty list, so the
  // question counts as unanswered again.
  answer(key, picked.isEmpty() ? std::nullopt : std::optional<OvAnswer>(picked));
}

void OvReportWizard::setMagnitude(std::optional<double> value) {
  answer(QStringLiteral("magnitude"), value ? std::optional<OvAnswer>(*value) : std::nullopt);
}

void OvReportWizard::setMethod(std::optional<QString> method) {
  answer(QStringLiteral("method"),
         method ? std::optional<OvAnswer>(std::move(*method)) : std::nullopt);
}

// An answer held as something other than text reads as none.
std::optional<QString> OvReportWizard::method() const {
  const auto it = _answers.find(QStringLiteral("method"));
  if (it == _answers.end()) return std::nullopt;
  if (const auto* text = std::get_if<QString>(&it->second)) return *text;
  return std::nullopt;
}

bool OvReportWizard::magnitudeMeasured() const { return method() == QLatin1String("Measured"); }

std::optional<QString> OvReportWizard::hailReference() const {
  const auto it = _answers.find(QStringLiteral("magnitude"));
  if (it == _answers.end()) return std::nullopt;
  if (const auto* inches = std::get_if<double>(&it->second)) return ovHailReferenceName(*inches);
  return std::nullopt;
}

// The reference is stored as its size in inches under the magnitude key, just like a typed size.
// An unknown name changes nothing.
void OvReportWizard::pickHailReference(const QString& name) {
  for (const auto& ref : ovHailReferences)
    if (name == QLatin1String(ref.name)) {
      setMagnitude(ref.inches);
      return;
    }
}

// ---- time seen ----

void OvReportWizard::setOccurredTime(int hour, int minute) {
  // An impossible time is ignored without notifying, and the earlier value stays.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const OvInstant now = _clock.now();
  const QDate today = ovToDateTime(now, zone).date();
  // The date must be today's in the local zone, since hour and minute are local. At 00:10,
  // entering 23:50 first gives tonight, which is still ahead, and so ends up as yesterday 23:50.
  OvInstant at = ovFromDateTime(QDateTime(today, QTime(hour, minute), zone));
  // The same clock time on the day before, not 24 hours back: a day with a daylight-saving
  // change is 23 or 25 hours long.
  if (at > now) at = ovFromDateTime(QDateTime(today.addDays(-1), QTime(hour, minute), zone));
  _occurredAt = at;
  notifyListeners();
}

// Held at zero in case the clock now reads earlier than the time seen.
std::chrono::microseconds OvReportWizard::occurredAgo() const {
  return std::max(std::chrono::microseconds(0), _clock.now() - _occurredAt);
}

// ---- notes ----

void OvReportWizard::setNotes(const QString& text) {
  // The limit counts graphemes, not code units, so an emoji made of several units is not split.
  // Typing past 280 gives the same cut text and returns before anything is cleared.
  QString cut = ovGraphemePrefix(text, notesLimit);
  if (cut == _notes) return;
  _notes = std::move(cut);
  // The server's spans are positions in the old text and would mark the wrong words in the new
  // one. The message goes with them only if the refusal had marked words in the notes; otherwise
  // it stays until the next submit.
  _serverProblems.clear();
  if (_notesRefused) _refusalMessage.reset();
  _recheckNotes();
  notifyListeners();
}

// Both results hold for the current text, so this must run after each change to the notes or to
// the kept words.
void OvReportWizard::_recheckNotes() {
  _localProblems = checkNotes(_notes);
  _suggestions = suggestSpelling(_notes, _keptWords);
}

int OvReportWizard::notesRemaining() const { return notesLimit - int(ovGraphemeCount(_notes)); }

std::vector<OvNotesProblem> ovVisibleNotesProblems(const std::vector<OvNotesProblem>& local,
                                                   const std::vector<OvNotesProblem>& server) {
  if (server.empty()) return local;
  std::vector<OvNotesProblem> out = local;
  for (const auto& s : server) {
    // Ends are exclusive: beside a local 5 to 9, a server span 9 to 12 is kept and one from 8 to
    // 12 is dropped.
    const bool overlaps = std::any_of(local.begin(), local.end(), [&](const OvNotesProblem& l) {
      return s.start < l.end && l.start < s.end;
    });
    if (!overlaps) out.push_back(s);
  }
  // The server's spans were appended behind the local ones, so sorting restores reading order;
  // stability keeps equal starts in the order they were added.
  std::stable_sort(out.begin(), out.end(), [](const OvNotesProblem& a, const OvNotesProblem& b) {
    return a.start < b.start;
  });
  return out;
}

std::vector<OvNotesProblem> OvReportWizard::notesProblems() const {
  return ovVisibleNotesProblems(_localProblems, _serverProblems);
}

// Stored in lower case, so keeping a word once covers its other capitalisations here. The notes do
// not change, and the server's spans stay valid.
void OvReportWizard::keepWord(const QString& word) {
  const QString lower = word.toLower();
  if (_keptWords.contains(lower)) return;
  _keptWords.insert(lower);
  _recheckNotes();
  notifyListeners();
}

// Goes through setNotes(), so a longer replacement is still cut to the limit and the checks run
// again.
void OvReportWizard::applySuggestion(const OvSpellingSuggestion& suggestion) {
  const QString applied = applySpelling(_notes, suggestion);
  if (applied != _notes) setNotes(applied);
}

void OvReportWizard::removeProblem(const OvNotesProblem& problem) {
  setNotes(removeNotesProblem(_notes, problem));
}

// ---- relay ----

std::optional<OvSpotterOrg> OvReportWizard::relayOrg() const {
  // The first organisation where the spotter is operator or admin wins over list order; with none,
  // the first is used. For roles member, admin the second one is chosen.
  if (!_standing || _standing->orgs.empty()) return std::nullopt;
  for (const auto& org : _standing->orgs)
    if (org.role == QLatin1String("operator") || org.role == QLatin1String("admin")) return org;
  return _standing->orgs.front();
}

void OvReportWizard::setObserver(std::optional<OvRelayObserver> observer) {
  _observer = std::move(observer);
  notifyListeners();
}

QString OvReportWizard::spotterName() const {
  if (_mode == OvReportMode::self) return QStringLiteral("you");
  if (_observer)
    if (auto spoken = _observer->spokenName()) return *spoken;
  return QStringLiteral("the spotter");
}

// False means the source is not offered; choosing the current one again succeeds silently. Unknown
// also drops the spotter's point and turns the map back to the event, since setting that point
// would switch the source back to saidOnAir.
bool OvReportWizard::setPositionSource(OvSpotterPositionSource source) {
  if (!available(source)) return false;
  if (source == _positionSource) return true;
  _positionSource = source;
  if (source == OvSpotterPositionSource::unknown) {
    _relaySpotterPoint.reset();
    _placing = OvPlacingPoint::event;
  }
  notifyListeners();
  return true;
}

OvPlacingPoint OvReportWizard::placing() const {
  return _mode == OvReportMode::relay ? _placing : OvPlacingPoint::event;
}

// Placing the spotter implies a known position, so the source follows. Going back to the event
// leaves the source as it is.
void OvReportWizard::setPlacing(OvPlacingPoint placing) {
  if (_mode != OvReportMode::relay || placing == _placing) return;
  _placing = placing;
  if (placing == OvPlacingPoint::spotter) _positionSource = OvSpotterPositionSource::saidOnAir;
  notifyListeners();
}

// ---- points ----

QCoro::Task<void> OvReportWizard::locate(FixFunction fix) {
  // One fix at a time: a second call ends at once without asking for another.
  if (_locating) co_return;
  _locating = true;
  notifyListeners();
  // The wizard can be deleted during the wait, so after it no member may be touched before this
  // pointer is tested.
  QPointer<OvReportWizard> self(this);
  OvSpotterFix got;
  try {
    auto pending = fix();
    got = co_await std::move(pending);
  } catch (...) {
    // The flag must be cleared before rethrowing, or later calls to locate() would return at the
    // guard.
    if (self) {
      _locating = false;
      notifyListeners();
    }
    throw;
  }
  if (!self) co_return;
  // Point and accuracy are replaced together, so the accuracy kept belongs to the point kept.
  if (got.point) {
    _fixPoint = got.point;
    _fixAccuracyM = got.accuracyM;
  }
  _locating = false;
  notifyListeners();
}

// Asks placing() rather than the field, so one's own report sets the event point.
void OvReportWizard::placeAt(LatLng point) {
  if (placing() == OvPlacingPoint::spotter)
    setRelaySpotterPoint(point);
  else
    setEventPoint(point);
}

void OvReportWizard::setEventPoint(std::optional<LatLng> point) {
  _eventPoint = point;
  notifyListeners();
}

// Clearing the point also selects saidOnAir, so the where step then asks for the position again.
void OvReportWizard::setRelaySpotterPoint(std::optional<LatLng> point) {
  _relaySpotterPoint = point;
  _positionSource = OvSpotterPositionSource::saidOnAir;
  notifyListeners();
}

// In a relay the device's fix is not used, because the device is with the person relaying and not
// with the spotter.
std::optional<LatLng> OvReportWizard::spotterPoint() const {
  if (_mode == OvReportMode::self) return _fixPoint;
  if (_positionSource == OvSpotterPositionSource::saidOnAir) return _relaySpotterPoint;
  return std::nullopt;
}

// While the spotter is being placed, the event point is passed over in favour of the start point.
// Otherwise the order is event, spotter, start.
std::optional<LatLng> OvReportWizard::mapStart() const {
  std::optional<LatLng> out;
  if (_mode == OvReportMode::relay && _placing == OvPlacingPoint::spotter)
    out = _relaySpotterPoint;
  else
    out = _eventPoint ? _eventPoint : spotterPoint();
  return out ? out : _startPoint;
}

// None until both points are set, or when offsetBetween() yields nothing. Only the distance
// depends on the units; the bearing passes through.
std::optional<OvEventOffset> OvReportWizard::eventOffset() const {
  const auto from = spotterPoint();
  if (!from || !_eventPoint) return std::nullopt;
  const auto offset = offsetBetween(*from, *_eventPoint);
  if (!offset) return std::nullopt;
  if (_metric)
    return OvEventOffset{offset->miles / kMilesPerKm, QStringLiteral("km"), offset->bearing};
  return OvEventOffset{offset->miles, QStringLiteral("mi"), offset->bearing};
}

std::optional<QString> OvReportWizard::eventFromSpotter() const {
  const auto offset = eventOffset();
  if (!offset) return std::nullopt;
  return offset->distanceText() + u' ' + offset->unit + u' ' +
         QString::fromLatin1(compassPoint(offset->bearingDeg)) + QStringLiteral(" of ") +
         spotterName();
}

// ---- photo ----

void OvReportWizard::setPhoto(std::optional<OvSpotterPhoto> photo) {
  _photo = std::move(photo);
  notifyListeners();
}

// Photo and heading are replaced as a pair, so a new photo without a heading does not inherit the
// old one.
void OvReportWizard::setStormPhoto(std::optional<OvSpotterPhoto> photo,
                                   std::optional<double> headingDeg) {
  _stormPhoto = std::move(photo);
  _stormHeadingDeg = headingDeg;
  notifyListeners();
}

std::optional<OvHeadingCheck> OvReportWizard::headingCheck() const {
  if (!_stormHeadingDeg) return std::nullopt;
  // The place where the picture was taken is preferred, as the spotter may have moved since;
  // without it the spotter's point is used.
  const auto origin = _stormPhoto && _stormPhoto->point ? _stormPhoto->point : spotterPoint();
  if (!origin || !_eventPoint || !offsetBetween(*origin, *_eventPoint)) return std::nullopt;
  // fmod keeps the sign, so -30 stays -30 and becomes 330. A tiny negative value plus 360 can
  // round to exactly 360, which the last test turns into 0 to keep the range half-open.
  double heading = std::fmod(*_stormHeadingDeg, 360.0);
  if (heading < 0) heading += 360;
  if (heading >= 360) heading = 0;
  return OvHeadingCheck{heading, bearingBetween(*origin, *_eventPoint)};
}

// ---- output ----

OvReportComposition OvReportWizard::composition() const {
  // Unlike the details step, this passes the real presence of the point and the photo; a storm
  // photo does not count as one.
  if (!_eventType) return {};
  return composeReport(_answers, *_eventType, _eventPoint.has_value(), _photo.has_value());
}

QString OvReportWizard::remarks() const {
  QStringList parts;
  const QString text = composition().text;
  if (!text.isEmpty()) parts << text;
  const QString notes = ovTrim(_notes);
  if (!notes.isEmpty()) parts << notes;
  return parts.join(u' ');
}

QString OvReportWizard::narrative() const {
  OvNarrativeInput in;
  in.type = _eventType;
  in.spotterPoint = spotterPoint();
  in.eventPoint = _eventPoint;
  // Either photo counts here, whereas composition() looks at the report photo alone.
  in.hasPhoto = _photo || _stormPhoto;
  in.metric = _metric;
  in.use24h = _clock24;
  in.now = _clock.now();
  in.seenAt = _occurredAt;
  if (_mode == OvReportMode::relay) {
    if (const auto org = relayOrg()) in.relayOrgName = org->name;
    if (_observer) in.observerName = _observer->spokenName();
  }
  return composeNarrative(_answers, in);
}

// The receiver's fix decides in one's own report, even if the event itself was placed on the map.
QString OvReportWizard::locationMethod() const {
  if (_mode == OvReportMode::relay) return QStringLiteral("relayed");
  return _fixPoint ? QStringLiteral("device_gps") : QStringLiteral("map_pin");
}

// The report photo wins over the storm photo. The pointer leads into the wizard's own members, so
// it must not be kept past a call that sets a photo.
const OvSpotterPhoto* OvReportWizard::_photoInUse() const {
  if (_photo) return &*_photo;
  if (_stormPhoto) return &*_stormPhoto;
  return nullptr;
}

// Needs only a type and does not look at blockers; submit() checks those first.
std::optional<OvSpotterDraft> OvReportWizard::toDraft() const {
  if (!_eventType) return std::nullopt;
  const auto c = composition();
  OvSpotterDraft d;
  d.eventType = *_eventType;
  d.occurredAt = _occurredAt;
  d.submissionKey = _submissionKey;
  d.magnitudeValue = c.magnitude;
  d.magnitudeMeasured = c.measured;
  d.onGround = c.onGround;
  d.damageObserved = c.damageSeen;
  d.remarks = remarks();
  d.spotterPoint = spotterPoint();
  // The accuracy describes the device's fix, which is the spotter's point only in one's own
  // report.
  if (_mode == OvReportMode::self) d.spotterAccuracyM = _fixAccuracyM;
  d.eventPoint = _eventPoint;
  if (const auto* p = _photoInUse()) {
    d.photoPath = p->path;
    d.photoLiveCapture = p->liveCapture;
    d.photoCapturedAt = p->capturedAt;
    d.photoPoint = p->point;
    // The heading belongs to the storm photo, so it is sent only when that is the photo in use and
    // was captured live.
    if (!_photo && p->liveCapture) d.photoHeadingDeg = _stormHeadingDeg;
  }
  d.locationMethod = locationMethod();
  if (_mode == OvReportMode::relay) {
    if (const auto org = relayOrg()) d.relayOrgId = org->id;
    if (_observer) {
      // A walk-up is described by the typed details, while directory and roster observers are
      // identified by user id alone.
      if (const auto* walkUp = _observer->as<OvWalkUpObserver>()) {
        d.observerName = walkUp->name;
        d.observerCallsign = walkUp->callsign;
        d.observerPhone = walkUp->phone;
        d.observerEmail = walkUp->email;
      } else if (const auto* dir = _observer->as<OvDirectoryObserver>()) {
        d.observerUserId = dir->userId;
      } else if (const auto* roster = _observer->as<OvRosterObserver>()) {
        d.observerUserId = roster->userId;
      }
    }
  }
  return d;
}

QCoro::Task<std::optional<OvFileOutcome>> OvReportWizard::submit(FileFunction file) {
  if (_sending || !isComplete()) co_return std::nullopt;
  const auto draft = toDraft();
  if (!draft) co_return std::nullopt;
  // Set before the wait, so a second press meanwhile gets none and files nothing. The previous
  // refusal is cleared at the same time.
  _sending = true;
  _refusalMessage.reset();
  _notesRefused = false;
  _serverProblems.clear();
  notifyListeners();

  // The notes can still be edited during the wait; this copy shows later whether the returned
  // spans fit the text.
  const QString sentNotes = _notes;
  QPointer<OvReportWizard> self(this);
  OvFileOutcome outcome;
  try {
    auto pending = file(*draft);
    outcome = co_await std::move(pending);
  } catch (...) {
    if (self) {
      _sending = false;
      notifyListeners();
    }
    throw;
  }
  // The caller still gets the outcome when the wizard is gone, but no member is touched.
  if (!self) co_return outcome;
  // The refusal is stored before sending ends, so one notification shows both.
  if (outcome.remarksRejected()) _takeRefusal(outcome, sentNotes, *draft);
  _sending = false;
  notifyListeners();
  co_return outcome;
}

void OvReportWizard::_takeRefusal(const OvFileOutcome& outcome, const QString& sentNotes,
                                  const OvSpotterDraft& draft) {
  _refusalMessage = outcome.message;
  // The server's spans refer to the full remarks, in which the notes follow the composed text, so
  // they must be mapped onto the notes. If those were edited meanwhile, only the message is kept.
  if (_notes == sentNotes)
    _serverProblems = ovNotesProblemsFromRemarks(
        _notes, outcome.problems, draft.remarks ? ovTrim(*draft.remarks) : QString());
  // True only if at least one span landed in the notes; setNotes() relies on this to decide
  // whether an edit dismisses the message.
  _notesRefused = !_serverProblems.empty();
}
