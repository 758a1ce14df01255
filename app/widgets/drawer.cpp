/*
 * Builds the navigation drawer and the overlay that slides it in over its parent. The drawer's
 * content is brought up to date in one place, `refresh`, which listeners on the console, its
 * lightning, the preferences' write state and the account all call. Control leaves the drawer by
 * two ways: a row's click goes to the select action, and the header's click emits
 * `closeRequested`, which the overlay connects to its own `close`. The overlay keeps the wanted
 * state in `_open` apart from the slide's progress in `_t`, so a slide can be turned round halfway
 * and the widget is hidden only once a closing slide has ended.
 */
#include "widgets/drawer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/prefs.h"
#include "data/auth.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/feed_trouble.h"
#include "widgets/navigator.h"
#include "widgets/focus_ring.h"
#include "widgets/nav_row.h"
#include "widgets/scopes.h"
#include "widgets/theme_toggle.h"

namespace {
constexpr char32_t kChevron = 0xE13A;

QFont titleFont() { return OvText::rowTitle().font(); }
QFont subtitleFont() {
  OvTextStyle s = OvText::note();
  s.size = 13;
  return s.font();
}

// The header: logo and theme toggle, then the account line. One tappable area;
// the toggle keeps its own taps.
class Header : public OvFocusButton {
 public:
  explicit Header(QWidget* parent) : OvFocusButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the hover events that `event` turns into repaints; the tint in `paintEvent`
    // depends on them.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
  }
  static constexpr int kHeight = 132;
  static constexpr int kPad = 16;
  QString title, subtitle;
  bool signedIn = false;

  // At the drawer's width of 286 this spans x 16 to 270 and y 72 to 120.
  QRectF accountLine() const { return QRectF(kPad, 72, width() - 2 * kPad, 48); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return OvFocusButton::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (underMouse()) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.06));
    // Chosen at each paint, so a theme change needs no more than a repaint.
    const QPixmap logo(OvColors::current().isDark() ? ":/assets/images/logo-dark.png"
                                                    : ":/assets/images/logo-light.png");
    // A missing image is skipped, which also keeps the division by its height below from meeting
    // zero.
    if (!logo.isNull()) {
      const double h = 30;
      const double w = logo.width() * h / logo.height();
      p.drawPixmap(QRectF(kPad, 16 + (44 - h) / 2, w, h), logo, logo.rect());
    }
    const QRectF line = accountLine();
    p.setFont(Ph::font(22));
    p.setPen(signedIn ? OvColors::accent300() : OvColors::neutral500());
    p.drawText(QRectF(line.left(), line.top(), 28, line.height()), Qt::AlignCenter,
               Ph::glyph(kOvNavAccountIcon));
    const double textX = line.left() + 40;
    // The 24 leaves room for the 16-wide chevron box and an 8-pixel gap. In a 286-wide drawer the
    // text runs from 56 to 246, and titles over 190 pixels are elided.
    const double textW = line.right() - 24 - textX;
    const QFontMetricsF tf(titleFont()), sf(subtitleFont());
    p.setFont(titleFont());
    p.setPen(OvColors::text());
    p.drawText(QRectF(textX, line.top() + 4, textW, 22), Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(title, tf, textW));
    p.setFont(subtitleFont());
    p.setPen(OvColors::neutral500());
    p.drawText(QRectF(textX, line.top() + 26, textW, 18), Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(subtitle, sf, textW));
    p.setFont(Ph::font(14));
    p.setPen(OvColors::neutral500());
    p.drawText(QRectF(line.right() - 16, line.top(), 16, line.height()), Qt::AlignCenter,
               Ph::glyph(kChevron));
  }
};

class GroupTitle : public QWidget {
 public:
  GroupTitle(const QString& text, QWidget* parent) : QWidget(parent), _text(text.toUpper()) {
    // Screen readers get the text as given, not the capitals that are painted.
    setAccessibleName(text);
    setFixedHeight(34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    OvTextStyle s = OvText::sectionLabel();
    s.size = 12;
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRectF(20, 8, width() - 40, height() - 8), Qt::AlignLeft | Qt::AlignVCenter, _text);
  }

 private:
  QString _text;
};

class TopLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(0, 0, width(), 1), OvColors::neutral900());
  }
};

class TroubleText : public QWidget {
 public:
  TroubleText(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    // Carries the whole text even when the painted line is elided.
    setAccessibleName(text);
    setFixedHeight(26);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kOvTroubleDot));
    p.drawEllipse(QRectF(27.5, height() / 2.0 - 2.5, 5, 5));
    OvTextStyle s = OvText::note();
    s.size = 13;
    p.setFont(s.font());
    p.setPen(OvColors::neutral400());
    const QRectF box(44, 0, width() - 44 - 16, height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(_text, QFontMetricsF(p.font()), box.width()));
  }

 private:
  QString _text;
};
}  // namespace

