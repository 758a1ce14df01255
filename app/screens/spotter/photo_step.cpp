/*
 * Shows the photo step of the report wizard and words the photo summary and the heading check. The
 * wizard holds the photos: buttons change it or start attachSentPhoto(), and its change signal
 * makes refresh() throw the body away and build a new one. Hail gets its own body because it
 * cannot go without a photo; other types share the optional one. The member pointers to parts of
 * the body are good only until the next refresh, and those the current body does not use are null.
 */
#include "screens/spotter/photo_step.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/geo.h"
#include "core/spawn.h"
#include "models/event_type.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"

namespace {
constexpr char32_t kFileIcon = 57942;
constexpr char32_t kCameraIcon = 57614;
constexpr char32_t kAgreesIcon = 57730;
constexpr char32_t kNeutralIcon = 58062;

QLabel* helpLabel(const QString& text, const OvTextStyle& style = ovReportHelp()) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  style.applyTo(l);
  return l;
}

// Rounds before wrapping, so the result stays within 0 to 359: 359.6 rounds to 360 and becomes 0.
// In C++ the remainder of a negative number is negative, so -10 needs the added turn to become
// 350.
int wholeDegrees(double deg) {
  long long d = std::llround(deg) % 360;
  if (d < 0) d += 360;
  return int(d);
}
}  // namespace

// ---- texts ----

OvReportPhotoSummary ovReportPhotoSummary(const OvReportWizard& wizard) {
  // The label says which of the two photos are there, the note what is remarkable about them. For
  // hail the main photo is the stone; for other types a lone storm photo is simply called "Photo".
  const bool hail = wizard.eventType() == OvEventType::hail;
  const auto& photo = wizard.photo();
  const bool storm = wizard.stormPhoto().has_value();
  OvReportPhotoSummary out;
  if (photo && storm)
    out.label = hail ? QStringLiteral("Stone + storm") : QStringLiteral("Two photos");
  else if (photo)
    out.label = hail ? QStringLiteral("Stone")
                : photo->liveCapture ? QStringLiteral("Photo")
                                     : QStringLiteral("Photo the spotter sent");
  else if (storm)
    out.label = hail ? QStringLiteral("Storm only") : QStringLiteral("Photo");
  else
    out.label = QStringLiteral("None");

  // A heading check outranks the other notes. Without one, the note tells whether a missing photo
  // matters, or that the photo came from outside the app. A live photo without a check matches no
  // branch and leaves the note empty.
  if (const auto check = wizard.headingCheck()) {
    out.note = check->agrees() ? QStringLiteral("Heading agrees with the pin")
                               : QStringLiteral("Heading does not match the pin");
  } else if (!photo && !storm) {
    out.note = hail ? QStringLiteral("Required for hail") : QStringLiteral("Optional for this type");
  } else if (photo && !photo->liveCapture) {
    out.note = QStringLiteral("Not taken in the app");
  }
  return out;
}

// The compass point is taken from the rounded degree, so the number and the letters agree even at
// the edge between two points.
QString _deg(double headingDeg) {
  const int d = wholeDegrees(headingDeg);
  return QStringLiteral("%1\u00B0 (%2)").arg(d).arg(QString::fromLatin1(compassPoint(d)));
}

_HeadingLines _headingLines(const OvReportWizard& wizard) {
  _HeadingLines out;
  const auto check = wizard.headingCheck();
  // Without a check the look keeps its default. A storm heading that exists means that the
  // position was what was missing; no heading means that the phone could not deliver one.
  if (!check) {
    out.title = QStringLiteral("No heading check");
    out.explanation = wizard.stormHeadingDeg()
                          ? QStringLiteral("There is no position to measure the pin from.")
                          : QStringLiteral("The phone was aimed down or the compass was not ready.");
    return out;
  }
  const bool agrees = check->agrees();
  out.look = agrees ? _HeadingLines::Look::agrees : _HeadingLines::Look::differs;
  out.title = agrees ? QStringLiteral("Heading agrees with your pin")
                     : QStringLiteral("Heading does not match your pin");
  // Both angles are shown as whole degrees: a heading of 241.7 and a bearing of 238.2 read as 242°
  // and 238°. The verdict comes from agrees() and not from these rounded numbers.
  out.explanation = QStringLiteral("Phone aimed ") + _deg(check->headingDeg) +
                    QStringLiteral(" when taken. The pin is ") +
                    QString::number(wholeDegrees(check->bearingDeg)) + QStringLiteral("\u00B0 from ") +
                    wizard.spotterName() + u'.';
  if (!agrees) out.explanation += QStringLiteral(" Check the pin is on the right storm.");
  return out;
}

// ---- heading card ----

