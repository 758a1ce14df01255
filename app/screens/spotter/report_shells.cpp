/*
 * Builds the two frames around a running report wizard: a wide one with top bar, step rail,
 * centre, footer and summary, and a narrow one with header, step body and footer. The parts that
 * follow the wizard subscribe to its changed signal and read their state again in their own sync.
 * Presses travel the other way, through advance, back and goTo or the screen's send and cancel
 * callbacks. ReportStepBody swaps the view of the current step and decides where the focus lands,
 * so that keyboard use carries on across the swap. Hint and subtitle texts come from free
 * functions that only read the wizard.
 */
#include "screens/spotter/report_shells.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/after_frame.h"
#include "core/spawn.h"
#include "screens/spotter/details_step.h"
#include "screens/spotter/outbox_screen.h"
#include "screens/spotter/photo_step.h"
#include "screens/spotter/send_step.h"
#include "screens/spotter/summary_panel.h"
#include "screens/spotter/what_step.h"
#include "screens/spotter/where_step.h"
#include "screens/spotter/who_step.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "widgets/elide.h"
#include "widgets/focus_controls.h"
#include "widgets/keyboard_reach.h"
#include "widgets/line_text.h"
#include "widgets/navigator.h"
#include "widgets/spinner.h"

namespace {
const QString kDotJoin = QStringLiteral(" \u00B7 ");
constexpr char32_t kSendGlyph = 58264;
constexpr char32_t kCloseGlyph = 58614;
constexpr char32_t kPhoneGlyph = 58296;
constexpr char32_t kCheckGlyph = 57730;

QString joined(const QStringList& parts) { return parts.join(QStringLiteral(", ")); }

// Used where a phrase written for the middle of a line ends up first: "relaying as" becomes
// "Relaying as". Empty text is returned as it is, since there is no first character to change.
QString capitalised(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

QColor alpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

bool isRelay(const OvReportWizard& w) { return w.mode() == OvReportMode::relay; }

// Problems in the notes come before missing answers. Two problems that each remove a sentence give
// the plural text; if just one of the two needs something else, the general "marked notes" text is
// used.
QString sendHint(const OvReportWizard& w) {
  const auto problems = w.notesProblems();
  if (!problems.empty()) {
    const bool sentences = std::all_of(problems.begin(), problems.end(),
                                       [](const OvNotesProblem& p) { return p.removesSentence(); });
    if (!sentences) return QStringLiteral("Fix the marked notes to send.");
    return problems.size() == 1 ? QStringLiteral("Remove the flagged sentence to send.")
                                : QStringLiteral("Remove the flagged sentences to send.");
  }
  // Names the first incomplete step alone, so with gaps in two steps the second is named once the
  // first is filled.
  if (const auto first = w.firstIncompleteStep())
    return label(*first) + QStringLiteral(" still needs ") + joined(w.blockersFor(*first)) + u'.';
  return QStringLiteral("Check, then send.");
}

// Outlined Back/Cancel: the label and action follow the step; off while sending.
void syncBack(ReportOutlineButton* button, const OvReportWizard& w) {
  button->setLabel(w.stepIndex() > 0 ? QStringLiteral("Back") : QStringLiteral("Cancel"));
  button->setEnabled(!w.sending());
}

// Which action to run is decided at the press, by the same stepIndex test syncBack uses for the
// label, so the two agree. The "Back" given here lasts until the owning footer's first sync.
ReportOutlineButton* makeBackButton(OvReportWizard* wizard, std::function<void()> back,
                                std::function<void()> cancel) {
  QPointer<OvReportWizard> w = wizard;
  return new ReportOutlineButton(QStringLiteral("Back"), [w, back, cancel] {
    if (!w) return;
    if (w->stepIndex() > 0)
      back();
    else
      cancel();
  });
}

QLabel* plain(const QString& text, const OvTextStyle& style) {
  auto* l = new QLabel(text);
  // Keeps QLabel from guessing at rich text, so a handle containing markup characters is drawn as
  // typed.
  l->setTextFormat(Qt::PlainText);
  style.applyTo(l);
  return l;
}
}  // namespace

// ---- texts ----

QString ovReportWideHint(const OvReportWizard& w) {
  // Once the wizard shows blockers they replace the hint of whichever step is open.
  if (w.showsBlockers()) return QStringLiteral("Still needed: ") + joined(w.blockers());
  switch (w.step()) {
    case OvReportStep::who:
      return QStringLiteral("Step 1 of %1 \u00B7 then the same steps as a spotter")
          .arg(w.steps().size());
    case OvReportStep::what:
      if (const auto type = w.eventType())
        return label(*type) + QStringLiteral(" selected \u00B7 pick another to change");
      return QStringLiteral("Pick one to continue. Enter takes the first search match.");
    case OvReportStep::details:
      return QStringLiteral("Describe what was seen. The narrative is written for you.");
    case OvReportStep::where:
      // On a relay the map may be placing the spotter and not the event; placing() tells which,
      // and the sentence follows it.
      if (isRelay(w) && w.placing() == OvPlacingPoint::spotter)
        return QStringLiteral("Drag the map until the crosshair sits where ") + w.spotterName() +
               QStringLiteral(" was.");
      return QStringLiteral("Drag the map until the crosshair sits on the event.");
    case OvReportStep::photo:
      return w.eventType() == OvEventType::hail
                 ? QStringLiteral("A hail report cannot be sent without a photo of the stone.")
                 : QStringLiteral("Photo is optional for this type.");
    case OvReportStep::send:
      return sendHint(w);
  }
  // The switch has no default case, so the compiler can warn about a step added without a text. A
  // value matching no case gives an empty hint.
  return {};
}

QString ovReportSubtitle(const OvReportWizard& w) {
  const auto& s = w.standing();
  if (!isRelay(w)) {
    // A standing without a handle reads the same as no standing at all.
    if (!s || !s->handle) return QStringLiteral("Filing anonymously");
    QString line = QStringLiteral("Filing as ") + ovReportOneLine(*s->handle);
    if (!s->orgs.empty()) line += kDotJoin + ovReportOneLine(s->orgs.front().name);
    return line;
  }
  // Worked example for a relay with callsign KX1 and organisation Desk: with no observer name the
  // line is "Relaying as KX1 · Desk"; with an observer named Ann it is "For Ann · relaying as KX1
  // · Desk". The parts therefore start in lower case and are capitalised only when they lead the
  // line. With neither part nor name, a general text stands in.
  QStringList parts;
  // A relay goes by the callsign and falls back to the handle, while an own report above uses the
  // handle alone.
  if (s && (s->callsign || s->handle))
    parts << QStringLiteral("relaying as ") + ovReportOneLine(s->callsign ? *s->callsign : *s->handle);
  if (const auto org = w.relayOrg()) parts << ovReportOneLine(org->name);
  const auto name = w.observer() ? w.observer()->spokenName() : std::nullopt;
  if (name) {
    const QString head = QStringLiteral("For ") + ovReportOneLine(*name);
    return parts.isEmpty() ? head : head + kDotJoin + parts.join(kDotJoin);
  }
  if (parts.isEmpty()) return QStringLiteral("Relaying a report");
  return capitalised(parts.join(kDotJoin));
}

QString ovReportStepHint(const OvReportWizard& w) {
  const auto type = w.eventType();
  switch (w.step()) {
    case OvReportStep::who:
      return QStringLiteral("Then the same steps as a spotter");
    case OvReportStep::what:
      return QStringLiteral("Tap one to continue");
    case OvReportStep::details:
      return type ? label(*type) : QString();
    case OvReportStep::where:
      // On a relay the type is shown once it is known; otherwise the general map hint applies.
      if (isRelay(w) && type) return label(*type);
      return QStringLiteral("Pan and zoom");
    case OvReportStep::photo:
      return type == OvEventType::hail ? QStringLiteral("Required for hail")
                                       : QStringLiteral("Optional");
    case OvReportStep::send:
      return QStringLiteral("Check, then send");
  }
  return {};
}

void ovReportPrimary(QWidget* from, OvReportWizard* wizard, const std::function<void()>& send) {
  // Comes before the wizard moves, because the move can replace the view that holds the focused
  // field. Readiness is not tested here: the primary button stays pressable when not ready, and an
  // incomplete report is dealt with behind send() or advance().
  ovReportSettleFocus(from);
  if (!wizard) return;
  if (wizard->isLastStep())
    send();
  else
    wizard->advance();
}

void ovReportBack(QWidget* from, OvReportWizard* wizard) {
  ovReportSettleFocus(from);
  if (wizard) wizard->back();
}

// ---- step body ----

ReportStepBody::ReportStepBody(OvReportWizard* wizard, OvApi* api, bool wide, QMargins insets,
                               QWidget* parent)
    : QWidget(parent), _wizard(wizard), _api(api), _wide(wide), _insets(insets) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Read and cleared by _sync. When true, the step change counts as made by key even if the focus
  // is no longer inside the old view.
  setProperty(kReportKeyActed, false);
  connect(wizard, &OvNotifier::changed, this, [this] { _sync(); });
  _sync();
}