OvDrawer::OvDrawer(RadarConsole* console, SelectAction select, int warningCount, QWidget* parent)
    : QWidget(parent), _console(console), _select(std::move(select)), _warningCount(warningCount) {
  setFixedWidth(kWidth);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  _header = new Header(this);
  // A child of the header but in no layout; `OvDrawer::event` places it.
  _toggle = new OvThemeToggle(_header);
  // Closing comes first, so the overlay has already handed back any focus it held when
  // `openAccount` runs.
  connect(_header, &QAbstractButton::clicked, this, [this] {
    emit closeRequested();
    if (_console) _console->openAccount();
  });
  col->addWidget(_header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // Neither the viewport nor the list fills its background, so the surface colour painted by the
  // drawer shows through.
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  auto* listCol = new QVBoxLayout(list);
  listCol->setContentsMargins(0, 0, 0, 8);
  listCol->setSpacing(0);
  for (const auto& g : kOvNavGroups) {
    listCol->addWidget(new GroupTitle(::label(g.value), list));
    for (const auto& d : kOvDestinations) {
      if (d.group != g.value) continue;
      auto* row = new OvNavRow(OvNavRow::Look::drawer, kOvNavIcons[static_cast<int>(d.value)],
                               ::label(d.value), list);
      // `refresh` reads the destination back from this property, not from the row's position.
      row->setProperty("destination", static_cast<int>(d.value));
      const OvDestination dest = d.value;
      connect(row, &QAbstractButton::clicked, this, [this, dest] {
        if (_select) _select(dest);
      });
      _rows << row;
      listCol->addWidget(row);
    }
  }
  listCol->addStretch(1);
  scroll->setWidget(list);
  list->setAutoFillBackground(false);  // setWidget turns it on
  col->addWidget(scroll, 1);

  _troubleBlock = new TopLine(this);
  _troubleList = new QVBoxLayout(_troubleBlock);
  // The 9 on top keeps the rows clear of the line `TopLine` paints along its upper edge.
  _troubleList->setContentsMargins(0, 9, 0, 8);
  _troubleList->setSpacing(0);
  col->addWidget(_troubleBlock);

  // Without a console there is no selected row and no trouble list, so there is nothing here to
  // listen to.
  if (_console) {
    _console->addListener(this, [this] { refresh(); });
    _console->lightning()->addListener(this, [this] { refresh(); });
    OvPrefs::instance().writeState().addListener(this, [this] { refresh(); });
  }
  // `resolveAccount` can itself call `refresh`, so the header, rows and trouble list must exist by
  // now. It returns early when no account is found, hence the second call.
  resolveAccount();
  refresh();
}

// Uses the enum's number as an index, while rows are appended group by group. The destination
// tables must therefore yield them in enum order; an index outside the list gives null.
OvNavRow* OvDrawer::row(OvDestination d) const { return _rows.value(static_cast<int>(d)); }

void OvDrawer::setWarningCount(int count) {
  _warningCount = count;
  refresh();
}

bool OvDrawer::signedIn() const { return _auth && _auth->signedIn(); }

QString OvDrawer::accountTitle() const {
  return signedIn() ? _auth->email().value_or("Signed in") : QStringLiteral("Not signed in");
}

QString OvDrawer::accountSubtitle() const {
  return signedIn() ? QStringLiteral("Account and spotter profile")
                    : QStringLiteral("Sign in to keep your places");
}

// Safe to call repeatedly: it reads everything afresh and rebuilds widgets just for the trouble
// list, and there only when the texts differ.
void OvDrawer::refresh() {
  // `home` is a mere filler without a console; `setSelected` below tests the console too, so
  // nothing is marked then.
  const OvDestination current = _console ? _console->destination() : OvDestination::home;
  for (auto* r : _rows) {
    const auto d = static_cast<OvDestination>(r->property("destination").toInt());
    r->setSelected(_console && d == current);
    // Only the alerts row has a badge, and a count of 0 removes it.
    r->setBadge(d == OvDestination::alerts && _warningCount >= 1
                    ? std::optional<QString>(QString::number(_warningCount))
                    : std::nullopt);
  }
  // Valid because the constructor always stores a `Header` here.
  auto* header = static_cast<Header*>(_header);
  header->signedIn = signedIn();
  header->title = accountTitle();
  header->subtitle = accountSubtitle();
  header->setAccessibleName(header->title + ", " + header->subtitle);
  header->update();

  const QStringList trouble = _console ? feedTrouble(*_console) : QStringList();
  if (trouble != _troubleTexts) {
    _troubleTexts = trouble;
    // `takeAt` hands over the layout item but leaves its widget alive, so both are deleted;
    // otherwise old rows would stay on screen.
    while (auto* item = _troubleList->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& t : trouble) _troubleList->addWidget(new TroubleText(t, _troubleBlock));
  }
  _troubleBlock->setVisible(!trouble.isEmpty());
}

// Runs on each show and parent change, so an unchanged account returns early. The old connection
// is dropped before the switch, or the former account would go on triggering refreshes.
void OvDrawer::resolveAccount() {
  OvAuth* auth = OvAuthScope::maybeOf(this);
  if (auth == _auth) return;
  disconnect(_authConnection);
  _auth = auth;
  if (_auth) _authConnection = _auth->addListener(this, [this] { refresh(); });
  refresh();
}

// `setDrawer` reparents the drawer, which is when the account is looked up again. The toggle's
// right edge ends 10 pixels from the drawer's: 286 - 16 + 6 = 276.
bool OvDrawer::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) resolveAccount();
  if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
    _toggle->move(width() - Header::kPad - OvThemeToggle::kSize + 6, 16);
  return QWidget::event(e);
}

