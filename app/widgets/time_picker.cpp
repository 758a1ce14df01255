/*
 * Builds the dialog body from two spin boxes and, on the 12-hour clock, an AM/PM box, and converts
 * between these and a QTime. The opening function shows the body as a dialog and waits; OK or
 * Cancel closes the enclosing route, with the time or with nothing, and that result resumes the
 * waiting caller.
 */
#include "widgets/time_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/settings.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"

namespace {
// Minutes (and the 24-hour clock's hours) read with two digits: 09:05.
class TwoDigitSpin : public OvFocusSpinBox {
 public:
  explicit TwoDigitSpin(bool pad) : _pad(pad) { setFocusRingRadius(8); }

 protected:
  // With padding 5 reads "05", without it "5"; the box's value stays a plain number either way.
  QString textFromValue(int value) const override {
    return _pad ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
  }

 private:
  bool _pad;
};

// The colours are written into the sheet as text, so it holds the palette in force at the time of
// the call.
QString boxSheet() {
  return QStringLiteral(
             "QSpinBox, QComboBox { background: %1; color: %2; border: 1px solid %3;"
             " border-radius: 8px; padding: 8px 10px; }"
             " QSpinBox:focus, QComboBox:focus { border-color: %4; }")
      .arg(OvColors::well().name(), OvColors::text().name(), OvColors::neutral700().name(),
           OvColors::accent500().name());
}

// The button is created without a parent; it gets one when its layout is added to the picker.
QPushButton* textButton(const QString& label, bool primary) {
  auto* b = new OvFocusPushButton(label);
  b->setFocusRingRadius(8);
  if (primary) b->setFocusRingFill(OvColors::accent500(), OvColors::onAccent());
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumSize(72, 40);
  OvTextStyle s = OvText::control();
  b->setFont(s.font());
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                  " border-radius: 8px; padding: 0 14px; }"
                                  " QPushButton:hover { background: %3; }")
                       .arg(primary ? OvColors::onAccent().name() : OvColors::accent400().name(),
                            primary ? OvColors::accent500().name() : QStringLiteral("transparent"),
                            primary ? OvColors::accent400().name() : OvColors::controlFill().name()));
  return b;
}
}  // namespace

OvTimePicker::OvTimePicker(QTime initial, const QString& helpText, bool use24h, QWidget* parent)
    : QWidget(parent), _use24h(use24h), _hour(new TwoDigitSpin(use24h)), _minute(new TwoDigitSpin(true)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(16);
  auto* help = new QLabel(helpText);
  // Plain text, so any markup in the help line is shown as written.
  help->setTextFormat(Qt::PlainText);
  help->setWordWrap(true);
  OvText::panelTitle().applyTo(help);
  col->addWidget(help);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  const OvTextStyle figureStyle = OvText::mono({OvColors::text(), 0, 28, 500});
  const QFont figures = figureStyle.font();
  for (QSpinBox* box : {_hour, _minute}) {
    box->setFont(figures);
    box->setAlignment(Qt::AlignCenter);
    // Stepping past an end goes round, so minute 59 is followed by 0; the hour is left alone.
    box->setWrapping(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setMinimumWidth(84);
    box->setStyleSheet(boxSheet());
  }
  // The 12-hour clock counts 1 to 12 and has no 0, which is why time() and setTime() convert.
  _hour->setRange(use24h ? 0 : 1, use24h ? 23 : 12);
  _hour->setAccessibleName(QStringLiteral("Hour"));
  _minute->setRange(0, 59);
  _minute->setAccessibleName(QStringLiteral("Minute"));
  auto* colon = new QLabel(QStringLiteral(":"));
  figureStyle.applyTo(colon);
  row->addWidget(_hour);
  row->addWidget(colon);
  row->addWidget(_minute);
  // On the 24-hour clock this box is never made and its pointer stays null, so code that uses it
  // must check _use24h first.
  if (!use24h) {
    _half = new QComboBox;
    _half->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    _half->setFont(OvText::control().font());
    _half->setStyleSheet(boxSheet());
    row->addWidget(_half);
  }
  row->addStretch(1);
  col->addLayout(row);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* cancelButton = textButton(QStringLiteral("Cancel"), false);
  QPushButton* ok = textButton(QStringLiteral("OK"), true);
  ok->setDefault(true);
  connect(cancelButton, &QPushButton::clicked, this, &OvTimePicker::cancel);
  connect(ok, &QPushButton::clicked, this, &OvTimePicker::accept);
  buttons->addWidget(cancelButton);
  buttons->addWidget(ok);
  col->addLayout(buttons);
  // Has to come after the ranges are set and the AM/PM box exists, since setTime writes to all of
  // them. An invalid time has an hour of -1, so midnight stands in for it.
  setTime(initial.isValid() ? initial : QTime(0, 0));
  setMinimumWidth(300);
}

QTime OvTimePicker::time() const {
  int hour = _hour->value();
  // The remainder turns 12 into 0 before the afternoon's 12 is added: 12 AM is 0, 12 PM is 12 and
  // 3 PM is 15.
  if (!_use24h) hour = hour % 12 + (_half->currentIndex() == 1 ? 12 : 0);
  return QTime(hour, _minute->value());
}

void OvTimePicker::setTime(QTime time) {
  if (_use24h) {
    _hour->setValue(time.hour());
  } else {
    // The reverse of time(): hours 0 and 12 both show as 12, told apart by the AM/PM box, and 13
    // shows as 1 PM.
    _hour->setValue(time.hour() % 12 == 0 ? 12 : time.hour() % 12);
    _half->setCurrentIndex(time.hour() >= 12 ? 1 : 0);
  }
  _minute->setValue(time.minute());
}

void OvTimePicker::accept() {
  // Outside a route there is nothing to close, and the call does nothing.
  if (OvRoute* route = OvRoute::of(this)) route->close(time());
}

void OvTimePicker::cancel() {
  if (OvRoute* route = OvRoute::of(this)) route->close();
}

// The view, time and help text are all used before the first suspension, so the referenced string
// need not outlive the call; any new use of it belongs above the co_await.
QCoro::Task<std::optional<QTime>> ovPickTime(QWidget* view, QTime initial,
                                             const QString& helpText) {
  // The clock setting is read once here, so a picker keeps its format for as long as it is open.
  auto* picker = new OvTimePicker(initial, helpText, OvSettings::displayClock24());
  auto shown = ovShowDialog<QTime>(view, picker);
  co_return co_await shown;
}
