/*
 * Builds the review page of the report and keeps it in step with the wizard. ovSendRows turns the
 * wizard's state into plain row data, RowView draws one such row, and SendStep stacks them with a
 * headline, the narrative and, when needed, cards for a refusal and for an incomplete step. The
 * constructor lays out the lasting parts once, the notes editor and the publication text; what
 * stands above them is replaced as a whole by _buildTop. Change notices from the wizard reach
 * refresh, which compares the texts to show with those last built and rebuilds only when they
 * differ.
 */
#include "screens/spotter/send_step.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include "core/text_trim.h"
#include "data/settings.h"
#include "screens/spotter/notes_editor.h"
#include "screens/spotter/photo_step.h"
#include "screens/spotter/report_kit.h"
#include "screens/spotter/summary_panel.h"
#include "theme/colors.h"
#include "theme/significance.h"

namespace {
constexpr int kLabelColumn = 76;
const QString kDot = QStringLiteral(" \u00B7 ");

// The row's label in its column, the texts beside it, the link at the right; a rule under
// every row but the last.
class RowView : public QWidget {
 public:
  // The action is moved into the button only when the row has a link. Otherwise it is dropped and
  // link stays null, which _buildTop tests before it records the row.
  RowView(const OvSendRow& row, bool last, std::function<void()> action) : _last(last) {
    setMinimumHeight(52);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(10);
    auto* name = ovReportColumnText(row.label, OvText::note().withSize(14).withColor(OvColors::neutral400()));
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    name->setFixedWidth(kLabelColumn);
    line->addWidget(name, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    OvTextStyle main = OvText::control();
    main.weight = 400;
    main.color = OvColors::text();
    col->addWidget(ovReportColumnText(ovReportOneLine(row.main), main));
    // An absent and an empty detail are treated alike: an empty label would still take up height
    // under the main text.
    if (row.detail && !row.detail->isEmpty())
      col->addWidget(ovReportColumnText(ovReportOneLine(*row.detail), ovReportHelp()));
    line->addLayout(col, 1);
    if (row.link) {
      link = new ReportLinkButton(*row.link, std::move(action));
      // Several rows share the word Edit, so the row's label is added for screen readers: the row
      // What is announced as "Edit what".
      link->setAccessibleName(*row.link + u' ' + row.label.toLower());
      line->addWidget(link, 0, Qt::AlignVCenter);
    }
    setAccessibleName(row.label);
  }
  ReportLinkButton* link = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (_last) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }

 private:
  bool _last;
};

// Names the step and joins its blockers: with blockers a and b the text ends in "still needs a,
// b." The key and the card both use it, so a change in the card's wording also triggers a rebuild.
QString missingSentence(const OvReportWizard& w, OvReportStep step) {
  return label(step) + QStringLiteral(" still needs ") +
         w.blockersFor(step).join(QStringLiteral(", ")) + u'.';
}
}  // namespace

