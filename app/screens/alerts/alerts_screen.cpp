/*
 * Draws the alerts page from the state held in AlertsConsole, as a list beside a detail pane when
 * wide, or as a list with the detail laid over it when narrow. Taps and buttons change the console
 * or call back; the views keep little state of their own. A change reported by the console or the
 * saved places runs AlertsScreen::refresh, which reads the clock once and passes that instant down
 * to the layout in use, and from there to header, list and detail. Refreshes can be frequent, so
 * list cards are reused by alert id and the detail is rebuilt only when its signature changes.
 */
#include "screens/alerts/alerts_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "data/saved_locations.h"
#include "screens/alerts/widgets/alert_cards.h"
#include "screens/alerts/widgets/product_view.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/focus_ring.h"
#include "widgets/keyboard_reach.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/page_scroll.h"
#include "widgets/time_texts.h"

namespace {

constexpr char32_t kAlertsIcon = 58592;
constexpr char32_t kMenuIcon = 58096;
constexpr char32_t kBackIcon = 57656;
constexpr QRgb kWarningRed = OvSignificance::kWarning;

// Takes a built content out of its layout; it goes on the next turn.
void letGo(QWidget*& content) {
  if (!content) return;
  // Taken out of the layout now, so that the replacement does not share the space with the old
  // content until the deletion happens.
  if (QWidget* parent = content->parentWidget())
    if (parent->layout()) parent->layout()->removeWidget(content);
  content->hide();
  // Deferred, because the click being handled may come from a button inside this content, as with
  // Back on the narrow detail.
  content->deleteLater();
  content = nullptr;
}

QColor kindColor(const OvAlert& a) {
  return OvSignificance::of(a.severity.value_or(QString()), a.significance.value_or(QString()));
}

void openAddDialog(QWidget* context, AlertsConsole* console, RadarConsole* radar) {
  SavedLocations* places = console->locations();
  // Without a store of saved places there is nothing to add to, so the click does nothing.
  if (!places) return;
  ovSpawn(context, AddLocationDialog::show(context, radar->api(), places));
}

// The coloured dot, the kind's plural upper-cased and the row count.
class _GroupHeader : public QWidget {
 public:
  _GroupHeader(AlertKind kind, int count, QColor color)
      : _label(alertKindPlural(kind).toUpper()), _count(count), _color(std::move(color)) {
    setFixedHeight(34);
  }
  QString label() const { return _label; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.02));
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    // With the fixed height of 34 the dot spans 13.5 to 20.5, centred on 17. It ends at x = 25,
    // which leaves 9 pixels before the label at 34.
    p.drawEllipse(QRectF(18, height() / 2.0 - 3.5, 7, 7));
    const OvTextStyle s = OvText::sectionLabel();
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(rect().adjusted(34, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter, _label);
    // Only the font changes here; the count is drawn with the pen set for the label.
    p.setFont(OvText::mono({.color = std::nullopt, .size = 12}).font());
    p.drawText(rect().adjusted(0, 0, -18, 0), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(_count));
  }

 private:
  QString _label;
  int _count;
  QColor _color;
};

// An outlined square with an icon; its label is the tooltip.
class _SquareButton : public OvFocusButton {
 public:
  _SquareButton(char32_t icon, const QString& label, std::function<void()> action, int side)
      : _icon(icon), _side(side) {
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
      if (action) action();
    });
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(OvColors::neutral800());
    p.setBrush(underMouse() ? ovWithAlpha(OvColors::text(), 0.05) : QColor(Qt::transparent));
    // A one pixel pen is centred on its path, so the half pixel inset keeps the whole outline
    // inside the widget and on the pixel grid.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(Ph::font(_side * 0.5));
    p.setPen(OvColors::neutral300());
    p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_icon));
  }

 private:
  char32_t _icon;
  int _side;
};

// A header band shaded from the alert colour at the top to nothing at the bottom.
class _Band : public QWidget {
 public:
  _Band(QColor color, double strength) : _color(std::move(color)), _strength(strength) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Expired alerts come with strength 0 and get the bottom line alone, without a tint.
    if (_strength > 0) {
      QLinearGradient g(0, 0, 0, height());
      g.setColorAt(0, ovWithAlpha(_color, _strength));
      g.setColorAt(1, ovWithAlpha(_color, 0));
      p.fillRect(rect(), g);
    }
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }

 private:
  QColor _color;
  double _strength;
};

QLabel* note(const QString& text, const OvTone& color) {
  return ovPlainLabel(text, OvText::note().withColor(color));
}

}  // namespace

// ---- texts

