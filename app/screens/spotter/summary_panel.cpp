/*
 * Puts the wizard's state into words and shows them in a side panel. The free functions do the
 * wording: some give a review line, a main text with an optional detail, and ovReportChecks gives
 * a list of items that are either done or say what is needed. ReportSummaryPanel shows the checks
 * at the send step and a running summary of the report at the other steps. Its refresh throws the
 * body away and builds it anew on each change notice and whenever the furthest step changes, so
 * pointers to the body's widgets last only until the next refresh.
 */
#include "screens/spotter/summary_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "core/text_trim.h"
#include "data/settings.h"
#include "models/report_form.h"
#include "screens/spotter/photo_step.h"
#include "screens/spotter/who_step.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"

namespace {
constexpr int kLabelColumn = 76;
const QString kDot = QStringLiteral(" \u00B7 ");

// Outside text on one line, wrapped within its column.
QLabel* textLabel(const QString& text, const OvTextStyle& style) {
  return ovReportColumnText(ovReportOneLine(text), style);
}

OvTextStyle mainStyle() { return OvTextStyle{{OvText::kSans}, 14, 500, 0, 1.3, OvColors::text()}; }
OvTextStyle rowLabelStyle() {
  return OvTextStyle{{OvText::kSans}, 13, 400, 0, 1.3, OvColors::neutral400()};
}


// Rounds to four places, so 35.123456 becomes 35.1235. QString::number ignores the user's locale,
// so the decimal separator is a point and can't be confused with the comma between two
// coordinates.
QString fourDecimals(double v) { return QString::number(v, 'f', 4); }

// Lists the blockers of the given steps in order, each phrase once: a, b from one step and b, c
// from the next give "Still needs a, b, c". Steps that the current mode doesn't have are passed
// over.
QString stillNeeds(const OvReportWizard& wizard, std::initializer_list<OvReportStep> steps) {
  const auto ofMode = wizard.steps();
  QStringList phrases;
  for (const OvReportStep s : steps) {
    if (std::find(ofMode.begin(), ofMode.end(), s) == ofMode.end()) continue;
    for (const QString& p : wizard.blockersFor(s))
      if (!phrases.contains(p)) phrases << p;  // what and details both lack the type
  }
  return QStringLiteral("Still needs ") + phrases.join(QStringLiteral(", "));
}

// A step that the current mode lacks counts as clear; otherwise a check could stay open for a page
// the user cannot reach.
bool clear(const OvReportWizard& wizard, OvReportStep step) {
  const auto ofMode = wizard.steps();
  if (std::find(ofMode.begin(), ofMode.end(), step) == ofMode.end()) return true;
  return wizard.blockersFor(step).isEmpty();
}
}  // namespace