void ReportStepBody::setInsets(QMargins insets) {
  if (insets == _insets) return;
  _insets = insets;
  // The insets are handed to a view when it is constructed, so new ones need a new view although
  // the step is the same. Without the force flag _sync would return early.
  _sync(true);
}

namespace {

// The stop drawn first in `view`: the topmost, then the leftmost (the focus chain may not be laid
// in that order yet while the view is new).
QWidget* firstDrawnStop(QWidget* view) {
  QWidget* first = nullptr;
  QPoint firstAt;
  for (QWidget* w : view->findChildren<QWidget*>()) {
    if (!ovIsTabStop(w)) continue;
    const QPoint at = w->mapTo(view, QPoint());
    // Compares top edges first and left edges second, in the view's own coordinates. A stop at x
    // 200, y 10 comes before one at x 20, y 40; with equal y the smaller x wins.
    if (!first || std::pair(at.y(), at.x()) < std::pair(firstAt.y(), firstAt.x())) {
      first = w;
      firstAt = at;
    }
  }
  return first;
}

}  // namespace

// Called on each wizard change, but rebuilds only for a different step or when forced. An answer
// changed within a step thus leaves its view, and the focus in it, alone. The focus questions are
// settled first, then the old view is retired, the new one made, and the landing of the focus
// queued.
void ReportStepBody::_sync(bool force) {
  if (!_wizard) return;
  const OvReportStep step = _wizard->step();
  if (!force && _shown == step) return;
  _shown = step;
  // A key used inside the old view (a type chosen with Space, a search ended with Enter) hands
  // the focus, ringed, to the new view's first control once it shows; a focus left inside by
  // anything else goes to the wizard's page.
  const bool first = !_view;
  // Must be read before the old view is hidden, since Qt moves the focus away from a widget that
  // gets hidden.
  const bool focusInside = _view && _view->isAncestorOf(QApplication::focusWidget());
  // The footer's Next pressed with a key onto the type step: the footer cannot move on until a
  // type is picked in the view, so the keys go to the view's search, as on an own report's first
  // step.
  QWidget* focus = QApplication::focusWidget();
  // The route comparison leaves out a primary button focused on some other page.
  const bool ontoTypes = step == OvReportStep::what && !_wizard->eventType() &&
                         dynamic_cast<ReportPrimaryButton*>(focus) &&
                         OvRoute::of(focus) == OvRoute::of(this);
  const bool byKey = ovLastInputWasKey() &&
                     (focusInside || property(kReportKeyActed).toBool() || ontoTypes);
  // Cleared at once so that the flag counts for a single rebuild.
  setProperty(kReportKeyActed, false);
  if (focusInside) ovReportSettleFocus(this);
  if (_view) {
    // The old view may hold the button being pressed: it goes once the press is done.
    _view->hide();
    // Taken out now, as the deferred delete would otherwise leave the old view in the layout until
    // the event loop runs again.
    layout()->removeWidget(_view);
    _view->deleteLater();
  }
  OvReportWizard* w = _wizard;
  // Each step the wizard can be in needs a case here. Without one, _view would still point at the
  // old view, which is already due for deletion, and would be added to the layout again.
  switch (step) {
    case OvReportStep::who:
      _view = new WhoStep(w, _insets, !_wide);
      break;
    case OvReportStep::what:
      _view = new WhatStep(w, _insets, _wide);
      break;
    case OvReportStep::details:
      _view = new DetailsStep(w, _insets);
      break;
    case OvReportStep::where:
      _view = new WhereStep(w, _api, _wide, w->clock());
      break;
    case OvReportStep::photo:
      _view = new PhotoStep(w, _insets, _wide);
      break;
    case OvReportStep::send:
      _view = new SendStep(w, _insets);
      break;
  }
  layout()->addWidget(_view);
  // Queued after the layout's own call that shows the new view.
  // The wizard opens with its first control focused, however it was opened (typed text goes
  // there): ringed after a key. The view may be made again as the page takes its size: the
  // focus goes to the one shown once the page is laid out, unless something else took it.
  const std::vector<OvReportStep> steps = w->steps();
  const bool firstStep = !steps.empty() && step == steps.front();
  // _openFocus has three states: empty when no opening focus is due, true for a ringed focus,
  // false for a plain one. It is filled for the very first view only, but a rebuild of the first
  // step before the queued call has run finds it still set and queues a call for the newer view.
  if (first && firstStep) _openFocus = ovLastInputWasKey();
  // Moving on from the first step drops an opening focus that has not been given yet.
  if (!firstStep) _openFocus.reset();
  if (_openFocus) {
    // The view is the receiver, so Qt discards the call if the view is deleted before its turn
    // comes.
    QMetaObject::invokeMethod(
        _view,
        [this, view = _view] {
          QWidget* focus = QApplication::focusWidget();
          // Returning here leaves _openFocus set: a call for a replaced or still hidden view does
          // not use up the opening focus, and a later rebuild can give it.
          if (!_openFocus || view != _view || !view->isVisible()) return;
          const bool key = *_openFocus;
          _openFocus.reset();
          QWidget* firstStop = firstDrawnStop(view);
          // Focus on the page itself counts as nobody having it. Any other focused widget keeps
          // it.
          if (!firstStop || (focus && focus != OvRoute::of(view))) return;
          if (key)
            ovGiveKeyboardFocus(firstStop);
          else
            firstStop->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
  } else if (byKey && !_keyLanding) {
    // At most one landing is pending. If the view is rebuilt again before the call runs, that call
    // reads _view at its own time and so lands in the newest view.
    _keyLanding = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          _keyLanding = false;
          if (QWidget* first = _view ? ovFirstStopWithin(_view) : nullptr) ovGiveKeyboardFocus(first);
        },
        Qt::QueuedConnection);
  }
}

