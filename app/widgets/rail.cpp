/*
 * Lays the rail out once at its expanded width and then changes only how much of it shows. Clicks
 * on destinations and on the account entry go out through the select callback and the console;
 * changes come back through listeners that end in refresh(), which works out selection, badge,
 * account label, tooltips and trouble line again. setExpanded() starts one animation for the width
 * and one for the label opacity; their ticks store a value and call applyProgress(), which itself
 * ends in refresh(). The sign-in object is found by walking up the parents, so it is looked up
 * again when the rail gets a new parent or is shown.
 */
#include "widgets/rail.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "core/prefs.h"
#include "data/auth.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/feed_trouble.h"
#include "widgets/nav_row.h"
#include "widgets/scopes.h"

namespace {
constexpr char32_t kToggleIcon = 0xE2F0;
constexpr int kGroupLabelHeight = 30;

// The standard ease-out curve.
QEasingCurve easeOut() {
  QEasingCurve c(QEasingCurve::BezierSpline);
  // The spline starts at (0, 0) by itself; its last point has to be (1, 1) for the easing to end
  // on the animation's end value.
  c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return c;
}

// A one-pixel line in neutral900.
class Line : public QWidget {
 public:
  explicit Line(Qt::Orientation o, QWidget* parent = nullptr) : QWidget(parent) {
    if (o == Qt::Horizontal)
      setFixedHeight(1);
    else
      setFixedWidth(1);
    // The rail's edge line lies above the rows, so without this it would swallow clicks on their
    // last pixel column.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), OvColors::neutral900());
  }
};

// A group's label in capitals; it fades and shrinks away while the rail is collapsed.
class GroupLabel : public QWidget {
 public:
  GroupLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text.toUpper()) {
    // The accessible name keeps the given case; the capitals are for painting.
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProgress(0);
  }
  // `t` runs from 0 (collapsed) to 1 (expanded). The height shrinks with the opacity, so the rows
  // below move up: at 0.5 the label is 15 px tall, at 0 it takes no room.
  void setProgress(double t) {
    _t = t;
    setFixedHeight(qRound(kGroupLabelHeight * t));
    update();
  }
  QString text() const { return _text; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (_t <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(_t);
    OvTextStyle s = OvText::sectionLabel();
    s.size = 12;
    p.setFont(s.font());
    p.setPen(s.color);
    // Moving the top down by 4 lowers the centred text by 2: at the full height of 30 its middle
    // is at 17, not 15.
    p.drawText(QRectF(18, 0, width() - 18, height()).adjusted(0, 4, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
  }

 private:
  QString _text;
  double _t = 0;
};

// The amber dot and the first trouble sentence; the sentence only while expanded. A sentence
// longer than the expanded rail takes a second line rather than losing its end.
class TroubleLine : public QWidget {
 public:
  explicit TroubleLine(QWidget* parent) : QWidget(parent) { setFixedHeight(kOneLine); }
  void set(const QString& text, double opacity) {
    // set() runs on every refresh, animation ticks included, so the text is measured again only
    // when it has changed.
    if (text != _text) {
      _text = text;
      setAccessibleName(text);
      const QFontMetricsF fm(font());
      // The text box is 146 px wide (208 - 50 - 12). A longer sentence adds one line spacing,
      // rounded up, to the 30 px.
      setFixedHeight(fm.horizontalAdvance(text) > textBox().width()
                         ? kOneLine + int(std::ceil(fm.lineSpacing()))
                         : kOneLine);
    }
    _opacity = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    const QFontMetricsF fm(font());
    const QRectF box = textBox();
    // The wrapped block is centred vertically, so its height gives the top of the first line. With
    // one line of 16 px in a height of 30, the dot's centre is at (30 - 16) / 2 + 16 / 2 = 15.
    const QRectF text = fm.boundingRect(box, Qt::AlignLeft | Qt::TextWordWrap, _text);
    // The dot stands before the first line.
    const double dotY = (height() - text.height()) / 2.0 + fm.height() / 2.0;
    // Centred on the collapsed width (x = 29), so the dot keeps its place while the rail opens and
    // closes.
    const double cx = OvRail::kCollapsedWidth / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kOvTroubleDot));
    p.drawEllipse(QRectF(cx - 2.5, dotY - 2.5, 5, 5));
    // The dot is already painted here: a collapsed rail still shows that there is trouble, without
    // the sentence.
    if (_opacity <= 0) return;
    p.setOpacity(_opacity);
    p.setPen(OvColors::neutral400());
    p.setClipRect(box);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _text);
  }