// Mixes each channel, alpha included, 45 percent of the way from the background to the well
// colour: 0.10 and 0.20 give 0.145.
QColor ovReportSideFill() {
  const QColor a = OvColors::bg(), b = OvColors::well();
  const auto mix = [](double x, double y) { return x + (y - x) * 0.45; };
  return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                          float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

// Gives an observer without any known name a visible text, so the row never ends up with an empty
// main line.
QString _named(const QStringList& parts) {
  if (parts.isEmpty()) return QStringLiteral("Not named");
  return parts.join(kDot);
}

// ---- review lines ----

std::optional<OvReviewLine> ovReportWhatLine(const OvReportWizard& wizard) {
  const auto type = wizard.eventType();
  // No type means no line at all. Callers must handle that: the review page leaves the row out,
  // while the panel shows it as not set yet.
  if (!type) return std::nullopt;
  OvReviewLine line;
  line.main = label(*type);
  const OvAnswers& answers = wizard.answers();
  const auto magnitude = answers.find(QStringLiteral("magnitude"));
  const std::optional<QString> unit = magnitudeUnit(*type);
  // The size is added only if the type has a unit and the answer really holds a number; failing
  // either, the main text stays the bare type label.
  if (magnitude != answers.end() && unit)
    if (const double* v = std::get_if<double>(&magnitude->second))
      line.main += QStringLiteral(", ") + ovNum(*v) + u' ' + *unit;

  QStringList parts;
  if (*type == OvEventType::hail)
    if (auto ref = wizard.hailReference()) parts << *ref;
  bool hasMethod = false;
  // Parts follow the order of the form's fields, not the order in which they were answered, so the
  // same answers give the same text.
  for (const auto& field : wizard.fields()) {
    const auto it = answers.find(field->key);
    switch (field->kind()) {
      case OvReportFieldKind::chips:
        // Runs over the field's options instead of the chosen list. With options A, B, C and the
        // choices C and A the result is A, C, and a choice that is not among the options is left
        // out.
        if (it != answers.end())
          if (const auto* chosen = std::get_if<QStringList>(&it->second))
            for (const QString& option : static_cast<const OvChipsField&>(*field).options)
              if (chosen->contains(option)) parts << option;
        break;
      case OvReportFieldKind::choice:
        if (it != answers.end())
          if (const auto* text = std::get_if<QString>(&it->second)) parts << *text;
        break;
      // A confirmation adds its label only when it is true; a false answer and a missing one look
      // the same here.
      case OvReportFieldKind::confirm:
        if (it != answers.end())
          if (const auto* yes = std::get_if<bool>(&it->second); yes && *yes) parts << field->label;
        break;
      // Only the presence of the field is noted. The wording is added after the loop, so that it
      // comes last wherever the field stands in the form.
      case OvReportFieldKind::method:
        hasMethod = true;
        break;
      default:
        break;
    }
  }
  QString detail = parts.join(QStringLiteral(", "));
  if (hasMethod) {
    // Any value other than Measured reads as estimated. Parts a and b then give "a, b", the dot
    // and the word; with no parts the word stands alone.
    const QString how = wizard.method() == QLatin1String("Measured") ? QStringLiteral("measured")
                                                                      : QStringLiteral("estimated");
    detail = detail.isEmpty() ? how : detail + kDot + how;
  }
  if (!detail.isEmpty()) line.detail = detail;
  return line;
}

// The main text is the offset from the spotter if there is one, else the coordinates, else "Not
// placed". The detail is never empty, because each path below sets the text about the fix.
OvReviewLine ovReportWhereLine(const OvReportWizard& wizard) {
  std::optional<QString> coordinates;
  if (const auto& p = wizard.eventPoint())
    coordinates = fourDecimals(p->latitude) + QStringLiteral(", ") + fourDecimals(p->longitude);
  QString fix;
  if (wizard.mode() == OvReportMode::relay) {
    // A relayed report without a spotter point has two wordings: a position said on air but not
    // yet placed, and a position that is unknown.
    if (!wizard.spotterPoint())
      fix = wizard.positionSource() == OvSpotterPositionSource::saidOnAir
                ? QStringLiteral("Map pin \u00B7 spotter not placed yet")
                : QStringLiteral("Map pin \u00B7 spotter position unknown");
    else
      fix = QStringLiteral("Map pin \u00B7 spotter position relayed by voice");
  } else if (!wizard.fixPoint()) {
    fix = QStringLiteral("map pin, no GPS fix");
  } else {
    fix = QStringLiteral("map pin, GPS fix");
    // The check for a finite value must come before the rounding, since NaN or infinity has no
    // defined integer result. An accuracy of 4.6 is shown as ±5 m.
    if (const auto accuracy = wizard.fixAccuracyM(); accuracy && std::isfinite(*accuracy))
      fix += QStringLiteral(" \u00B1%1 m").arg(qint64(std::round(*accuracy)));
  }
  const std::optional<QString> offset = wizard.eventFromSpotter();
  OvReviewLine line;
  line.main = offset ? *offset : coordinates ? *coordinates : QStringLiteral("Not placed");
  QStringList detail;
  // Coordinates go into the detail only when the offset has taken the main text, so they do not
  // appear twice.
  if (offset && coordinates) detail << *coordinates;
  detail << fix;
  line.detail = detail.join(kDot);
  return line;
}

// Trims first and tests afterwards, so a text of blanks counts as absent and callers get the
// trimmed text: " a " comes back as "a".
std::optional<QString> ovReportNonBlank(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = ovTrim(*text);
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// The callsign comes first for each kind of observer. If it and the names are all absent, _named
// supplies the fallback text.
QString ovReportObserverName(const OvRelayObserver& observer) {
  QStringList parts;
  if (const auto* r = observer.as<OvRosterObserver>()) {
    if (r->callsign) parts << *r->callsign;
    // On the roster the handle only stands in for a missing full name, while a directory entry
    // shows its handle beside the callsign.
    if (r->fullName)
      parts << *r->fullName;
    else if (r->handle)
      parts << *r->handle;
  } else if (const auto* d = observer.as<OvDirectoryObserver>()) {
    if (d->callsign) parts << *d->callsign;
    if (d->handle) parts << *d->handle;
  } else if (const auto* w = observer.as<OvWalkUpObserver>()) {
    // Walk-up details go through the blank test before use, so empty input leaves no stray dot in
    // the joined name. The callsign is put in capitals for display only.
    if (auto c = ovReportNonBlank(w->callsign)) parts << c->toUpper();
    if (auto n = ovReportNonBlank(w->name)) parts << *n;
  }
  return _named(parts);
}

std::optional<OvReviewLine> ovReportObserverLine(const OvReportWizard& wizard) {
  const auto& observer = wizard.observer();
  if (!observer) return std::nullopt;
  OvReviewLine line;
  line.main = ovReportObserverName(*observer);
  if (const auto* r = observer->as<OvRosterObserver>()) {
    // ovReportChecks cuts this detail at the first dot separator to get the kind of observer. A
    // new wording must therefore keep the kind in front, followed by that separator.
    QString detail = QStringLiteral("Roster");
    const auto org = wizard.relayOrg();
    // The team wins over the organisation. With neither, the detail is just "Roster".
    if (r->team)
      detail += kDot + *r->team;
    else if (org)
      detail += kDot + org->name;
    line.detail = detail;
  } else if (observer->as<OvDirectoryObserver>()) {
    line.detail = QStringLiteral("Directory \u00B7 opted in");
  } else if (const auto* w = observer->as<OvWalkUpObserver>()) {
    const auto phone = ovReportNonBlank(w->phone);
    line.detail = phone ? QStringLiteral("Walk-up \u00B7 ") + *phone
                        : QStringLiteral("Walk-up \u00B7 no callback number");
  }
  return line;
}

// ---- checks ----

std::vector<_Check> ovReportChecks(const OvReportWizard& wizard) {
  using Step = OvReportStep;
  // The order here is the order on screen. A relay report gets five checks; a self report gets
  // four, without the observer.
  std::vector<_Check> out;
  const bool relay = wizard.mode() == OvReportMode::relay;
  if (relay) {
    _Check c;
    c.done = clear(wizard, Step::who);
    c.title = c.done ? QStringLiteral("Observer chosen") : QStringLiteral("Observer needed");
    if (c.done) {
      const auto line = ovReportObserverLine(wizard);
      QStringList parts;
      // The spoken name is preferred; the composed name is used only when there is none.
      const auto spoken = wizard.observer() ? wizard.observer()->spokenName() : std::nullopt;
      if (spoken)
        parts << *spoken;
      else if (line)
        parts << line->main;
      // Keeps the part before the first separator, so "Roster · North" adds only "Roster". A
      // detail without a separator is taken whole.
      if (line && line->detail) parts << line->detail->section(kDot, 0, 0);
      c.detail = parts.join(kDot);
    } else {
      c.detail = stillNeeds(wizard, {Step::who});
      c.fix = Step::who;
    }
    out.push_back(c);
  }
  {
    _Check c;
    // Two steps share this check, so both must be clear before it is done.
    c.done = clear(wizard, Step::what) && clear(wizard, Step::details);
    c.title = c.done ? QStringLiteral("Event and details complete")
                     : QStringLiteral("Event details needed");
    if (c.done) {
      const auto line = ovReportWhatLine(wizard);
      c.detail = line ? line->main : QString();
    } else {
      c.detail = stillNeeds(wizard, {Step::what, Step::details});
      // Without an event type the link leads to the step where it is chosen; once there is one,
      // only the details can be lacking.
      c.fix = wizard.eventType() ? Step::details : Step::what;
    }
    out.push_back(c);
  }
  {
    _Check c;
    c.done = clear(wizard, Step::where);
    c.title = c.done ? QStringLiteral("Location placed") : QStringLiteral("Location needed");
    if (c.done) {
      // A missing spotter position or GPS fix doesn't keep the check open by itself here; it only
      // changes the detail text.
      if (relay)
        c.detail = wizard.spotterPoint() ? QStringLiteral("Scored as relayed")
                                         : QStringLiteral("Spotter position unknown \u00B7 event only");
      else
        c.detail = wizard.fixPoint() ? QStringLiteral("With your GPS fix")
                                     : QStringLiteral("Map pin, no GPS fix");
    } else {
      c.detail = stillNeeds(wizard, {Step::where});
      c.fix = Step::where;
    }
    out.push_back(c);
  }
  {
    _Check c;
    // Whether a photo is needed is decided by the step's blockers. The texts below only explain
    // the result, and the title is the same in both states.
    c.done = clear(wizard, Step::photo);
    c.title = QStringLiteral("Photo");
    if (!wizard.photo() && !wizard.stormPhoto())
      c.detail = wizard.eventType() == OvEventType::hail ? QStringLiteral("Required for hail")
                                                         : QStringLiteral("None needed for this type");
    else
      c.detail = ovReportPhotoSummary(wizard).label;
    if (!c.done) c.fix = Step::photo;
    out.push_back(c);
  }
  {
    _Check c;
    const auto problems = wizard.notesProblems();
    // This check never names a step to go to, so _CheckView gives it no button: the notes editor
    // is on the send page itself, the step at which the checklist is shown.
    c.done = problems.empty();
    const int n = int(problems.size());
    c.title = c.done ? QStringLiteral("Notes")
              : n == 1 ? QStringLiteral("Notes need one fix")
                       : QStringLiteral("Notes need %1 fixes").arg(n);
    if (c.done) {
      // Notes made up of blanks alone are reported as none.
      c.detail = ovTrimView(wizard.notes()).isEmpty() ? QStringLiteral("None")
                                                      : QStringLiteral("Nothing that would hold it");
    } else {
      // Sentences are counted only if every problem removes one. With two problems, one of them
      // not of that kind, the title says 2 fixes and the detail speaks of marked words. The list
      // is not empty here, so all_of cannot be true for want of elements.
      const bool sentences = std::all_of(problems.begin(), problems.end(),
                                         [](const OvNotesProblem& p) { return p.removesSentence(); });
      c.detail = !sentences ? QStringLiteral("The marked words cannot be sent")
                 : n == 1   ? QStringLiteral("One sentence cannot be sent")
                            : QStringLiteral("%1 sentences cannot be sent").arg(n);
    }
    out.push_back(c);
  }
  return out;
}

// ---- row ----

_SummaryRow::_SummaryRow(const QString& label, const std::optional<OvReviewLine>& line, bool last,
           QWidget* parent)
    : QWidget(parent), _label(label), _line(line), _last(last) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(8);
  auto* name = textLabel(label, rowLabelStyle());
  name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The same fixed width in each row makes the main texts line up below one another.
  name->setFixedWidth(kLabelColumn);
  row->addWidget(name, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  if (line) {
    _main = textLabel(line->main, mainStyle());
    col->addWidget(_main);
    if (line->detail && !line->detail->isEmpty()) {
      _detail = textLabel(*line->detail, ovReportHelp().withSize(13));
      col->addWidget(_detail);
    }
  } else {
    // A row without a line keeps its place with a dimmed text, so the summary doesn't change its
    // order as answers come in. The main label exists in both branches, the detail only when there
    // is text for it.
    _main = textLabel(QStringLiteral("Not set yet"), mainStyle().withColor(OvColors::neutral500()));
    col->addWidget(_main);
  }
  row->addLayout(col, 1);
  setAccessibleName(label);
}

void _SummaryRow::paintEvent(QPaintEvent*) {
  if (_last) return;
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral800());
}

// ---- check view ----

_CheckView::_CheckView(const _Check& check, bool last, std::function<void(OvReportStep)> goTo,
                       QWidget* parent)
    : QWidget(parent), _check(check), _last(last) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(10);
  _icon = new QLabel(Ph::glyph(check.done ? 57730 : 58592));
  _icon->setFont(Ph::font(18));
  _icon->setFixedSize(18, 20);
  // The icon is a character from an icon font and tells a screen reader nothing, so its state is
  // put into words.
  _icon->setAccessibleName(check.done ? QStringLiteral("Done") : QStringLiteral("Needs attention"));
  QPalette pal = _icon->palette();
  pal.setColor(QPalette::WindowText, check.done ? OvColors::okBright() : OvSignificance::watchInk());
  _icon->setPalette(pal);
  row->addWidget(_icon, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(textLabel(check.title, mainStyle()));
  if (!check.detail.isEmpty()) col->addWidget(textLabel(check.detail, ovReportHelp().withSize(13)));
  row->addLayout(col, 1);
  // The button needs both an open check and a target step. The step is copied because the callback
  // outlives the reference to the check that was passed in.
  if (!check.done && check.fix) {
    const OvReportStep step = *check.fix;
    _fix = new ReportLinkButton(QStringLiteral("Fix"), [goTo, step] { goTo(step); });
    row->addWidget(_fix, 0, Qt::AlignTop);
  }
  setAccessibleName(check.title);
}

void _CheckView::paintEvent(QPaintEvent*) {
  if (_last) return;
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral800());
}

