#include "widgets/nav_scaffold.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>

#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "widgets/drawer.h"
#include "widgets/focus_ring.h"
#include "widgets/nav_row.h"
#include "widgets/rail.h"
#include "widgets/theme_toggle.h"

namespace {
constexpr char kMenuButton[] = "ovMenuButton";

// A focus handed on across a destination switch. A row of the rail or the drawer used by a key
// leads to a screen built anew, whose frame gives the focus, with its ring, to its own rail row
// of the same kind, or in a narrow layout to its menu button. Handed on only within a moment of
// the key, and never back to the frame it came from.
struct CarriedFocus {
  QPointer<OvNavScaffold> from;
  bool railAccount = false;  // the rail's account row, else the row of the destination
  QElapsedTimer since;
};
std::optional<CarriedFocus> carried;
constexpr qint64 kCarryMs = 3000;

// The narrow layout's bar: menu button, the destination's name, the theme toggle.
class TopBar : public QWidget {
 public:
  TopBar(RadarConsole* console, std::function<void()> openMenu, QWidget* parent)
      : QWidget(parent), _console(console) {
    setFixedHeight(OvNavScaffold::kTopBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(4);
    auto* menu = new MenuButton(this);
    ovMarkMenuButton(menu);
    menu->setAccessibleName("Open navigation");
    menu->setToolTip("Open navigation");
    connect(menu, &QAbstractButton::clicked, this, std::move(openMenu));
    row->addWidget(menu);
    row->addStretch(1);
    row->addWidget(new OvThemeToggle(this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), OvColors::panel());
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
    if (!_console) return;
    p.setRenderHint(QPainter::TextAntialiasing);
    const OvTextStyle s = OvText::panelTitle();
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRect(56, 0, width() - 120, height()), Qt::AlignLeft | Qt::AlignVCenter,
               label(_console->destination()));
  }

 private:
  class MenuButton : public OvFocusButton {
   public:
    explicit MenuButton(QWidget* parent) : OvFocusButton(parent) {
      setFixedSize(44, 44);
      setCursor(Qt::PointingHandCursor);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setFont(Ph::font(22));
      p.setPen(OvColors::neutral400());
      p.drawText(rect(), Qt::AlignCenter, Ph::glyph(0xE2F0));
    }
  };
  QPointer<RadarConsole> _console;
};
}  // namespace

void ovMarkMenuButton(QWidget* button) { button->setProperty(kMenuButton, true); }

OvNavScaffold::OvNavScaffold(RadarConsole* console, std::optional<int> warningCount,
                             QWidget* content, QWidget* parent)
    : QWidget(parent), _content(content) {
  _content->setParent(this);
  build(console, warningCount, true);
  layoutFor(true);
}

OvNavScaffold::OvNavScaffold(RadarConsole* console, std::optional<int> warningCount,
                             LayoutFactory factory, bool topBar, QWidget* parent)
    : QWidget(parent), _factory(std::move(factory)) {
  build(console, warningCount, topBar);
}

void OvNavScaffold::build(RadarConsole* console, std::optional<int> warningCount, bool topBar) {
  _console = console;
  _warningCount = warningCount;
  auto go = [c = QPointer<RadarConsole>(console)](OvDestination d) {
    if (c) c->go(d);
  };
  _rail = new OvRail(console, go, warningCount, this);
  _rail->hide();
  if (topBar) {
    _topBar = new TopBar(
        console, [this] { openDrawer(); }, this);
    _topBar->hide();
  }
  _overlay = new OvDrawerOverlay(this);
  // The drawer closes before it navigates.
  auto* drawer = new OvDrawer(
      console,
      [this, go](OvDestination d) {
        _overlay->close();
        go(d);
        carryFocus(false);
      },
      warningCount.value_or(0));
  _overlay->setDrawer(drawer);
  connect(drawer->header(), &QAbstractButton::clicked, this, [this] { carryFocus(false); });
  for (const auto& d : kOvDestinations)
    connect(_rail->row(d.value), &QAbstractButton::clicked, this, [this] { carryFocus(false); });
  connect(_rail->accountRow(), &QAbstractButton::clicked, this, [this] { carryFocus(true); });
  _rail->installEventFilter(this);
  QMetaObject::invokeMethod(
      this, [this] { takeCarriedFocus(20); }, Qt::QueuedConnection);
}

// Called after a row's action: when it switched the screen (this frame went with the old one)
// and a key used the row, the next frame takes the focus over.
void OvNavScaffold::carryFocus(bool toRailAccount) {
  if (!ovLastInputWasKey() || isVisible()) return;
  carried = CarriedFocus{this, toRailAccount, {}};
  carried->since.start();
}

void OvNavScaffold::takeCarriedFocus(int triesLeft) {
  if (!carried || carried->from == this) return;
  if (carried->since.elapsed() > kCarryMs) {
    carried.reset();
    return;
  }
  QWidget* target = nullptr;
  if (isVisible() && _content) {
    if (_wide)
      target = carried->railAccount ? _rail->accountRow()
                                    : _rail->row(_console ? _console->destination()
                                                          : OvDestination::home);
    else
      target = menuButton();
  }
  if (!target || !target->isVisible()) {
    // The new layout is still being made: again on the next turn.
    if (triesLeft > 0)
      QMetaObject::invokeMethod(
          this, [this, triesLeft] { takeCarriedFocus(triesLeft - 1); }, Qt::QueuedConnection);
    return;
  }
  carried.reset();
  ovGiveKeyboardFocus(target);
}

QWidget* OvNavScaffold::menuButton() const {
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property(kMenuButton).toBool() && w->isVisible() && !_overlay->isAncestorOf(w))
      return w;
  return nullptr;
}

void OvNavScaffold::setWarningCount(int count) {
  _warningCount = count;
  _rail->setWarningCount(count);
  if (OvDrawer* d = _overlay->drawer()) d->setWarningCount(count);
}

void OvNavScaffold::openDrawer() {
  if (!_wide) _overlay->open(menuButton());
}

void OvNavScaffold::layoutFor(bool wide) {
  const bool crossed = !_built || wide != _wide;
  const bool first = !_built;
  _built = true;
  _wide = wide;
  QPointer<QWidget> old;
  if (crossed && _factory) {
    old = _content;
    _content = _factory(wide);
    if (_content) {
      _content->setParent(this);
      _content->show();
    }
  }
  _rail->setVisible(wide);
  if (_topBar) _topBar->setVisible(!wide);
  if (wide) _overlay->close();
  const int top = !wide && _topBar ? kTopBarHeight : 0;
  const int left = wide ? _rail->width() : 0;
  if (wide) _rail->setGeometry(0, 0, _rail->width(), height());
  if (_topBar) _topBar->setGeometry(0, 0, width(), kTopBarHeight);
  if (_content)
    _content->setGeometry(left, top, std::max(0, width() - left), std::max(0, height() - top));
  _overlay->raise();
  if (crossed && !first) emit wideChanged(wide);
  if (old && old != _content) {
    old->hide();
    old->deleteLater();
  }
}

void OvNavScaffold::resizeEvent(QResizeEvent* e) { layoutFor(e->size().width() >= kWideFrom); }

bool OvNavScaffold::eventFilter(QObject* watched, QEvent* e) {
  // The rail's width animates; the content follows it.
  if (watched == _rail && e->type() == QEvent::Resize && _wide && _content) {
    const int left = _rail->width();
    _content->setGeometry(left, 0, std::max(0, width() - left), height());
  }
  return QWidget::eventFilter(watched, e);
}

void OvNavScaffold::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), OvColors::bg()); }
