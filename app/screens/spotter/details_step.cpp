/*
 * Builds the report step that asks for the details of the chosen event type: one view per field,
 * the time observed and optional notes. The OvReportWizard holds the answers, and the widgets
 * write to it and do not keep the result themselves. Its changed signal runs
 * DetailsStep::refresh(), which passes down through ReportFieldView::refresh() to the steppers,
 * chips and tick boxes, so typed, stepped and tapped input all end in the same redraw. The page is
 * built anew when the event type changes. Warnings about missing or out-of-range answers appear
 * once the wizard says this step was attempted.
 */
#include "screens/spotter/details_step.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "core/spawn.h"
#include "data/settings.h"
#include "screens/spotter/notes_editor.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "widgets/navigator.h"
#include "widgets/time_picker.h"

namespace {
// Typed text as a number: none unless it reads as a finite number (C locale).
std::optional<double> readNumber(const QString& text) {
  // Empty text or a lone "." fails the conversion and gives none, which callers treat as no
  // answer.
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Gives none both when the key is absent and when the stored answer has another type, so callers
// need not tell the two apart.
std::optional<double> numberAnswer(const OvReportWizard& w, const QString& key) {
  const auto it = w.answers().find(key);
  if (it == w.answers().end()) return std::nullopt;
  if (const double* d = std::get_if<double>(&it->second)) return *d;
  return std::nullopt;
}

std::optional<QString> textAnswer(const OvReportWizard& w, const QString& key) {
  const auto it = w.answers().find(key);
  if (it == w.answers().end()) return std::nullopt;
  if (const QString* s = std::get_if<QString>(&it->second)) return *s;
  return std::nullopt;
}

// Looks for the key alone, whatever type of answer is stored under it.
bool hasAnswer(const OvReportWizard& w, const QString& key) { return w.answers().count(key) > 0; }

QWidget* divider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain QWidget does not fill itself from its palette unless this is set, and the line would
  // be invisible.
  line->setAutoFillBackground(true);
  QPalette pal = line->palette();
  pal.setColor(QPalette::Window, OvColors::neutral800());
  line->setPalette(pal);
  return line;
}

// A wizard that is gone counts as not attempted, so no warnings are raised.
bool attemptedOn(const OvReportWizard* w) { return w && w->attempted(OvReportStep::details); }

// The key of the number that the hail comparison chips read to decide which of them is lit.
const QString kMagnitude = QStringLiteral("magnitude");
}  // namespace

// ---- label ----

_Label::_Label(const QString& label, std::optional<QString> note, QWidget* parent)
    : QWidget(parent), _note(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* title = new ReportLabel(label);
  row->addWidget(title, 0);
  _note->setTextFormat(Qt::PlainText);
  OvText::note().withColor(OvColors::neutral500()).withSize(13).applyTo(_note);
  _note->setText(note.value_or(QString()));
  // A label without a note hides it, so the hidden widget takes no room in the row. note() then
  // returns an empty string.
  _note->setVisible(note.has_value());
  row->addWidget(_note, 0);
  row->addStretch(1);
}

QString _Label::note() const { return _note->isVisibleTo(this) ? _note->text() : QString(); }

// ---- step button ----

_StepButton::_StepButton(int direction, std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent), _direction(direction) {
  // The sign of direction sets the accessible name here and the drawn symbol in paintEvent().
  setFixedSize(48, 48);
  setAccessibleName(direction < 0 ? QStringLiteral("Less") : QStringLiteral("More"));
}