// Relay reports open with Observer and self reports close with Filed as, so either mode gives five
// rows once an event type is chosen. Without a type the What row is left out and four remain.
std::vector<OvSendRow> ovSendRows(const OvReportWizard& w) {
  using Step = OvReportStep;
  const bool relay = w.mode() == OvReportMode::relay;
  const QString edit = QStringLiteral("Edit");
  std::vector<OvSendRow> rows;
  if (relay) {
    // Starts out as the row for no observer. The branches below replace only the texts; the link
    // and its target hold in either case.
    OvSendRow r{QStringLiteral("Observer"), QStringLiteral("Nobody yet"), std::nullopt, edit, Step::who};
    if (const auto& o = w.observer()) {
      r.main = ovReportObserverName(*o);
      if (o->as<OvRosterObserver>()) {
        r.detail = QStringLiteral("Roster \u00B7 contact details from their profile");
      } else if (o->as<OvDirectoryObserver>()) {
        r.detail = QStringLiteral("Directory \u00B7 contact details from their profile");
      } else if (const auto* wu = o->as<OvWalkUpObserver>()) {
        // A phone number of nothing but blanks comes back as absent, so it reads as no callback
        // number.
        const auto phone = ovReportNonBlank(wu->phone);
        r.detail = phone ? QStringLiteral("Walk-up \u00B7 ") + *phone
                         : QStringLiteral("Walk-up \u00B7 no callback number");
      }
    }
    rows.push_back(r);
  }
  if (const auto what = ovReportWhatLine(w))
    rows.push_back({QStringLiteral("What"), what->main, what->detail, edit, Step::details});
  {
    // The stored time is converted to the system's zone for display only; the wizard's value is
    // not touched.
    const QDateTime at = ovToDateTime(w.occurredAt(), QTimeZone::systemTimeZone());
    const QString ago = ovReportAgo(w.occurredAgo());
    rows.push_back({QStringLiteral("When"), ovTimeOfDay(at),
                    relay ? QStringLiteral("As said on air, ") + ago : ago, edit, Step::details});
  }
  {
    const OvReviewLine where = ovReportWhereLine(w);
    rows.push_back({QStringLiteral("Where"), where.main, where.detail, edit, Step::where});
  }
  {
    // The label and the link are decided apart. Hail without a photo reads Photos with Add;
    // another type with one photo reads Photo with Edit, and with both photos it reads Photos.
    const bool both = w.photo() && w.stormPhoto();
    const bool any = w.photo() || w.stormPhoto();
    const OvReportPhotoSummary summary = ovReportPhotoSummary(w);
    rows.push_back({w.eventType() == OvEventType::hail || both ? QStringLiteral("Photos")
                                                               : QStringLiteral("Photo"),
                    summary.label, summary.note,
                    any ? edit : QStringLiteral("Add"), Step::photo});
  }
  if (!relay) {
    const auto& s = w.standing();
    // The row has neither link nor target, because these details come from the profile and no
    // wizard step changes them.
    rows.push_back({QStringLiteral("Filed as"),
                    s && s->handle ? *s->handle : QStringLiteral("Anonymous"),
                    QStringLiteral("Name, phone and callsign come from your profile"), std::nullopt,
                    std::nullopt});
  }
  return rows;
}

