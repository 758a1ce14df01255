/*
 * Shows the alert-type filter as kind chips and a tree of tick rows (category, group, hazard),
 * with a count of the alerts in view beside the rows. A tap changes only the console's type
 * filter; the filter's listener then calls refresh(), which counts the alerts again and sets every
 * chip, open row and status text from the filter. The rows therefore hold nothing that decides
 * what is drawn on the map. Which categories are open is the menu's own state, and a category's
 * body is built when it is first opened, then hidden and shown. Rows wrap their own labels and
 * cache the font and the lines.
 */
#include "screens/radar_map/widgets/alert_type_menu.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "models/alert.h"
#include "models/alert_catalogue.h"
#include "screens/radar_map/widgets/layer_panes.h"
#include "state/alert_type_filter.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/flow_layout.h"
#include "widgets/layout_kit.h"

namespace {

// The side of the tick box in a row, and also the least height that a row gives its text.
constexpr int kTickBox = 20;
constexpr int kTwisty = 16;

QString countText(int n) { return QString::number(n); }

OvTextStyle countStyle() {
  OvMonoArgs args;
  args.size = 13;
  return OvText::mono(args);
}

// The count's font and metrics, made once: a repaint of every row reads them.
const QFontMetricsF& countMetrics() {
  static const QFont font = countStyle().font();
  static const QFontMetricsF metrics(font);
  return metrics;
}

// "Show all": accent text that reads as a button.
class _TextButton : public OvTapBox {
 public:
  _TextButton(const QString& label, std::function<void()> onTap, QWidget* parent)
      : OvTapBox(std::move(onTap), parent), _label(label) {
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // Adds 8 px on each side of the label, measured in the font that paintEvent() uses.
  QSize sizeHint() const override {
    const QFontMetricsF m(OvText::body().withSize(14).font());
    return {int(std::ceil(m.horizontalAdvance(_label))) + 16, 30};
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, QRectF(rect()), 4);
    p.setFont(OvText::body().withSize(14).font());
    p.setPen(OvColors::accent200());
    p.drawText(rect(), Qt::AlignCenter, _label);
  }

 private:
  QString _label;
};

// The label's lines: as many as fit up to `most`, the last cut with an ellipsis.
QStringList wrapLines(const QString& text, const QFontMetricsF& m, double width, int most) {
  QStringList lines;
  // Gives back one uncut line when there is no room, so callers can count on at least one line.
  // Empty text also ends as one empty line.
  if (width <= 0) return {text};
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString line;
  int i = 0;
  for (; i < words.size(); ++i) {
    const QString candidate = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
    // The first word of a line is taken even when it is wider than the line; without that test an
    // empty line would be added ahead of it.
    if (m.horizontalAdvance(candidate) <= width || line.isEmpty()) {
      line = candidate;
      continue;
    }
    // The line in hand is the last one allowed, so the loop stops with i at the first word that
    // found no place.
    if (lines.size() + 1 == most) break;
    lines << line;
    line = words[i];
  }
  // The words left over are joined to the last line so that elidedText() sees it is too long and
  // adds the ellipsis. With two lines of two words each, "aa bb cc dd ee" stops at "ee", the last
  // line becomes "cc dd ee", and it is then cut to the width.
  if (i < words.size()) line += QLatin1Char(' ') + words.mid(i).join(QLatin1Char(' '));
  lines << m.elidedText(line, Qt::ElideRight, width);
  return lines;
}

}  // namespace

// Adds up the counts of the given keys. A key with no alerts adds 0, and one listed twice would be
// counted twice.
int AlertTypeCounts::of(const QStringList& keys) const {
  int n = 0;
  for (const QString& k : keys) n += byKey.value(k);
  return n;
}

// ---- twisty ----

_Twisty::_Twisty(QWidget* parent) : QWidget(parent), _animation(new QVariantAnimation(this)) {
  setFixedSize(kTwisty, kTwisty);
  // Lets a click on the caret fall through to the row, which does the opening.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _animation->setDuration(kTurnMs);
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _turn = v.toDouble();
    update();
  });
}

// Turns from wherever the caret is now, so closing it at 0.4 of the way runs from 0.4 back to 0
// without a jump. A caret that isn't visible goes straight to its end position.
void _Twisty::setOpen(bool open) {
  if (open == _open) return;
  _open = open;
  _animation->stop();
  if (!isVisible()) {
    _turn = open ? 1 : 0;
    update();
    return;
  }
  _animation->setStartValue(_turn);
  _animation->setEndValue(open ? 1.0 : 0.0);
  _animation->start();
}