void _StepButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), OvColors::surface(), OvColors::neutral700());
  ovReportHoverTint(p, rect(), 10, ink());
  // Drawn strokes: the same weight for minus and plus.
  p.setPen(QPen(OvColors::neutral200(), 2, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = QRectF(rect()).center();
  p.drawLine(c + QPointF(-7, 0), c + QPointF(7, 0));
  // The horizontal stroke above already makes the minus; the vertical one turns it into a plus.
  if (_direction > 0) p.drawLine(c + QPointF(0, -7), c + QPointF(0, 7));
}

// ---- number stepper ----

ReportNumberStepper::ReportNumberStepper(OvReportWizard* wizard,
                                         std::shared_ptr<const OvNumberField> field,
                                         bool attempted, QWidget* parent)
    : QWidget(parent),
      _wizard(wizard),
      _field(std::move(field)),
      _minus(new _StepButton(-1, [this] { _step(-1); })),
      _plus(new _StepButton(+1, [this] { _step(+1); })),
      _box(new QWidget),
      _text(new QLineEdit),
      _unit(new QLabel) {
  // Spells out the step with its unit, so a step of 5 in mph gives the tooltip "Less by 5 mph".
  const QString by = ovNum(_field->step) + QLatin1Char(' ') + _field->unit;
  _minus->setToolTip(QStringLiteral("Less by ") + by);
  _plus->setToolTip(QStringLiteral("More by ") + by);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(_minus);
  row->addWidget(_box, 1);
  row->addWidget(_plus);

  auto* inBox = new QHBoxLayout(_box);
  inBox->setContentsMargins(14, 0, 14, 0);
  inBox->setSpacing(8);
  _box->setFixedHeight(48);
  // The box is a plain widget whose background and border are painted in eventFilter().
  _box->installEventFilter(this);
  _text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _text->setPlaceholderText(QStringLiteral("0"));
  // Lets through digits and dots only, so a minus sign cannot be typed. Text such as "1.2.3" still
  // passes, but readNumber() turns it into no answer.
  _text->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), _text));
  _text->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  _text->setFrame(false);
  _text->setAccessibleName(_field->label);
  const OvTextStyle figures = OvText::mono({OvColors::text(), 0, 18, 500});
  _text->setFont(figures.font());
  // The edit field is transparent so that the painted box shows behind it.
  _text->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                           .arg(OvColors::text().name()));
  QPalette pal = _text->palette();
  pal.setColor(QPalette::PlaceholderText, OvColors::neutral600());
  _text->setPalette(pal);
  inBox->addWidget(_text, 1);
  _unit->setTextFormat(Qt::PlainText);
  _unit->setText(_field->unit == QLatin1String("in") ? QStringLiteral("inches") : _field->unit);
  OvText::note().withColor(OvColors::neutral400()).applyTo(_unit);
  inBox->addWidget(_unit);
  // textEdited fires for the user's edits and not for setText(), so the rewriting done in
  // refresh() does not come back here as a new answer.
  connect(_text, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (_wizard) _wizard->answer(_field->key, readNumber(text));  // not clamped while typing
  });
  refresh(attempted);
}

// Reads from the wizard each time, so the stepper has no copy of the number that could fall out of
// step.
std::optional<double> ReportNumberStepper::_value() const {
  return _wizard ? numberAnswer(*_wizard, _field->key) : std::nullopt;
}

// Moves the answer by one step and leaves the text alone; the new figure reaches the field through
// refresh().
void ReportNumberStepper::_step(int direction) {
  if (!_wizard) return;
  std::optional<double> value = _value();
  if (!value) {
    // With no value yet, minus has nothing to lower, while plus counts from 0.
    if (direction < 0) return;
    value = 0;
  }
  const double step = _field->step;
  // Snaps to a multiple of the step, so a typed value off the grid joins it. With a step of 0.25,
  // plus on 1.1 gives 1.35 / 0.25 = 5.4, rounded to 5, which is 1.25. The step must not be zero.
  double next = std::round((*value + direction * step) / step) * step;
  next = QString::number(next, 'f', 2).toDouble();  // 3 × 0.05 is 0.15 exactly
  // The limits come last, so they win over the grid. With a minimum of 1 and a step of 0.25, the
  // first plus on an empty field gives 0.25, which is raised to 1.
  if (_field->min) next = std::max(next, *_field->min);
  if (_field->max) next = std::min(next, *_field->max);
  _wizard->answer(_field->key, next);
}

// Brings the text and the warning state in line with the stored answer. It runs on each keystroke
// too, so it must not disturb what is being typed.
void ReportNumberStepper::refresh(bool attempted) {
  const std::optional<double> value = _value();
  // Text that reads as the same number ("1." while typing) stays as typed.
  if (readNumber(_text->text()) != value) {
    _text->setText(value ? ovNum(*value) : QString());
    _text->setCursorPosition(int(_text->text().size()));
  }
  // Typed values are not clamped, so the range is checked here. A limit that is not set is not
  // tested.
  const bool outside = value && ((_field->min && *value < *_field->min) ||
                                 (_field->max && *value > *_field->max));
  // An optional field may stay empty, but a value outside the range is flagged even there. Nothing
  // is flagged before the step was attempted.
  _flagged = attempted && ((_field->required && !value) || outside);
  _box->update();
}

