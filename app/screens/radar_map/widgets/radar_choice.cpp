/*
 * Measures and paints the choice rows and tilt chips that the radar lists are made of. A row's
 * first state and its later ones all pass through setChoice(), which brings the button and
 * accessible state in line, fades the selection fill and asks for a new layout only if the texts
 * or columns changed. Measuring and painting share the same insets and text box, so they have to
 * change together. The tilt chooser reads the console again on each notification, rebuilds its
 * chips when the cuts differ and otherwise only moves the selection.
 */
#include "screens/radar_map/widgets/radar_choice.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/flow_layout.h"
#include "widgets/line_text.h"

namespace {

// Room inside the padding: the accent bar's column on the left, air on the right.
constexpr double kInsetLeft = 14;
constexpr double kInsetRight = 12;
constexpr double kInsetTop = 9;
constexpr double kInsetBottom = 10;
// Counted in heightForWidth() and used again in paintEvent(), so the room measured for the note
// matches where it is drawn.
constexpr double kNoteGap = 2;
constexpr double kCheckSize = 15;
constexpr double kCheckGap = 10;
constexpr double kCodeGap = 12;

OvTextStyle labelStyle() {
  return OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text()};
}
OvTextStyle noteStyle() {
  return OvTextStyle{{OvText::kSans}, 14, 400, 0, 1.4, OvColors::neutral500()};
}
OvTextStyle codeStyle() { return OvText::mono({std::nullopt, 0.06, 13, 500}); }

// How many lines `text` takes at `width`, at most `limit`.
int linesOf(const QString& text, const QFont& font, double width, int limit) {
  // Zero lines for an empty note lets heightForWidth() leave out the gap above it too.
  if (text.isEmpty() || limit <= 0) return 0;
  QTextLayout layout(text, font);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid() && lines < limit;
       line = layout.createLine()) {
    // The text box can shrink to width 0, so each line is given at least 1 to lay its text in.
    line.setLineWidth(std::max(1.0, width));
    ++lines;
  }
  layout.endLayout();
  return lines;
}

}  // namespace

// ---- choice row ----

RadarChoiceRow::RadarChoiceRow(RadarChoice choice, std::function<void()> onPress, QMargins padding,
                               int noteLines, QWidget* parent)
    : OvTapBox({}, parent),
      _onPress(std::move(onPress)),
      _padding(padding),
      _noteLines(noteLines),
      _fade(new QVariantAnimation(this)) {
  // As high as its text needs at its width, never more.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  // Set on the local policy before setSizePolicy(), which takes a copy.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  _fade->setDuration(200);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _fill = v.toDouble();
    update();
  });
  setOnTap([this] {
    // An empty onPress is allowed and makes the press do nothing.
    if (!_choice.enabled || !_onPress) return;
    // The press may rebuild what holds this row: call a copy.
    const std::function<void()> press = _onPress;
    press();
  });
  // The fill starts at its end value, so a row made selected appears selected without a fade. For
  // a selected choice, _fill is 1 and _choice.selected is turned to false for a moment;
  // setChoice() then sees the change and, as the row is not visible yet, sets _fill to 1 again.
  _fill = choice.selected ? 1 : 0;
  _choice = choice;
  _choice.selected = !choice.selected;  // so the first setChoice sees a change
  setChoice(choice);
}

