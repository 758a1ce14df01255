#pragma once
// OvReportWizard: the state behind one run of the report wizard. It holds what the spotter
// enters for one report, in their own name or relayed for an organisation, knows what each
// step still lacks and where the spotter may go, writes the main button's label, composes
// the texts, screens the notes, makes the draft and files it. It does no I/O of its own:
// the fix and the filing are functions the screen hands in (the session's fix and file).

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/enum_label.h"
#include "core/notifier.h"
#include "models/notes_check.h"
#include "models/report_form.h"
#include "models/spotter_draft.h"
#include "models/spotter_filing.h"

enum class OvReportMode { self, relay };

enum class OvReportStep { who, what, details, where, photo, send };
inline constexpr std::array<OvEnumEntry<OvReportStep>, 6> kOvReportSteps{{
    {OvReportStep::who, "who", "Who"},
    {OvReportStep::what, "what", "What"},
    {OvReportStep::details, "details", "Details"},
    {OvReportStep::where, "where", "Where"},
    {OvReportStep::photo, "photo", "Photo"},
    {OvReportStep::send, "send", "Send"},
}};
constexpr const auto& ovEnumTable(OvReportStep) { return kOvReportSteps; }
static_assert(ovEnumTableInOrder(kOvReportSteps));

// Where a relayed spotter's own position comes from; APRS is shown but not offered yet.
enum class OvSpotterPositionSource { saidOnAir, unknown, aprs };
inline constexpr std::array<OvEnumEntry<OvSpotterPositionSource>, 3> kOvSpotterPositionSources{{
    {OvSpotterPositionSource::saidOnAir, "saidOnAir", "Said on air"},
    {OvSpotterPositionSource::unknown, "unknown", "Unknown"},
    {OvSpotterPositionSource::aprs, "aprs", "APRS"},
}};
constexpr const auto& ovEnumTable(OvSpotterPositionSource) { return kOvSpotterPositionSources; }
static_assert(ovEnumTableInOrder(kOvSpotterPositionSources));
bool available(OvSpotterPositionSource source);

// Which point the placement map sets in a relay.
enum class OvPlacingPoint { event, spotter };

// Someone typed in by hand.
struct OvWalkUpObserver {
  std::optional<QString> name;
  std::optional<QString> callsign;
  std::optional<QString> phone;
  std::optional<QString> email;

  std::optional<QString> spokenName() const;
  bool isComplete() const;
};

// Someone picked from the spotter directory.
struct OvDirectoryObserver {
  long long userId = 0;
  std::optional<QString> handle;
  std::optional<QString> callsign;

  std::optional<QString> spokenName() const { return callsign ? callsign : handle; }
  bool isComplete() const { return true; }
};

// Someone picked from an organisation's roster.
struct OvRosterObserver {
  long long userId = 0;
  std::optional<QString> handle;
  std::optional<QString> fullName;
  std::optional<QString> callsign;
  std::optional<QString> team;

  std::optional<QString> spokenName() const;
  bool isComplete() const { return true; }
};

// Who saw what a relay reports: one of the three kinds.
class OvRelayObserver {
 public:
  using Kind = std::variant<OvWalkUpObserver, OvDirectoryObserver, OvRosterObserver>;
  OvRelayObserver(OvWalkUpObserver o) : _kind(std::move(o)) {}
  OvRelayObserver(OvDirectoryObserver o) : _kind(std::move(o)) {}
  OvRelayObserver(OvRosterObserver o) : _kind(std::move(o)) {}

  // How the observer is named in texts, or none.
  std::optional<QString> spokenName() const;
  bool isComplete() const;
  const Kind& kind() const { return _kind; }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&_kind);
  }

 private:
  Kind _kind;
};

// Where the event lies seen from the spotter.
struct OvEventOffset {
  double distance = 0;  // kilometres in a metric wizard, else miles
  QString unit;         // "km" or "mi"
  double bearingDeg = 0;

  // Whole from 10 up, else one decimal without a trailing ".0": "2.5", "3", "16".
  QString distanceText() const;
};