 private:
  static constexpr int kOneLine = 30;
  static QFont font() {
    OvTextStyle s = OvText::note();
    s.size = 13;
    return s.font();
  }
  // Laid out at the expanded width, like the rest of the rail's content.
  QRectF textBox() const {
    const double left = OvRail::kCollapsedWidth - 8;
    return QRectF(left, 0, OvRail::kExpandedWidth - left - 12, height());
  }

  QString _text;
  double _opacity = 0;
};
}  // namespace

// Everything applyProgress() and refresh() touch (rows, group labels, trouble line, account row)
// has to exist before the listeners are added and the first applyProgress() runs at the end.
OvRail::OvRail(RadarConsole* console, SelectAction select, std::optional<int> warningCount,
               QWidget* parent)
    : QWidget(parent), _console(console), _select(std::move(select)), _warningCount(warningCount) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setFixedWidth(kCollapsedWidth);

  // Laid out at the expanded width and clipped by the rail, so collapsing hides
  // labels without moving anything.
  _content = new QWidget(this);
  _content->setFixedWidth(kExpandedWidth);
  auto* col = new QVBoxLayout(_content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  _toggle = new OvNavRow(OvNavRow::Look::rail, kToggleIcon, "Navigation", _content);
  // The icon is centred in the collapsed width, so it stays put when the label appears beside it.
  _toggle->setIconCentre(kCollapsedWidth / 2);
  _toggle->setRowHeight(kToggleHeight);
  connect(_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
  col->addWidget(_toggle);

  auto* scroll = new QScrollArea(_content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  auto* listCol = new QVBoxLayout(list);
  listCol->setContentsMargins(0, 0, 0, 0);
  listCol->setSpacing(0);
  bool first = true;
  for (const auto& g : kOvNavGroups) {
    if (!first) listCol->addWidget(new Line(Qt::Horizontal, list));
    first = false;
    auto* label = new GroupLabel(::label(g.value), list);
    _groupLabels << label;
    listCol->addWidget(label);
    for (const auto& d : kOvDestinations) {
      if (d.group != g.value) continue;
      auto* row = new OvNavRow(OvNavRow::Look::rail, kOvNavIcons[static_cast<int>(d.value)],
                               ::label(d.value), list);
      row->setIconCentre(kCollapsedWidth / 2);
      // refresh() reads the destination back from this property to decide selection and badge.
      row->setProperty("destination", static_cast<int>(d.value));
      const OvDestination dest = d.value;
      connect(row, &QAbstractButton::clicked, this, [this, dest] {
        if (_select) _select(dest);
      });
      _rows << row;
      listCol->addWidget(row);
    }
  }
  // Takes up spare height so the rows stay packed at the top.
  listCol->addStretch(1);
  scroll->setWidget(list);
  list->setAutoFillBackground(false);  // setWidget turns it on
  col->addWidget(scroll, 1);

  _trouble = new TroubleLine(_content);
  col->addWidget(_trouble);
  col->addWidget(new Line(Qt::Horizontal, _content));
  _account = new OvNavRow(OvNavRow::Look::rail, kOvNavAccountIcon, "Sign in", _content);
  _account->setIconCentre(kCollapsedWidth / 2);
  _account->setRowHeight(kAccountHeight);
  connect(_account, &QAbstractButton::clicked, this, [this] {
    if (_console) _console->openAccount();
  });
  col->addWidget(_account);

  // The right edge sits above the rows so a selected or hovered row never hides it.
  auto* edge = new Line(Qt::Vertical, this);
  edge->setObjectName("railEdge");

  _widthAnim = new QVariantAnimation(this);
  _widthAnim->setDuration(kWidthMs);
  _widthAnim->setEasingCurve(easeOut());
  connect(_widthAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _width = v.toDouble();
    applyProgress();
  });
  _fadeAnim = new QVariantAnimation(this);
  _fadeAnim->setDuration(kFadeMs);
  // No easing curve is set, so the fade is linear; at 180 ms it ends 20 ms before the width does.
  connect(_fadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _fade = v.toDouble();
    applyProgress();
  });

  // Without a console none of these listeners exist, refresh() selects no row and the trouble line
  // stays hidden.
  if (_console) {
    _console->addListener(this, [this] { refresh(); });
    _console->lightning()->addListener(this, [this] { refresh(); });
    OvPrefs::instance().writeState().addListener(this, [this] { refresh(); });
  }
  applyProgress();
  refresh();
  // The holder of the sign-in object may not stand above the rail yet; event() tries again later.
  resolveAccount();
}