_HeadingCard::_HeadingCard(const _HeadingLines& lines, QWidget* parent)
    : ReportCard(nullptr, std::nullopt, {16, 14, 16, 14}, parent), _lines(lines) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  // Picks the icon by the same look as iconColor() picks the ink; a new look needs a case in both.
  const char32_t glyph = _lines.look == _HeadingLines::Look::agrees    ? kAgreesIcon
                         : _lines.look == _HeadingLines::Look::differs ? Ph::kWarning
                                                                       : kNeutralIcon;
  auto* icon = new QLabel(Ph::glyph(glyph));
  icon->setFont(Ph::font(20));
  QPalette pal = icon->palette();
  pal.setColor(QPalette::WindowText, iconColor());
  icon->setPalette(pal);
  head->addWidget(icon);
  head->addWidget(
      helpLabel(_lines.title, OvTextStyle{{OvText::kSans}, 15, 500, 0, 1.3, OvColors::text()}), 1);
  col->addLayout(head);
  col->addWidget(helpLabel(_lines.explanation));
  layout()->addWidget(body);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor _HeadingCard::iconColor() const {
  switch (_lines.look) {
    case _HeadingLines::Look::agrees:
      return OvColors::okBright();
    case _HeadingLines::Look::differs:
      return OvSignificance::watchInk();
    case _HeadingLines::Look::neutral:
      // Leaves the switch for the grey below, which also gives the function a result for a value
      // outside the enum.
      break;
  }
  return OvColors::neutral400();
}

// ---- options ----