void RadarChoiceRow::setChoice(const RadarChoice& choice) {
  const bool wasSelected = _choice.selected;
  // Only what alters the height or the columns counts here. Gaining or losing the check box
  // narrows or widens the text, while ticking it, selecting or enabling the row needs just a
  // repaint.
  const bool relayout = choice.label != _choice.label || choice.note != _choice.note ||
                        choice.code != _choice.code ||
                        choice.checked.has_value() != _choice.checked.has_value();
  _choice = choice;
  setEnabled(choice.enabled);
  setCursor(choice.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Comes before setChecked(), which has no effect on a button that is not checkable.
  setCheckable(choice.checked.has_value());
  if (choice.checked) setChecked(*choice.checked);
  _announce();
  if (choice.selected != wasSelected) {
    // Stopped in both cases, so a running fade cannot overwrite the new fill. A visible row starts
    // from its present fill: a change back at 0.4 fades from 0.4 to 0 with no jump. A hidden row
    // takes the end value at once.
    _fade->stop();
    if (!isVisible()) {
      _fill = choice.selected ? 1 : 0;
    } else {
      _fade->setStartValue(_fill);
      _fade->setEndValue(choice.selected ? 1.0 : 0.0);
      _fade->start();
    }
  }
  if (relayout) updateGeometry();
  update();
}

bool RadarChoiceRow::settled() const { return _fade->state() != QAbstractAnimation::Running; }

void RadarChoiceRow::_announce() {
  setAccessibleName(_choice.label);
  QStringList parts;
  if (!_choice.note.isEmpty()) parts << _choice.note;
  // A row with a check box reports its state through the button's checked state, so the word is
  // added only for rows without one.
  if (!_choice.checked && _choice.selected) parts << QStringLiteral("Selected");
  setAccessibleDescription(parts.join(QStringLiteral(". ")));
}

double RadarChoiceRow::_codeWidth() const {
  if (_choice.code.isEmpty()) return 0;
  // Rounded up with one pixel to spare so that the last character is not cut. _textBox() reserves
  // this width and paintEvent() draws in it.
  return std::ceil(QFontMetricsF(codeStyle().font()).horizontalAdvance(_choice.code)) + 1;
}

// Gives the left, top and width of the text; the height stays 0 because callers work it out
// themselves. At width 320 with no padding, check box or code it runs from 14 to 308, so 294 wide.
// A check box moves the left to 39 and leaves 269.
QRectF RadarChoiceRow::_textBox(int width) const {
  double left = _padding.left() + kInsetLeft;
  if (_choice.checked) left += kCheckSize + kCheckGap;
  double right = width - _padding.right() - kInsetRight;
  if (!_choice.code.isEmpty()) right -= _codeWidth() + kCodeGap;
  return QRectF(left, _padding.top() + kInsetTop, std::max(0.0, right - left), 0);
}

// Adds up the same parts that paintEvent() draws, with each line height rounded up before it is
// multiplied. If label and note lines were both 20 high, a two-line note without padding would
// give 9 + 20 + 2 + 40 + 10 = 81.
int RadarChoiceRow::heightForWidth(int width) const {
  const QFontMetricsF label(labelStyle().font());
  const QFontMetricsF note(noteStyle().font());
  const double textWidth = _textBox(width).width();
  const int lines = linesOf(_choice.note, noteStyle().font(), textWidth, _noteLines);
  double h = _padding.top() + kInsetTop + std::ceil(label.lineSpacing());
  if (lines > 0) h += kNoteGap + lines * std::ceil(note.lineSpacing());
  h += kInsetBottom + _padding.bottom();
  return int(std::ceil(h));
}

QSize RadarChoiceRow::sizeHint() const {
  const int w = 320;
  return {w, heightForWidth(w)};
}

// The width may shrink to nothing, but the height is the one needed at 320; other widths are
// settled by heightForWidth().
QSize RadarChoiceRow::minimumSizeHint() const { return {0, heightForWidth(320)}; }

QString RadarChoiceRow::shownNote() const {
  const int w = int(_textBox(width()).width());
  return ovElideLines(_choice.note, noteStyle().font(), w, _noteLines);
}

void RadarChoiceRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(_padding));
  // One value drives both parts of the selection: halfway through a fade the background has alpha
  // 0.06 and the bar 0.5. The bar is 26 high and centred on the row.
  if (_fill > 0) {
    p.fillRect(box, ovWithAlpha(OvColors::accent(), 0.12 * _fill));
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::accent(), _fill));
    p.drawRect(QRectF(box.left(), box.center().y() - 13, 3, 26));
  }
  if (_choice.enabled) paintHover(p, box, 0);

  const bool on = _choice.enabled;
  const QRectF text = _textBox(width());
  const QFontMetricsF labelFm(labelStyle().font());
  const double labelHeight = std::ceil(labelFm.lineSpacing());

  if (_choice.checked) {
    // Centred on the label's line, not on the row, so it stays beside the label when the note
    // takes several lines.
    const QRectF check(box.left() + kInsetLeft, text.top() + (labelHeight - kCheckSize) / 2,
                       kCheckSize, kCheckSize);
    const QColor ink = on ? OvColors::accent300() : OvColors::neutral700();
    p.setPen(
        QPen(*_choice.checked ? ink : (on ? OvColors::neutral500() : OvColors::neutral700()), 1.5));
    p.setBrush(*_choice.checked ? ovWithAlpha(ink, 0.25) : QColor(Qt::transparent));
    p.drawRoundedRect(check.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    if (*_choice.checked) {
      QPainterPath tick;
      tick.moveTo(check.left() + 3.5, check.center().y() + 0.5);
      tick.lineTo(check.left() + 6.5, check.bottom() - 4);
      tick.lineTo(check.right() - 3.5, check.top() + 4);
      p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
    }
  }

  // In a row with a check box, selection shows through the fill and bar alone; the label and code
  // keep their plain colours.
  const bool lit = _choice.selected && !_choice.checked;
  p.setFont(labelStyle().font());
  p.setPen(!on ? OvColors::neutral700() : lit ? OvColors::accent200() : OvColors::text());
  p.drawText(QRectF(text.left(), text.top(), text.width(), labelHeight),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             ovElideLine(_choice.label, labelFm, text.width()));

  if (!_choice.code.isEmpty()) {
    const OvTextStyle code = codeStyle();
    p.setFont(code.font());
    p.setPen(!on ? OvColors::neutral700() : lit ? OvColors::accent300() : OvColors::neutral500());
    const double cw = _codeWidth();
    p.drawText(QRectF(box.right() - kInsetRight - cw, text.top(), cw, labelHeight),
               Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, _choice.code);
  }

  if (!_choice.note.isEmpty()) {
    p.setFont(noteStyle().font());
    p.setPen(on ? OvColors::neutral500() : OvColors::neutral700());
    // drawText() clips to its rectangle, so the box reaches 2 pixels into the bottom inset to give
    // the last line some room.
    const QRectF noteBox(text.left(), text.top() + labelHeight + kNoteGap, text.width(),
                         box.bottom() - kInsetBottom - (text.top() + labelHeight + kNoteGap) + 2);
    p.drawText(noteBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shownNote());
  }
}

