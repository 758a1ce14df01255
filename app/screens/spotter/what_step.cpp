/*
 * Draws the controls for picking an event type and keeps them in step with the wizard. The body
 * under the headline is never edited in place: refresh() discards it and builds either the search
 * results or the "Most reported" and "More types" sections. It runs once at construction, and
 * again when the wizard announces a change, the search text changes or the button for more types
 * is pressed. A tap only passes the type to the wizard; the highlight is read back from the wizard
 * at the next refresh. Because controls are replaced, refresh() also carries keyboard focus from
 * an old control to its successor.
 */
#include "screens/spotter/what_step.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/report_form.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"

namespace {
OvTextStyle rowLabelStyle(double size) {
  return OvTextStyle{{OvText::kSans}, size, 500, 0, 1.2, OvColors::text()};
}
OvTextStyle hintStyle(double size) {
  return OvTextStyle{{OvText::kSans}, size, 400, 0, 1.25, OvColors::neutral500()};
}

QWidget* sectionGap(int height) {
  auto* w = new QWidget;
  w->setFixedHeight(height);
  return w;
}
}  // namespace

// The given order is kept, which is what lets Enter take the front of the result. Letters may
// match anywhere in the text: " Ha " is searched as "ha" and also finds a label with those letters
// in the middle. A type without a hint is judged by its label alone.
std::vector<OvEventType> ovMatchingTypes(const std::vector<OvEventType>& order,
                                         const QString& query) {
  const QString q = query.trimmed().toLower();
  std::vector<OvEventType> out;
  for (const OvEventType t : order) {
    const std::optional<QString> hint = shortHint(t);
    if (label(t).toLower().contains(q) || (hint && hint->toLower().contains(q))) out.push_back(t);
  }
  return out;
}

// ---- type row ----

