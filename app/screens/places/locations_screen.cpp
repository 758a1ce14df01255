/*
 * Shows the saved places in one of two layouts, a wide one with filter, card list and detail pane,
 * and a narrow one that shows either the list or one place's page. The screen hands each layout a
 * bundle of consoles and callbacks. User actions go to the locations console, whose notices come
 * back through the screen's after-frame request and end in the current layout's sync, which reads
 * the console again. The wide layout updates its widgets in place and keeps cards by place id. The
 * narrow one compares a text signature of what it shows and makes its page anew when that changes,
 * carrying keyboard focus across.
 */
#include "screens/places/locations_screen.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "core/after_frame.h"
#include "core/spawn.h"
#include "data/saved_locations.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "screens/places/location_card.h"
#include "screens/places/location_detail.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "state/radar_console.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/layout_kit.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/page_scroll.h"

namespace {

constexpr char32_t kSearchIcon = 58124;
constexpr char32_t kPlacesMenuIcon = 58096;
constexpr char32_t kBackIcon = 57656;
constexpr char32_t kPlusIcon = 58324;

const QString kEmptyTitle = QStringLiteral("No places saved yet");
const QString kEmptyText = QStringLiteral(
    "A saved place is what the alerts tab watches and what the lightning dashboard measures "
    "from. Add one and both start answering for it.");

QWidget* limited(QWidget* w, int maxWidth) {
  w->setMaximumWidth(maxWidth);
  return w;
}

// No message without a console; otherwise whatever the place store gives. The add buttons take it
// together with full(), so both must be read from the same sources.
std::optional<QString> limitMessage(const LocationsSources& s) {
  if (!s.places) return std::nullopt;
  return s.places->places()->localLimitMessage();
}

bool full(const LocationsSources& s) { return s.places && s.places->places()->isFull(); }

// "Edit", or "Done" with an accent fill while editing.
class _EditButton : public OvTapBox {
 public:
  // The label is fixed for the button's life. Toggling edit mode changes the phone layout's
  // signature, so a new button is made rather than this one updated.
  _EditButton(bool editing, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _editing(editing) {
    setFixedHeight(32);
    setAccessibleName(text());
  }
  QString text() const { return _editing ? QStringLiteral("Done") : QStringLiteral("Edit"); }
  QSize sizeHint() const override {
    // Measured with the same font paintEvent draws with; change both together. The advance is
    // rounded up and 26 added, 13 on each side: a text 24.3 wide gives 25 + 26 = 51.
    const QFontMetricsF fm(OvText::control().withSize(13).font());
    return {int(std::ceil(fm.horizontalAdvance(text()))) + 26, 32};
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintToggleFrame(p, _editing, 8);
    p.setFont(OvText::control().withSize(13).font());
    p.setPen(_editing ? OvColors::accent200() : OvColors::text());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool _editing;
};

// A full-width row 44 high: a plus and "Add a place" (or the limit label when full).
class _AddRow : public OvTapBox {
 public:
  _AddRow(const QString& label, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _label(label) {
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
  }
  QString label() const { return _label; }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-wide pen falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPen pen(OvColors::neutral700(), 1, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
    paintHover(p, box, 8);
    const QFontMetricsF fm(OvText::control().font());
    // Glyph (16), gap (8) and label are centred as one group. In a row 340 wide with a label of
    // 76, w is 100, x is 120 and the label starts at 144. The label's rectangle runs past the
    // right edge, which does no harm as the text is left-aligned.
    const double w = 16 + 8 + fm.horizontalAdvance(_label);
    const double x = (width() - w) / 2;
    p.setFont(Ph::font(16));
    p.setPen(OvColors::accent300());
    p.drawText(QRectF(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kPlusIcon));
    p.setFont(OvText::control().font());
    p.setPen(OvColors::accent200());
    p.drawText(QRectF(x + 24, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
  }

 private:
  QString _label;
};

// The empty state's column: heading, text and an add control.
QWidget* emptyColumn(int maxWidth, QWidget* add) {
  // Returned without a parent: the caller has to put it in a layout, which then owns it. The add
  // control passed in becomes a child of this column.
  auto* box = new QWidget;
  box->setMaximumWidth(maxWidth);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addWidget(ovTextLabel(OvText::panelTitle().withSize(20).withColor(OvColors::text()), kEmptyTitle));
  col->addSpacing(8);
  col->addWidget(ovTextLabel(OvText::body().withColor(OvColors::neutral400()), kEmptyText, true));
  col->addSpacing(18);
  col->addWidget(add, 0, Qt::AlignLeft);
  return box;
}

QWidget* note(const QString& text, int maxWidth) {
  return limited(ovTextLabel(OvText::note().withColor(OvColors::neutral500()), text, true), maxWidth);
}

// A pane or page with a border along its left.
class _Pane : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // One pixel wide. The desktop layout gives the pane's column a left margin of 1 so that its
    // content does not cover this line.
    p.fillRect(QRect(0, 0, 1, height()), OvColors::neutral900());
  }
};

}  // namespace

// ---- _SearchField

_SearchField::_SearchField(LocationsConsole* console, QWidget* parent) : QLineEdit(parent) {
  setFixedSize(kWidth, 34);
  setPlaceholderText(QStringLiteral("Filter saved locations"));
  setAccessibleName(QStringLiteral("Filter places"));
  setClearButtonEnabled(false);
  // The left margin of 26 keeps typed text clear of the search glyph, which paintEvent draws
  // between x = 9 and x = 25.
  setTextMargins(26, 0, 8, 0);
  setFont(OvText::control().withSize(13).font());
  setFrame(false);
  QPalette pal = palette();
  // The base is transparent because the rounded box is painted before the line edit paints itself;
  // an opaque base would hide it.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, OvColors::text());
  pal.setColor(QPalette::PlaceholderText, OvColors::neutral500());
  setPalette(pal);
  if (console) setText(console->query());
  QPointer<LocationsConsole> c = console;
  // textEdited fires for the user's typing but not for setText, so when the layout writes a query
  // back into the field it does not return to the console as a new edit.
  connect(this, &QLineEdit::textEdited, this, [c](const QString& text) {
    if (c) c->setQuery(text);
  });
}

// Paints in three layers: box, line edit, glyph. The first painter sits in its own block so that
// it has ended before QLineEdit opens its own on the same widget; two active painters on one
// widget are not allowed.
void _SearchField::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hasFocus() ? OvColors::accent600() : OvColors::neutral800(), 1));
    p.setBrush(ovWithAlpha(OvColors::text(), 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
  QLineEdit::paintEvent(e);
  // Over the line edit's own panel, which would cover it.
  QPainter p(this);
  p.setFont(Ph::font(14));
  p.setPen(OvColors::neutral500());
  p.drawText(QRect(9, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kSearchIcon));
}

// ---- _Draggable

_Draggable::_Draggable(LocationsConsole* console, const SavedLocation& place, bool selected,
                       QWidget* parent)
    : QWidget(parent), _console(console), _id(place.id) {
  setAcceptDrops(true);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  _card = new LocationCard(
      console, place, selected,
      [console, id = place.id] {
        if (console) console->open(id);
      },
      true, {}, true);
  l->addWidget(_card);
  // The card fills this wrapper, so the mouse events go to the card. The filter lets the wrapper
  // see them first and tell a drag from a click.
  _card->installEventFilter(this);
  sync(place, selected);
}

// Besides passing the place on, this keeps the fade in step with the console's dragging id. The
// effect is made only when missing, so repeated syncs during a drag do not replace it; setting a
// null effect deletes the old one.
void _Draggable::sync(const SavedLocation& place, bool selected) {
  _card->sync(place, selected);
  const bool dragging = _console && _console->draggingId() == _id;
  if (dragging && !_card->graphicsEffect()) {
    auto* fade = new QGraphicsOpacityEffect(_card);
    fade->setOpacity(0.45);
    _card->setGraphicsEffect(fade);
  } else if (!dragging && _card->graphicsEffect()) {
    _card->setGraphicsEffect(nullptr);
  }
}

// Press and release are noted but passed on, so the card still handles clicks. Only the move that
// starts a drag is swallowed. The distance is the sum of both axes: with a drag distance of 10, a
// move of 6 across and 4 down is enough.
bool _Draggable::eventFilter(QObject* watched, QEvent* e) {
  if (watched != _card) return false;
  if (e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    _pressed = m->button() == Qt::LeftButton;
    _pressAt = m->position().toPoint();
  } else if (e->type() == QEvent::MouseMove && _pressed) {
    auto* m = static_cast<QMouseEvent*>(e);
    if ((m->position().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
      // Cleared before the drag starts: its nested event loop may take the release, and a press
      // left standing would start another drag on the next move.
      _pressed = false;
      _drag(_pressAt);
      return true;
    }
  } else if (e->type() == QEvent::MouseButtonRelease) {
    _pressed = false;
  }
  return false;
}

// Blocks until the drag ends. `at` is the press position in the card's coordinates, not the
// pointer's place when the threshold was passed.
void _Draggable::_drag(QPoint at) {
  if (!_console) return;
  // The pointer carries a copy of the card, 520 wide, at 90 % opacity.
  LocationCard ghost(_console, _card->place(), _card->isSelected(), {}, true, {}, true);
  // Lets show() polish and lay out the ghost without it appearing on the screen, so that grab()
  // gets a finished card.
  ghost.setAttribute(Qt::WA_DontShowOnScreen);
  ghost.resize(kGhostWidth, _card->height());
  ghost.show();
  const QPixmap shot = ghost.grab();
  // The size is in device pixels, so the ratio must be copied before painting. At a ratio of 2 a
  // ghost 520 wide is 1040 pixels, and drawing it at 0, 0 still fills the pixmap exactly.
  QPixmap faded(shot.size());
  faded.setDevicePixelRatio(shot.devicePixelRatio());
  faded.fill(Qt::transparent);
  {
    QPainter p(&faded);
    p.setOpacity(0.9);
    p.drawPixmap(0, 0, shot);
  }
  auto* mime = new QMimeData;
  // The id travels as decimal text; _accepts and dropEvent parse it the same way, so the three
  // must change together.
  mime->setData(QString::fromLatin1(kOvPlaceIdMime), QByteArray::number(_id));
  // exec() runs a nested event loop in which the drop, the list's syncs or the console's end can
  // happen. After it only this guarded local pointer is used, no member.
  QPointer<LocationsConsole> console = _console;
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->setPixmap(faded);
  // The card can be wider than the ghost, so the hot spot is held inside it: with a ghost of 520,
  // a press at x = 700 gives 519. The height is the card's own, so y needs no limit.
  drag->setHotSpot(QPoint(std::min(at.x(), kGhostWidth - 1), at.y()));
  // Tells the console first, so that cards synced during the drag can fade the one being moved.
  // endDrag follows however exec() ends, also when the drag is cancelled.
  console->startDrag(_id);
  drag->exec(Qt::MoveAction);
  if (console) console->endDrag();
}

// Takes only data in this app's place id format that parses as a number and names another place. A
// card dropped on itself is refused, so it causes no reorder.
bool _Draggable::_accepts(const QMimeData* mime) const {
  if (!mime || !mime->hasFormat(QString::fromLatin1(kOvPlaceIdMime))) return false;
  bool ok = false;
  const qint64 id = mime->data(QString::fromLatin1(kOvPlaceIdMime)).toLongLong(&ok);
  return ok && id != _id;
}

void _Draggable::dragEnterEvent(QDragEnterEvent* e) {
  if (!_accepts(e->mimeData())) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  _hover = true;
  update();
}

void _Draggable::dragLeaveEvent(QDragLeaveEvent*) {
  _hover = false;
  update();
}

void _Draggable::dropEvent(QDropEvent* e) {
  // A drop is not followed by a leave event, so the outline has to be cleared here, also when the
  // drop is then refused.
  _hover = false;
  update();
  if (!_accepts(e->mimeData()) || !_console) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  // The drop reorders through the console, which rebuilds this list.
  const qint64 dragged = e->mimeData()->data(QString::fromLatin1(kOvPlaceIdMime)).toLongLong();
  _console->dropOn(_id, dragged);
}

void _Draggable::paintEvent(QPaintEvent*) {
  if (!_hover) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::accent400(), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
}

// ---- LocationsDesktopLayout

LocationsDesktopLayout::LocationsDesktopLayout(LocationsSources sources, QWidget* parent)
    : QWidget(parent), _s(std::move(sources)) {
  auto* row = ovBareLayout<QHBoxLayout>(this, 0);
  auto* main = new QWidget;
  auto* col = ovBareLayout<QVBoxLayout>(main, 0);
  row->addWidget(main, 1);

  _toolbar = new QWidget;
  _toolbar->setFixedHeight(kToolbarHeight);
  auto* bar = ovBareLayout<QHBoxLayout>(_toolbar, 10);
  bar->setContentsMargins(22, 0, 18, 0);
  bar->addWidget(ovTextLabel(OvText::panelTitle().withSize(19).withColor(OvColors::text()),
                       QStringLiteral("Places")));
  _count = new OvLineText(OvText::note().withSize(12.5).withColor(OvColors::neutral500()));
  // The ignored width lets a long count line shrink instead of pushing the filter field and the
  // add button out of the toolbar.
  _count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(_count, 1);
  _search = new _SearchField(_s.places);
  bar->addWidget(_search);
  _add = new OvAddPlaceButton(
      [this] {
        // The function is copied before the call, so it stays alive even if running it leads to
        // this layout being replaced.
        if (const auto fn = _s.addPlace) fn();
      },
      full(_s), limitMessage(_s));
  bar->addWidget(_add);
  col->addWidget(_toolbar);

  auto* body = new QWidget;
  auto* bcol = new QVBoxLayout(body);
  bcol->setContentsMargins(22, 6, 22, 24);
  bcol->setSpacing(0);
  // The cards have a layout of their own, so _syncList can insert them at plain indexes from 0
  // without regard to the no-match line and the note below.
  _cardColumn = ovBareLayout<QVBoxLayout>(nullptr, 8);
  bcol->addLayout(_cardColumn);
  _noMatch = ovTextLabel(OvText::body().withColor(OvColors::neutral400()), {}, true);
  bcol->addWidget(_noMatch);
  bcol->addSpacing(16);
  bcol->addWidget(note(QStringLiteral(
                           "Saved places live on this device. Order is yours to set (drag a card by "
                           "its grip) and it decides which place a product covering two of them is "
                           "listed under. The star is separate: it is the place the lightning "
                           "dashboard opens on."),
                       640));
  bcol->addStretch(1);
  _list = ovPageScroll(body);
  col->addWidget(_list, 1);

  // Not full by definition: this button is on show only while no place is saved.
  _emptyAdd = new OvAddPlaceButton(
      [this] {
        if (const auto fn = _s.addPlace) fn();
      },
      false);
  _empty = ovCentred(emptyColumn(400, _emptyAdd));
  col->addWidget(_empty, 1);

  _pane = new _Pane;
  _pane->setFixedWidth(kPaneWidth);
  _paneColumn = ovBareLayout<QVBoxLayout>(_pane, 0);
  _paneColumn->setContentsMargins(1, 0, 0, 0);
  auto* select = ovTextLabel(OvText::body().withColor(OvColors::neutral500()), QStringLiteral("Select a place"));
  select->setAlignment(Qt::AlignCenter);
  _selectNote = select;
  _paneColumn->addWidget(_selectNote, 1);
  row->addWidget(_pane);
  // Must stay last, since sync touches the widgets made above.
  sync();
}

// The list goes before the pane: _syncPane checks whether the empty state's button is visible,
// which _syncList has just decided.
void LocationsDesktopLayout::sync() {
  if (!_s.places) return;
  _setSpokenLine(_count, _s.places->countLine());
  _add->setFull(full(_s), limitMessage(_s));
  // The field keeps its focus and cursor: only a query changed elsewhere is written back.
  if (_search->text() != _s.places->query()) _search->setText(_s.places->query());
  _syncList();
  _syncPane();
}

// Same ids in the same order: each card is synced where it stands. Otherwise the row of cards is
// put together again from _cardsById. With places 3, 5 and 9 and a filter that matches only 5,
// _cards becomes just 5 while 3 and 9 stay hidden in the hash; a place no longer saved loses its
// card for good.
void LocationsDesktopLayout::_syncList() {
  const bool none = _s.places->places()->isEmpty();
  _empty->setVisible(none);
  _list->setVisible(!none);
  const QList<SavedLocation> visible = _s.places->visible();
  // The same choice the pane makes, so the highlighted card is the place whose detail is shown,
  // also when nothing was picked and the primary place stands in.
  const std::optional<SavedLocation> shown = _s.places->selectedOrPrimary();
  const auto selected = [&](const SavedLocation& p) { return shown && shown->id == p.id; };
  bool same = visible.size() == _cards.size();
  for (int i = 0; same && i < visible.size(); ++i) same = _cards[i]->placeId() == visible[i].id;
  if (same) {
    for (int i = 0; i < visible.size(); ++i) _cards[i]->sync(visible[i], selected(visible[i]));
  } else {
    // Each keystroke in the filter changes the list: cards of places filtered out wait hidden
    // for the next keystroke, since building a card costs far more than showing it again.
    _cards.clear();
    for (int i = 0; i < visible.size(); ++i) {
      const SavedLocation& p = visible[i];
      // A new key starts as null, which marks a card still to be built. The reference is good only
      // until the next insertion into the hash, so it must not be kept beyond this pass.
      _Draggable*& d = _cardsById[p.id];
      if (d) {
        d->sync(p, selected(p));
      } else {
        d = new _Draggable(_s.places, p, selected(p));
      }
      // Moves the card to index i. Earlier passes have filled 0 to i - 1, so hidden cards drift to
      // the end, where they take no space. For a new card the removal does nothing.
      _cardColumn->removeWidget(d);
      _cardColumn->insertWidget(i, d);
      d->show();
      _cards << d;
    }
    QSet<int> saved;
    for (const SavedLocation& p : _s.places->places()->places()) saved.insert(p.id);
    for (auto it = _cardsById.begin(); it != _cardsById.end();) {
      if (_cards.contains(it.value())) {
        ++it;
        continue;
      }
      it.value()->hide();
      if (saved.contains(it.key())) {
        ++it;
        continue;
      }
      // Deleted later, not at once, because a sync can run while a card is still inside its own
      // drag loop. Erasing through the iterator keeps the walk valid.
      it.value()->deleteLater();
      it = _cardsById.erase(it);
    }
  }
  // Kept apart from the empty state: places exist, but the filter hides them all.
  const bool noMatch = !none && visible.isEmpty();
  _noMatch->setVisible(noMatch);
  _noMatch->setText(noMatch ? QStringLiteral("No saved place matches \u201c") + _s.places->query() +
                                  QStringLiteral("\u201d.")
                            : QString());
}

// Keeps at most one detail widget. It is made for the first place, synced for later ones, and
// dropped when there is no place left to show.
void LocationsDesktopLayout::_syncPane() {
  const std::optional<SavedLocation> place = _s.places->selectedOrPrimary();
  _selectNote->setVisible(!place);
  if (!place) {
    if (_detail) {
      // The last place removed from its detail by a key: the focus goes to the way to add one.
      const QWidget* focus = QApplication::focusWidget();
      // Has to come before hide(), which would take the focus away from the detail and leave
      // nothing to test.
      if (focus && _detail->isAncestorOf(focus) && ovLastInputWasKey())
        ovGiveKeyboardFocus(_emptyAdd && _emptyAdd->isVisible() ? _emptyAdd : _add);
      _detail->hide();
      _detail->deleteLater();
      _detail = nullptr;
    }
    return;
  }
  if (_detail) {
    _detail->sync(*place);
    return;
  }
  // The removal callback is empty because the next sync moves the pane to whatever place is then
  // selected or primary.
  _detail = new LocationDetail(_s.places, *place, _s.settings, _s.showOnMap, [] {},
                               QMargins(18, 16, 18, 26), kMapHeight);
  _paneColumn->addWidget(_detail, 1);
}

QString LocationsDesktopLayout::countText() const { return _count->text(); }
QString LocationsDesktopLayout::noMatchText() const {
  // isHidden() tells whether the label itself was hidden, so the answer is right even while the
  // window is not on screen.
  return _noMatch->isHidden() ? QString() : _noMatch->text();
}

void LocationsDesktopLayout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The last pixel row of the toolbar's height, ending where the pane begins.
  p.fillRect(QRect(0, kToolbarHeight - 1, width() - kPaneWidth, 1), OvColors::neutral900());
}

// ---- LocationsPhoneLayout

LocationsPhoneLayout::LocationsPhoneLayout(LocationsSources sources, QWidget* parent)
    : QWidget(parent), _s(std::move(sources)) {
  _column = ovBareLayout<QVBoxLayout>(this, 0);
  sync();
}

// The signature holds what needs a new page. Places 3 and 7, not editing and not full, give
// "list:0:0:3,7,"; an open place 7 gives "detail:7". Adding, removing, reordering, editing or
// reaching the limit therefore rebuilds, while a new name or count only updates the widgets in
// place.
void LocationsPhoneLayout::sync() {
  if (!_s.places) return;
  const std::optional<SavedLocation> selected = _s.places->selected();
  QString from;
  if (selected) {
    from = QStringLiteral("detail:") + QString::number(selected->id);
  } else {
    from = QStringLiteral("list:%1:%2:").arg(_s.places->editing()).arg(full(_s));
    for (const SavedLocation& p : _s.places->places()->places())
      from += QString::number(p.id) + u',';
  }
  if (from != _builtFrom || !_page) {
    _builtFrom = from;
    _build();
    return;
  }
  if (selected) {
    _title->setText(selected->name);
    _subtitle->setText(selected->displayName);
    if (_detail) _detail->sync(*selected);
    return;
  }
  _count->setText(_s.places->countLine());
  const QList<SavedLocation> all = _s.places->places()->places();
  // An unchanged signature means the same ids in the same order, so card i belongs to place i.
  for (int i = 0; i < all.size() && i < _cards.size(); ++i) _cards[i]->sync(all[i], false);
}

// Everything read from the old page (focus, edit state, open place, card order) is collected
// first, because the pointers are cleared before the new page is built.
void LocationsPhoneLayout::_build() {
  // The page is made anew: what a key had the focus on in the old one tells where it lands.
  QWidget* focus = QApplication::focusWidget();
  const bool byKey = _page && focus && _page->isAncestorOf(focus) && ovLastInputWasKey();
  const bool wasEditing = _edit && static_cast<_EditButton*>(_edit)->text() == QStringLiteral("Done");
  std::optional<qint64> wasShown;
  if (_detail) wasShown = _detail->place().id;
  QList<qint64> wasOrder;
  for (const LocationCard* c : std::as_const(_cards)) wasOrder << c->place().id;
  // The old page goes with the focus: the screen holds it meanwhile, so the toolkit does not
  // hand it on to a control of its own choosing.
  const QPointer<QWidget> was = byKey ? focus : nullptr;
  if (byKey) setFocus(Qt::OtherFocusReason);
  if (_page) {
    _page->hide();
    // The old page lives on until control returns to the event loop, so _landing can still climb
    // from the old focus widget to its card.
    _page->deleteLater();
  }
  _page = new QWidget;
  // Each builder sets only its own page's controls. The null ones tell _landing and the text
  // getters which page is up; _title is left out because both builders set it.
  _header = _menu = _back = _edit = _addRow = _empty = nullptr;
  _subtitle = nullptr;
  _count = nullptr;
  _add = nullptr;
  _detail = nullptr;
  _cards.clear();
  _column->addWidget(_page);
  if (const std::optional<SavedLocation> selected = _s.places->selected())
    _buildDetail(*selected);
  else
    _buildList();
  if (byKey) {
    // Its layout would show the page on the next turn; a hidden widget takes no focus.
    _page->show();
    QWidget* to = _landing(was, wasEditing, wasShown, wasOrder);
    if (!to) to = ovFirstStopWithin(_page);
    if (to) ovGiveKeyboardFocus(to);
  }
}

// Picks the new page's counterpart of the control that had focus. With order 3, 5, 8 and the focus
// on 5's remove button, removing 5 lands on 8's remove button; removing 8, the last, lands on the
// add row. Null leaves the choice to the caller, which takes the page's first stop.
QWidget* LocationsPhoneLayout::_landing(const QWidget* was, bool wasEditing,
                                        std::optional<qint64> wasShown,
                                        const QList<qint64>& wasOrder) const {
  if (_detail) return _back;  // a place opened: its page's way back
  const auto cardOf = [this](qint64 id) -> LocationCard* {
    for (LocationCard* c : _cards)
      if (c->place().id == id) return c;
    return nullptr;
  };
  // Falls back to the card itself when it has no remove button.
  const auto stopOf = [](LocationCard* c) -> QWidget* {
    return c->removeButton() ? static_cast<QWidget*>(c->removeButton()) : c;
  };
  // The place whose page closed, or whose card or remove button had the focus.
  std::optional<qint64> from = wasShown;
  // Climbs from the focused widget, as a remove button sits inside its card. Skipped when a detail
  // was open, since that place already answers the question.
  for (const QWidget* w = was; w && !from; w = w->parentWidget())
    if (const auto* c = qobject_cast<const LocationCard*>(w)) from = c->place().id;
  if (from) {
    const bool onRemove = was && qobject_cast<const _RemoveButton*>(was);
    if (LocationCard* c = cardOf(*from)) return onRemove ? stopOf(c) : c;
    // Removed: the card that took its place, else the way to add one.
    const qsizetype at = wasOrder.indexOf(*from);
    if (at >= 0)
      for (qsizetype i = at + 1; i < wasOrder.size(); ++i)
        if (LocationCard* c = cardOf(wasOrder[i])) return onRemove ? stopOf(c) : c;
    return _addRow;
  }
  // Edit: the first card's remove button; Done: the button, back to Edit.
  if (_s.places->editing() != wasEditing)
    return _s.places->editing() && !_cards.isEmpty() ? _cards.front()->removeButton() : _edit;
  return nullptr;
}

void LocationsPhoneLayout::_buildList() {
  auto* col = ovBareLayout<QVBoxLayout>(_page, 0);
  _header = new QWidget;
  auto* bar = ovBareLayout<QHBoxLayout>(_header, 10);
  bar->setContentsMargins(14, 10, 14, 10);
  _menu = new OvSquareButton(
      kPlacesMenuIcon, QStringLiteral("Menu"), 32, [this] {
        if (const auto fn = _s.openDrawer) fn();
      },
      OvColors::neutral300());
  ovMarkMenuButton(_menu);
  bar->addWidget(_menu);
  auto* names = ovBareLayout<QVBoxLayout>(nullptr, 1);
  _title = new OvLineText(OvText::panelTitle().withSize(18).withColor(OvColors::text()),
                          QStringLiteral("Places"));
  // The count line takes a second line rather than be cut: its end may be the word that the
  // alerts are not updating.
  _count = ovTextLabel(OvText::note().withSize(12).withColor(OvColors::neutral500()),
                       _s.places->countLine(), true);
  QSizePolicy wrap(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Setting a policy replaces the label's own, including the height-for-width flag that word wrap
  // needs. Without it the layout would not give the second line its height.
  wrap.setHeightForWidth(true);
  _count->setSizePolicy(wrap);
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(_title);
  names->addWidget(_count);
  bar->addLayout(names, 1);
  const bool none = _s.places->places()->isEmpty();
  const auto add = [this] {
    if (const auto fn = _s.addPlace) fn();
  };
  // With nothing saved there is nothing to edit, so _edit stays null and editText() is empty.
  if (!none) {
    QPointer<LocationsConsole> c = _s.places;
    _edit = new _EditButton(_s.places->editing(), [c] {
      if (c) c->toggleEditing();
    });
    bar->addWidget(_edit);
  }
  _add = new OvAddPlaceSquareButton(add, full(_s), limitMessage(_s), 32);
  bar->addWidget(_add);
  col->addWidget(_header);

  if (none) {
    _addRow = new _AddRow(QStringLiteral("Add a place"), add);
    _empty = ovCentred(emptyColumn(340, _addRow));
    _addRow->setMinimumWidth(240);
    col->addWidget(_empty, 1);
    return;
  }
  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(14, 4, 14, 24);
  list->setSpacing(9);
  QPointer<LocationsConsole> console = _s.places;
  for (const SavedLocation& p : _s.places->places()->places()) {
    // Stays empty outside edit mode. Since the signature includes editing, cards never have to
    // gain or lose this function after they are built.
    std::function<void()> remove;
    if (_s.places->editing())
      remove = [console, id = p.id] {
        // Edit mode was the first step: one tap removes.
        if (console) ovSpawn(console, console->places()->remove(id));
      };
    auto* card = new LocationCard(
        _s.places, p, false,
        [console, id = p.id] {
          if (console) console->open(id);
        },
        false, std::move(remove), false);
    list->addWidget(card);
    _cards << card;
  }
  // A full list changes only the label; the tap still runs the same add function.
  _addRow = new _AddRow(
      full(_s) ? _s.places->places()->limitLabel() : QStringLiteral("Add a place"), add);
  list->addWidget(_addRow);
  list->addSpacing(6);
  list->addWidget(note(QStringLiteral("Saved places live on this device. The starred one is where "
                                      "the lightning dashboard opens; the alerts tab watches all "
                                      "of them."),
                       640));
  list->addStretch(1);
  col->addWidget(ovPageScroll(body), 1);
}

void LocationsPhoneLayout::_buildDetail(const SavedLocation& place) {
  auto* col = ovBareLayout<QVBoxLayout>(_page, 0);
  _header = new QWidget;
  auto* bar = ovBareLayout<QHBoxLayout>(_header, 10);
  bar->setContentsMargins(14, 10, 14, 10);
  QPointer<LocationsConsole> console = _s.places;
  _back = new OvSquareButton(
      kBackIcon, QStringLiteral("Back"), 30, [console] {
        if (console) console->close();
      },
      OvColors::neutral300());
  bar->addWidget(_back);
  auto* names = ovBareLayout<QVBoxLayout>(nullptr, 1);
  _title = new OvLineText(OvText::panelTitle().withSize(17).withColor(OvColors::text()), place.name);
  _subtitle = new OvLineText(OvText::note().withSize(12).withColor(OvColors::neutral500()),
                             place.displayName);
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(_title);
  names->addWidget(_subtitle);
  bar->addLayout(names, 1);
  col->addWidget(_header);
  // After a removal the console closes the place, the same step as the back button, and the next
  // sync builds the list.
  _detail = new LocationDetail(
      _s.places, place, _s.settings, _s.showOnMap,
      [console] {
        if (console) console->close();
      },
      QMargins(14, 16, 14, 30), kMapHeight);
  col->addWidget(_detail, 1);
}

QString LocationsPhoneLayout::editText() const {
  // The cast is sound because _edit is only ever null or the _EditButton that _buildList makes.
  return _edit ? static_cast<_EditButton*>(_edit)->text() : QString();
}
QString LocationsPhoneLayout::addRowText() const {
  return _addRow ? static_cast<_AddRow*>(_addRow)->label() : QString();
}
QString LocationsPhoneLayout::titleText() const { return _title ? _title->text() : QString(); }

// ---- LocationsScreen

LocationsScreen::LocationsScreen(LocationsConsole* places, RadarConsole* radar,
                                 SettingsConsole* preferences,
                                 std::function<void(const SavedLocation&)> placeAction,
                                 int warningCount, QWidget* parent)
    : OvScreen(parent),
      places(places),
      radar(radar),
      preferences(preferences),
      placeAction(std::move(placeAction)),
      _warningCount(warningCount) {
  auto* col = ovBareLayout<QVBoxLayout>(this, 0);
  // Made before the theme hook and the console listener, since both call it.
  _syncOnce = std::make_unique<OvAfterFrameOnce>(this, [this] { sync(); });
  // Called for the layout that suits the width. Both layouts sync in their constructors, so a
  // fresh one needs no further refresh.
  _scaffold = new OvNavScaffold(radar, warningCount, [this](bool wide) -> QWidget* {
    if (wide) return new LocationsDesktopLayout(_sources());
    return new LocationsPhoneLayout(_sources());
  });
  col->addWidget(_scaffold);
  setAutoFillBackground(true);
  // The background and the colours each refresh puts in the views follow the palette.
  ovOnTheme(this, "screen", [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    setPalette(pal);
    _syncOnce->request();
  });
  if (places) places->addListener(this, [this] { _syncOnce->request(); });
}

LocationsScreen::~LocationsScreen() {
  // At teardown the root's state, owner of the consoles, may already be gone.
  if (_started && places && places->conditions()) places->conditions()->stop();
}

// The callbacks capture the screen and look up placeAction and _scaffold when they run. A later
// change of placeAction thus reaches layouts already built, and _scaffold need not be set yet when
// the scaffold asks for its first content.
LocationsSources LocationsScreen::_sources() {
  LocationsSources s;
  s.places = places;
  s.radar = radar;
  s.settings = preferences;
  s.showOnMap = [this](const SavedLocation& p) {
    if (const auto fn = placeAction) fn(p);
  };
  s.addPlace = [this] { _addLocation(); };
  s.openDrawer = [this] { _scaffold->openDrawer(); };
  return s;
}

void LocationsScreen::showEvent(QShowEvent* e) {
  OvScreen::showEvent(e);
  // Show events come again each time the screen reappears; the conditions are started on the first
  // one only.
  if (_started) return;
  _started = true;
  if (places && places->conditions()) {
    ConditionsConsole* conditions = places->conditions();
    auto task = conditions->start();
    ovSpawn(conditions, std::move(task));
  }
}

void LocationsScreen::_addLocation() {
  const OvShownGuard guard(this);
  // The dialog needs both the radar console's API and the place store, so without either the tap
  // does nothing.
  if (!guard || !radar || !places) return;
  auto task = AddLocationDialog::show(this, radar->api(), places->places());
  ovSpawn(this, std::move(task));
}

bool LocationsScreen::wide() const { return _scaffold->wide(); }

LocationsDesktopLayout* LocationsScreen::desktop() const {
  // Null while the other layout is up, which is how sync() reaches just the one that exists.
  return qobject_cast<LocationsDesktopLayout*>(_scaffold->content());
}

LocationsPhoneLayout* LocationsScreen::phone() const {
  return qobject_cast<LocationsPhoneLayout*>(_scaffold->content());
}

void LocationsScreen::setWarningCount(int count) {
  _warningCount = count;
  _scaffold->setWarningCount(count);
}

void LocationsScreen::sync() {
  if (dropped() || !places) return;
  // Counts refreshes actually carried out, not requests: a dropped screen or a missing console
  // returns before this.
  ++_syncs;
  if (LocationsDesktopLayout* d = desktop()) d->sync();
  if (LocationsPhoneLayout* p = phone()) p->sync();
}