QString alertsSubline(const AlertsConsole& c) {
  const std::vector<OvAlertPlace> watching = c.watching();
  if (watching.empty()) return QStringLiteral("No places watched");
  QString scope;
  if (!c.scopeId()) {
    scope = QStringLiteral("all locations");
  } else {
    for (const OvAlertPlace& p : watching)
      if (p.id == *c.scopeId()) scope = p.chipLabel();
  }
  // No count before an answer: "0 in effect" would read as an all-clear.
  if (!c.answeredForSaved()) return c.awaitingText() + QStringLiteral(" · ") + scope;
  const int n = static_cast<int>(c.scoped().size());
  const int w = c.warningCount();
  // With 5 alerts, 1 of them a warning, and no scope this gives "5 in effect · 1 warning · all
  // locations"; with 2 warnings the plural s comes in. The last arg call fills %3 and %4 in one
  // pass, so a percent sign with a digit in a place's label is not taken for a marker.
  return QStringLiteral("%1 in effect · %2 warning%3 · %4")
      .arg(n)
      .arg(w)
      .arg(w == 1 ? QString() : QStringLiteral("s"), scope);
}

QString alertsFootNote(const AlertsConsole& c, bool withUpdated) {
  // "The last set that reached the device" only once one has, even while a place added since
  // has had no answer.
  if (c.notUpdating())
    return QStringLiteral(
        "The alert feed stopped answering; this list is the last set that reached the device.");
  QString text = QStringLiteral(
      "Alerts come from the National Weather Service, for the points you watch. Expired "
      "products stay listed for an hour, this session only.");
  // The wide list asks for the time here. The narrow one shows it in its "IN EFFECT" row and
  // passes false, so it does not appear twice.
  if (withUpdated && c.answeredForSaved() && c.updatedAt())
    text += QStringLiteral(" Updated ") + clockZ(c.updatedAt()) + QLatin1Char('.');
  return text;
}

QString alertsEmptyNote(const AlertsConsole& c) {
  // The whole list may say none once a set arrived, but not while a place added since is still
  // loading; a place's own scope says none only once that place was answered.
  const bool backed = c.answeredForScope() && (c.scopeId() || c.stale() || c.answeredForSaved());
  // Tested before stale, so a feed that fell silent after an answer still reports an empty filter
  // and not a failed connection. With no scope, answeredForScope true and both stale and
  // answeredForSaved false, backed is false and the text is "Loading…".
  if (backed) return QStringLiteral("Nothing in effect for this filter.");
  if (c.stale()) return QStringLiteral("Alerts could not be reached yet. Trying again.");
  return QStringLiteral("Loading…");
}

QString alertsBanner(int w) {
  return QStringLiteral("%1 active warning%2 for your places")
      .arg(w)
      .arg(w == 1 ? QString() : QStringLiteral("s"));
}

QString alertsSourceLine(const ScopedAlert& s) {
  QStringList parts;
  if (s.alert.vtecKey) parts << *s.alert.vtecKey;
  if (s.place) parts << s.place->displayName;
  // Added without a condition, so the line is not empty even for an alert with neither key nor
  // place: it then reads "CAP".
  parts << QStringLiteral("CAP");
  return parts.join(QStringLiteral(" · "));
}

// ---- _AlertList

_AlertList::_AlertList(AlertsConsole* console, bool wide, QWidget* parent)
    : QWidget(parent), _console(console), _wide(wide) {
  // The constructor makes the rows that exist once: banner, "IN EFFECT" row, note, expired header
  // and foot. They are children of _body but are not placed in _col here; refresh decides which of
  // them go in and in what order. The cards and group headers are made there too.
  const int inset = wide ? 18 : 16;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _body = new QWidget;
  _col = new QVBoxLayout(_body);
  _col->setContentsMargins(0, 0, 0, 0);
  _col->setSpacing(0);
  _scroll = ovPageScroll(_body);
  outer->addWidget(_scroll);

  _banner = new QWidget(_body);
  {
    auto* wrap = new QVBoxLayout(_banner);
    wrap->setContentsMargins(inset, 12, inset, 4);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("banner"));
    // The sheet names the object so that the border does not spread to the labels inside the
    // frame. HexArgb is needed because the plain colour name drops the alpha, which would make the
    // 10% fill opaque.
    const QColor red = QColor::fromRgb(kWarningRed);
    box->setStyleSheet(QStringLiteral("#banner { background: %1; border: 1px solid %2; "
                                      "border-radius: 8px; }")
                           .arg(ovWithAlpha(red, 0.10).name(QColor::HexArgb),
                                ovWithAlpha(red, 0.40).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(Ph::glyph(kAlertsIcon));
    icon->setFont(Ph::font(20));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    _bannerLine = ovPlainLabel(QString(), OvText::control().withColor(OvSignificance::warningInk()));
    lines->addWidget(_bannerLine);
    lines->addWidget(note(QStringLiteral("Occurring or imminent. Open one for what the office is "
                                         "telling people to do."),
                          OvColors::neutral400()));
    row->addLayout(lines, 1);
    wrap->addWidget(box);
  }
  _inEffect = new QWidget(_body);
  {
    auto* row = new QHBoxLayout(_inEffect);
    row->setContentsMargins(inset, 12, inset, 8);
    row->addWidget(ovPlainLabel(QStringLiteral("IN EFFECT"), OvText::sectionLabel(), false), 1);
    _updated = ovPlainLabel(QString(), OvText::mono({.color = std::nullopt, .size = 12}), false);
    _updated->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_updated, 1);
  }
  _note = note(QString(), OvColors::neutral500());
  _note->setParent(_body);
  _note->setContentsMargins(inset, 18, inset, 18);
  _expiredHeader = new ExpiredHeader(
      console->showExpired(), 0, [console] { console->toggleExpired(); }, inset, _body);
  _foot = note(QString(), OvColors::neutral600());
  _foot->setParent(_body);
  _foot->setContentsMargins(inset, 16, inset, 24);
}