// ---- hint text ----

ReportHintText::ReportHintText(int maxLines, QWidget* parent)
    : QWidget(parent), _maxLines(maxLines), _color(OvColors::neutral400()) {
  // Ignored lets the layout give the hint whatever width remains, so a long sentence cannot widen
  // the footer. The text is cut to that width when painted.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont ReportHintText::_font() const { return OvText::note().withSize(14).font(); }

void ReportHintText::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  // Screen readers get the whole text, even where painting has to shorten it.
  setAccessibleName(text);
  update();
}

void ReportHintText::setColor(const QColor& color) {
  if (color == _color) return;
  _color = color;
  update();
}

QSize ReportHintText::sizeHint() const {
  const QFontMetrics fm(_font());
  // Room for _maxLines is reserved even when the text is short, so the height stays the same as
  // hints change. With a line spacing of 20 and two lines it is 40 for a text of any length.
  return {fm.horizontalAdvance(_text), fm.lineSpacing() * _maxLines};
}

QSize ReportHintText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ReportHintText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont f = _font();
  p.setFont(f);
  p.setPen(_color);
  const QString shown = ovElideLines(_text, f, width(), _maxLines);
  const QFontMetrics fm(f);
  // The elided text carries its line breaks, so counting them gives the lines really drawn, and
  // the block is centred by that. In a height of 40 with a spacing of 20, one line starts at y 10
  // and two lines start at 0.
  const int lines = int(shown.count(u'\n')) + 1;
  const int h = lines * fm.lineSpacing();
  p.drawText(QRect(0, (height() - h) / 2, width(), h), Qt::AlignLeft | Qt::AlignTop, shown);
}

// ---- primary button ----

namespace {
// Read out as a button that is enabled only when ready; it stays pressable either way.
class PrimaryAccessible : public QAccessibleWidget {
 public:
  explicit PrimaryAccessible(ReportPrimaryButton* button)
      : QAccessibleWidget(button, QAccessible::Button), _button(button) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The widget itself is disabled only while sending, so the base state would present a button
    // that is not ready as available. The button's own flags decide instead.
    s.disabled = !_button->ready() || _button->sending();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return _button->label();
    return QAccessibleWidget::text(t);
  }

 private:
  ReportPrimaryButton* _button;
};

QAccessibleInterface* primaryAccessible(const QString&, QObject* object) {
  // Qt asks an installed factory about objects of many classes. Returning null for the others lets
  // it go on looking elsewhere.
  if (auto* b = dynamic_cast<ReportPrimaryButton*>(object)) return new PrimaryAccessible(b);
  return nullptr;
}
}  // namespace