_TypeRow::_TypeRow(OvEventType type, bool selected, std::function<void()> action, bool compact,
                   QWidget* parent)
    : _ReportTappable(std::move(action), parent),
      _type(type),
      _selected(selected),
      _compact(compact) {
  // The row has no setter for its selection, and painting reads _selected, not the checked state.
  // A changed choice therefore needs a new row, which WhatStep::refresh() provides.
  setAccessibleName(label(type));
  setCheckable(true);
  setChecked(selected);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Here the selection wins over the tornado tint, while in iconColor() the tornado wins. A selected
// tornado row so has an accent outline around a warning-coloured icon.
QColor _TypeRow::borderColor() const {
  if (_selected) return OvColors::accent500();
  if (_type == OvEventType::tornado) return ovWithAlpha(OvSignificance::warningInk(), 0.45);
  return OvColors::neutral800();
}

QColor _TypeRow::iconColor() const {
  if (_type == OvEventType::tornado) return OvSignificance::warningInk();
  return _selected ? OvColors::accent300() : OvColors::neutral400();
}

// A hint adds height when compact, since it sits under the label, and width when full, since it
// sits beside it. With a label line of 21 and a hint line of 15, a compact row needs 21 + 20 + 15
// + 2 = 58; without a hint the sum is 41 and kMinHeight lifts it to 54. A compact row's width
// leaves the hint out, so a longer hint is elided.
QSize _TypeRow::sizeHint() const {
  const QFontMetrics lm(rowLabelStyle(17).font());
  const std::optional<QString> hint = shortHint(_type);
  int h = lm.height() + 20;
  int w = 12 + 24 + 12 + lm.horizontalAdvance(label(_type)) + 12;
  if (hint && _compact) {
    h += QFontMetrics(hintStyle(12).font()).height() + 2;
  } else if (hint) {
    w += 10 + QFontMetrics(hintStyle(14).font()).horizontalAdvance(*hint);
  }
  return {w, std::max(kMinHeight, h)};
}

// The width may shrink to 120, where paintEvent() elides the texts, but the height is not given
// up, as both lines must still fit.
QSize _TypeRow::minimumSizeHint() const { return {120, sizeHint().height()}; }

void _TypeRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), _selected ? ovWithAlpha(OvColors::accent(), 0.12) : OvColors::surface(),
      borderColor());
  ovReportHoverTint(p, rect(), 10, ink());
  const QRect inner = rect().adjusted(12, 0, -12, 0);
  p.setFont(Ph::font(24));
  p.setPen(iconColor());
  p.drawText(QRect(inner.left(), 0, 24, height()), Qt::AlignCenter, Ph::glyph(::icon(_type)));
  // 36 is the 24 wide icon plus a gap of 12, the same figures that sizeHint() adds up; change them
  // together.
  const int x = inner.left() + 36;
  const int textW = inner.right() - x;
  const OvTextStyle ls = rowLabelStyle(17);
  const QFontMetrics lm(ls.font());
  const QString name = lm.elidedText(label(_type), Qt::ElideRight, textW);
  const std::optional<QString> hint = shortHint(_type);
  p.setPen(_selected ? OvColors::accent200() : OvColors::text());
  if (hint && _compact) {
    const OvTextStyle hs = hintStyle(12);
    const QFontMetrics hm(hs.font());
    // Centres the two lines and the 2 between them as one block: in a row 54 high with lines of 21
    // and 15, the block starts at (54 - 21 - 2 - 15) / 2 = 8.
    const int top = (height() - lm.height() - 2 - hm.height()) / 2;
    p.setFont(ls.font());
    p.drawText(QRect(x, top, textW, lm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setFont(hs.font());
    p.setPen(hs.color);
    p.drawText(QRect(x, top + lm.height() + 2, textW, hm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, hm.elidedText(*hint, Qt::ElideRight, textW));
    // The rest of the method draws the label over the full height, so a compact row with a hint
    // must stop here. A compact row without one goes on and gets the single centred line.
    return;
  }
  p.setFont(ls.font());
  p.drawText(QRect(x, 0, textW, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
  if (hint) {
    // Measured from the elided name, so the hint follows what is really drawn. A name that fills
    // the row leaves no room, and the max below keeps the rectangle's width from going negative.
    const int hx = x + lm.horizontalAdvance(name) + 10;
    const OvTextStyle hs = hintStyle(14);
    p.setFont(hs.font());
    p.setPen(hs.color);
    p.drawText(QRect(hx, 0, std::max(0, inner.right() - hx), height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(hs.font()).elidedText(*hint, Qt::ElideRight, inner.right() - hx));
  }
}

// ---- tile ----

_TypeTile::_TypeTile(OvEventType type, bool selected, std::function<void()> action,
                     QWidget* parent)
    : _ReportTappable(std::move(action), parent), _type(type), _selected(selected) {
  setAccessibleName(label(type));
  setCheckable(true);
  setChecked(selected);
  // A long label wraps, so the tile's height depends on its width; the policy tells a layout to
  // ask heightForWidth() for it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The text gets the width less margin, icon, gap and margin (12 + 18 + 10 + 12 = 52), but at least
// 20. A tile 172 wide wraps its label at 120; three lines of 18 then need 54 + 16 = 70, while one
// line stays at kMinHeight.
int _TypeTile::heightForWidth(int width) const {
  const int textW = std::max(20, width - 12 - 18 - 10 - 12);
  const QRect r = QFontMetrics(rowLabelStyle(15).font())
                      .boundingRect(QRect(0, 0, textW, 1000), Qt::TextWordWrap, label(_type));
  return std::max(kMinHeight, r.height() + 16);
}

QSize _TypeTile::sizeHint() const {
  const int w = 52 + QFontMetrics(rowLabelStyle(15).font()).horizontalAdvance(label(_type));
  return {w, heightForWidth(w)};
}

QSize _TypeTile::minimumSizeHint() const { return {100, kMinHeight}; }

void _TypeTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), _selected ? ovWithAlpha(OvColors::accent(), 0.12) : OvColors::surface(),
      _selected ? OvColors::accent500() : OvColors::neutral800());
  ovReportHoverTint(p, rect(), 10, ink());
  p.setFont(Ph::font(18));
  p.setPen(_selected ? OvColors::accent300() : OvColors::neutral400());
  p.drawText(QRect(12, 0, 18, height()), Qt::AlignCenter, Ph::glyph(::icon(_type)));
  p.setFont(rowLabelStyle(15).font());
  p.setPen(_selected ? OvColors::accent200() : OvColors::text());
  // 40 and 52 repeat the sums in heightForWidth(). If they drifted apart, the label would wrap at
  // another width than the one measured and could be cut off.
  p.drawText(QRect(40, 0, width() - 52, height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, label(_type));
}

// ---- more button ----

_MoreButton::_MoreButton(int count, std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent) {
  // Only the count follows the wizard; the kinds named are fixed words. The string is kept as the
  // button's text because the size hint, the painting and the accessible name all read it from
  // there.
  setText(QStringLiteral("More types (%1): snow, ice, fog, fire, other").arg(count));
  setAccessibleName(text());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize _MoreButton::sizeHint() const {
  const OvTextStyle s = OvText::control().withSize(14);
  return {QFontMetrics(s.font()).horizontalAdvance(text()) + 60, 52};
}

void _MoreButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportHoverTint(p, rect(), 10, ink());
  ReportDashedBorder(OvColors::neutral700(), 10).paint(p, rect());
  const OvTextStyle s = OvText::control().withSize(14);
  const QFontMetrics fm(s.font());
  const QString t = fm.elidedText(text(), Qt::ElideRight, width() - 48);
  // Icon (16), gap (8) and text are centred as one group: in a button 300 wide, a text of 200
  // makes a group of 224 starting at 38.
  const int w = 24 + fm.horizontalAdvance(t);
  const int x = (width() - w) / 2;
  p.setPen(OvColors::neutral300());
  p.setFont(Ph::font(16));
  p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(57654));
  p.setFont(s.font());
  p.drawText(QRect(x + 24, 0, w - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, t);
}

// ---- step ----

WhatStep::WhatStep(OvReportWizard* wizard, QMargins insets, bool wide, QWidget* parent)
    : QWidget(parent), _wizard(wizard), _wide(wide), _scroll(ovReportScroll(this)) {
  auto* content = new QWidget;
  _scroll->setWidget(content);
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(insets);
  _column->setSpacing(0);

  // The wizard is used here without a null check, so it must exist at construction; the later
  // methods do check, since _wizard may become null afterwards.
  const bool relay = wizard->mode() == OvReportMode::relay;
  _headline = new ReportHeadline(relay ? QStringLiteral("What did the spotter see?")
                                       : QStringLiteral("What did you see?"));
  _column->addWidget(_headline);
  if (_wide) {
    auto* help = new QLabel(
        QStringLiteral("Most reported first. Search covers all %1 types.")
            .arg(wizard->typeOrder().size()));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    ovReportHelp().applyTo(help);
    _column->addSpacing(6);
    _column->addWidget(help);
    _search = new QLineEdit;
    _search->setAccessibleName(QStringLiteral("Search event types"));
    ovReportInput(_search, QStringLiteral("Search event types"), char32_t(58124));
    _column->addSpacing(14);
    _column->addWidget(_search);
    connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _submit(); });
  }
  _column->addSpacing(18);
  // This stretch must stay the last item: refresh() inserts each new body just before it, which
  // keeps the body at the top.
  _column->addStretch(1);
  connect(wizard, &OvNotifier::changed, this, [this] { refresh(); });
  refresh();
}

void WhatStep::_choose(OvEventType type) {
  if (_wizard) _wizard->chooseType(type);
}

void WhatStep::_submit() {
  if (!_wizard || !_search) return;
  // Matches afresh with the same function and order as the results, so the type chosen is the
  // first row on show. With no match the wizard is left alone.
  const auto matches = ovMatchingTypes(_wizard->typeOrder(), _search->text());
  if (!matches.empty()) _choose(matches.front());
}

void WhatStep::refresh() {
  if (!_wizard) return;
  // Decided once, on the first refresh: the further types start open if the chosen type is among
  // them. After that the value is set, even if to false, and only the button changes it.
  if (!_moreShown) {
    const auto more = _wizard->moreTypes();
    const auto chosen = _wizard->eventType();
    _moreShown = chosen && std::find(more.begin(), more.end(), *chosen) != more.end();
  }
  const QString query = _search ? _search->text().trimmed() : QString();
  // A type's control that held the focus hands it, with the ring it had, to that type's new one
  // (kept until that one shows: the step may be refreshed twice in a turn).
  const auto note = [this](auto* control) {
    if (control->hasFocus()) _refocus = std::pair(control->type(), control->keyboardFocus());
  };
  // This has to come before the lists are emptied. When no control has the focus, a hand-over
  // still pending from an earlier refresh is left as it is.
  for (_TypeRow* r : std::as_const(_rows)) note(r);
  for (_TypeTile* t : std::as_const(_tiles)) note(t);
  // These all point into the body about to go; they are cleared so that the accessors never return
  // a widget waiting for deletion.
  _matchesLabel = nullptr;
  _noMatch = nullptr;
  _rows.clear();
  _tiles.clear();
  _more = nullptr;
  // The old body may hold the button being pressed: it goes once the press is done.
  if (_body) {
    // deleteLater() acts only once control is back in the event loop, so the old body is hidden
    // and taken out of the layout now, or both bodies would show.
    _body->hide();
    _column->removeWidget(_body);
    _body->deleteLater();
  }
  _body = _wide && !query.isEmpty() ? _buildResults(query) : _buildSections();
  _column->insertWidget(_column->count() - 1, _body);
  if (!_refocus) return;
  _ReportTappable* again = nullptr;
  for (_TypeRow* r : std::as_const(_rows))
    if (r->type() == _refocus->first) again = r;
  for (_TypeTile* t : std::as_const(_tiles))
    if (!again && t->type() == _refocus->first) again = t;
  // The focused type may have no control in the new body, for instance when the search filters it
  // out; the hand-over is then dropped.
  if (!again) {
    _refocus.reset();
    return;
  }
  // Queued after the layout's own call that shows the new body; not into a body on its way out.
  QMetaObject::invokeMethod(
      again,
      [this, again] {
        // The call is bound to the control, so Qt drops it if the control is deleted first. If
        // another refresh has hidden the control meanwhile, _refocus stays set for the call queued
        // for its successor.
        if (!_refocus || !again->isVisible()) return;
        const bool ringed = _refocus->second;
        _refocus.reset();
        if (ringed)
          ovGiveKeyboardFocus(again);
        else
          again->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

QWidget* WhatStep::_buildResults(const QString& query) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  const auto matches = ovMatchingTypes(_wizard->typeOrder(), query);
  _matchesLabel = new ReportLabel(QStringLiteral("Matching types"), QString::number(matches.size()));
  col->addWidget(_matchesLabel);
  if (matches.empty()) {
    _noMatch = new QLabel(QStringLiteral("No type by that name. \u201COther\u201D covers anything "
                                         "the list does not."));
    _noMatch->setTextFormat(Qt::PlainText);
    _noMatch->setWordWrap(true);
    ovReportHelp().applyTo(_noMatch);
    col->addWidget(_noMatch);
    return body;
  }
  auto* grid = new ReportGrid(2, 8);
  // With nothing chosen yet this is empty and equals no type, so no row is marked.
  const auto chosen = _wizard->eventType();
  for (const OvEventType t : matches)
    grid->add(_rows.emplace_back(new _TypeRow(t, chosen == t, [this, t] { _choose(t); }, true)));
  col->addWidget(grid);
  return body;
}

QWidget* WhatStep::_buildSections() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(new ReportLabel(QStringLiteral("Most reported")));
  const auto chosen = _wizard->eventType();
  const auto priority = _wizard->priorityTypes();
  if (_wide) {
    auto* grid = new ReportGrid(2, 8);
    for (const OvEventType t : priority)
      grid->add(_rows.emplace_back(new _TypeRow(t, chosen == t, [this, t] { _choose(t); }, true)));
    col->addWidget(grid);
  } else {
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const OvEventType t : priority)
      rows->addWidget(
          _rows.emplace_back(new _TypeRow(t, chosen == t, [this, t] { _choose(t); }, false)));
    col->addWidget(list);
  }
  const auto more = _wizard->moreTypes();
  // Without further types there is neither a heading nor a button, and the body ends with the most
  // reported ones.
  if (more.empty()) return body;
  col->addWidget(sectionGap(4));
  if (!moreShown()) {
    // The handler replaces the body that holds this very button, which works because refresh()
    // defers the deletion.
    _more = new _MoreButton(int(more.size()), [this] {
      _moreShown = true;
      refresh();
    });
    col->addWidget(_more);
    return body;
  }
  col->addWidget(new ReportLabel(QStringLiteral("More types")));
  auto* grid = new ReportGrid(2, 6);
  for (const OvEventType t : more)
    grid->add(_tiles.emplace_back(new _TypeTile(t, chosen == t, [this, t] { _choose(t); })));
  col->addWidget(grid);
  return body;
}