// ---- panel ----

ReportSummaryPanel::ReportSummaryPanel(OvReportWizard* wizard, int furthestStep, int width,
                                       QWidget* parent)
    : QWidget(parent), _wizard(wizard), _furthest(furthestStep) {
  setFixedWidth(width);
  // This tells Qt not to clear the background, so paintEvent has to cover the whole widget.
  // Leaving a part unpainted would show stale pixels.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _scroll = ovReportScroll(this);
  layout()->setContentsMargins(1, 0, 0, 0);  // the rule on the left edge
  // The panel as context object ends the connection when it is destroyed. The call that follows
  // builds the first body.
  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  refresh();
}

void ReportSummaryPanel::setFurthestStep(int furthestStep) {
  // An unchanged value returns early, which spares the rebuild and keeps the current row and check
  // pointers valid.
  if (furthestStep == _furthest) return;
  _furthest = furthestStep;
  refresh();
}

// Finds a row only while the summary is shown; the checklist has none and gives null. The pointer
// is lost at the next refresh.
_SummaryRow* ReportSummaryPanel::row(const QString& label) const {
  for (_SummaryRow* r : _rows)
    if (r->label() == label) return r;
  return nullptr;
}

void ReportSummaryPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The fill comes first and the one-pixel rule is drawn over it, in the strip that the layout's
  // left margin of 1 keeps free.
  p.fillRect(rect(), ovReportSideFill());
  p.fillRect(QRect(0, 0, 1, height()), OvColors::neutral800());
}