ReportPrimaryButton::ReportPrimaryButton(OvReportWizard* wizard, std::function<void()> action,
                                         bool elide, QWidget* parent)
    : _ReportTappable(std::move(action), parent),
      _wizard(wizard),
      _elide(elide),
      _spinner(new OvSpinner(18, 2, [] { return OvColors::neutral400(); }, this)) {
  _spinner->hide();
  // A static local is initialised once, so the factory is installed a single time however many
  // buttons are made.
  static const bool installed = [] {
    QAccessible::installFactory(primaryAccessible);
    return true;
  }();
  Q_UNUSED(installed);
  setSizePolicy(elide ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

// Copies what painting and sizing need out of the wizard. Readiness means different things by
// step: the last step asks for the whole report to be complete, an earlier one only whether the
// wizard can advance.
void ReportPrimaryButton::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  _last = w.isLastStep();
  _ready = _last ? w.isComplete() : w.canAdvance();
  _sending = w.sending();
  const QString label = _sending ? QStringLiteral("Sending") : w.primaryLabel();
  if (label != _label) {
    // sizeHint measures the label, so the layout has to be told when it changes.
    _label = label;
    updateGeometry();
  }
  // Sending is the only state that blocks presses. On the last step a press that comes too early
  // still reaches the screen, which marks the step as attempted instead of filing.
  setEnabled(!_sending);
  setAccessibleName(_label);
  _spinner->setVisible(_sending);
  update();
}

QSize ReportPrimaryButton::sizeHint() const {
  const QFontMetrics fm(OvText::control().withSize(15).font());
  // Text plus 40 of padding, plus 26 for an 18 pixel icon or spinner and its gap, but never below
  // 120. A label 90 wide gives 130, or 156 with the icon; one 50 wide without an icon gives 90 and
  // is raised to 120.
  int w = fm.horizontalAdvance(_label) + 40;
  if (_sending || _last) w += 26;
  return {std::max(w, 120), 48};
}

QSize ReportPrimaryButton::minimumSizeHint() const {
  // An eliding button may shrink to 80 and shorten its label; the other kind insists on showing
  // the label in full.
  return _elide ? QSize(80, 48) : sizeHint();
}

QColor ReportPrimaryButton::focusRingInk() const {
  // Follows the fill chosen in paintEvent, so the ring suits the accent fill when ready and the
  // default surface otherwise.
  return _ready ? ovFocusRingInk(OvColors::accent(), OvColors::onAccent()) : ovFocusRingInk();
}

void ReportPrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = _ready ? OvColors::accent() : OvColors::neutral800();
  const QColor fg = _ready ? OvColors::onAccent() : OvColors::neutral400();
  if (_sending) p.setOpacity(0.7);
  ovReportBox(p, rect(), fill, fill);
  ovReportHoverTint(p, rect(), 10, ink());
  const OvTextStyle s = OvText::control().withSize(15);
  const QFontMetrics fm(s.font());
  const int lead = (_sending || _last) ? 26 : 0;
  // Leaves 16 at each side and the room for the icon. In a button 200 wide with an icon the text
  // may take 142; a text of 80 makes a group of 106 that starts at x 47, with the text itself at
  // 73.
  const QString text = ovElideLine(_label, fm, width() - 32 - lead);
  const int w = lead + fm.horizontalAdvance(text);
  int x = (width() - w) / 2;
  if (_sending) {
    // The spinner is a child widget that draws itself. Its place depends on the measured text, so
    // it is positioned here.
    _spinner->move(x, (height() - 18) / 2);
    x += lead;
  } else if (_last) {
    p.setFont(Ph::font(18));
    p.setPen(fg);
    p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, Ph::glyph(kSendGlyph));
    x += lead;
  }
  p.setFont(s.font());
  p.setPen(fg);
  p.drawText(QRect(x, 0, w - lead + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// ---- emergency ----

ReportEmergencyButton::ReportEmergencyButton(QWidget* parent)
    : _ReportTappable({}, parent) {
  // This button takes no wizard and follows no state, so it stays usable on whichever step is open
  // and while a report is being sent.
  setAccessibleName(QStringLiteral("911"));
  setAction([this] {
    // A new dialog is built for each press.
    auto shown = ovShowDialog(this, dialog());
    ovSpawn(this, std::move(shown));
  });
}

QWidget* ReportEmergencyButton::dialog() {
  auto* back = SpotterNoticeDialog::action(QStringLiteral("Back to the report"));
  auto* d = new SpotterNoticeDialog(
      kPhoneGlyph, OvSignificance::warningInk(), QStringLiteral("Someone needs help?"),
      {SpotterNoticeDialog::paragraph(QStringLiteral(
          "Call 911 from your phone. A spotter report does not reach an emergency dispatcher, "
          "and a forecast office cannot send anybody."))},
      {back}, QStringLiteral("report-911-dialog"));
  QObject::connect(back, &QPushButton::clicked, d, [d] {
    // The route is looked up from the dialog and not from the button, which sits on the report
    // page, so the report stays open.
    if (OvRoute* r = OvRoute::of(d)) r->close();
  });
  return d;
}

QSize ReportEmergencyButton::sizeHint() const {
  const QFontMetrics fm(OvText::control().withSize(14).font());
  // Icon 16, gap 6 and 20 of side padding; paintEvent uses the same numbers and must change with
  // them. With "911" measuring 27 the width is 69, the icon starts at x 10 and the text at 32.
  return {fm.horizontalAdvance(QStringLiteral("911")) + 16 + 6 + 20, 36};
}

void ReportEmergencyButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = OvSignificance::warningInk();
  // The half pixel inset puts a one pixel outline on pixel centres, where it is drawn sharp.
  ovReportBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Qt::transparent, alpha(ink, 0.45), 8);
  ovReportHoverTint(p, rect(), 8, this->ink());
  const OvTextStyle s = OvText::control().withSize(14);
  const QFontMetrics fm(s.font());
  int x = (width() - (16 + 6 + fm.horizontalAdvance(QStringLiteral("911")))) / 2;
  p.setFont(Ph::font(16));
  p.setPen(ink);
  p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kPhoneGlyph));
  x += 22;
  p.setFont(s.font());
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("911"));
}

// ---- wide top bar ----