void _Twisty::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn around the widget's centre so that it turns in place. At 0 the tip lies at (2.5, 0) and
  // points right; at 1 the 90 degree turn brings it to (0, 2.5), pointing down.
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(90 * _turn);
  QPainterPath caret;
  caret.moveTo(-2, -4);
  caret.lineTo(2.5, 0);
  caret.lineTo(-2, 4);
  p.setPen(QPen(OvColors::neutral500(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(caret);
}

// ---- box ----

_TypeBox::_TypeBox(std::function<void()> onTap, QWidget* parent) : OvFocusButton(parent) {
  setFixedSize(kTickBox, kTickBox);
  setCursor(Qt::PointingHandCursor);
  // The box is reached by Tab, while a mouse click doesn't move the focus to it.
  setFocusPolicy(Qt::TabFocus);
  setCheckable(true);
  connect(this, &QAbstractButton::clicked, this, [fn = std::move(onTap)] {
    if (fn) {
      const std::function<void()> call = fn;  // the call may rebuild the row
      call();
    }
  });
}

// _state holds the three-way value that is painted. The button's checked flag has only two values,
// so a partly ticked box counts as not checked there.
void _TypeBox::setState(Qt::CheckState state) {
  if (state == _state) return;
  _state = state;
  setChecked(state == Qt::Checked);
  update();
}

void _TypeBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 20 px widget leaves a 16 px box from 2 to 18. The clear box is inset by another 0.7, half
  // its 1.4 pen, so its outline covers the same square as the filled one.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (_state == Qt::Unchecked) {
    p.setPen(QPen(OvColors::neutral600(), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 3, 3);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::accent());
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QPen(OvColors::onAccent(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (_state == Qt::Checked) {
      QPainterPath tick;
      // With the box at 2 to 18 the tick runs from (5.5, 10.5) through (8.5, 14) to (14.5, 6).
      tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
      tick.lineTo(box.left() + 6.5, box.bottom() - 4);
      tick.lineTo(box.right() - 3.5, box.top() + 4);
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
    } else {
      p.drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
    }
  }
}

// ---- row ----

_Row::_Row(const QString& label, int indent, int maxLines, std::function<void()> onBox,
           std::function<void()> onRow, bool twisty, QWidget* parent)
    : OvTapBox(onRow ? std::move(onRow) : onBox, parent),
      _label(label),
      _indent(indent),
      _maxLines(maxLines),
      _box(new _TypeBox(std::move(onBox), this)) {
  // The base class is initialised before the members, so it can still copy onBox before the box
  // takes it by move. With no onRow, a tap anywhere on the row does what the box does; category
  // rows pass their own, so there the label opens and the box ticks.
  if (twisty) _twisty = new _Twisty(this);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _box->setAccessibleName(label);
}

// Built on first use and kept until setLabelStyle() drops it. A new ink from setState() leaves it
// alone, as paintEvent() sets the text colour through the pen.
const QFont& _Row::_font() const {
  if (!_fontCache) {
    const OvTextStyle s{{_serif ? OvText::kSerif : OvText::kSans}, _size, _weight, _spacing, 1.3,
                        _ink};
    _fontCache = s.font();
  }
  return *_fontCache;
}

// Wraps again only when the width differs from the last one, because measuring and painting ask
// for the same lines repeatedly. The reference holds until the next call with another width.
const QStringList& _Row::_linesAt(double width) const {
  if (width != _linesWidth) {
    _lines = wrapLines(_label, QFontMetricsF(_font()), width, _maxLines);
    _linesWidth = width;
  }
  return _lines;
}

void _Row::setLabelStyle(double size, int weight, double spacing, bool serif) {
  _size = size;
  _weight = weight;
  _spacing = spacing;
  _serif = serif;
  // Both caches depend on the style. Label widths are never below 0, so -1 matches none of them
  // and forces a new wrap.
  _fontCache.reset();
  _linesWidth = -1;
  updateGeometry();
  update();
}

void _Row::setState(Qt::CheckState state, int count, const QColor& ink) {
  // Set ahead of the early return, since the tick can change while the count and ink stay the
  // same.
  _box->setState(state);
  if (count == _count && ink == _ink) return;
  // A count that appears or goes away changes the room for the label, and so perhaps its number of
  // lines; the layout then has to ask for the height again.
  const bool countShown = (count > 0) != (_count > 0);
  _count = count;
  _ink = ink;
  if (countShown) updateGeometry();
  update();
}

// Finds the left edge and width of the label; its height is left at 0 and isn't used. For width
// 300, indent 13, a twisty and a count 16 px wide, the right edge goes 289, 267, 245 and the left
// is 13 + 20 + 8 = 41, which leaves 204.
QRectF _Row::_labelBox(int width) const {
  double right = width - 11;
  if (_twisty) right -= 6 + kTwisty;
  if (_count > 0)
    right -= 6 + countMetrics().horizontalAdvance(countText(_count));
  const double left = _indent + kTickBox + 8;
  return QRectF(left, 4, std::max(0.0, right - left), 0);
}

// The text is never given less than the tick box's height, with 4 px above and below. At size 14
// one line needs 18.2, so the row is 28 high; two lines need 36.4, and 44.4 is rounded up to 45.
int _Row::heightForWidth(int width) const {
  const QRectF box = _labelBox(width);
  const int lines = int(_linesAt(box.width()).size());
  const double text = lines * _size * 1.3;
  return int(std::ceil(4 + std::max<double>(kTickBox, text) + 4));
}

QSize _Row::sizeHint() const { return {240, heightForWidth(std::max(width(), 240))}; }

void _Row::resizeEvent(QResizeEvent*) {
  // The box stays level with the first line when the label wraps, while the twisty is centred on
  // the whole row. Both use the same offsets as _labelBox(), which keeps the label clear of them.
  _box->move(_indent, 4);
  if (_twisty) _twisty->move(width() - 11 - kTwisty, (height() - kTwisty) / 2);
}

void _Row::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHover(p, QRectF(rect()), 4, 0.05);
  const QFont& font = _font();
  const QRectF box = _labelBox(width());
  const QStringList& lines = _linesAt(box.width());
  const double lineHeight = _size * 1.3;
  const double textHeight = lines.size() * lineHeight;
  // Centres text that is shorter than the tick box: one line of 18.2 starts at 4.9. Taller text
  // starts at 4.
  double y = 4 + std::max(0.0, (std::max<double>(kTickBox, textHeight) - textHeight) / 2);
  p.setFont(font);
  p.setPen(_ink);
  for (const QString& line : lines) {
    p.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               line);
    y += lineHeight;
  }
  if (_count > 0) {
    static const QFont countFont = countStyle().font();
    p.setFont(countFont);
    p.setPen(OvColors::neutral500());
    // Works back from the right edge as _labelBox() does, so the two must change together. In the
    // example of width 300 there, the count gets 251 to 267, just its own 16 px.
    double right = width() - 11;
    if (_twisty) right -= 6 + kTwisty;
    p.drawText(QRectF(box.right() + 6, 0, right - box.right() - 6, height()),
               Qt::AlignRight | Qt::AlignVCenter, countText(_count));
  }
}