bool ReportSummaryPanel::_seen(OvReportStep step) const {
  const auto steps = _wizard->steps();
  const auto at = std::find(steps.begin(), steps.end(), step);
  if (at == steps.end()) return false;
  // A step counts as seen up to the furthest point reached, even after going back: with furthest 2
  // and current index 0, index 2 is seen and 3 is not. The current index is included in case it is
  // ahead of the stored one.
  return int(at - steps.begin()) <= std::max(_furthest, _wizard->stepIndex());
}

void ReportSummaryPanel::refresh() {
  if (!_wizard) return;
  // All pointers into the old body are cleared before it is let go, since the new body may not
  // have the same parts.
  _rows.clear();
  _checks.clear();
  _observerCard = nullptr;
  _narrative = nullptr;
  _narrativeText = nullptr;
  _filesCard = nullptr;
  _filesTexts.clear();
  // The old body may hold the button being pressed: it goes once the press is done.
  if (_body) {
    _body->hide();
    _body->deleteLater();
    // takeWidget hands the body back without deleting it. Without this call setWidget below would
    // delete the old body at once, along with the button whose press is still being handled.
    _scroll->takeWidget();
  }
  _checklist = _wizard->step() == OvReportStep::send;
  setAccessibleName(_checklist ? QStringLiteral("Before you send") : QStringLiteral("Report so far"));
  _body = _checklist ? _buildChecklist() : _buildSummary();
  _scroll->setWidget(_body);
  // The scroll area fills what it is given with the window colour: the side fill shows.
  _body->setAutoFillBackground(false);
}