QList<AlertCard*> _AlertList::cards() const {
  // Read from the layout and not from the _cards hash, which has no order, so the result follows
  // the list as shown. The closing stretch has no widget and is passed over by the casts.
  QList<AlertCard*> out;
  for (int i = 0; i < _col->count(); ++i)
    if (auto* c = qobject_cast<QWidget*>(_col->itemAt(i)->widget()))
      if (auto* card = dynamic_cast<AlertCard*>(c)) out << card;
  return out;
}

QList<ExpiredAlertCard*> _AlertList::expiredCards() const {
  QList<ExpiredAlertCard*> out;
  for (int i = 0; i < _col->count(); ++i)
    if (auto* card = dynamic_cast<ExpiredAlertCard*>(_col->itemAt(i)->widget())) out << card;
  return out;
}

// isVisibleTo(this) asks whether the note would show if the list did, so the answer holds even
// while the screen itself is not on display.
QString _AlertList::noteText() const { return _note->isVisibleTo(this) ? _note->text() : QString(); }
QString _AlertList::footText() const { return _foot->text(); }
QString _AlertList::bannerText() const {
  return _banner->isVisibleTo(this) ? _bannerLine->text() : QString();
}
QStringList _AlertList::groupHeaders() const {
  QStringList out;
  // The static cast relies on refresh putting nothing but _GroupHeader objects into _headers.
  for (QWidget* h : _headers) out << static_cast<_GroupHeader*>(h)->label();
  return out;
}

