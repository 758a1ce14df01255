/*
 * Lets a report's point be typed instead of picked on the map. The wizard is only read here:
 * refresh() words the heading and fills the fields from whichever point is being placed, and a
 * submitted entry goes out through the callback given at construction. After that callback the
 * fields are filled from the wizard again, so they show what it holds and not merely what was
 * typed. A field with the focus is left alone, which keeps a refresh from overwriting half a
 * number.
 */
#include "screens/spotter/report_coordinate_entry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

#include "core/number_text.h"
#include "screens/spotter/report_kit.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "theme/theme_host.h"

namespace {

const QString kBothNeeded = QStringLiteral("Enter both, in decimal degrees: 35.2201 and -97.4389.");

// Only finite numbers in ASCII digits: "inf", "nan" and overflowing exponents are not.
std::optional<double> readDegrees(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x7f) return std::nullopt;
  bool ok = false;
  // The C locale makes the point the decimal sign whatever language the system uses.
  const double v = QLocale::c().toDouble(text, &ok);
  // Not-a-number has to be stopped here: it compares false with everything and would slip through
  // both range checks of the caller.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString fixed4(double v) { return ovFixed(v, 4); }

}  // namespace

// Either field may hold a whole pair, as when "35.2201, -97.4389" is pasted into one of them; it
// then replaces both values, and the latitude field is tried first. A single number has no
// separator and does not match, so ordinary entries are read field by field. The limits themselves
// are accepted: 90 passes, 90.5 gets the latitude message. If both values are out of range, only
// the latitude is mentioned.
std::variant<LatLng, QString> ovReadTypedPoint(const QString& latitude, const QString& longitude) {
  static const QRegularExpression pair(
      QStringLiteral(R"(^(-?\d+(?:\.\d+)?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)\z)"));
  QString lat = latitude.trimmed();
  QString lon = longitude.trimmed();
  // The list holds copies, so assigning to lat and lon inside the loop does not disturb it.
  for (const QString& text : {lat, lon}) {
    const QRegularExpressionMatch m = pair.match(text);
    if (!m.hasMatch()) continue;
    lat = m.captured(1);
    lon = m.captured(2);
    break;
  }
  const auto a = readDegrees(lat);
  const auto o = readDegrees(lon);
  if (!a || !o) return kBothNeeded;
  if (*a < -90 || *a > 90) return QStringLiteral("Latitude runs from -90 to 90.");
  if (*o < -180 || *o > 180) return QStringLiteral("Longitude runs from -180 to 180.");
  return LatLng{*a, *o};
}

ReportCoordinateEntry::ReportCoordinateEntry(OvReportWizard* wizard,
                                             std::function<void(LatLng)> typed, QWidget* parent)
    : QWidget(parent),
      _wizard(wizard),
      _typed(std::move(typed)),
      _heading(new QLabel),
      _help(new QLabel),
      _lat(new QLineEdit),
      _lon(new QLineEdit),
      _placeButton(new ReportOutlineButton(QStringLiteral("Place"), [this] { _submit(); },
                                           std::nullopt, OvColors::accent())),
      _errorLabel(new QLabel) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  for (QLabel* l : {_heading, _help}) {
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    texts->addWidget(l);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);

  const auto field = [&](QLineEdit* edit, const QString& label, const QString& hint) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    // Kept so that _restyle() can recolour the captions when the theme changes.
    _captions.push_back(caption);
    box->addWidget(caption);
    edit->setPlaceholderText(hint);
    edit->setFixedWidth(150);
    edit->setAccessibleName(label);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    box->addWidget(edit);
    row->addLayout(box, 0);
  };
  field(_lat, QStringLiteral("Latitude"), QStringLiteral("35.2201"));
  field(_lon, QStringLiteral("Longitude"), QStringLiteral("-97.4389"));
  row->addWidget(_placeButton, 0, Qt::AlignBottom);
  column->addLayout(row);

  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setWordWrap(true);
  _errorLabel->hide();
  column->addWidget(_errorLabel);
  // Both calls need all labels and fields to exist, so they come last.
  _restyle();
  refresh();
}

void ReportCoordinateEntry::_restyle() {
  OvText::rowTitle().withColor(OvColors::text()).applyTo(_heading);
  ovReportHelp().withSize(13).applyTo(_help);
  for (QLabel* caption : _captions)
    OvText::note().withSize(12).withColor(OvColors::neutral500()).applyTo(caption);
  const QFont figures = OvText::mono({OvColors::text(), 0, 14, 500}).font();
  for (QLineEdit* edit : {_lat, _lon}) {
    ovReportInput(edit, edit->placeholderText());
    // Set after the shared input style, so that the monospaced figures have the last word.
    edit->setFont(figures);
  }
  ovReportHelp().withSize(13).withColor(OvSignificance::warningInk()).applyTo(_errorLabel);
}

bool ReportCoordinateEntry::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

QString ReportCoordinateEntry::heading() const { return _heading->text(); }
QString ReportCoordinateEntry::help() const { return _help->text(); }

// Relay mode alone is not enough: a relay also has an event point, and the wizard says which of
// the two is being placed. Without a wizard the answer is no.
bool ReportCoordinateEntry::_placingSpotter() const {
  return _wizard && _wizard->mode() == OvReportMode::relay &&
         _wizard->placing() == OvPlacingPoint::spotter;
}

void ReportCoordinateEntry::refresh() {
  if (!_wizard) return;
  const bool spotter = _placingSpotter();
  _heading->setText(spotter ? QStringLiteral("Type where ") + _wizard->spotterName() +
                                  QStringLiteral(" was")
                            : QStringLiteral("Or type the coordinates"));
  _help->setText(QStringLiteral("Decimal degrees. Sets the ") +
                 (spotter ? QStringLiteral("spotter") : QStringLiteral("event")) +
                 QStringLiteral(" and moves the map."));
  _sync();
}

void ReportCoordinateEntry::_sync() {
  // Skipped while either field has the focus, not just the one being typed in, so the pair is
  // replaced together or not at all. Without a point both fields are cleared.
  if (!_wizard || _lat->hasFocus() || _lon->hasFocus()) return;
  const std::optional<LatLng> point =
      _placingSpotter() ? _wizard->relaySpotterPoint() : _wizard->eventPoint();
  _lat->setText(point ? fixed4(point->latitude) : QString());
  _lon->setText(point ? fixed4(point->longitude) : QString());
}

// A rejected entry stays in the fields with its message below, and the callback is not called, so
// the point placed before is kept. Giving up the focus has to precede the final _sync(), which
// would otherwise do nothing. The callback gets the value as typed, while the fields show four
// decimals.
void ReportCoordinateEntry::_submit() {
  const auto read = ovReadTypedPoint(_lat->text(), _lon->text());
  if (const QString* error = std::get_if<QString>(&read)) {
    _error = *error;
    _errorLabel->setText(*error);
    _errorLabel->show();
    return;
  }
  _error.reset();
  _errorLabel->hide();
  // The fields show the placed point once they let go of the focus; it goes to "Place" (ringed
  // after a key), never out of the wizard.
  if (_lat->hasFocus() || _lon->hasFocus()) ovHandFocusBack(_placeButton);
  if (_typed) _typed(std::get<LatLng>(read));
  _sync();
}