QWidget* ReportSummaryPanel::_buildSummary() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addWidget(new ReportLabel(QStringLiteral("Report so far")));
  col->addSpacing(8);
  const OvReportWizard& w = *_wizard;
  const bool relay = w.mode() == OvReportMode::relay;

  // The rows keep a fixed order, and a line that is not known yet stays empty instead of dropping
  // its row.
  std::vector<std::pair<QString, std::optional<OvReviewLine>>> rows;
  if (relay) rows.emplace_back(QStringLiteral("Observer"), ovReportObserverLine(w));
  auto what = ovReportWhatLine(w);
  // The hint appears only on the step where the type is chosen, and never replaces a real detail.
  if (what && !what->detail && w.step() == OvReportStep::what)
    what->detail = QStringLiteral("Details next");
  rows.emplace_back(QStringLiteral("What"), what);
  std::optional<OvReviewLine> when;
  // The time waits until a type is chosen and the details step has been reached, so the row
  // doesn't present a time the user hasn't been shown yet.
  if (w.eventType() && _seen(OvReportStep::details)) {
    const QDateTime at = ovToDateTime(w.occurredAt(), QTimeZone::systemTimeZone());
    const QString ago = ovReportAgo(w.occurredAgo());
    when = OvReviewLine{ovTimeOfDay(at), relay ? QStringLiteral("As said on air, ") + ago : ago};
  }
  rows.emplace_back(QStringLiteral("When"), when);
  std::optional<OvReviewLine> where;
  if (w.eventPoint()) where = ovReportWhereLine(w);
  rows.emplace_back(QStringLiteral("Where"), where);
  std::optional<OvReviewLine> photo;
  const OvReportPhotoSummary summary = ovReportPhotoSummary(w);
  // An existing photo is shown at once. "None yet" appears only after the photo step has been
  // reached; before that the row reads as not set.
  if (w.photo() || w.stormPhoto())
    photo = OvReviewLine{summary.label, summary.note};
  else if (_seen(OvReportStep::photo))
    photo = OvReviewLine{QStringLiteral("None yet"), summary.note};
  rows.emplace_back(QStringLiteral("Photo"), photo);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    _rows << new _SummaryRow(rows[i].first, rows[i].second, i + 1 == rows.size());
    col->addWidget(_rows.back());
  }

  // The card is limited to the step where the observer is picked; at other steps the Observer row
  // has to do.
  if (w.step() == OvReportStep::who && w.observer()) {
    const auto org = w.relayOrg();
    col->addSpacing(14);
    _observerCard = new ReportObserverCard(*w.observer(), org ? std::optional(org->name) : std::nullopt,
                                           QStringLiteral("Selected observer"));
    col->addWidget(_observerCard);
  }
  if (w.eventType()) {
    auto* inner = new QWidget;
    auto* box = new QVBoxLayout(inner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    box->addWidget(new ReportLabel(QStringLiteral("Narrative \u00B7 written from the answers")));
    _narrativeText = new QLabel(w.narrative());
    // A QLabel guesses the format by default, so plain text is set to show any markup in the
    // narrative as typed characters.
    _narrativeText->setTextFormat(Qt::PlainText);
    _narrativeText->setWordWrap(true);
    OvTextStyle s = OvText::body();
    s.size = 14;
    s.height = 1.45;
    s.color = OvColors::neutral200();
    s.applyTo(_narrativeText);
    box->addWidget(_narrativeText);
    col->addSpacing(14);
    col->addWidget(_narrative = new ReportCard(inner));
  }
  col->addStretch(1);
  return body;
}