_PhotoOptions::_PhotoOptions(ReportBigOption* file, ReportBigOption* camera, bool wide,
                             QWidget* parent)
    : QWidget(parent), _file(file), _camera(camera), _wide(wide) {
  // No layout is used: the two options become children here and are placed by hand in _place().
  // Their height depends on the width, and a parent layout asks heightForWidth() only if the size
  // policy says so.
  file->setParent(this);
  camera->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

namespace {
constexpr int kSourceGap = 12;
}

// Side by side, the options split the width 3 to 2 after the gap, and the taller one sets the
// height. At 512 wide, 500 are left to share: 300 for the file and 200 for the camera. Stacked,
// both heights and the gap add up. _place() repeats this arithmetic and must stay the same, or
// options would be cut off.
int _PhotoOptions::heightForWidth(int width) const {
  if (_wide) {
    const int left = (width - kSourceGap) * 3 / 5;
    const int right = width - kSourceGap - left;
    return std::max(_file->heightForWidth(left), _camera->heightForWidth(right));
  }
  return _file->heightForWidth(width) + kSourceGap + _camera->heightForWidth(width);
}

QSize _PhotoOptions::sizeHint() const { return {520, heightForWidth(520)}; }
QSize _PhotoOptions::minimumSizeHint() const { return {240, heightForWidth(240)}; }

void _PhotoOptions::resizeEvent(QResizeEvent*) { _place(width()); }

void _PhotoOptions::_place(int width) {
  if (_wide) {
    const int left = (width - kSourceGap) * 3 / 5;
    const int right = width - kSourceGap - left;
    // Both get the height of the taller one, so that their boxes line up.
    const int h = heightForWidth(width);
    _file->setGeometry(0, 0, left, h);
    _camera->setGeometry(left + kSourceGap, 0, right, h);
    return;
  }
  const int top = _file->heightForWidth(width);
  _file->setGeometry(0, 0, width, top);
  _camera->setGeometry(0, top + kSourceGap, width, _camera->heightForWidth(width));
}

// ---- step ----

PhotoStep::PhotoStep(OvReportWizard* wizard, QMargins padding, bool wide, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _wide(wide) {
  QScrollArea* scroll = ovReportScroll(this);
  auto* content = new QWidget;
  scroll->setWidget(content);
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(padding);
  _column->setSpacing(0);
  // Takes the spare height below the body; refresh() inserts each new body at index 0, ahead of
  // this stretch.
  _column->addStretch(1);
  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// Starts the choice and returns at once. A photo that gets attached shows up through the wizard's
// change signal, so nothing is redrawn here.
void PhotoStep::_chooseFile() {
  if (_wizard) ovSpawn(this, attachSentPhoto(this, _wizard));
}

void PhotoStep::refresh() {
  if (!_wizard) return;
  // Cleared first, because the builders set only the parts they make; otherwise a pointer to a
  // part of the old body would be left dangling once that body is deleted.
  _headline = nullptr;
  _help = nullptr;
  _options = nullptr;
  _preview = nullptr;
  _sentLine = nullptr;
  _headingCard = nullptr;
  _another = nullptr;
  _remove = nullptr;
  // The old body may hold the button being pressed: it goes once the press is done.
  if (_body) {
    _body->hide();
    _column->removeWidget(_body);
    _body->deleteLater();
  }
  // A wizard without an event type does not equal hail and so gets the optional body.
  _body = _wizard->eventType() == OvEventType::hail ? _buildHail() : _buildOptional();
  _column->insertWidget(0, _body);
}

// `warn` reaches only the file option, the one that can supply the missing photo.
_PhotoOptions* PhotoStep::_buildOptions(bool warn) {
  const bool relay = _wizard->mode() == OvReportMode::relay;
  const int minHeight = _wide ? 120 : 96;
  auto* file = new ReportBigOption(
      kFileIcon,
      relay ? QStringLiteral("Choose the photo the spotter sent") : QStringLiteral("Choose a photo file"),
      QStringLiteral("No heading check: it was not taken in the app"), [this] { _chooseFile(); },
      minHeight, warn);
  // Passed no action: this option is there to explain why the camera cannot be used.
  auto* camera = new ReportBigOption(
      kCameraIcon, QStringLiteral("Use this computer's camera"),
      QStringLiteral("Not available in the desktop app, and a desk camera has no compass for the "
                     "heading check. Choose a file instead."),
      nullptr, minHeight);
  return _options = new _PhotoOptions(file, camera, _wide);
}

// `clearStorm` decides what Remove takes away: only the main photo, or the storm photo with its
// heading as well.
QWidget* PhotoStep::_buildButtons(bool clearStorm) {
  auto* row = new QWidget;
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(10);
  _another = new ReportOutlineButton(QStringLiteral("Choose another"), [this] { _chooseFile(); });
  _remove = new ReportOutlineButton(QStringLiteral("Remove"), [this, clearStorm] {
    if (!_wizard) return;
    // setPhoto() can notify listeners before it returns, so the wizard is held weakly and checked
    // again before the second call.
    QPointer<OvReportWizard> wizard = _wizard;
    wizard->setPhoto(std::nullopt);
    if (clearStorm && wizard) wizard->setStormPhoto(std::nullopt, std::nullopt);
  });
  box->addWidget(_another, 1);
  box->addWidget(_remove, 1);
  return row;
}

QWidget* PhotoStep::_buildHail() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _headline = new ReportHeadline(QStringLiteral("Photo of the stone"));
  col->addWidget(_headline);
  col->addSpacing(6);
  _help = helpLabel(QStringLiteral("The largest one, beside a coin or a ruler. Hail is the one "
                                   "report that cannot go without a photo."));
  col->addWidget(_help);
  col->addSpacing(18);
  const auto& photo = _wizard->photo();
  if (!photo) {
    // The warning waits until the wizard reports an attempt at this step, so a step just opened
    // does not start out with one.
    col->addWidget(_buildOptions(_wizard->attempted(OvReportStep::photo)));
    return body;
  }
  _preview = new ReportPhoto(*photo, kPreviewHeight);
  col->addWidget(_preview);
  col->addSpacing(12);
  // Leaves the storm photo alone, since this body shows and removes only the stone.
  col->addWidget(_buildButtons(false));
  return body;
}

QWidget* PhotoStep::_buildOptional() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _headline = new ReportHeadline(QStringLiteral("Add a photo?"));
  col->addWidget(_headline);
  col->addSpacing(6);
  const auto type = _wizard->eventType();
  _help = helpLabel(QStringLiteral("Optional for ") +
                    (type ? label(*type).toLower() : QStringLiteral("this report")) +
                    QStringLiteral(". Only if it was safe to take."));
  col->addWidget(_help);
  col->addSpacing(18);
  const auto& photo = _wizard->photo();
  const auto& storm = _wizard->stormPhoto();
  // The main photo goes before the storm photo when both are there; only one is previewed.
  const std::optional<OvSpotterPhoto> shown = photo ? photo : storm;
  if (!shown) {
    col->addWidget(_buildOptions(false));
    return body;
  }
  _preview = new ReportPhoto(*shown, kPreviewHeight);
  col->addWidget(_preview);
  col->addSpacing(12);
  // The heading card appears only while the storm photo is the one on show. If the main photo is
  // shown instead, it gets the line about its origin when it was not taken live, and nothing
  // otherwise.
  if (storm && !photo) {
    _headingCard = new _HeadingCard(_headingLines(*_wizard));
    col->addWidget(_headingCard);
    col->addSpacing(12);
  } else if (!shown->liveCapture) {
    _sentLine = helpLabel(QStringLiteral("Sent by the spotter. No heading check: it was not taken "
                                         "in the app."));
    col->addWidget(_sentLine);
    col->addSpacing(12);
  }
  // Clears both photos: with only the main one removed, a storm photo behind it would take its
  // place in the preview.
  col->addWidget(_buildButtons(true));
  return body;
}