// Whether a live photo's compass heading points at the event.
struct OvHeadingCheck {
  double headingDeg = 0;  // [0, 360)
  double bearingDeg = 0;  // from the photo's point to the event

  double differenceDeg() const;  // [0, 180]
  bool agrees() const { return differenceDeg() <= 20; }
};

// The problems to mark in the notes: every local one, then each server one that overlaps
// none of them, in start order. A local problem wins on the same words.
std::vector<OvNotesProblem> ovVisibleNotesProblems(const std::vector<OvNotesProblem>& local,
                                                   const std::vector<OvNotesProblem>& server);

class OvReportWizard : public OvNotifier {
  Q_OBJECT
 public:
  // Yields the receiver's point and accuracy (the session's fix).
  using FixFunction = std::function<QCoro::Task<OvSpotterFix>()>;
  // Files one draft (the session's file).
  using FileFunction = std::function<QCoro::Task<OvFileOutcome>(OvSpotterDraft)>;

  static constexpr int priorityCount = 8;
  static constexpr int notesLimit = 280;

  // Reads the display units and the 24-hour flag now; a running wizard keeps them.
  OvReportWizard(std::optional<LatLng> startPoint, OvReportMode mode,
                 std::optional<OvSpotterStanding> standing,
                 std::optional<std::vector<OvEventType>> typeOrder,
                 OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  // State the screens read.
  OvClock& clock() const { return _clock; }
  OvReportMode mode() const { return _mode; }
  const std::optional<OvSpotterStanding>& standing() const { return _standing; }
  const std::optional<LatLng>& startPoint() const { return _startPoint; }
  const QString& submissionKey() const { return _submissionKey; }
  int stepIndex() const { return _stepIndex; }
  const std::vector<OvEventType>& typeOrder() const { return _typeOrder; }
  std::optional<OvEventType> eventType() const { return _eventType; }
  const OvAnswers& answers() const { return _answers; }
  const QString& notes() const { return _notes; }
  const std::vector<OvSpellingSuggestion>& suggestions() const { return _suggestions; }
  const std::optional<QString>& refusalMessage() const { return _refusalMessage; }
  const std::optional<LatLng>& fixPoint() const { return _fixPoint; }
  std::optional<double> fixAccuracyM() const { return _fixAccuracyM; }
  bool locating() const { return _locating; }
  OvSpotterPositionSource positionSource() const { return _positionSource; }
  const std::optional<LatLng>& relaySpotterPoint() const { return _relaySpotterPoint; }
  const std::optional<LatLng>& eventPoint() const { return _eventPoint; }
  const std::optional<OvRelayObserver>& observer() const { return _observer; }
  const std::optional<OvSpotterPhoto>& photo() const { return _photo; }
  const std::optional<OvSpotterPhoto>& stormPhoto() const { return _stormPhoto; }
  std::optional<double> stormHeadingDeg() const { return _stormHeadingDeg; }
  bool sending() const { return _sending; }

  // Steps.
  std::vector<OvReportStep> steps() const;
  OvReportStep step() const;
  QStringList blockersFor(OvReportStep step) const;
  QStringList blockers() const { return blockersFor(step()); }
  bool canAdvance() const { return blockers().isEmpty(); }
  bool canReach(OvReportStep step) const;
  bool goTo(OvReportStep step);
  bool next();
  // next(); when blocked, marks the step attempted so that its blockers show.
  bool advance();
  bool back();
  void markAttempted(OvReportStep step);
  bool attempted(OvReportStep step) const { return _attempted.contains(step); }
  bool showsBlockers() const;
  bool isComplete() const;
  bool isLastStep() const;
  std::optional<OvReportStep> firstIncompleteStep() const;
  QString primaryLabel() const;

  // Type.
  // Refused once a type is chosen, so a late order never reshuffles the types under it.
  bool setTypeOrder(const std::vector<OvEventType>& order);
  std::vector<OvEventType> priorityTypes() const;
  std::vector<OvEventType> moreTypes() const;
  // Another type empties the answers.
  void setType(OvEventType type);
  void chooseType(OvEventType type);
  const OvReportFields& fields() const;

  // Answers.
  void answer(const QString& key, std::optional<OvAnswer> value);
  void toggleChip(const QString& key, const QString& option);
  void setMagnitude(std::optional<double> value);
  void setMethod(std::optional<QString> method);
  std::optional<QString> method() const;
  bool magnitudeMeasured() const;
  std::optional<QString> hailReference() const;
  void pickHailReference(const QString& name);

  // Time seen.
  OvInstant occurredAt() const { return _occurredAt; }
  // Today at that local time, or yesterday when that is still ahead.
  void setOccurredTime(int hour, int minute);
  std::chrono::microseconds occurredAgo() const;

  // Notes.
  void setNotes(const QString& text);
  int notesRemaining() const;
  std::vector<OvNotesProblem> notesProblems() const;
  void keepWord(const QString& word);
  void applySuggestion(const OvSpellingSuggestion& suggestion);
  void removeProblem(const OvNotesProblem& problem);

  // Relay.
  std::optional<OvSpotterOrg> relayOrg() const;
  void setObserver(std::optional<OvRelayObserver> observer);
  QString spotterName() const;
  bool setPositionSource(OvSpotterPositionSource source);
  OvPlacingPoint placing() const;
  void setPlacing(OvPlacingPoint placing);

  // Points. A fix without a point keeps the earlier one; a failing fix function throws to
  // the caller after `locating` is cleared.
  QCoro::Task<void> locate(FixFunction fix);
  void placeAt(LatLng point);
  void setEventPoint(std::optional<LatLng> point);
  void setRelaySpotterPoint(std::optional<LatLng> point);
  std::optional<LatLng> spotterPoint() const;
  std::optional<LatLng> mapStart() const;
  std::optional<OvEventOffset> eventOffset() const;
  std::optional<QString> eventFromSpotter() const;

  // Photo.
  void setPhoto(std::optional<OvSpotterPhoto> photo);
  void setStormPhoto(std::optional<OvSpotterPhoto> photo, std::optional<double> headingDeg);
  std::optional<OvHeadingCheck> headingCheck() const;

  // Output.
  OvReportComposition composition() const;
  QString remarks() const;
  QString narrative() const;
  QString locationMethod() const;
  std::optional<OvSpotterDraft> toDraft() const;
  // None while sending, with a blocked step or without a type. A refusal of the notes
  // places its spans on the notes unless they changed while the report was away.
  QCoro::Task<std::optional<OvFileOutcome>> submit(FileFunction file);

 private:
  void _recheckNotes();
  void _takeRefusal(const OvFileOutcome& outcome, const QString& sentNotes,
                    const OvSpotterDraft& draft);
  const OvSpotterPhoto* _photoInUse() const;

  OvClock& _clock;
  const OvReportMode _mode;
  const std::optional<OvSpotterStanding> _standing;
  const std::optional<LatLng> _startPoint;
  QString _submissionKey;
  int _stepIndex = 0;
  std::set<OvReportStep> _attempted;
  std::vector<OvEventType> _typeOrder;
  std::optional<OvEventType> _eventType;
  OvAnswers _answers;
  OvInstant _occurredAt{};
  QString _notes;
  std::vector<OvNotesProblem> _localProblems;
  std::vector<OvSpellingSuggestion> _suggestions;
  QSet<QString> _keptWords;
  std::vector<OvNotesProblem> _serverProblems;
  std::optional<QString> _refusalMessage;
  bool _notesRefused = false;
  std::optional<LatLng> _fixPoint;
  std::optional<double> _fixAccuracyM;
  bool _locating = false;
  OvSpotterPositionSource _positionSource = OvSpotterPositionSource::saidOnAir;
  std::optional<LatLng> _relaySpotterPoint;
  OvPlacingPoint _placing = OvPlacingPoint::event;
  std::optional<LatLng> _eventPoint;
  std::optional<OvRelayObserver> _observer;
  std::optional<OvSpotterPhoto> _photo;
  std::optional<OvSpotterPhoto> _stormPhoto;
  std::optional<double> _stormHeadingDeg;
  bool _sending = false;
  bool _metric = false;
  bool _clock24 = false;
};
