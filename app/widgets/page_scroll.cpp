#include "widgets/page_scroll.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "widgets/app_filter.h"
#include "widgets/focus_ring.h"
#include "widgets/keyboard_reach.h"

namespace {

constexpr char kPendingOffset[] = "ovPendingOffset";
constexpr char kWaiting[] = "ovScrollRestore";

// Gives up the offset waiting on `bar`, if any.
void giveUp(QScrollBar* bar) {
  for (QObject* waiting :
       bar->findChildren<QObject*>(QLatin1String(kWaiting), Qt::FindDirectChildrenOnly)) {
    bar->disconnect(waiting);
    waiting->setObjectName(QString());
    waiting->deleteLater();
  }
  bar->setProperty(kPendingOffset, QVariant());
}

}  // namespace

QScrollArea* ovPageScroll(QWidget* body) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(body);
  area->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  return area;
}

int ovScrollOffset(const QScrollBar* bar) {
  const QVariant pending = bar->property(kPendingOffset);
  return pending.isValid() ? pending.toInt() : bar->value();
}

void ovRestoreScroll(QScrollBar* bar, int value) {
  giveUp(bar);
  if (value <= bar->minimum()) return;
  bar->setProperty(kPendingOffset, value);
  // Holds the connections: all go at once when the offset is given up.
  auto* waiting = new QObject(bar);
  waiting->setObjectName(QLatin1String(kWaiting));
  // The layout's passes may widen the range, narrow it (clamping the value) and widen it
  // again before they settle: the offset is given again each time the range holds it.
  QObject::connect(bar, &QAbstractSlider::rangeChanged, waiting, [bar, value](int, int max) {
    if (max >= value) bar->setValue(value);
  });
  // Moved elsewhere, other than by a clamp to the end (the user's click in the text, a child
  // brought into view), or scrolled by the user: given up.
  QObject::connect(bar, &QAbstractSlider::valueChanged, waiting, [bar, value](int now) {
    if (now != value && now != bar->maximum()) giveUp(bar);
  });
  QObject::connect(bar, &QAbstractSlider::actionTriggered, waiting, [bar](int) { giveUp(bar); });
  if (value <= bar->maximum()) bar->setValue(value);
}

// ---- The keyboard rule of scroll areas

namespace {

// Whether a click focused the area before the rule touched it.
constexpr char kClickFocus[] = "ovScrollClickFocus";

// The ring over a scroll area that holds the focus: the area's content covers the area itself.
class AreaRing : public OvRingOverlay {
 public:
  explicit AreaRing(QScrollArea* area) : OvRingOverlay(area, QStringLiteral("scrollAreaRing")) {}
};

AreaRing* ringOf(QScrollArea* area) {
  return static_cast<AreaRing*>(
      area->findChild<QWidget*>(QStringLiteral("scrollAreaRing"), Qt::FindDirectChildrenOnly));
}

class Weigher {
 public:
  bool isStop(QScrollArea* area) {
    if (const auto it = _done.constFind(area); it != _done.cend()) return *it;
    _done.insert(area, false);  // a cycle of areas (none expected) ends here
    if (!area->property(kClickFocus).isValid())
      area->setProperty(kClickFocus, bool(area->focusPolicy() & Qt::ClickFocus));
    // An area the user cannot see now (ovSetOutOfTabCycle) stays out.
    const bool stop =
        !ovOutOfTabCycle(area) && !holdsStop(area) &&
        (area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0);
    const Qt::FocusPolicy off = area->property(kClickFocus).toBool() ? Qt::ClickFocus : Qt::NoFocus;
    const Qt::FocusPolicy policy = stop ? Qt::StrongFocus : off;
    if (area->focusPolicy() != policy) area->setFocusPolicy(policy);
    _done.insert(area, stop);
    return stop;
  }

 private:
  bool holdsStop(QScrollArea* area) {
    QWidget* content = area->widget();
    if (!content) return false;
    const QList<QWidget*> inside = content->findChildren<QWidget*>();
    for (QWidget* w : inside) {
      if (w->isWindow() || !w->isVisibleTo(content) || !w->isEnabled()) continue;
      if (auto* inner = qobject_cast<QScrollArea*>(w)) {
        if (isStop(inner)) return true;
        continue;
      }
      if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) return true;
    }
    return (content->focusPolicy() & Qt::TabFocus) && content->isEnabled();
  }

  QHash<QScrollArea*, bool> _done;
};

void weighWindow(QWidget* window) {
  Weigher weigher;
  for (QScrollArea* area : window->findChildren<QScrollArea*>()) weigher.isStop(area);
}

// Scrolls every scroll area around `w` so that it shows, the innermost first.
void bringIntoView(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (area && area->widget() && area->widget()->isAncestorOf(w))
      area->ensureWidgetVisible(w, 8, 8);
  }
}

class ScrollRule : public QObject {
 public:
  // Weighs the areas made before it.
  ScrollRule() : QObject(QCoreApplication::instance()) {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* area = qobject_cast<QScrollArea*>(w)) Weigher().isStop(area);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(e);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
          if (auto* w = qobject_cast<QWidget*>(watched)) weighWindow(w->window());
        break;
      }
      case QEvent::Polish:
        if (auto* area = qobject_cast<QScrollArea*>(watched)) Weigher().isStop(area);
        break;
      case QEvent::FocusIn: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) break;
        const bool keyboard = ovKeyboardFocusReason(static_cast<QFocusEvent*>(e)->reason());
        if (keyboard) bringIntoView(w);
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
          AreaRing* ring = ringOf(area);
          if (!ring && keyboard) ring = new AreaRing(area);
          if (!ring) break;
          ring->setGeometry(area->rect());
          ring->raise();
          ring->setVisible(keyboard);
        }
        break;
      }
      case QEvent::FocusOut:
        if (auto* area = qobject_cast<QScrollArea*>(watched))
          if (AreaRing* ring = ringOf(area)) ring->hide();
        break;
      case QEvent::Resize:
        if (auto* area = qobject_cast<QScrollArea*>(watched))
          if (AreaRing* ring = ringOf(area)) ring->setGeometry(area->rect());
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void ovInstallScrollFocusRule() {
  if (QCoreApplication::instance()) ovAppFilter<ScrollRule>();
}

bool ovApplyScrollFocusRule(QScrollArea* area) { return area && Weigher().isStop(area); }