ReportWideTopBar::ReportWideTopBar(OvReportWizard* wizard, std::function<void()> cancel,
                                   QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  setFixedHeight(64);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 0, 20, 0);
  row->setSpacing(16);
  OvTextStyle heading = ovReportHeadline();
  heading.size = 20;
  auto* title = plain(QStringLiteral("Spotter reports"), heading);
  title->setAccessibleName(title->text());
  title->setAccessibleDescription(QStringLiteral("heading"));
  row->addWidget(title);

  _pill = new QWidget;
  auto* pillBox = new QHBoxLayout(_pill);
  pillBox->setContentsMargins(10, 4, 10, 4);
  _org = new OvLineText(OvText::control().withSize(13).withColor(OvColors::accent200()));
  pillBox->addWidget(_org);
  _pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  row->addWidget(_pill, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addStretch(1);
  auto* first = new QHBoxLayout;
  first->setSpacing(0);
  first->addStretch(1);
  // Prefix and name are two labels because the name is set in a monospaced style. filer() joins
  // them again.
  _filerPrefix = plain({}, OvText::note().withSize(13).withColor(OvColors::neutral300()));
  OvMonoArgs mono;
  mono.size = 13;
  mono.color = OvColors::text();
  _filerName = plain({}, OvText::mono(mono));
  first->addWidget(_filerPrefix);
  first->addWidget(_filerName);
  lines->addLayout(first);
  _for = new OvLineText(OvText::note().withSize(13).withColor(OvColors::neutral400()), {},
                        Qt::AlignRight | Qt::AlignVCenter);
  lines->addWidget(_for);
  lines->addStretch(1);
  row->addLayout(lines);
  row->addWidget(_emergency = new ReportEmergencyButton, 0, Qt::AlignVCenter);
  _cancel = new ReportOutlineButton({}, std::move(cancel));
  row->addWidget(_cancel, 0, Qt::AlignVCenter);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  // Has to come last, as it writes to the labels and the cancel button made above.
  sync();
}

QString ReportWideTopBar::filer() const { return _filerPrefix->text() + _filerName->text(); }

void ReportWideTopBar::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  const auto& s = w.standing();
  const bool relay = isRelay(w);
  // Three results: a relay always has a pill, with the organisation added when known; an own
  // report shows the spotter's first organisation; with no organisation the text stays empty and
  // the pill is hidden.
  QString pill;
  if (relay) {
    pill = QStringLiteral("Relay");
    if (const auto org = w.relayOrg()) pill += kDotJoin + ovReportOneLine(org->name);
  } else if (s && !s->orgs.empty()) {
    pill = ovReportOneLine(s->orgs.front().name);
  }
  _org->setText(pill);
  _pill->setVisible(!pill.isEmpty());
  std::optional<QString> name;
  // A relay prefers the callsign and falls back to the handle; an own report knows only the
  // handle. No standing, or none of these set, leads to the general text below.
  if (s) name = relay ? (s->callsign ? s->callsign : s->handle) : s->handle;
  if (name) {
    _filerPrefix->setText(relay ? QStringLiteral("Relaying as ") : QStringLiteral("Filing as "));
    _filerName->setText(ovReportOneLine(*name));
  } else {
    // Without a name the prefix label carries the whole sentence, and the name is cleared so that
    // an earlier one does not stay behind it.
    _filerPrefix->setText(relay ? QStringLiteral("Relaying a report")
                                : QStringLiteral("Filing anonymously"));
    _filerName->setText({});
  }
  if (relay) {
    const auto spoken = w.observer() ? w.observer()->spokenName() : std::nullopt;
    _for->setText(spoken ? QStringLiteral("For ") + ovReportOneLine(*spoken)
                         : QStringLiteral("Desk station"));
  } else {
    _for->setText(QStringLiteral("Report what you saw yourself"));
  }
  _cancel->setLabel(relay ? QStringLiteral("Cancel relay") : QStringLiteral("Cancel report"));
  _cancel->setEnabled(!w.sending());
}

void ReportWideTopBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral800());
  if (_pill->isVisible()) {
    p.setRenderHint(QPainter::Antialiasing);
    // The pill widget only holds the text; its rounded background is painted by the bar around the
    // pill's geometry. A radius of half the height makes the ends round: a pill 24 high gives a
    // rectangle of 23 and a radius of 11.5.
    const QRectF r = QRectF(_pill->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(alpha(OvColors::accent400(), 0.5), 1));
    p.setBrush(alpha(OvColors::accent(), 0.16));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
}

// ---- rail ----

_RailStep::_RailStep(int number, OvReportStep step, bool current, bool done, bool compact,
                     std::function<void()> tap, QWidget* parent)
    : _ReportTappable({}, parent),
      _number(number),
      _step(step),
      _current(current),
      _done(done),
      _compact(compact),
      _tappable(bool(tap)) {
  // _tappable was taken from tap in the initialiser list, before this move empties it.
  setAction(std::move(tap));
  setCheckable(true);
  setChecked(current);
  // The current row has no action, yet it stays enabled so that it can take the keyboard focus the
  // rail hands it after a rebuild.
  setEnabled(_tappable || current);
  if (!_tappable) setCursor(Qt::ArrowCursor);
  QString name = QStringLiteral("Step %1, ").arg(number) + label(step);
  if (done) name += QStringLiteral(", done");
  if (current) name += QStringLiteral(", current");
  setAccessibleName(name);
  // A compact row draws no label, so the tooltip carries it.
  if (compact) setToolTip(label(step));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The widths match the fixed widths of the rail, 72 compact and 220 full.
QSize _RailStep::sizeHint() const { return {_compact ? 72 : 220, 48}; }

void _RailStep::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_current) p.fillRect(rect(), alpha(OvColors::accent(), 0.16));
  else if (_tappable) ovReportHoverTint(p, rect(), 0, ink());
  const int d = 26;
  // Centred in a compact row, where a width of 72 gives x 23; otherwise a fixed 20 from the left.
  const int x = _compact ? (width() - d) / 2 : 20;
  const QRectF circle(x + 0.5, (height() - d) / 2 + 0.5, d - 1, d - 1);
  if (_done) {
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::accent());
    p.drawEllipse(circle);
    p.setFont(Ph::font(14));
    p.setPen(OvColors::onAccent());
    p.drawText(circle, Qt::AlignCenter, Ph::glyph(kCheckGlyph));
  } else {
    const QColor ring = _current ? OvColors::accent400() : OvColors::neutral700();
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    p.setFont(OvText::control().withSize(13).font());
    p.setPen(_current ? OvColors::accent400() : OvColors::neutral400());
    p.drawText(circle, Qt::AlignCenter, QString::number(_number));
  }
  if (_compact) return;
  OvTextStyle s = OvText::control().withSize(14);
  s.weight = _current ? 600 : 400;
  p.setFont(s.font());
  p.setPen(_current    ? OvColors::accent200()
           : _tappable ? OvColors::neutral300()
                       : OvColors::neutral600());
  // The label starts after the circle and a gap of 12, at 20 + 26 + 12 = 58. In a row 220 wide,
  // with 8 kept free on the right, 154 remain before it is elided.
  const int tx = x + d + 12;
  p.drawText(QRect(tx, 0, width() - tx - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(label(_step), QFontMetrics(s.font()), width() - tx - 8));
}

