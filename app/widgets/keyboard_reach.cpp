#include "widgets/keyboard_reach.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <functional>

#include "widgets/app_filter.h"
#include "widgets/focus_ring.h"
#include "widgets/page_scroll.h"

namespace {

// The focus policy a control had before it left the Tab cycle.
constexpr char kKeptPolicy[] = "ovKeptFocusPolicy";

// Whether `w` has a place in the Tab order that setTabOrder can move: it takes focus in some
// way, or took it before it left the cycle.
bool chainable(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus || ovOutOfTabCycle(w); }

// The chainable widgets of `block`, itself first, in the focus chain's order.
QList<QWidget*> stopsOf(QWidget* block) {
  QList<QWidget*> out;
  if (chainable(block)) out << block;
  // A widget without child widgets (a row of a long list) is its only stop: no walk round the
  // window's chain for it.
  if (!block->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) return out;
  for (QWidget* w = block->nextInFocusChain(); w && w != block; w = w->nextInFocusChain())
    if (block->isAncestorOf(w) && chainable(w)) out << w;
  return out;
}

using Blocks = QSet<const QWidget*>;

Blocks setOf(const QList<QWidget*>& blocks) { return Blocks(blocks.cbegin(), blocks.cend()); }

// Whether `w` is one of `blocks` or inside one (within its window).
bool inAny(const QWidget* w, const Blocks& blocks) {
  for (; w; w = w->parentWidget()) {
    if (blocks.contains(w)) return true;
    if (w->isWindow()) break;
  }
  return false;
}

// The nearest chainable widget before `w` in the chain that is none of `blocks`.
QWidget* chainableBefore(QWidget* w, const QList<QWidget*>& blocks) {
  const Blocks set = setOf(blocks);
  for (QWidget* p = w->previousInFocusChain(); p && p != w; p = p->previousInFocusChain())
    if (chainable(p) && !inAny(p, set)) return p;
  return nullptr;
}

// Lays `stops` in the order listed. setTabOrder refuses a widget without focus: those out of
// the cycle take their old policy back for the move.
void chain(const QList<QWidget*>& stops) {
  QList<QWidget*> lent;
  for (QWidget* w : stops)
    if (w->focusPolicy() == Qt::NoFocus) {
      lent << w;
      w->setFocusPolicy(Qt::TabFocus);
    }
  ovChainTabOrder({}, stops);
  for (QWidget* w : lent) w->setFocusPolicy(Qt::NoFocus);
}

// The stops of `blocks` laid after `first`.
void chainAfter(QWidget* first, const QList<QWidget*>& blocks) {
  QList<QWidget*> stops;
  if (first) stops << first;
  for (QWidget* block : blocks)
    for (QWidget* stop : stopsOf(block))
      if (!first || stop->window() == first->window()) stops << stop;
  chain(stops);
}

// The chainable widgets under `w` (itself first) as its layouts lay them out.
void laidOut(QWidget* w, QList<QWidget*>& out, QSet<QWidget*>& seen) {
  if (seen.contains(w)) return;
  seen.insert(w);
  if (chainable(w)) out << w;
  const auto visitChild = [&](QWidget* child) {
    if (child && !child->isWindow() && child->parentWidget() == w) laidOut(child, out, seen);
  };
  if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
    if (QWidget* content = scroll->widget()) laidOut(content, out, seen);
    return;
  }
  std::function<void(QLayout*)> items = [&](QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (!item) continue;
      if (QWidget* child = item->widget())
        visitChild(child);
      else if (QLayout* inner = item->layout())
        items(inner);
    }
  };
  if (QLayout* layout = w->layout()) items(layout);
  for (QObject* o : w->children())
    if (o->isWidgetType()) visitChild(static_cast<QWidget*>(o));
}

void layAsLaidOut(QWidget* frame) {
  QList<QWidget*> stops;
  QSet<QWidget*> seen;
  laidOut(frame, stops, seen);
  chain(stops);
}

// Lays the order of the kept frames again after a turn in which widgets joined them.
class OrderKeeper : public QObject {
 public:
  OrderKeeper() : QObject(QCoreApplication::instance()) {}
  static OrderKeeper& instance() { return ovAppFilter<OrderKeeper>(); }
  void keep(QWidget* frame) {
    _frames.removeAll(nullptr);
    if (!_frames.contains(frame)) _frames << frame;
    layAsLaidOut(frame);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ChildAdded || !watched->isWidgetType()) return false;
    QObject* child = static_cast<QChildEvent*>(e)->child();
    if (!child || !child->isWidgetType()) return false;
    auto* parent = static_cast<QWidget*>(watched);
    for (const QPointer<QWidget>& frame : std::as_const(_frames))
      if (frame && (frame == parent || frame->isAncestorOf(parent))) schedule(frame);
    return false;
  }

 private:
  void schedule(QWidget* frame) {
    _pending.removeAll(nullptr);
    if (_pending.contains(frame)) return;
    _pending << frame;
    QTimer::singleShot(0, frame, [this, frame] {
      _pending.removeAll(frame);
      layAsLaidOut(frame);
    });
  }
  QList<QPointer<QWidget>> _frames;
  QList<QPointer<QWidget>> _pending;
};

// The ring over a widget that draws none itself, shown while its focus came from the keyboard.
class RingOver : public OvRingOverlay {
 public:
  explicit RingOver(QWidget* target) : OvRingOverlay(target, QStringLiteral("ringOver")) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* target = static_cast<QWidget*>(watched);
    switch (e->type()) {
      case QEvent::FocusIn:
        setGeometry(target->rect());
        raise();
        setVisible(ovKeyboardFocusReason(static_cast<QFocusEvent*>(e)->reason()));
        break;
      case QEvent::FocusOut:
        hide();
        break;
      case QEvent::Resize:
        setGeometry(target->rect());
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void ovRingOverKeyboardFocus(QWidget* target) {
  if (target) new RingOver(target);
}

void ovKeepTabOrderAsLaidOut(QWidget* frame) {
  if (frame) OrderKeeper::instance().keep(frame);
}

void ovSetOutOfTabCycle(QWidget* w, bool out) {
  if (!w || out == ovOutOfTabCycle(w)) return;
  if (out) {
    const Qt::FocusPolicy policy = w->focusPolicy();
    w->setProperty(kKeptPolicy, int(policy));
    w->setFocusPolicy(Qt::FocusPolicy(policy & ~Qt::TabFocus));
    return;
  }
  const auto policy = Qt::FocusPolicy(w->property(kKeptPolicy).toInt());
  w->setProperty(kKeptPolicy, QVariant());
  w->setFocusPolicy(policy);
  if (auto* area = qobject_cast<QScrollArea*>(w)) ovApplyScrollFocusRule(area);
}

bool ovOutOfTabCycle(const QWidget* w) { return w && w->property(kKeptPolicy).isValid(); }

void ovTabOrderBefore(QWidget* next, const QList<QWidget*>& blocks) {
  if (!next || blocks.isEmpty()) return;
  chainAfter(chainableBefore(next, blocks), blocks);
}

void ovTabOrderAfter(QWidget* previous, const QList<QWidget*>& blocks) {
  if (!previous || blocks.isEmpty()) return;
  const QList<QWidget*> own = stopsOf(previous);
  const Blocks set = setOf(blocks);
  QWidget* first = nullptr;
  for (QWidget* w : own)
    if (!inAny(w, set)) first = w;
  chainAfter(first ? first : chainableBefore(previous, blocks), blocks);
}