// ---- menu ----

AlertTypeMenu::AlertTypeMenu(RadarConsole* console, QWidget* parent)
    : QWidget(parent), _console(console) {
  setObjectName(QStringLiteral("pane-polygons"));
  _column = ovBareLayout<QVBoxLayout>(this, 0);
  // The tap callbacks hold this guarded pointer and test it, so a tap after the console is gone
  // does nothing.
  const QPointer<RadarConsole> c(console);

  auto* chips = new _ChipGroup(this);
  for (AlertKind kind : AlertTypeFilter::kAllKinds) {
    auto* chip = new PaneChip(alertKindPlural(kind), false, [c, kind] {
      if (c) c->typeFilter()->toggleKind(kind);
    });
    chips->add(chip);
    // Kept in the order of kAllKinds, as refresh() matches chips to kinds by index alone.
    _kinds.push_back(chip);
  }
  _column->addWidget(chips);
  _column->addSpacing(10);

  for (const OvHazardCategory& category : ovHazardCategories()) {
    const QString key = category.key;
    const QStringList keys = category.keys;
    auto* master = new _Row(
        category.label, 13, 1,
        [c, keys] {
          if (!c) return;
          // Counted when tapped, so it follows the filter as it is then. With 2 of 5 keys hidden
          // the tap shows all five; with none hidden it hides all five.
          int hiddenHere = 0;
          for (const QString& k : keys) hiddenHere += c->typeFilter()->hidden().contains(k) ? 1 : 0;
          // A ticked box hides them all; a clear or mixed one shows them all.
          c->typeFilter()->setHazards(keys, hiddenHere > 0);
        },
        [this, key] { toggleCategory(key); }, true, this);
    master->setObjectName(QStringLiteral("category-") + key);
    _column->addWidget(master);
    // Keeps a pointer to the category, so the list behind ovHazardCategories() has to outlive the
    // menu. The body stays null until the category is first opened.
    _categories.push_back({&category, master, nullptr});
  }

  _column->addSpacing(10);
  auto* statusRow = ovBareLayout<QHBoxLayout>(nullptr, 8);
  OvTextStyle statusStyle = OvText::note().withSize(14).withColor(OvColors::neutral600());
  statusStyle.height = 1.35;
  _statusLabel = ovTextLabel(statusStyle, {}, true);
  _statusLabel->setParent(this);
  statusRow->addWidget(_statusLabel, 1);
  _showAll = new _TextButton(
      QStringLiteral("Show all"),
      [c] {
        if (c) c->typeFilter()->reset();
      },
      this);
  statusRow->addWidget(_showAll, 0, Qt::AlignTop);
  _column->addLayout(statusRow);

  // The counts depend on the console's alerts and the ticks on its filter, so the menu listens to
  // both.
  if (console) {
    console->addListener(this, [this] { refresh(); });
    console->typeFilter()->addListener(this, [this] { refresh(); });
  }
  refresh();
}