_KeptInView::_KeptInView(bool current, QWidget* child, QScrollArea* rail, QWidget* parent)
    : QWidget(parent), _rail(rail) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child);
  setCurrent(current);
}

void _KeptInView::setCurrent(bool current) {
  // Scrolling happens only when a row turns current, so repeating the same state does not pull the
  // rail back from where the user scrolled it.
  const bool became = current && !_current;
  _current = current;
  // Delayed until after the frame, because the position of a newly made row is not known before
  // layout.
  if (became) ovAfterFrame(this, [this] { _centre(); });
}

void _KeptInView::_centre() {
  // A row of a rail body that was replaced meanwhile has nothing to scroll.
  if (!_rail || !_rail->widget() || !_rail->widget()->isAncestorOf(this)) return;
  QScrollBar* bar = _rail->verticalScrollBar();
  const QPoint at = mapTo(_rail->widget(), QPoint(0, height() / 2));
  // Aims to put the middle of the row at the middle of the viewport, within the bar's range. With
  // a viewport 400 high, a row centred at y 300 gives 100, and one at y 50 gives -150, which
  // becomes the minimum.
  const int target = std::clamp(at.y() - _rail->viewport()->height() / 2, bar->minimum(), bar->maximum());
  if (target == bar->value()) return;
  // Owned by the scroll bar and not by this row, so the 200 ms movement can finish even if the row
  // is replaced meanwhile.
  auto* move = new QVariantAnimation(bar);
  move->setDuration(200);
  move->setStartValue(bar->value());
  move->setEndValue(target);
  move->setEasingCurve(QEasingCurve::InOutCubic);
  QPointer<QScrollBar> b = bar;
  connect(move, &QVariantAnimation::valueChanged, bar, [b](const QVariant& v) {
    if (b) b->setValue(v.toInt());
  });
  move->start(QAbstractAnimation::DeleteWhenStopped);
}

ReportRail::ReportRail(OvReportWizard* wizard, int furthest, bool compact, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _furthest(furthest), _compact(compact) {
  setAccessibleName(QStringLiteral("Report steps"));
  // ovReportScroll has to run before layout() is used below, since this constructor sets no layout
  // of its own.
  _scroll = ovReportScroll(this);
  layout()->setContentsMargins(0, 0, 1, 0);  // the rule on the right edge
  setFixedWidth(compact ? 72 : 220);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

void ReportRail::setFurthest(int furthest) {
  if (furthest == _furthest) return;
  _furthest = furthest;
  sync();
}

void ReportRail::setCompact(bool compact) {
  if (compact == _compact) return;
  _compact = compact;
  setFixedWidth(compact ? 72 : 220);
  sync();
}

void ReportRail::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  // The key sums up what the rows are drawn from: current step, furthest step, compactness and,
  // per step, whether it has no blockers and can be reached. At step index 2 in a run that got to
  // 3 it starts with "2/3/". Anything new that _build reads and that can change must be added, or
  // the rows go stale.
  QString key = QStringLiteral("%1/%2/%3/").arg(w.stepIndex()).arg(_furthest).arg(_compact);
  for (const OvReportStep s : w.steps())
    key += QStringLiteral("%1%2").arg(w.blockersFor(s).isEmpty()).arg(w.canReach(s));
  // Most changes inside a step leave the key alone, and then the rows with their focus and scroll
  // position are kept.
  if (_body && key == _builtKey) return;
  _builtKey = key;
  _build();
}

void ReportRail::_build() {
  const OvReportWizard& w = *_wizard;
  // A step picked here with a key: its new row takes the focus and the ring.
  const bool byKey = _body && _body->isAncestorOf(QApplication::focusWidget()) && ovLastInputWasKey();
  if (byKey) ovReportSettleFocus(this);
  if (_body) {
    _body->hide();
    // QScrollArea deletes its previous widget when given a new one. Taking the body out first lets
    // deleteLater wait until a press running in one of its rows has ended.
    _scroll->takeWidget();
    _body->deleteLater();
  }
  // Both lists point into the old body, so they are emptied before the new rows go in.
  _steps.clear();
  _kept.clear();
  _body = new QWidget;
  _body->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(_body);
  col->setContentsMargins(0, _compact ? 16 : 24, 0, 16);
  col->setSpacing(2);
  if (!_compact) {
    auto* heading = plain((isRelay(w) ? QStringLiteral("Relay a report") : QStringLiteral("Spotter report")).toUpper(),
                          OvText::sectionLabel().withColor(OvColors::neutral400()));
    heading->setContentsMargins(20, 0, 12, 10);
    col->addWidget(heading);
  }
  const auto steps = w.steps();
  // This rail subscribed to the wizard before its shell did, so it can be building before the
  // shell has raised _furthest. Taking the larger value covers that moment.
  const int reached = std::max(w.stepIndex(), _furthest);
  QPointer<OvReportWizard> wizard = _wizard;
  for (int i = 0; i < int(steps.size()); ++i) {
    const OvReportStep s = steps[i];
    const bool current = i == w.stepIndex();
    // With step index 1 and a furthest of 3, steps 0 and 2 get a check if nothing blocks them;
    // step 1 is current, and step 3 is not yet passed.
    const bool done = !current && i < reached && w.blockersFor(s).isEmpty();
    // Left empty for the current step and for one that cannot be reached, which makes the row
    // untappable.
    std::function<void()> tap;
    if (!current && w.canReach(s))
      tap = [this, wizard, s] {
        // goTo can rebuild the rail and retire the very row that was pressed, so the focus is
        // settled first.
        ovReportSettleFocus(this);
        if (wizard) wizard->goTo(s);
      };
    auto* row = new _RailStep(i + 1, s, current, done, _compact, std::move(tap));
    _steps << row;
    _kept << new _KeptInView(current, row, _scroll);
    col->addWidget(_kept.back());
  }
  col->addStretch(1);
  _scroll->setWidget(_body);
  // Set a second time because QScrollArea turns the background filling on for a widget it is
  // given.
  _body->setAutoFillBackground(false);  // the side fill shows through
  // Queued so that the new row is laid out before it takes the focus. The row is the receiver, so
  // the call is dropped if another rebuild deletes it first.
  if (byKey && w.stepIndex() < int(_steps.size()))
    QMetaObject::invokeMethod(
        _steps[w.stepIndex()], [row = _steps[w.stepIndex()]] { ovGiveKeyboardFocus(row); },
        Qt::QueuedConnection);
}

void ReportRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ovReportSideFill());
  p.fillRect(QRect(width() - 1, 0, 1, height()), OvColors::neutral800());
}