// The wizard must not be null here, since its mode is read at once. Later uses go through the
// QPointer, which turns null if the wizard is destroyed first.
SendStep::SendStep(OvReportWizard* wizard, QMargins insets, QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  QScrollArea* scroll = ovReportScroll(this);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(insets);
  col->setSpacing(20);
  // A slot of its own above the notes lets _buildTop swap its content without touching the editor
  // below.
  _topBox = new QVBoxLayout;
  _topBox->setContentsMargins(0, 0, 0, 0);
  col->addLayout(_topBox);

  const bool relay = wizard->mode() == OvReportMode::relay;
  // Kept across changes: every keystroke notifies, and the field must keep its cursor.
  _notes = new ReportNotesEditor(wizard, false,
                                 relay ? QStringLiteral("Notes \u00B7 optional")
                                       : QStringLiteral("Your notes \u00B7 optional"));
  col->addWidget(_notes);
  QString note;
  if (relay) {
    const auto org = wizard->relayOrg();
    note = QStringLiteral(
               "This goes on the public map and into a placefile meteorologists load into "
               "their radar software, as relayed by ") +
           (org ? ovReportOneLine(org->name) : QStringLiteral("your organisation")) +
           QStringLiteral(". Pass on only what the observer told you.");
  } else {
    note = QStringLiteral(
        "This goes on the public map and into a placefile meteorologists load into their "
        "radar software, under your spotter handle. Report only what you saw yourself.");
  }
  _publication = ovReportColumnText(note, OvText::note());
  col->addWidget(_publication);
  col->addStretch(1);
  scroll->setWidget(content);

  // With this as the context object the connection ends together with the step. The direct call
  // after it does the first build, as no change has been notified yet.
  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// The pointer is good only until the next rebuild. A row without a link, such as Filed as, gives
// null just like an unknown label.
ReportLinkButton* SendStep::rowLink(const QString& label) const {
  for (const auto& [name, link] : _links)
    if (name == label) return link;
  return nullptr;
}

QStringList SendStep::_key() const {
  const OvReportWizard& w = *_wizard;
  QStringList key;
  // The control character stands for no refusal, so that state stays distinct from a refusal with
  // an empty message, which does get a card.
  key << w.refusalMessage().value_or(QStringLiteral("\x01"));
  const auto first = w.firstIncompleteStep();
  key << (first && *first != OvReportStep::send ? missingSentence(w, *first) : QString());
  // Each row adds four entries, absent values as empty strings, so a row that comes or goes
  // changes the length of the key too.
  for (const OvSendRow& r : ovSendRows(w))
    key << r.label << r.main << r.detail.value_or(QString()) << r.link.value_or(QString());
  key << w.narrative();
  return key;
}

void SendStep::refresh() {
  if (!_wizard) return;
  QStringList key = _key();
  // Typing in the notes also notifies; as long as none of the texts above changes, the widgets and
  // the links in them survive. On the first call _top is null, so the part is built whatever the
  // key holds.
  if (_top && key == _builtKey) return;
  _builtKey = std::move(key);
  _buildTop();
}

void SendStep::_buildTop() {
  // The old part may hold the link being pressed: it goes once the press is done.
  if (_top) {
    // Deletion waits for the event loop, so the old part is hidden now; otherwise it could show
    // together with its replacement.
    _top->hide();
    _topBox->removeWidget(_top);
    _top->deleteLater();
  }
  // These widgets exist only in some states, so their pointers must be cleared before the old part
  // goes. The headline and the narrative are set anew on each build.
  _refusal = nullptr;
  _refusalText = nullptr;
  _missing = nullptr;
  _missingText = nullptr;
  _fix = nullptr;
  _links.clear();

  const OvReportWizard& w = *_wizard;
  QPointer<OvReportWizard> wizard = _wizard;
  // Makes one callback per target step. Each holds its own QPointer, so a press after the wizard
  // is gone does nothing.
  const auto goTo = [wizard](OvReportStep step) {
    return [wizard, step] {
      if (wizard) wizard->goTo(step);
    };
  };
  _top = new QWidget;
  auto* col = new QVBoxLayout(_top);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(20);
  col->addWidget(_headline = new ReportHeadline(QStringLiteral("Ready to send")));

  if (const auto& message = w.refusalMessage()) {
    _refusalText = ovReportColumnText(QStringLiteral("Not sent. ") + *message, OvText::body().withSize(15));
    col->addWidget(_refusal = new ReportCard(_refusalText, OvSignificance::watchInk()));
  }
  // Only the first incomplete step is named; the next one shows up at the rebuild after this one
  // is settled. The send step is left out because the user is already on it.
  if (const auto first = w.firstIncompleteStep(); first && *first != OvReportStep::send) {
    auto* inner = new QWidget;
    auto* line = new QHBoxLayout(inner);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    _missingText = ovReportColumnText(missingSentence(w, *first), OvText::body().withSize(15));
    line->addWidget(_missingText, 1);
    _fix = new ReportLinkButton(QStringLiteral("Fix"), goTo(*first));
    line->addWidget(_fix, 0, Qt::AlignVCenter);
    col->addWidget(_missing = new ReportCard(inner, OvSignificance::warningInk(), {16, 6, 6, 6}));
  }

  _rows = ovSendRows(w);
  auto* rows = new QWidget;
  auto* rowsBox = new QVBoxLayout(rows);
  rowsBox->setContentsMargins(0, 0, 0, 0);
  rowsBox->setSpacing(0);
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    const OvSendRow& r = _rows[i];
    // The last flag drops the rule under the final row: with five rows it is true only for i = 4.
    auto* view = new RowView(r, i + 1 == _rows.size(),
                             r.to ? goTo(*r.to) : std::function<void()>{});
    if (view->link) _links.append({r.label, view->link});
    rowsBox->addWidget(view);
  }
  col->addWidget(rows);

  auto* inner = new QWidget;
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(8);
  box->addWidget(new ReportLabel(w.mode() == OvReportMode::relay
                                     ? QStringLiteral("Narrative \u00B7 written from the answers")
                                     : QStringLiteral("Narrative \u00B7 written from your answers")));
  _narrative = ovReportColumnText(w.narrative(), OvText::body().withSize(15));
  box->addWidget(_narrative);
  col->addWidget(new ReportCard(inner));
  _topBox->addWidget(_top);
}