// Rows were appended group by group, so this index fits only while that order follows the numeric
// values of OvDestination. A value past the end gives null.
OvNavRow* OvRail::row(OvDestination d) const { return _rows.value(static_cast<int>(d)); }

QSize OvRail::sizeHint() const { return {qRound(_width), 400}; }

// Both animations start from the current values, so a toggle halfway turns round without a jump.
// The refresh at the end switches the tooltips at once.
void OvRail::setExpanded(bool expanded) {
  if (expanded == _expanded) return;
  _expanded = expanded;
  _widthAnim->stop();
  _widthAnim->setStartValue(_width);
  // Cast to double to match the start value's type; QVariantAnimation interpolates between two
  // values of one type.
  _widthAnim->setEndValue(double(expanded ? kExpandedWidth : kCollapsedWidth));
  _widthAnim->start();
  _fadeAnim->stop();
  _fadeAnim->setStartValue(_fade);
  _fadeAnim->setEndValue(expanded ? 1.0 : 0.0);
  _fadeAnim->start();
  refresh();
}

// Stopping an animation leaves its value wherever it was, so the end values are set by hand.
void OvRail::settle() {
  _widthAnim->stop();
  _fadeAnim->stop();
  _width = _expanded ? kExpandedWidth : kCollapsedWidth;
  _fade = _expanded ? 1.0 : 0.0;
  applyProgress();
}

void OvRail::setWarningCount(std::optional<int> count) {
  _warningCount = count;
  refresh();
}

void OvRail::applyProgress() {
  setFixedWidth(qRound(_width));
  for (auto* r : _rows) r->setLabelOpacity(_fade);
  _toggle->setLabelOpacity(_fade);
  _account->setLabelOpacity(_fade);
  // The header knows these as plain QWidgets because GroupLabel is local here; the cast holds as
  // long as the constructor adds nothing else to the list.
  for (auto* g : _groupLabels) static_cast<GroupLabel*>(g)->setProgress(_fade);
  refresh();
}

void OvRail::refresh() {
  const OvDestination current = _console ? _console->destination() : OvDestination::home;
  const int warnings = _warningCount.value_or(0);
  for (auto* r : _rows) {
    const auto d = static_cast<OvDestination>(r->property("destination").toInt());
    r->setSelected(_console && d == current);
    // No count and a count of 0 both clear the badge.
    r->setBadge(d == OvDestination::alerts && warnings >= 1
                    ? std::optional<QString>(QString::number(warnings))
                    : std::nullopt);
  }
  const bool signedIn = _auth && _auth->signedIn();
  // Has to come before the tooltips below, which copy the row's label.
  _account->setLabel(signedIn ? _auth->email().value_or("Account") : QStringLiteral("Sign in"));

  // Tooltips carry the labels while the labels are hidden.
  const QList<OvNavRow*> all = QList<OvNavRow*>{_toggle, _account} + _rows;
  for (auto* r : all) r->setToolTip(_expanded ? QString() : r->label());

  const QStringList trouble = _console ? feedTrouble(*_console) : QStringList();
  _trouble->setVisible(!trouble.isEmpty());
  // The line shows the first sentence, empty when there is none; the collapsed rail's tooltip
  // lists them all.
  static_cast<TroubleLine*>(_trouble)->set(trouble.value(0), _fade);
  _trouble->setToolTip(_expanded ? QString() : trouble.join('\n'));
}

void OvRail::resolveAccount() {
  OvAuth* auth = OvAuthScope::maybeOf(this);
  // Leaving early for the same object keeps a second listener from being added on every show.
  if (auth == _auth) return;
  disconnect(_authConnection);
  _auth = auth;
  if (_auth) _authConnection = _auth->addListener(this, [this] { refresh(); });
  refresh();
}

bool OvRail::event(QEvent* e) {
  // ParentChange reports the rail's own parent; Show also catches a holder that was set further up
  // in the meantime.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) resolveAccount();
  return QWidget::event(e);
}

void OvRail::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), OvColors::railFill()); }

void OvRail::resizeEvent(QResizeEvent*) {
  // The content keeps the expanded width whatever the rail's own width, and the rail clips the
  // rest.
  _content->setGeometry(0, 0, kExpandedWidth, height());
  if (auto* edge = findChild<QWidget*>("railEdge", Qt::FindDirectChildrenOnly)) {
    edge->setGeometry(width() - 1, 0, 1, height());
    edge->raise();
  }
}
