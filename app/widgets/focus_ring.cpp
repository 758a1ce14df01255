#include "widgets/focus_ring.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "theme/colors.h"
#include "widgets/app_filter.h"
#include "widgets/focus_controls.h"
#include "widgets/page_scroll.h"

namespace {

// Follows the user's input across the application: whether the latest key press or pointer
// press was Tab or Backtab.
class TabWatch : public QObject {
 public:
  TabWatch() : QObject(QCoreApplication::instance()) {}
  // Made with the first ringed widget, so it has seen every key press that could focus one.
  static TabWatch& instance() { return ovAppFilter<TabWatch>(); }
  bool lastInputWasTab() const { return _tab; }
  bool lastInputWasKey() const { return _key; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      // Sent ahead of each press: seen even when a filter made after this one takes the press.
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        _tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        _key = true;
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::Wheel:
        _tab = false;
        _key = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  bool _tab = false;
  bool _key = false;
};

}  // namespace

bool ovKeyboardFocusReason(Qt::FocusReason reason) {
  if (reason == Qt::ShortcutFocusReason) return true;
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
  return TabWatch::instance().lastInputWasTab();
}

double ovContrastRatio(const QColor& a, const QColor& b) {
  const auto channel = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto luminance = [&](const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ovFocusRingInk() { return OvColors::accent400(); }

QColor ovFocusRingInk(const QColor& fill, const QColor& onFill) {
  const QColor accent = OvColors::accent400();
  return ovContrastRatio(accent, fill) >= 3.0 ? accent : onFill;
}

QColor ovFocusRingInk(const QColor& fill, const QColor& onFill, const QColor& surface) {
  const auto least = [&](const QColor& ink) {
    return std::min(ovContrastRatio(ink, fill), ovContrastRatio(ink, surface));
  };
  const std::initializer_list<QColor> inks{OvColors::accent400(), onFill, OvColors::text()};
  for (const QColor& ink : inks)
    if (least(ink) >= 3.0) return ink;
  // None of them: the shade of the accent, from black to white, that stands furthest from the
  // nearer of the two (3:1 from both wherever the fill and the surface stand 9:1 apart).
  const QColor accent = OvColors::accent400();
  QColor best(Qt::black);
  for (int l = 0; l <= 255; ++l) {
    const QColor shade = QColor::fromHsl(accent.hslHue(), accent.hslSaturation(), l);
    if (least(shade) > least(best)) best = shade;
  }
  return best;
}

bool ovLastInputWasKey() { return TabWatch::instance().lastInputWasKey(); }

void ovPaintFocusRing(QPainter& p, const OvRingShape& shape) {
  ovPaintFocusRing(p, shape, ovFocusRingInk());
}

void ovPaintFocusRing(QWidget* w, const OvRingShape& shape, const QColor& ink) {
  QPainter p(w);
  ovPaintFocusRing(p, shape, ink);
}

namespace {
bool ringsPainted = true;
}  // namespace

void ovSetFocusRingsPainted(bool painted) { ringsPainted = painted; }

void ovPaintFocusRing(QPainter& p, const OvRingShape& shape, const QColor& ink) {
  if (!ringsPainted) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 2));
  p.setBrush(Qt::NoBrush);
  // A 2 px pen on the line 1 px inside covers the band from the outline 2 px inwards. A ring in
  // the fill's own text colour goes 1 px further in: the fill's edge around it keeps it a ring
  // on any ground, where the text colour may be the ground's too.
  const double in = ink == ovFocusRingInk() ? 1 : 2;
  const double r = std::max(0.0, shape.radius - in);
  p.drawRoundedRect(shape.box.adjusted(in, in, -in, -in), r, r);
  p.restore();
}

void ovPaintFocusRing(QWidget* w, const OvRingShape& shape) {
  ovPaintFocusRing(w, shape, ovFocusRingInk());
}

OvRingOverlay::OvRingOverlay(QWidget* target, const QString& name) : QWidget(target) {
  setObjectName(name);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void OvRingOverlay::paintEvent(QPaintEvent*) { ovPaintFocusRing(this, {QRectF(rect()), 0}); }

void ovGiveKeyboardFocus(QWidget* w) {
  if (!w) return;
  // A widget that holds the focus already hears of it again, so its ring shows.
  if (w->hasFocus()) w->clearFocus();
  w->setFocus(Qt::ShortcutFocusReason);
}

void ovHandFocusBack(QWidget* w) {
  if (!w) return;
  if (ovLastInputWasKey())
    ovGiveKeyboardFocus(w);
  else
    w->setFocus(Qt::OtherFocusReason);
}

void ovPassFocus(QWidget* from, QWidget* to) {
  if (!from || !to || from == to) return;
  QWidget* focus = QApplication::focusWidget();
  if (!focus || (focus != from && !from->isAncestorOf(focus))) return;
  // Just put in a layout, it would show only on the next turn, and a hidden widget takes no
  // focus.
  if (to->isHidden() && !to->testAttribute(Qt::WA_WState_ExplicitShowHide) && to->parentWidget() &&
      to->parentWidget()->isVisible())
    to->show();
  ovHandFocusBack(to);
}

namespace {

// Whether `w` shows with `part`: nothing between them was hidden on purpose (a widget just made
// is hidden until its layout shows it).
bool showsWith(const QWidget* w, const QWidget* part) {
  for (; w && w != part; w = w->parentWidget())
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  return w == part;
}

// The stops inside `part`, in the focus chain's order.
QList<QWidget*> stopsIn(QWidget* part) {
  QList<QWidget*> out;
  for (QWidget* w = part->nextInFocusChain(); w && w != part; w = w->nextInFocusChain())
    if (part->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
        showsWith(w, part))
      out << w;
  return out;
}

}  // namespace

std::optional<OvFocusMark> ovMarkFocusIn(QWidget* part, QWidget* holder) {
  QWidget* focus = QApplication::focusWidget();
  if (!part || !focus || !part->isAncestorOf(focus)) return std::nullopt;
  OvFocusMark mark{focus->accessibleName(), std::max<qsizetype>(0, stopsIn(part).indexOf(focus))};
  if (holder) holder->setFocus(Qt::OtherFocusReason);
  return mark;
}

void ovFocusAgain(const std::optional<OvFocusMark>& mark, QWidget* part) {
  if (!mark || !part) return;
  const QList<QWidget*> stops = stopsIn(part);
  if (stops.isEmpty()) return;
  QWidget* to = stops[std::min(mark->index, stops.size() - 1)];
  for (QWidget* w : stops)
    if (!mark->name.isEmpty() && w->accessibleName() == mark->name) {
      to = w;
      break;
    }
  // Just put in their layouts, the part or the stop would show only on the next turn, and a hidden
  // widget takes no focus.
  QList<QWidget*> shown;
  for (QWidget* w = to; w && w != part->parentWidget(); w = w->parentWidget()) shown.prepend(w);
  for (QWidget* w : shown)
    if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->parentWidget() &&
        w->parentWidget()->isVisible())
      w->show();
  ovHandFocusBack(to);
}

OvFocusRingState::OvFocusRingState() {
  TabWatch::instance();
  ovInstallScrollFocusRule();
}

void OvFocusRingState::track(QWidget* w, const QEvent* e) {
  if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) return;
  const bool keyboard = e->type() == QEvent::FocusIn &&
                        ovKeyboardFocusReason(static_cast<const QFocusEvent*>(e)->reason());
  if (keyboard == _keyboard) return;
  _keyboard = keyboard;
  w->update();
}
