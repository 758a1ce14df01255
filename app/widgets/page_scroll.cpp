#include "widgets/page_scroll.h"

#include <QScrollArea>
#include <QScrollBar>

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