// ---- tilt chip ----

_TiltChip::_TiltChip(RadarCut cut, bool selected, std::function<void()> onPress, QWidget* parent)
    : OvTapBox(std::move(onPress), parent), _cut(std::move(cut)), _selected(!selected) {
  setFixedSize(kWidth, 30);
  // The initialiser stored the opposite of `selected`, so this call gets past the equality check
  // and sets the accessible texts for the first time.
  setSelected(selected);
}

QString _TiltChip::_label(const RadarCut& cut) {
  // The one decimal is also what decides whether chips are rebuilt: 0.48 and 0.51 both read
  // "0.5°".
  return QString::number(cut.elevation(), 'f', 1) + QStringLiteral("°");
}

void _TiltChip::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  setAccessibleName(QStringLiteral("Elevation ") + label());
  setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
  update();
}

void _TiltChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(_selected ? OvColors::accent400() : OvColors::neutral800(), 1));
  p.setBrush(_selected ? ovWithAlpha(OvColors::accent(), 0.12) : QColor(Qt::transparent));
  p.drawRoundedRect(box, 6, 6);
  // One pixel inside the outline, with the radius cut from 6 to 5 so that the corners stay
  // parallel.
  paintHover(p, box.adjusted(1, 1, -1, -1), 5);
  const OvTextStyle s =
      OvText::mono({_selected ? OvColors::accent200() : OvColors::neutral400(), 0, 13, 500});
  p.setFont(s.font());
  p.setPen(s.color);
  p.drawText(rect(), Qt::AlignCenter, label());
}

// ---- tilts ----

RadarTilts::RadarTilts(RadarConsole* console, QMargins insets, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(insets);
  column->setSpacing(10);
  auto* heading = new QHBoxLayout;
  heading->setContentsMargins(0, 0, 0, 0);
  heading->setSpacing(6);
  heading->addWidget(new OvLineText(OvText::sectionLabel(), QStringLiteral("Tilt")));
  _note = new OvLineText(OvText::body().withSize(14).withColor(OvColors::neutral500()));
  heading->addWidget(_note, 1);
  column->addLayout(heading);
  _chipBox = new QWidget(this);
  _flow = new OvFlowLayout(_chipBox, 5, 5);
  _flow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_chipBox);
  // Fills the chooser now instead of waiting for the console's next notification.
  refresh();
  if (console) console->addListener(this, [this] { refresh(); });
}

QString RadarTilts::note() const { return _note->text(); }

void RadarTilts::refresh() {
  if (!_console) return;
  const std::vector<RadarCut> cuts = _console->level2Cuts();
  // -1 stands for no held product and selects no chip as long as cut numbers are not negative.
  const int held = _console->level2Product() ? _console->level2Product()->cut : -1;
  _note->setText(cuts.empty() ? kWaiting
                              : QString::number(cuts.size()) + QStringLiteral(" in this volume"));
  // Compares cut numbers and painted labels, not raw elevations, so a small change in a measured
  // angle does not replace chips that would look the same.
  const auto sameChips = [&] {
    if (cuts.size() != _shown.size()) return false;
    for (std::size_t i = 0; i < cuts.size(); ++i)
      if (cuts[i].number != _shown[i].number ||
          _TiltChip::_label(cuts[i]) != _TiltChip::_label(_shown[i]))
        return false;
    return true;
  };
  if (!sameChips()) {
    // The tap that led here may come from one of these chips, so they are deleted later. Until
    // then they are still children of the chip box, hence the hide().
    for (_TiltChip* chip : _chips) {
      _flow->removeWidget(chip);
      chip->hide();
      chip->deleteLater();
    }
    _chips.clear();
    for (const RadarCut& cut : cuts) {
      const QPointer<RadarConsole> console(_console);
      const int number = cut.number;
      auto* chip = new _TiltChip(cut, number == held, [console, number] {
        if (console) ovSpawn(console.data(), console->setLevel2Tilt(number));
      });
      _flow->addWidget(chip);
      _chips.push_back(chip);
    }
    _shown = cuts;
    updateGeometry();
  }
  _chipBox->setVisible(!cuts.empty());
  // Runs on every refresh, because the held cut can change while the list of cuts stays the same.
  for (_TiltChip* chip : _chips) chip->setSelected(chip->cut().number == held);
}