// ---- centre ----

_Centre::_Centre(OvReportWizard* wizard, OvApi* api, bool wide, bool roomy, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _roomy(roomy) {
  // No layout manages the body; _place sets its geometry on each resize, wizard change and change
  // of roominess.
  _body = new ReportStepBody(wizard, api, wide,
                             roomy ? QMargins(40, 32, 40, 32) : QMargins(24, 24, 24, 24), this);
  connect(wizard, &OvNotifier::changed, this, [this] { _place(); });
}

void _Centre::setRoomy(bool roomy) {
  if (roomy == _roomy) return;
  _roomy = roomy;
  _body->setInsets(roomy ? QMargins(40, 32, 40, 32) : QMargins(24, 24, 24, 24));
  _place();
}

void _Centre::resizeEvent(QResizeEvent*) { _place(); }

void _Centre::_place() {
  if (!_wizard) return;
  // The map takes the whole centre. Other steps are capped at 820 and kept to the left: a centre
  // 1000 wide gives them 820, one of 700 gives all 700.
  if (_wizard->step() == OvReportStep::where)
    _body->setGeometry(rect());
  else
    _body->setGeometry(0, 0, std::min(width(), 820), height());
}

// ---- wide footer ----

ReportWideFooter::ReportWideFooter(OvReportWizard* wizard, std::function<void()> primary,
                                   std::function<void()> back, std::function<void()> cancel,
                                   bool wide, QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  Q_UNUSED(wide);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 13, 24, 12);
  row->setSpacing(16);
  _back = makeBackButton(wizard, std::move(back), std::move(cancel));
  _back->setMinimumWidth(96);
  row->addWidget(_back);
  _hint = new ReportHintText(2);
  row->addWidget(_hint, 1);
  // Not elided, so its label stays whole and the hint beside it gives up width instead.
  _primary = new ReportPrimaryButton(wizard, std::move(primary), false);
  row->addWidget(_primary);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

void ReportWideFooter::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  syncBack(_back, w);
  _hint->setText(ovReportWideHint(w));
  // An incomplete report on the last step is coloured as a warning even before blockers are shown,
  // because the hint there already says what is missing.
  const bool warn = w.showsBlockers() || (w.isLastStep() && !w.isComplete());
  _hint->setColor(warn ? OvSignificance::warningInk() : OvColors::neutral400());
}

void ReportWideFooter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 0, width(), 1), OvColors::neutral800());
}

// ---- wide shell ----

ReportWideShell::ReportWideShell(OvReportWizard* wizard, std::function<void()> send,
                                 std::function<void()> cancel, OvApi* api, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _furthest(wizard->stepIndex()) {
  // Promises Qt that paintEvent covers the whole widget, which it does by filling the full
  // rectangle. Without that fill old pixels could remain.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(_top = new ReportWideTopBar(wizard, cancel));
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  // The rail, the centre and the panel start in their roomy form. _setRoomy returns early when its
  // flag does not change, so these starting values must agree with the initial value of _roomy.
  row->addWidget(_rail = new ReportRail(wizard, _furthest, false));
  auto* middle = new QVBoxLayout;
  middle->setSpacing(0);
  middle->addWidget(_centre = new _Centre(wizard, api, true, true), 1);
  // The footer's actions hold a guarded pointer, and the functions they call accept null.
  QPointer<OvReportWizard> w = wizard;
  middle->addWidget(_footer = new ReportWideFooter(
                        wizard, [this, w, send] { ovReportPrimary(this, w, send); },
                        [this, w] { ovReportBack(this, w); }, cancel));
  row->addLayout(middle, 1);
  row->addWidget(_panel = new ReportSummaryPanel(wizard, _furthest, 340));
  col->addLayout(row, 1);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  // The rail and the step are made anew as the wizard moves: Tab keeps to the frame as it reads,
  // top bar, rail, step, footer, summary.
  ovKeepTabOrderAsLaidOut(this);
}

void ReportWideShell::sync() {
  // The furthest step only grows: after reaching index 4 and going back to 1 it stays 4, so later
  // steps can keep their checks in the rail.
  if (!_wizard || _wizard->stepIndex() <= _furthest) return;
  _furthest = _wizard->stepIndex();
  _rail->setFurthest(_furthest);
  _panel->setFurthestStep(_furthest);
}

void ReportWideShell::_setRoomy(bool roomy) {
  if (roomy == _roomy) return;
  _roomy = roomy;
  _rail->setCompact(!roomy);
  // The panel gives up 40 pixels when space is short, while the rail shrinks from 220 to 72.
  _panel->setFixedWidth(roomy ? 340 : 300);
  _centre->setRoomy(roomy);
}

void ReportWideShell::resizeEvent(QResizeEvent* e) {
  _setRoomy(e->size().width() >= kRoomy);
  QWidget::resizeEvent(e);
}

void ReportWideShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::bg());
}

// ---- narrow shell ----