AlertTypeCounts AlertTypeMenu::_counts(const RadarConsole& console) {
  AlertTypeCounts out;
  const AlertTypeFilter& filter = *console.typeFilter();
  // Indexed by the kind's integer value, so AlertKind must stay within 0 to 3 or this array has to
  // grow.
  bool shows[4] = {false, false, false, false};
  for (AlertKind k : filter.kinds()) shows[int(k)] = true;
  const QSet<QString> hidden(filter.hidden().begin(), filter.hidden().end());
  for (const OvAlert& alert : console.alerts()) {
    // The total takes in every alert; the kind test comes next and the hidden test last. With 10
    // alerts, 3 of kinds switched off and 2 of the rest hidden, total is 10, the counts by key add
    // up to 7 and shown is 5. A hidden hazard therefore still has its count beside its clear box.
    ++out.total;
    const OvAlertFacts facts{alert.event, alert.phenomena.value_or(QString()),
                             alert.significance.value_or(QString())};
    if (!shows[int(ovKindOf(facts))]) continue;
    const QString key = ovHazardKeyOf(facts);
    ++out.byKey[key];
    if (!hidden.contains(key)) ++out.shown;
  }
  return out;
}

QString AlertTypeMenu::_status(const RadarConsole& console, const AlertTypeCounts& counts) {
  const AlertTypeFilter& filter = *console.typeFilter();
  // Tested first, because with no kinds chosen nothing is drawn whatever the hazards say.
  if (filter.kinds().empty()) return filter.summary() + QStringLiteral(", so nothing is drawn.");
  if (filter.wide())
    return QStringLiteral("All %1 alert types. %2 in view.")
        .arg(ovHazardKeys().size())
        .arg(counts.total);
  return filter.summary() +
         QStringLiteral(". Showing %1 of %2 alerts in view.").arg(counts.shown).arg(counts.total);
}

void AlertTypeMenu::toggleCategory(const QString& key) {
  // erase() returns 0 when the key wasn't there, which means the category was closed and is now
  // opened. Opening one leaves the others as they are. The filter doesn't change here, so no
  // listener fires and refresh() has to be called directly.
  if (!_open.erase(key)) _open.insert(key);
  refresh();
}

// Makes the rows of one category and puts them under its master row. _refreshRows() calls it once
// for each category, at the first opening, and fills in the states and counts straight afterwards.
void AlertTypeMenu::_buildBody(Category& c) {
  const QPointer<RadarConsole> console(_console);
  c.body = new QWidget(this);
  auto* column = ovBareLayout<QVBoxLayout>(c.body, 0);
  const bool single = c.category->single;
  for (const OvHazardGroup* group : c.category->groups) {
    // A category marked single gets no group headings, and its hazards take the category's own
    // indent of 13 instead of 26.
    if (!single) {
      QStringList keys;
      for (const OvHazard& h : group->hazards) keys << QString::fromLatin1(h.key);
      const auto toggleGroup = [console, keys] {
        if (!console) return;
        // Follows the category box's rule: one hidden key is enough for the tap to show the whole
        // group.
        int hidden = 0;
        for (const QString& k : keys) hidden += console->typeFilter()->hidden().contains(k) ? 1 : 0;
        console->typeFilter()->setHazards(keys, hidden > 0);
      };
      auto* row = new _Row(QString::fromUtf8(group->label), 20, 1, toggleGroup, {}, false, c.body);
      const OvTextStyle section = OvText::sectionLabel();
      row->setLabelStyle(section.size, section.weight, section.letterSpacing,
                         section.families.value(0) == OvText::kSerif);
      row->setObjectName(QStringLiteral("group-") + QString::fromLatin1(group->key));
      column->addWidget(row);
      _groupRows.insert(QString::fromLatin1(group->key), row);
    }
    for (const OvHazard& hazard : group->hazards) {
      const QString key = QString::fromLatin1(hazard.key);
      auto* row = new _Row(
          QString::fromUtf8(hazard.label), single ? 13 : 26, 2,
          [console, key] {
            if (!console) return;
            // The second argument of setHazards() says whether to show the keys, so passing the
            // present hidden state flips this one hazard.
            const bool hidden = console->typeFilter()->hidden().contains(key);
            console->typeFilter()->setHazards({key}, hidden);
          },
          {}, false, c.body);
      QStringList kinds;
      for (AlertKind k : hazard.kinds) kinds << alertKindPlural(k).toLower();
      row->setToolTip(QString::fromUtf8(hazard.label) + QStringLiteral(": issued as ") +
                      kinds.join(QStringLiteral(", ")));
      row->setObjectName(QStringLiteral("hazard-") + key);
      column->addWidget(row);
      _hazardRows.insert(key, row);
    }
  }
  // Looked up now because bodies already inserted move the later rows. The first two masters start
  // at 2 and 3; opening the first puts its body at 3, so the second is then at 4 and its body goes
  // to 5.
  const int at = _column->indexOf(c.master);
  _column->insertWidget(at + 1, c.body);
}