void OvDrawer::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), OvColors::surface()); }

// --- overlay ---

OvDrawerOverlay::OvDrawerOverlay(QWidget* parent) : QWidget(parent) {
  ovMakeFocusLayer(this);
  hide();
  // The parent must not be null. Watching its events lets the overlay follow its size.
  parent->installEventFilter(this);
  _anim = new QVariantAnimation(this);
  _anim->setDuration(250);
  _anim->setEasingCurve(QEasingCurve::OutCubic);
  connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _t = v.toDouble();
    place();
  });
  // The test on `_open` keeps an opening slide from hiding the overlay when it ends.
  connect(_anim, &QVariantAnimation::finished, this, [this] {
    if (!_open) hide();
  });
}

// Takes over the drawer as its child and schedules the previous one for deletion, so pass a new
// drawer or null. The old one goes through `deleteLater`, which lets a swap happen while one of
// its own signals is still being handled.
void OvDrawerOverlay::setDrawer(OvDrawer* drawer) {
  if (_drawer) _drawer->deleteLater();
  _drawer = drawer;
  if (!_drawer) return;
  _drawer->setParent(this);
  connect(_drawer, &OvDrawer::closeRequested, this, &OvDrawerOverlay::close);
  place();
}

void OvDrawerOverlay::open(QWidget* opener) {
  if (_open) return;
  _open = true;
  QWidget* focus = QApplication::focusWidget();
  // Noted before the focus moves below. A given opener wins; else the focused widget counts if it
  // lies inside the parent, and otherwise nothing gets the focus back.
  _opener = opener ? opener : focus && parentWidget()->isAncestorOf(focus) ? focus : nullptr;
  setGeometry(parentWidget()->rect());
  show();
  raise();
  // Opened with a key: the ring on the drawer's first stop; else the layer holds the focus.
  QWidget* first = _drawer && ovLastInputWasKey() ? ovFirstStopWithin(_drawer) : nullptr;
  if (first)
    ovGiveKeyboardFocus(first);
  else
    ovFocusLayerOpened(this);
  // Starts from the present position, so opening during a closing slide doesn't jump: caught at
  // 0.4, it runs from 0.4 to 1.
  _anim->stop();
  _anim->setStartValue(_t);
  _anim->setEndValue(1.0);
  _anim->start();
}

void OvDrawerOverlay::close() {
  if (!_open) return;
  _open = false;
  // The focus leaves at once, so no key reaches the drawer as it slides away.
  QWidget* focus = QApplication::focusWidget();
  // Focus that has already moved outside the overlay is left alone, as it is when the opener has
  // been deleted or hidden. `isAncestorOf` doesn't count the widget itself, so the overlay is
  // tested separately.
  if (focus && (focus == this || isAncestorOf(focus)) && _opener && _opener->isVisible()) {
    ovHandFocusBack(_opener);
  }
  _anim->stop();
  _anim->setStartValue(_t);
  _anim->setEndValue(0.0);
  _anim->start();
}

// Stopping the animation early doesn't emit `finished`, so the final position and the hiding are
// done by hand.
void OvDrawerOverlay::settle() {
  _anim->stop();
  _t = _open ? 1.0 : 0.0;
  place();
  if (!_open) hide();
}

// Maps progress to the left edge: `_t` 0 puts it at -286, 0.5 at -143 and 1 at 0. The explicit
// `show` is needed because Qt hides a widget when its parent changes.
void OvDrawerOverlay::place() {
  if (_drawer) {
    const int w = OvDrawer::kWidth;
    _drawer->setGeometry(qRound(-w + w * _t), 0, w, height());
    _drawer->show();
  }
  update();
}

bool OvDrawerOverlay::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) {
    // `_t` is untouched, so a resize in mid-slide keeps the drawer's place.
    setGeometry(parentWidget()->rect());
    place();
  }
  return QWidget::eventFilter(watched, e);
}

void OvDrawerOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fades the scrim with the slide; the drawer is a child that paints itself and stays opaque.
  p.setOpacity(_t);
  p.fillRect(rect(), OvColors::scrim());
}

void OvDrawerOverlay::mousePressEvent(QMouseEvent* e) {
  // Presses that the drawer's own widgets ignore travel up to here as well, so the position
  // decides whether the scrim was hit.
  if (!_drawer || !_drawer->geometry().contains(e->position().toPoint())) close();
}

bool OvDrawerOverlay::focusNextPrevChild(bool next) {
  // Keeps Tab among the drawer's stops, or within the overlay itself while it has no drawer.
  return ovCycleFocusWithin(_drawer ? static_cast<QWidget*>(_drawer) : this, next);
}

void OvDrawerOverlay::keyPressEvent(QKeyEvent* e) {
  // Escape arrives here from a focused child that leaves it unhandled, or directly while the
  // overlay has the focus.
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}