ReportProgress::ReportProgress(OvReportWizard* wizard, QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  auto* row = new QHBoxLayout(this);
  // The top margin holds the 4 pixel progress bar that paintEvent draws, plus a gap of 10.
  row->setContentsMargins(0, 4 + 10, 0, 0);
  row->setSpacing(12);
  _line = new OvLineText(OvText::note().withSize(13).withColor(OvColors::neutral300()));
  _line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  row->addWidget(_line);
  _hint = new OvLineText(OvText::note().withSize(13), {}, Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(_hint, 1);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

void ReportProgress::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  const QString head = QStringLiteral("Step %1 of %2").arg(w.stepIndex() + 1).arg(w.steps().size());
  _line->setText(head + kDotJoin + label(w.step()));
  const QString hint = ovReportStepHint(w);
  _hint->setText(hint);
  _hint->setVisible(!hint.isEmpty());
  // The same test for hail and photo as in ovReportStepHint, so the accent colour goes with
  // "Required for hail".
  _hint->setColor(w.step() == OvReportStep::photo && w.eventType() == OvEventType::hail
                      ? OvColors::accent300()
                      : OvColors::neutral400());
  // The bar segments are only painted, so the widget's name speaks the position, the step and the
  // hint in one phrase.
  QString name = head + QStringLiteral(", ") + label(w.step());
  if (!hint.isEmpty()) name += QStringLiteral(", ") + hint;
  setAccessibleName(name);
  update();
}

void ReportProgress::paintEvent(QPaintEvent*) {
  if (!_wizard) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int n = int(_wizard->steps().size());
  const int at = _wizard->stepIndex();
  // The gaps of 4 are taken off before dividing. At a width of 320 with 6 steps each segment is
  // (320 - 20) / 6 = 50 wide, and they start at 0, 54, 108 and so on.
  const double w = (width() - 4.0 * (n - 1)) / n;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    p.setBrush(i < at ? OvColors::accent600() : i == at ? OvColors::accent400() : OvColors::neutral800());
    p.drawRoundedRect(QRectF(i * (w + 4), 0, w, 4), 2, 2);
  }
}

ReportHeader::ReportHeader(OvReportWizard* wizard, std::function<void()> close, QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 8, 16, 10);
  col->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* closeButton = new OvFocusToolButton;
  closeButton->setFocusRingRadius(24);
  closeButton->setFont(Ph::font(22));
  closeButton->setText(Ph::glyph(kCloseGlyph));
  closeButton->setAutoRaise(true);
  closeButton->setMinimumSize(48, 48);
  closeButton->setCursor(Qt::PointingHandCursor);
  // The hover colour is written with its alpha through HexArgb, since the default colour name
  // leaves the alpha out.
  closeButton->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;border-radius:24px;}"
                                            "QToolButton:hover{background:%2;}")
                                 .arg(OvColors::neutral200().name(), alpha(OvColors::text(), 0.08).name(QColor::HexArgb)));
  // The phone shell passes its cancel action here, so this button leaves the wizard from whichever
  // step is open, while Back in the footer goes one step at a time.
  connect(closeButton, &QToolButton::clicked, this, [close] { close(); });
  _close = closeButton;
  row->addWidget(_close);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  OvTextStyle heading = ovReportHeadline();
  heading.size = 19;
  _title = plain({}, heading);
  titles->addWidget(_title);
  _subtitle = new OvLineText(OvText::note().withSize(13).withColor(OvColors::neutral400()));
  titles->addWidget(_subtitle);
  row->addLayout(titles, 1);
  row->addWidget(new ReportEmergencyButton, 0, Qt::AlignVCenter);
  col->addLayout(row);
  auto* progressBox = new QHBoxLayout;
  progressBox->setContentsMargins(8, 0, 0, 0);
  progressBox->addWidget(_progress = new ReportProgress(wizard));
  col->addLayout(progressBox);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

void ReportHeader::sync() {
  if (!_wizard) return;
  const bool relay = isRelay(*_wizard);
  _close->setToolTip(relay ? QStringLiteral("Close relay") : QStringLiteral("Close report"));
  // The button's text is an icon glyph, so the spoken name is taken from the tooltip.
  _close->setAccessibleName(_close->toolTip());
  _title->setText(relay ? QStringLiteral("Relay a report") : QStringLiteral("Spotter report"));
  _subtitle->setText(ovReportSubtitle(*_wizard));
}

ReportFooter::ReportFooter(OvReportWizard* wizard, std::function<void()> primary,
                           std::function<void()> back, std::function<void()> cancel,
                           QWidget* parent)
    : QWidget(parent), _wizard(wizard) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 10, 16, 14);
  col->setSpacing(8);
  _still = new ReportHintText(2);
  _still->setColor(OvSignificance::warningInk());
  col->addWidget(_still);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  _back = makeBackButton(wizard, std::move(back), std::move(cancel));
  _back->setFixedWidth(96);
  row->addWidget(_back);
  // Elided and stretched: it fills the row beside the fixed 96 of the back button and shortens its
  // label when that is too narrow.
  _primary = new ReportPrimaryButton(wizard, std::move(primary), true);
  row->addWidget(_primary, 1);
  col->addLayout(row);
  connect(wizard, &OvNotifier::changed, this, [this] { sync(); });
  sync();
}

void ReportFooter::sync() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  syncBack(_back, w);
  const bool shows = w.showsBlockers();
  _still->setText(shows ? QStringLiteral("Still needed: ") + joined(w.blockers()) : QString());
  // Hidden and not merely empty, because a visible hint would still reserve the height of two
  // lines.
  _still->setVisible(shows);
}

ReportPhoneShell::ReportPhoneShell(OvReportWizard* wizard, std::function<void()> send,
                                   std::function<void()> cancel, OvApi* api, QWidget* parent)
    : QWidget(parent) {
  // Relies on paintEvent filling the whole rectangle, as in the wide shell.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(_header = new ReportHeader(wizard, cancel));
  // This shell keeps no state to pass on, so it has no sync; header, body and footer each follow
  // the wizard themselves.
  col->addWidget(_body = new ReportStepBody(wizard, api, false), 1);
  QPointer<OvReportWizard> w = wizard;
  col->addWidget(_footer = new ReportFooter(
                     wizard, [this, w, send] { ovReportPrimary(this, w, send); },
                     [this, w] { ovReportBack(this, w); }, cancel));
  // The step is made anew as the wizard moves: Tab keeps to header, step, footer.
  ovKeepTabOrderAsLaidOut(this);
}

void ReportPhoneShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::bg());
}