// Empties the column and fills it again in display order. Deleting a layout item leaves its widget
// alive, so the fixed rows and the cards survive the emptying and can be added again. Group
// headers are cheap and are made anew; cards are looked up by alert id, which keeps their keyboard
// focus and lets the narrow layout hand the focus back to the card that opened the detail.
void _AlertList::refresh(OvInstant now) {
  AlertsConsole* console = _console;
  const int inset = _wide ? 18 : 16;
  while (QLayoutItem* item = _col->takeAt(0)) delete item;
  for (QWidget* h : std::as_const(_headers)) {
    h->hide();
    h->deleteLater();
  }
  _headers.clear();
  QHash<long long, AlertCard*> oldCards;
  // After the swap _cards is empty and oldCards holds the last pass. Cards still wanted move back
  // one by one, so what remains in oldCards at the end belongs to alerts no longer listed.
  oldCards.swap(_cards);
  QHash<long long, ExpiredAlertCard*> oldExpired;
  oldExpired.swap(_expired);

  auto card = [&](const ScopedAlert& s, bool selected) {
    const long long id = s.alert.id;
    const bool unread = !console->seen().contains(id);
    // Gives null when the id has no card yet. Taking the card out also protects it from the
    // clean-up at the end.
    AlertCard* c = oldCards.take(id);
    if (c) {
      c->set(s, selected, unread, now);
    } else {
      c = new AlertCard(s, selected, unread, now, {}, inset, _body);
    }
    // Set again on reused cards too, because the lambda holds its own copy of the alert; the old
    // one would open the data of an earlier refresh.
    c->setTap([console, s] { console->open(s); });
    c->show();
    _cards.insert(id, c);
    _col->addWidget(c);
  };

  if (!_wide) {
    const int w = console->warningCount();
    // With no warnings the banner is hidden as well as left out of the column: a child of _body
    // outside the layout would still be painted at its last position.
    _banner->setVisible(w > 0);
    if (w > 0) {
      _bannerLine->setText(alertsBanner(w));
      _col->addWidget(_banner);
    }
    _updated->setText(console->updatedAt()
                          ? QStringLiteral("Updated ") + clockZ(console->updatedAt())
                          : QString());
    _col->addWidget(_inEffect);
    _inEffect->show();
  } else {
    // The wide list has group headers instead, so both narrow rows stay hidden and out of the
    // column.
    _banner->hide();
    _inEffect->hide();
  }

  const std::vector<ScopedAlert> visible = console->visible();
  if (_wide) {
    for (const AlertsConsole::Group& g : console->groups()) {
      // Skips the header of an empty group, and also guards the front() call below, which needs at
      // least one row.
      if (g.rows.empty()) continue;
      auto* header = new _GroupHeader(g.kind, static_cast<int>(g.rows.size()),
                                      kindColor(g.rows.front().alert));
      header->setParent(_body);
      header->show();
      _headers << header;
      _col->addWidget(header);
      for (const ScopedAlert& s : g.rows) card(s, console->selectedId() == s.alert.id);
    }
  } else {
    // No card is marked as selected here, since the open detail covers the narrow list.
    for (const ScopedAlert& s : visible) card(s, false);
  }
  _note->setVisible(visible.empty());
  if (visible.empty()) {
    _note->setText(alertsEmptyNote(*console));
    _col->addWidget(_note);
  }

  const std::vector<ScopedAlert> expired = console->expired();
  // Updated whether the section is open or not, so the count stays right while it is folded.
  // Expired cards exist only while it is open: after folding, the whole of oldExpired is left over
  // and dropped at the end.
  _expiredHeader->set(console->showExpired(), static_cast<int>(expired.size()),
                      console->answeredForScope());
  _col->addWidget(_expiredHeader);
  if (console->showExpired()) {
    for (const ScopedAlert& s : expired) {
      const long long id = s.alert.id;
      ExpiredAlertCard* c = oldExpired.take(id);
      if (c)
        c->set(s, now);
      else
        c = new ExpiredAlertCard(s, now, {}, inset, _body);
      c->setTap([console, s] { console->open(s); });
      c->show();
      _expired.insert(id, c);
      _col->addWidget(c);
    }
  }
  _foot->setText(alertsFootNote(*console, _wide));
  // Applied on each refresh because the colour depends on the feed and on the theme: the narrow
  // list turns the foot to the watch ink while the feed is not updating, the wide one keeps it
  // grey.
  OvText::note()
      .withColor(!_wide && console->notUpdating() ? OvSignificance::watchInk()
                                                  : OvColors::neutral600())
      .applyTo(_foot);
  _col->addWidget(_foot);
  // Takes up the spare height so that a short list stays at the top. It is a layout item like the
  // others and goes with them when the next refresh empties the column.
  _col->addStretch(1);
  // Kept cards hold their first place in the Tab order and new ones would go last, after the
  // expired header: Tab follows the list as it is shown, from the scroll area down.
  QWidget* previous = _scroll;
  for (int i = 0; i < _col->count(); ++i) {
    QWidget* w = _col->itemAt(i)->widget();
    if (!w || !(w->focusPolicy() & Qt::TabFocus)) continue;
    // Each call places w directly after previous, so the chain grows in layout order. Widgets that
    // do not take Tab are skipped, and so is the stretch, whose widget is null.
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
  // A card may be the one whose tap runs this refresh: let go of it on the next turn.
  for (AlertCard* c : oldCards) {
    // Hidden at once, since a card outside the layout would otherwise be painted over the new rows
    // until it is deleted.
    c->hide();
    c->deleteLater();
  }
  for (ExpiredAlertCard* c : oldExpired) {
    c->hide();
    c->deleteLater();
  }
}

// ---- _AlertDetail

_AlertDetail::_AlertDetail(AlertsConsole* console, bool wide, std::function<void()> showOnMap,
                           QWidget* parent)
    : QWidget(parent), _console(console), _wide(wide), _showOnMap(std::move(showOnMap)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
}

bool _AlertDetail::focusNextPrevChild(bool next) {
  // The wide pane lies beside the list and lets Tab move on to the rest of the window. The narrow
  // page covers the list, so Tab goes round inside it and does not reach controls that cannot be
  // seen.
  if (_wide) return QWidget::focusNextPrevChild(next);
  return ovCycleFocusWithin(this, next);
}

RawProductText* _AlertDetail::raw() const { return static_cast<RawProductText*>(_raw.data()); }
QScrollArea* _AlertDetail::area() const { return static_cast<QScrollArea*>(_area.data()); }

QStringList _AlertDetail::texts() const {
  QStringList out;
  if (!_content) return out;
  for (QLabel* l : _content->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

// Ends in one of three ways: the placeholder when nothing is selected, no change when the
// signature is the same, or a full rebuild through _build. In a rebuild the order matters: what
// must survive is read from the old widgets first, then they are let go, then the new ones are
// built and the offsets put back.
void _AlertDetail::refresh(OvInstant now) {
  const std::optional<ScopedAlert> selected = _console->selected();
  if (!selected) {
    // Content without an id is the placeholder itself, so it is already on show.
    if (_content && !_id) return;
    // Forgetting the id makes the next alert count as another one, even if it is the same alert
    // opened again: it starts at the top with its raw text folded.
    _id.reset();
    _signature.clear();
    _area = nullptr;
    letGo(_content);
    _content = new QWidget(this);
    auto* col = new QVBoxLayout(_content);
    col->addStretch(1);
    auto* icon = new QLabel(Ph::glyph(kAlertsIcon));
    icon->setFont(Ph::font(34));
    icon->setAlignment(Qt::AlignCenter);
    ovSetInk(icon, OvColors::neutral700());
    col->addWidget(icon);
    auto* title = ovPlainLabel(QStringLiteral("Select an alert"), OvText::panelTitle(), false);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* sub = note(QStringLiteral("The full product (instruction, hazard, source, impact and the "
                                    "raw text) opens here."),
                     OvColors::neutral500());
    sub->setAlignment(Qt::AlignCenter);
    sub->setMaximumWidth(360);
    // Centred by stretches, not by alignment: an aligned item gets no height for its width,
    // and the wrapped lines were cut.
    sub->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* subRow = new QHBoxLayout;
    subRow->addStretch(1);
    subRow->addWidget(sub);
    subRow->addStretch(1);
    col->addLayout(subRow);
    col->addStretch(1);
    layout()->addWidget(_content);
    return;
  }
  const OvAlert& a = selected->alert;
  // What the time moves: rebuilt when one of these texts changes, or for another alert.
  const QString signature =
      QStringLiteral("%1|%2|%3|%4|%5|%6")
          .arg(a.id)
          .arg(remainingLabel(a, now))
          .arg(a.issued ? formatSpan(now - *a.issued) : QString())
          .arg(qRound(a.progressAt(now) * 200))
          .arg(a.description.value_or(QString()).size())
          .arg(a.headline.value_or(QString()) + a.instruction.value_or(QString()) + a.event);
  // Progress enters the signature in steps of 1/200, so small movements of the clock cause no
  // rebuild: 0.500 and 0.502 both give 100, while 0.503 gives 101 and redraws the pane.
  if (_content && signature == _signature) return;
  // The same alert built anew keeps its place: its raw text moves over whole (open or not,
  // with its own offsets and selection; a text the office changed opens as the last one was),
  // and the pane's offset comes back. Another alert opens at the top.
  const bool sameAlert = _id == a.id;
  const bool wasExpanded = sameAlert && raw() && raw()->expanded();
  // The old text view is reused only if the raw product is identical. Otherwise kept is null,
  // _build makes a new view, and wasExpanded carries over whether it was open.
  RawProductText* kept = sameAlert && raw() && raw()->text() == a.product().raw ? raw() : nullptr;
  const int scrolled = sameAlert && area() ? ovScrollOffset(area()->verticalScrollBar()) : 0;
  QList<QPair<QScrollBar*, int>> rawOffsets;
  if (kept && kept->view())
    for (QScrollBar* bar : {kept->view()->verticalScrollBar(), kept->view()->horizontalScrollBar()})
      rawOffsets.append({bar, ovScrollOffset(bar)});
  _signature = signature;
  _id = a.id;
  // The old content is only scheduled for deletion here. A kept text view is still its child, and
  // _build must give it a new parent within this same turn, or it would be deleted along with the
  // rest.
  letGo(_content);
  _build(*selected, now, kept);
  // Needed for a newly made view alone; a kept one is still open and toggling would fold it.
  if (!kept && wasExpanded && raw()) raw()->toggle();
  // Laid out in its new place, the text view may pass through sizes that clamp its offsets.
  for (const auto& [bar, offset] : rawOffsets) ovRestoreScroll(bar, offset);
  // area() is asked again because _build has replaced the scroll area. For another alert scrolled
  // is 0.
  if (area()) ovRestoreScroll(area()->verticalScrollBar(), scrolled);
}

// Builds the header band and a scrolling body under it. Wide gives two columns, with the validity
// card and the facts on the right; narrow puts the same cards into the single column, the validity
// card first, and adds the map button and the source line at the end. Optional parts with no text
// or rows are left out, so there are no empty headings.
void _AlertDetail::_build(const ScopedAlert& scoped, OvInstant now, RawProductText* kept) {
  const OvAlert& a = scoped.alert;
  const CapProduct& product = a.product();
  const bool expired = a.expiredAt(now);
  _color = ovDetailColor(a, now);
  _content = new QWidget(this);
  auto* outer = new QVBoxLayout(_content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Header.
  auto* band = new _Band(_color, expired ? 0 : (_wide ? 0.13 : 0.14));
  auto* bandRow = new QHBoxLayout(band);
  // On the wide pane the margins are 0 on the left, top and bottom so that the 3 pixel bar touches
  // the edge and runs the full height of the band. The titles bring their own 16 pixel margins
  // instead.
  bandRow->setContentsMargins(_wide ? 0 : 12, _wide ? 0 : 10, _wide ? 22 : 12, _wide ? 0 : 10);
  bandRow->setSpacing(12);
  if (_wide) {
    auto* bar = new QWidget;
    bar->setFixedWidth(3);
    bar->setStyleSheet(QStringLiteral("background: %1;").arg(_color.name()));
    bandRow->addWidget(bar);
  } else {
    bandRow->addWidget(new _SquareButton(kBackIcon, QStringLiteral("Back"),
                                         [c = _console] { c->close(); }, 30));
  }
  auto* titles = new QVBoxLayout;
  titles->setContentsMargins(_wide ? 10 : 0, _wide ? 16 : 0, 0, _wide ? 16 : 0);
  titles->setSpacing(4);
  titles->addWidget(ovPlainLabel(a.event, OvText::panelTitle().withSize(_wide ? 22 : 19).withColor(_color), false));
  QString severity = a.severityLine();
  // The narrow page leaves the place out here and names it in its source line at the bottom.
  if (_wide && scoped.place) severity += QStringLiteral("  ·  ") + scoped.place->chipLabel();
  OvTextStyle sev = OvText::sectionLabel();
  titles->addWidget(ovPlainLabel(severity.toUpper(), sev, false));
  bandRow->addLayout(titles, 1);
  if (_wide) {
    if (a.vtecKey) {
      auto* key = ovPlainLabel(*a.vtecKey, OvText::mono({.color = std::nullopt, .size = 11}), false);
      // Keeps the outlined box at the size of its text; without it the box could stretch inside
      // the band.
      key->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      key->setContentsMargins(8, 4, 8, 4);
      key->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 4px;")
                             .arg(OvColors::neutral800().name()));
      bandRow->addWidget(key, 0, Qt::AlignVCenter);
    }
    bandRow->addWidget(new ShowOnMapButton(_showOnMap, false), 0, Qt::AlignVCenter);
  }
  outer->addWidget(band);

  // Body.
  auto* body = new QWidget;
  auto* area = ovPageScroll(body);
  _area = area;
  outer->addWidget(area, 1);
  auto* left = new QVBoxLayout;
  left->setSpacing(18);
  if (!_wide) left->addWidget(new ValidWindowCard(a, now, true));
  // A headline of blanks alone gets no label. simplified() turns line breaks and runs of spaces
  // into single spaces, so "A", a break and "B" become "A B" and the label wraps to its own width.
  if (a.headline && !a.headline->trimmed().isEmpty())
    left->addWidget(ovPlainLabel(a.headline->simplified(),
                                 OvText::body().withSize(17).withColor(OvColors::neutral200())));
  if (a.instruction && !a.instruction->trimmed().isEmpty()) left->addWidget(new InstructionCard(a, now));
  if (!HazardTriplet::rows(product).isEmpty()) left->addWidget(new HazardTriplet(a, _wide ? 74 : 66));
  const int windowWidth = window() ? window()->width() : width();
  if (!_wide) left->addWidget(new ProductMeta(scoped, now, 2, windowWidth));
  if (product.narrative) left->addWidget(new ProductSection(QStringLiteral("Detail"), *product.narrative));
  auto* rawBlock = kept ? kept : new RawProductText(product.raw);
  _raw = rawBlock;
  // The layout `left` has no widget yet. The views in it, a kept one included, get body as their
  // parent when `left` is attached to it further down, which is what frees the kept text from the
  // old content.
  left->addWidget(rawBlock);
  if (!_wide) {
    left->addWidget(new ShowOnMapButton(_showOnMap, true));
    left->addWidget(note(alertsSourceLine(scoped), OvColors::neutral600()));
  }
  left->addStretch(1);
  if (_wide) {
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(26, 22, 26, 26);
    row->setSpacing(26);
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    auto* side = new QWidget;
    // The facts column keeps 268 pixels and the text column takes the remaining width through its
    // stretch of 1.
    side->setFixedWidth(268);
    side->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(new ValidWindowCard(a, now, false));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("facts"));
    box->setStyleSheet(QStringLiteral("#facts { border: 1px solid %1; border-radius: 8px; }")
                           .arg(OvColors::neutral900().name()));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(14, 14, 14, 14);
    boxCol->addWidget(new ProductMeta(scoped, now, 1, windowWidth));
    right->addWidget(box);
    right->addStretch(1);
    row->addWidget(side, 0, Qt::AlignTop);
  } else {
    left->setContentsMargins(16, 16, 16, 24);
    body->setLayout(left);
  }
  layout()->addWidget(_content);
  // A raw text kept from the last build holds its old place in the Tab order, before everything
  // made now: Tab takes the detail as it is drawn.
  if (kept) ovKeepTabOrderAsLaidOut(_content);
}

// ---- _AlertsHeader

_AlertsHeader::_AlertsHeader(AlertsConsole* console, RadarConsole* radar, bool wide,
                             std::function<void()> openDrawer, QWidget* parent)
    : QWidget(parent), _console(console), _wide(wide) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(wide ? 18 : 16, wide ? 20 : 12, wide ? 18 : 16, 12);
  col->setSpacing(wide ? 12 : 10);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  if (!wide) {
    auto* menu = new _SquareButton(kMenuIcon, QStringLiteral("Menu"), openDrawer, 34);
    ovMarkMenuButton(menu);
    row->addWidget(menu, 0, Qt::AlignBottom);
  }
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(ovPlainLabel(QStringLiteral("Alerts"), OvText::panelTitle().withSize(wide ? 24 : 20), false));
  _subline = ovPlainLabel(QString(), OvText::mono({.color = std::nullopt, .size = 12, .weight = 400}), false);
  titles->addWidget(_subline);
  row->addLayout(titles, 1);
  SavedLocations* places = console->locations();
  const bool full = places && places->isFull();
  // One action for both kinds of button; the header is the context the dialog is opened from.
  const auto onAdd = [this, console, radar] { openAddDialog(this, console, radar); };
  if (wide)
    _add = new OvAddPlaceButton(onAdd, full, places ? places->localLimitMessage() : QString());
  else
    _add = new OvAddPlaceSquareButton(onAdd, full, places ? places->localLimitMessage() : QString(),
                                      34);
  row->addWidget(_add, 0, Qt::AlignBottom);
  col->addLayout(row);
  _filters = new QWidget;
  auto* filters = new QVBoxLayout(_filters);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(12);
  _chips = new ScopeChips(console, !wide);
  filters->addWidget(_chips);
  // Built once and placed by width: inside _filters when wide, in a bar of its own when narrow.
  // refresh has to allow for both places.
  _kinds = new KindFilter(console);
  if (wide) filters->addWidget(_kinds);
  col->addWidget(_filters);
  if (!wide) {
    // The kind bar sits under the header on the screen background, a line under it.
    auto* bar = new QWidget;
    auto* barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(0, 0, 0, 0);
    barCol->addWidget(_kinds);
    col->addWidget(bar);
  }
  // Last, because refresh uses the subline, the add button, the filters, the chips and the kind
  // buttons, and all of them must exist by then.
  refresh();
}

QString _AlertsHeader::subline() const { return _subline->text(); }

void _AlertsHeader::refresh() {
  _subline->setText(alertsSubline(*_console));
  SavedLocations* places = _console->locations();
  // Asked again on each refresh, since adding or removing a place can cross the limit.
  _add->setFull(places && places->isFull(), places ? places->localLimitMessage() : QString());
  const bool any = places && places->isNotEmpty();
  _filters->setVisible(any);
  // Set apart from _filters because the narrow header keeps the kind buttons outside it, where
  // hiding _filters would not reach them.
  _kinds->setVisible(any);
  if (any) {
    _chips->refresh();
    _kinds->refresh();
    // The chips are made anew on each refresh, which would put them last: Tab takes the header
    // as it is shown, the add button, the location chips, then the kind boxes.
    QList<QWidget*> stops;
    for (QWidget* chip : _chips->chips()) stops << chip;
    for (QWidget* kind : _kinds->buttons()) stops << kind;
    ovChainTabOrder({_add}, stops);
  }
}


// ---- AlertsDesktopLayout

AlertsDesktopLayout::AlertsDesktopLayout(AlertsConsole* console, RadarConsole* radar,
                                         std::function<void()> showOnMap, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* pane = new QWidget;
  pane->setFixedWidth(kListWidth);
  pane->setObjectName(QStringLiteral("alertsList"));
  // The sheet holds the colour as text, so it has to be written again when the theme changes.
  ovOnTheme(pane, "border", [pane] {
    pane->setStyleSheet(QStringLiteral("#alertsList { border-right: 1px solid %1; }")
                            .arg(OvColors::neutral900().name()));
  });
  auto* col = new QVBoxLayout(pane);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // No drawer action is passed, since the wide header makes no menu button.
  _header = new _AlertsHeader(console, radar, true, {});
  col->addWidget(_header);
  _empty = new NoLocationsState([this, console, radar] { openAddDialog(this, console, radar); });
  col->addWidget(_empty, 1);
  _list = new _AlertList(console, true);
  col->addWidget(_list, 1);
  row->addWidget(pane);
  _detail = new _AlertDetail(console, true, std::move(showOnMap));
  row->addWidget(_detail, 1);
}

void AlertsDesktopLayout::refresh(OvInstant now) {
  SavedLocations* places = _console->locations();
  const bool none = !places || places->isEmpty();
  _header->refresh();
  // The empty state and the list share one place in the column and are shown in turn, according to
  // whether a place is saved. The detail is refreshed in both cases, so it can fall back to its
  // placeholder.
  _empty->setVisible(none);
  _list->setVisible(!none);
  if (!none) _list->refresh(now);
  _detail->refresh(now);
}

// ---- AlertsPhoneLayout

AlertsPhoneLayout::AlertsPhoneLayout(AlertsConsole* console, RadarConsole* radar,
                                     std::function<void()> openDrawer,
                                     std::function<void()> showOnMap, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _header = new _AlertsHeader(console, radar, false, std::move(openDrawer));
  col->addWidget(_header);
  _empty = new NoLocationsState([this, console, radar] { openAddDialog(this, console, radar); });
  col->addWidget(_empty, 1);
  _list = new _AlertList(console, false);
  col->addWidget(_list, 1);
  // The page lies over the whole column, the list kept under it with its scroll position.
  _detail = new _AlertDetail(console, false, std::move(showOnMap), this);
  _detail->setAutoFillBackground(true);
  _detail->hide();
}

// The detail is a child outside the layout, so its size has to follow the window by hand.
void AlertsPhoneLayout::resizeEvent(QResizeEvent*) { _detail->setGeometry(rect()); }

// Refreshes the views, then opens or closes the detail page and moves the keyboard focus with it.
// The focus is read before setVisible, because Qt takes it away from a widget that is being
// hidden, and then it could no longer be told whether the page had it.
void AlertsPhoneLayout::refresh(OvInstant now) {
  SavedLocations* places = _console->locations();
  const bool none = !places || places->isEmpty();
  _header->refresh();
  _empty->setVisible(none);
  _list->setVisible(!none);
  if (!none) _list->refresh(now);
  const bool open = _console->selected().has_value();
  _detail->refresh(now);
  QPalette pal = _detail->palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  _detail->setPalette(pal);
  // isVisibleTo looks at the page's own state relative to this layout. The first refresh runs
  // before the layout is on screen, where isVisible would be false even for an open page.
  const bool wasOpen = _detail->isVisibleTo(this);
  QWidget* focus = QApplication::focusWidget();
  const bool detailHadFocus = focus && (focus == _detail || _detail->isAncestorOf(focus));
  // Recorded only on the change from closed to open. A later refresh with the page still open
  // would otherwise store one of the page's own controls. On closing, the focus goes back only if
  // the page held it, so a user who had moved elsewhere is left alone.
  if (open && !wasOpen) _focusBeforeDetail = focus;
  _detail->setVisible(open);
  if (open) {
    _detail->raise();
    // The page lies over the list: it takes the keys until one of its controls does.
    ovFocusLayerOpened(_detail);
  } else if (wasOpen && detailHadFocus && _focusBeforeDetail && _focusBeforeDetail->isVisible()) {
    // Back to the card that opened it, with its ring after a key.
    ovHandFocusBack(_focusBeforeDetail);
  }
}

// ---- AlertsScreen

AlertsScreen::AlertsScreen(AlertsConsole* alerts, RadarConsole* radar,
                           std::function<OvInstant()> clock,
                           std::function<void(const ScopedAlert&)> showOnMap, QWidget* parent)
    : OvScreen(parent),
      alerts(alerts),
      radar(radar),
      clock(std::move(clock)),
      showOnMap(std::move(showOnMap)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  const auto show = [this] { _showSelected(); };
  _scaffold = new OvNavScaffold(
      radar, alerts->warningCount(),
      [this, alerts, radar, show](bool wide) -> QWidget* {
        // Filled before it is first painted: a frame of the unfilled layout shows the empty
        // state and the list at once.
        const OvInstant now = this->clock();
        if (wide) {
          auto* d = new AlertsDesktopLayout(alerts, radar, show);
          d->refresh(now);
          return d;
        }
        // The drawer action looks up _scaffold when it is clicked, so the builder may run before
        // the assignment to _scaffold is done.
        auto* p = new AlertsPhoneLayout(alerts, radar, [this] { _scaffold->openDrawer(); }, show);
        p->refresh(now);
        return p;
      });
  col->addWidget(_scaffold);
  setAutoFillBackground(true);
  // The background and the colours each refresh puts in the views follow the palette; the
  // first refresh comes with the first styling.
  ovOnTheme(this, "screen", [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    setPalette(pal);
    refresh();
  });
  // The places are listened to separately, because the empty state, the chips and the limit on the
  // add button depend on them.
  alerts->addListener(this, [this] { refresh(); });
  if (SavedLocations* places = alerts->locations())
    places->addListener(this, [this] { refresh(); });
}

void AlertsScreen::_showSelected() {
  // The selection may be gone by the time the button is pressed; then nothing is called.
  if (const std::optional<ScopedAlert> s = alerts->selected()) showOnMap(*s);
}

bool AlertsScreen::wide() const { return _scaffold->wide(); }

AlertsDesktopLayout* AlertsScreen::desktop() const {
  // Null while the other layout is in place, so at most one of desktop() and phone() gives a
  // layout and refresh can simply try both.
  return dynamic_cast<AlertsDesktopLayout*>(_scaffold->content());
}

AlertsPhoneLayout* AlertsScreen::phone() const {
  return dynamic_cast<AlertsPhoneLayout*>(_scaffold->content());
}

void AlertsScreen::setWarningCount(int count) { _scaffold->setWarningCount(count); }

bool AlertsScreen::handleBack() {
  // Back closes the open detail on the narrow layout and reports the key as used. On the wide one
  // the detail covers nothing, so false leaves the key to the caller.
  if (!wide() && alerts->selected()) {
    alerts->close();
    return true;
  }
  return false;
}

void AlertsScreen::refresh() {
  // Checked first, since a listener or theme callback can arrive when the screen has been dropped
  // or the console disposed of, and everything below reads the console.
  if (dropped() || alerts->isDisposed()) return;
  // Read once for the whole pass, so the list and the detail agree on remaining times and on what
  // has expired.
  const OvInstant now = clock();
  _scaffold->setWarningCount(alerts->warningCount());
  if (AlertsDesktopLayout* d = desktop()) d->refresh(now);
  if (AlertsPhoneLayout* p = phone()) p->refresh(now);
}