// The warning colour comes first, then the accent for a field with a value, then neutral for an
// empty one.
QColor ReportNumberStepper::boxBorder() const {
  if (_flagged) return OvSignificance::warningInk();
  return _value() ? OvColors::accent500() : OvColors::neutral700();
}

bool ReportNumberStepper::eventFilter(QObject* watched, QEvent* e) {
  if (watched == _box && e->type() == QEvent::Paint) {
    QPainter p(_box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(boxBorder(), 1));
    p.setBrush(OvColors::well());
    // The half-pixel inset puts the 1-pixel pen in the middle of the edge pixels, so the border
    // stays sharp and inside the widget.
    p.drawRoundedRect(QRectF(_box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Stops the box's own paint. The text and unit are child widgets with paint events of their
    // own, so they still appear on top.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

// ---- confirm ----

_Confirm::_Confirm(const QString& label, std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent), _label(label) {
  setCheckable(true);
  setAccessibleName(label);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The label wraps, so the height depends on the width. Layouts call heightForWidth() only when
  // the size policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Takes both states from the caller. Painting uses _ticked, and the button's checked state is set
// to match it.
void _Confirm::set(bool ticked, bool warn) {
  _ticked = ticked;
  _warn = warn;
  setChecked(ticked);
  update();
}

int _Confirm::heightForWidth(int width) const {
  // The text width is what is left after the left margin (14), the tick box (20), the gap (12) and
  // the right margin (14): 260 at a width of 320. paintEvent() starts its text at 46, the sum of
  // the first three, so the two must change together.
  const QRect r = QFontMetrics(OvText::control().font())
                      .boundingRect(QRect(0, 0, std::max(40, width - 14 - 20 - 12 - 14), 1000),
                                    Qt::TextWordWrap, _label);
  // Adds 28 for the space above and below, with a floor of 52. Text 20 high gives 48 and is raised
  // to 52, while text 40 high gives 68.
  return std::max(52, r.height() + 28);
}

QSize _Confirm::sizeHint() const { return {320, heightForWidth(320)}; }

void _Confirm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = OvColors::accent500();
  // A warning outranks the ticked colour.
  const QColor border = _warn ? OvSignificance::warningInk()
                        : _ticked ? accent
                                  : OvColors::neutral800();
  p.setPen(QPen(border, 1));
  p.setBrush(_ticked ? ovWithAlpha(OvColors::accent(), 0.12) : QColor(OvColors::surface()));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  // Centres the 20-pixel tick box on the height: at the minimum height of 52 it starts 16 from the
  // top.
  const QRectF tick(14, (height() - 20) / 2.0, 20, 20);
  p.setPen(QPen(_ticked ? accent : OvColors::neutral600(), 1.5));
  p.setBrush(_ticked ? accent : QColor(Qt::transparent));
  p.drawRoundedRect(tick.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (_ticked) {
    p.setFont(Ph::font(14));
    p.setPen(OvColors::onAccent());
    p.drawText(tick, Qt::AlignCenter, Ph::glyph(57730));
  }
  p.setFont(OvText::control().font());
  p.setPen(OvColors::text());
  p.drawText(QRect(46, 0, width() - 46 - 14, height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _label);
}

// ---- field view ----

ReportFieldView::ReportFieldView(OvReportWizard* wizard, std::shared_ptr<const OvReportField> field,
                                 bool attempted, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _field(std::move(field)), _column(new QVBoxLayout(this)) {
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(8);
  // The kind decides which concrete field type the casts below assume, so kind() must agree with
  // the real class. It also decides which child widgets exist, and refresh() relies on the same
  // split.
  switch (_field->kind()) {
    case OvReportFieldKind::number:
      _buildNumber(attempted);
      break;
    case OvReportFieldKind::choice: {
      const auto& f = static_cast<const OvChoiceField&>(*_field);
      _label = new _Label(f.label, f.required ? std::optional<QString>(QStringLiteral("required"))
                                              : std::nullopt);
      _column->addWidget(_label);
      _buildOptions(f.options, 1, false);
      break;
    }
    case OvReportFieldKind::chips: {
      const auto& f = static_cast<const OvChipsField&>(*_field);
      _label = new _Label(f.label, f.required ? QStringLiteral("required, pick any")
                                              : QStringLiteral("pick any"));
      _column->addWidget(_label);
      _buildOptions(f.options, 2, true);
      break;
    }
    case OvReportFieldKind::method:
      _buildMethod();
      break;
    case OvReportFieldKind::hailReference:
      _buildHailReference();
      break;
    case OvReportFieldKind::confirm: {
      // The callback keeps a guarded wizard pointer and its own copy of the key, so it does not
      // reach back into this view.
      QPointer<OvReportWizard> w = _wizard;
      const QString key = _field->key;
      _confirm = new _Confirm(_field->label, [w, key] {
        if (!w) return;
        const auto it = w->answers().find(key);
        const bool ticked = it != w->answers().end() && std::get_if<bool>(&it->second) &&
                            std::get<bool>(it->second);
        // A second tap clears the answer and does not store false. A stored false would count as
        // unticked as well.
        w->answer(key, ticked ? std::nullopt : std::optional<OvAnswer>(true));
      });
      _column->addWidget(_confirm);
      break;
    }
  }
  // The controls are created without a selection, so this call shows the answers already given,
  // for example after coming back to the step.
  refresh(attempted);
}

void ReportFieldView::_buildNumber(bool attempted) {
  auto f = std::static_pointer_cast<const OvNumberField>(_field);
  std::optional<QString> note;
  // With a range, the note carries it: a required field from 1 to 10 in "in" reads "Required, 1 to
  // 10 in". Without a minimum, it says at most that the field is required.
  if (f->min) {
    note = (f->required ? QStringLiteral("Required, ") : QString()) + ovNum(*f->min) +
           QStringLiteral(" to ") + ovNum(f->max.value_or(*f->min)) + QLatin1Char(' ') + f->unit;
  } else if (f->required) {
    note = QStringLiteral("required");
  }
  _label = new _Label(f->label, note);
  _column->addWidget(_label);
  _stepper = new ReportNumberStepper(_wizard, f, attempted);
  _column->addWidget(_stepper);
  // The gust shortcuts make sense just for a magnitude in miles per hour; other number fields end
  // with the stepper.
  if (!f->isMagnitude || f->unit != QLatin1String("mph")) return;
  auto* grid = new ReportGrid(4, 8);
  QPointer<OvReportWizard> w = _wizard;
  for (const int gust : {50, 60, 70, 80}) {
    // Leaves out shortcuts beyond the field's limits: a minimum of 58 drops 50 and keeps 60, 70
    // and 80.
    if ((f->min && gust < *f->min) || (f->max && gust > *f->max)) continue;
    auto* chip = new ReportChip(QString::number(gust), std::nullopt, false, [w, f, gust] {
      if (w) w->answer(f->key, double(gust));
    });
    chip->setAccessibleName(QStringLiteral("%1 %2").arg(gust).arg(f->unit));
    // Keeps the number on the chip, so refresh() can compare it with the answer without parsing
    // the label.
    chip->setProperty("gust", gust);
    grid->add(chip);
    _gusts << chip;
  }
  _column->addWidget(grid);
}

// Serves both kinds with a fixed list. The chip's label is also the stored value, and refresh()
// finds the selected chip by comparing labels.
void ReportFieldView::_buildOptions(const QStringList& options, int columns, bool check) {
  auto* grid = new ReportGrid(columns, 8);
  QPointer<OvReportWizard> w = _wizard;
  const QString key = _field->key;
  const bool chips = _field->kind() == OvReportFieldKind::chips;
  for (const QString& option : options) {
    auto* chip = new ReportChip(option, std::nullopt, false,
                                [w, key, option, chips] {
                                  if (!w) return;
                                  // Chips can hold several picks, so a tap toggles one of them. A
                                  // choice holds one: tapping another option replaces it, and
                                  // tapping the chosen one again clears it.
                                  if (chips) {
                                    w->toggleChip(key, option);
                                  } else if (textAnswer(*w, key) == option) {
                                    w->answer(key, std::nullopt);
                                  } else {
                                    w->answer(key, option);
                                  }
                                },
                                44, check);
    grid->add(chip);
    _chips << chip;
  }
  _column->addWidget(grid);
}

void ReportFieldView::_buildMethod() {
  _label = new _Label(_field->label, std::nullopt);
  _column->addWidget(_label);
  auto* grid = new ReportGrid(2, 8);
  QPointer<OvReportWizard> w = _wizard;
  for (const QString& option : {QStringLiteral("Measured"), QStringLiteral("Estimated")}) {
    auto* chip = new ReportChip(option, std::nullopt, false, [w, option] {
      // The method has its own place in the wizard, outside the keyed answers. Tapping the
      // selected chip sets the same value again, so it cannot be cleared from here.
      if (w) w->setMethod(option);
    }, 44);
    grid->add(chip);
    _chips << chip;
  }
  _column->addWidget(grid);
}

// Offers familiar objects as a way to enter a size. The chips store no answer under this field's
// own key; which one is lit follows from the "magnitude" number.
void ReportFieldView::_buildHailReference() {
  _label = new _Label(QStringLiteral("Largest stone, compared to"), std::nullopt);
  _column->addWidget(_label);
  auto* grid = new ReportGrid(3, 8);
  QPointer<OvReportWizard> w = _wizard;
  for (const OvHailReference& ref : ovHailReferences) {
    const QString name = QString::fromUtf8(ref.name);
    auto* chip = new ReportChip(name, QString::number(ref.inches, 'f', 2) + QStringLiteral(" in"),
                                false, [w, name] {
                                  if (w) w->pickHailReference(name);
                                }, 52);
    grid->add(chip);
    _chips << chip;
  }
  _column->addWidget(grid);
}

// Redraws this field from the wizard's answers and writes nothing back, so it can run on any
// change.
void ReportFieldView::refresh(bool attempted) {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  const QString& key = _field->key;
  // Chosen for fields where having an entry is enough. Number and confirm fields work out their
  // own warning below.
  const bool missing = attempted && _field->required && !hasAnswer(w, key);
  switch (_field->kind()) {
    case OvReportFieldKind::number: {
      _stepper->refresh(attempted);
      const std::optional<double> value = numberAnswer(w, key);
      // An empty answer equals no shortcut. Typing 60 or stepping to it lights the 60 chip just as
      // tapping it does.
      for (ReportChip* chip : _gusts) chip->setSelected(value == chip->property("gust").toDouble());
      break;
    }
    case OvReportFieldKind::choice: {
      const std::optional<QString> chosen = textAnswer(w, key);
      for (ReportChip* chip : _chips) {
        chip->setSelected(chosen == chip->label());
        chip->setWarn(missing);
      }
      break;
    }
    case OvReportFieldKind::chips: {
      // Starts empty, so an absent answer or one of another type leaves the chips unselected.
      QStringList picked;
      if (const auto it = w.answers().find(key); it != w.answers().end())
        if (const QStringList* l = std::get_if<QStringList>(&it->second)) picked = *l;
      for (ReportChip* chip : _chips) {
        chip->setSelected(picked.contains(chip->label()));
        chip->setWarn(missing);
      }
      break;
    }
    case OvReportFieldKind::method: {
      // Shows "Estimated" while no method is set. This is a display default and does not change
      // the wizard.
      const QString method = w.method().value_or(QStringLiteral("Estimated"));
      for (ReportChip* chip : _chips) chip->setSelected(chip->label() == method);
      break;
    }
    case OvReportFieldKind::hailReference: {
      // Worked out from the size, so a number entered in the stepper can light a comparison chip
      // too.
      const std::optional<QString> name = ovHailReferenceName(numberAnswer(w, kMagnitude));
      for (ReportChip* chip : _chips) chip->setSelected(name == chip->label());
      break;
    }
    case OvReportFieldKind::confirm: {
      const auto it = w.answers().find(key);
      const bool ticked = it != w.answers().end() && std::get_if<bool>(&it->second) &&
                          std::get<bool>(it->second);
      // Warns when the box is not ticked, not merely when the answer is absent, so a stored false
      // is flagged like no answer.
      _confirm->set(ticked, attempted && _field->required && !ticked);
      break;
    }
  }
}

// ---- observed row ----

_ObservedRow::_ObservedRow(OvReportWizard* wizard, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _time(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* caption = new QLabel(QStringLiteral("Observed"));
  OvText::note().withColor(OvColors::neutral400()).applyTo(caption);
  col->addWidget(caption);
  _time->setTextFormat(Qt::PlainText);
  OvText::control().withSize(16).applyTo(_time);
  col->addWidget(_time);
  row->addLayout(col, 1);
  // Picking a time waits for the user, so it runs as a task tied to this row.
  _change = new ReportLinkButton(QStringLiteral("Change time"), [this] { ovSpawn(this, _pick()); });
  row->addWidget(_change, 0, Qt::AlignVCenter);
  refresh();
}

void _ObservedRow::refresh() {
  if (!_wizard) return;
  // The wizard's instant is shown in the device's own time zone, the same one _pick() uses to
  // preset the picker.
  const QDateTime at = ovToDateTime(_wizard->occurredAt(), QTimeZone::systemTimeZone());
  _time->setText(ovTimeOfDay(at) + QStringLiteral(" \u00B7 ") + ovReportAgo(_wizard->occurredAgo()));
}

QString _ObservedRow::timeText() const { return _time->text(); }

// Opens the time picker at the current time and stores the result if there is one. Cancelling
// leaves the time as it was.
QCoro::Task<void> _ObservedRow::_pick() {
  if (!_wizard) co_return;
  // The row can go away while the picker is open, for instance when the page is rebuilt. The guard
  // and the local wizard pointer live in the coroutine, so they can be checked after the wait
  // without touching members.
  OvShownGuard guard(this);
  QPointer<OvReportWizard> wizard = _wizard;
  const QTime at = ovToDateTime(wizard->occurredAt(), QTimeZone::systemTimeZone()).time();
  const QString help = wizard->mode() == OvReportMode::relay
                           ? QStringLiteral("When did they see it?")
                           : QStringLiteral("When did you see it?");
  // The preset drops the seconds, since the result is stored as hour and minute.
  auto picking = ovPickTime(this, QTime(at.hour(), at.minute()), help);
  const std::optional<QTime> picked = co_await picking;
  if (!guard || !wizard || !picked) co_return;
  wizard->setOccurredTime(picked->hour(), picked->minute());
}

// ---- add notes ----

_AddNotesButton::_AddNotesButton(std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent) {
  setText(QStringLiteral("+ Add notes (optional)"));
  setAccessibleName(text());
  setFixedHeight(48);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize _AddNotesButton::sizeHint() const {
  // Measures with the same font that paintEvent() draws with, plus 40 for the sides. A change of
  // font must be made in both places.
  return {QFontMetrics(OvText::control().withSize(14).font()).horizontalAdvance(text()) + 40, 48};
}

void _AddNotesButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportHoverTint(p, rect(), 10, ink());
  ReportDashedBorder(OvColors::neutral700(), 10).paint(p, rect());
  p.setFont(OvText::control().withSize(14).font());
  p.setPen(OvColors::neutral300());
  p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- step ----

DetailsStep::DetailsStep(OvReportWizard* wizard, QMargins padding, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _scroll(ovReportScroll(this)), _padding(padding) {
  // One connection serves the whole step; the child views do not listen to the wizard here but are
  // refreshed from refresh().
  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// Returns null for a key that the current type does not have, and for any key before a type is
// picked.
ReportFieldView* DetailsStep::fieldFor(const QString& key) const {
  for (ReportFieldView* f : _fields)
    if (f->field().key == key) return f;
  return nullptr;
}

// Makes the page for the current event type and swaps it into the scroll area. It leaves the notes
// box empty, so refresh() must carry on after it.
void DetailsStep::_build() {
  _builtFor = _wizard->eventType();
  // These point into the page about to be dropped. Clearing them first means a part that is not
  // created again reads as absent, which refresh() tests for.
  _headline = nullptr;
  _pickFirst = nullptr;
  _hint = nullptr;
  _fields.clear();
  _observed = nullptr;
  _notesBox = nullptr;
  _notes = nullptr;
  _addNotes = nullptr;
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(_padding);
  col->setSpacing(20);
  QPointer<OvReportWizard> w = _wizard;
  const auto toWhat = [w] {
    if (w) w->goTo(OvReportStep::what);
  };
  const std::optional<OvEventType> type = _wizard->eventType();
  // Without a type there are no fields to ask for, so the page is a single centred link back to
  // the first choice. _headline stays null and marks this state.
  if (!type) {
    _pickFirst = new ReportLinkButton(QStringLiteral("Pick what you saw first"), toWhat);
    col->addStretch(1);
    col->addWidget(_pickFirst, 0, Qt::AlignCenter);
    col->addStretch(1);
  } else {
    auto* top = new QVBoxLayout;
    top->setSpacing(6);
    _headline = new ReportHeadline(label(*type),
                                   new ReportLinkButton(QStringLiteral("Change type"), toWhat));
    top->addWidget(_headline);
    if (const std::optional<QString> h = ::hint(*type)) {
      _hint = new QLabel(*h);
      _hint->setTextFormat(Qt::PlainText);
      _hint->setWordWrap(true);
      ovReportHelp().applyTo(_hint);
      top->addWidget(_hint);
    }
    col->addLayout(top);
    const bool attempted = attemptedOn(_wizard);
    for (const auto& field : ovReportFields(*type)) {
      auto* view = new ReportFieldView(_wizard, field, attempted);
      _fields << view;
      col->addWidget(view);
    }
    col->addWidget(divider());
    _observed = new _ObservedRow(_wizard);
    col->addWidget(_observed);
    _notesBox = new QVBoxLayout;
    _notesBox->setContentsMargins(0, 0, 0, 0);
    col->addLayout(_notesBox);
    col->addStretch(1);
  }
  // Taken out first because setWidget() would delete the old page at once. The rebuild may have
  // been set off by a press on a widget inside it, so the deletion waits for the event loop.
  QWidget* old = _scroll->takeWidget();
  if (old) old->deleteLater();
  _scroll->setWidget(content);
  _content = content;
}

// Records the wish before refreshing, so the editor appears although the notes are still empty.
void DetailsStep::_openNotes() {
  _notesOpen = true;
  refresh();
}

// The single entry point for changes: rebuilds if the type differs, then updates the fields, the
// time and the notes area in place.
void DetailsStep::refresh() {
  if (!_wizard) return;
  // While a type stays the same the widgets are kept, so typing does not lose its focus or cursor
  // to a rebuild.
  if (!_builtFor || *_builtFor != _wizard->eventType()) _build();
  // Settled once, on the first refresh: open if notes already exist. After that, _openNotes() is
  // what opens it.
  if (!_notesOpen) _notesOpen = !_wizard->notes().isEmpty();
  // The page that asks for a type has no fields, time row or notes box to update.
  if (!_headline) return;
  const bool attempted = attemptedOn(_wizard);
  for (ReportFieldView* f : _fields) f->refresh(attempted);
  _observed->refresh();
  // Notes that arrive later show the editor as well, even if the button was never pressed.
  const bool showEditor = *_notesOpen || !_wizard->notes().isEmpty();
  if (showEditor && !_notes) {
    // The second argument is true when the editor was opened with nothing written yet, and false
    // when it comes up with existing text.
    _notes = new ReportNotesEditor(_wizard, *_notesOpen && _wizard->notes().isEmpty(),
                                   QStringLiteral("Your notes \u00B7 optional"));
    _notesBox->addWidget(_notes);
    // The new editor has no position until the layout has run, so scrolling waits for a frame. The
    // pointer is tested again because a rebuild in between clears it.
    ovAfterFrame(this, [this] {
      if (_notes) _scroll->ensureWidgetVisible(_notes);
    });
    if (_addNotes) {
      // The button may be the one being pressed: it goes after the press.
      _addNotes->hide();
      _addNotes->deleteLater();
      _addNotes = nullptr;
    }
  } else if (!showEditor && !_notes && !_addNotes) {
    _addNotes = new _AddNotesButton([this] { _openNotes(); });
    _notesBox->addWidget(_addNotes);
  }
}