void AlertTypeMenu::_refreshRows(Category& c, const AlertTypeCounts& counts) {
  const AlertTypeFilter& filter = *_console->typeFilter();
  // Of 5 keys with 2 hidden, 3 are shown and the box is partly ticked. All shown is tested first,
  // so an empty list counts as ticked.
  const auto stateOf = [&filter](const QStringList& keys) {
    int shown = 0;
    for (const QString& k : keys) shown += filter.hidden().contains(k) ? 0 : 1;
    return shown == keys.size() ? Qt::Checked : shown == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
  };
  const int count = counts.of(c.category->keys);
  c.master->setState(stateOf(c.category->keys), count,
                     count > 0 ? OvColors::text() : OvColors::neutral400());
  const bool open = _open.count(c.category->key) > 0;
  c.master->twisty()->setOpen(open);
  const QString said = open ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
  if (c.master->accessibleDescription() != said) c.master->setAccessibleDescription(said);
  if (open && !c.body) _buildBody(c);
  if (!c.body) return;
  c.body->setVisible(open);
  // The rows of a closed category are left as they were; opening it goes through refresh(), which
  // brings them up to date.
  if (!open) return;
  for (const OvHazardGroup* group : c.category->groups) {
    // Null for a category without group headings, where no such row was made.
    if (_Row* row = _groupRows.value(QString::fromLatin1(group->key))) {
      QStringList keys;
      for (const OvHazard& h : group->hazards) keys << QString::fromLatin1(h.key);
      row->setState(stateOf(keys), counts.of(keys), OvText::sectionLabel().color);
    }
    for (const OvHazard& hazard : group->hazards) {
      const QString key = QString::fromLatin1(hazard.key);
      _Row* row = _hazardRows.value(key);
      if (!row) continue;
      const int n = counts.byKey.value(key);
      row->setState(filter.hidden().contains(key) ? Qt::Unchecked : Qt::Checked, n,
                    n > 0 ? OvColors::neutral200() : OvColors::neutral600());
    }
  }
}

void AlertTypeMenu::refresh() {
  if (!_console) return;
  const AlertTypeFilter& filter = *_console->typeFilter();
  for (std::size_t i = 0; i < _kinds.size(); ++i) {
    const AlertKind kind = AlertTypeFilter::kAllKinds[i];
    _kinds[i]->setSelected(std::find(filter.kinds().begin(), filter.kinds().end(), kind) !=
                           filter.kinds().end());
  }
  // Counted once for each refresh and shared by all rows and the status text, so their numbers
  // agree.
  const AlertTypeCounts counts = _counts(*_console);
  for (Category& c : _categories) _refreshRows(c, counts);
  const QString status = _status(*_console, counts);
  if (_statusLabel->text() != status) _statusLabel->setText(status);
  _showAll->setVisible(!filter.wide());
}

_Row* AlertTypeMenu::categoryRow(const QString& key) const {
  for (const Category& c : _categories)
    if (c.category->key == key) return c.master;
  return nullptr;
}

// Group and hazard rows exist only after their category has been opened once; before that these
// return null.
_Row* AlertTypeMenu::groupRow(const QString& key) const { return _groupRows.value(key); }
_Row* AlertTypeMenu::hazardRow(const QString& key) const { return _hazardRows.value(key); }