QWidget* ReportSummaryPanel::_buildChecklist() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addWidget(new ReportLabel(QStringLiteral("Before you send")));
  col->addSpacing(8);
  const OvReportWizard& w = *_wizard;
  const auto checks = ovReportChecks(w);
  QPointer<OvReportWizard> wizard = _wizard;
  // The callback is copied into the check views and may run after the wizard is gone, so it tests
  // the QPointer. A jump can notify and refresh the panel during the press, which is why refresh
  // defers the deletion.
  const auto goTo = [wizard](OvReportStep step) {
    if (wizard) wizard->goTo(step);
  };
  for (std::size_t i = 0; i < checks.size(); ++i) {
    _checks << new _CheckView(checks[i], i + 1 == checks.size(), goTo);
    col->addWidget(_checks.back());
  }

  QString label, line;
  std::optional<QString> help;
  const auto& standing = w.standing();
  if (w.mode() == OvReportMode::self) {
    label = QStringLiteral("Filed as");
    line = standing && standing->handle ? *standing->handle : QStringLiteral("Anonymous");
    // Only the first organisation is added after the handle, even if the standing lists more.
    if (standing && !standing->orgs.empty()) line += kDot + standing->orgs.front().name;
    help = QStringLiteral("Name, phone and callsign come from your profile");
  } else {
    label = QStringLiteral("Relayed by");
    QStringList parts;
    // The callsign is preferred and the handle is only its fallback. The organisation follows
    // either one, or stands alone if both are missing.
    if (standing && standing->callsign)
      parts << *standing->callsign;
    else if (standing && standing->handle)
      parts << *standing->handle;
    if (const auto org = w.relayOrg()) parts << org->name;
    line = parts.join(kDot);
    if (const auto spoken = w.observer() ? w.observer()->spokenName() : std::nullopt)
      help = QStringLiteral("Filed for ") + *spoken;
  }
  // A relay report with no callsign, handle or organisation leaves the joined line empty, and this
  // text takes its place.
  if (line.isEmpty()) line = QStringLiteral("Not known yet");
  auto* inner = new QWidget;
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(6);
  box->addWidget(new ReportLabel(label));
  OvMonoArgs mono;
  mono.color = OvColors::neutral200();
  box->addWidget(textLabel(line, OvText::mono(mono)));
  if (help) box->addWidget(textLabel(*help, ovReportHelp().withSize(13)));
  // Holds the card's texts in a fixed order, with the label in capitals. There are three entries
  // in either mode; the last is empty when there is no help text.
  _filesTexts = {label.toUpper(), ovReportOneLine(line), help ? ovReportOneLine(*help) : QString()};
  col->addSpacing(14);
  col->addWidget(_filesCard = new ReportCard(inner));
  col->addStretch(1);
  return body;
}
