/*
 * A round button that flips the stored theme choice and shows the icon for the theme in force. It
 * works only once a settings scope is found above it, so the lookup runs at construction, again
 * from the event loop, and on reparenting or showing until it succeeds. The click only writes the
 * setting; tooltip, accessible name and icon are refreshed when a theme event arrives.
 */
#include "widgets/theme_toggle.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "data/settings.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/theme_host.h"
#include "widgets/scopes.h"

OvThemeToggle::OvThemeToggle(QWidget* parent) : OvFocusButton(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The settings are held by a QPointer and can be gone by the time of a click.
    if (!_settings) return;
    _settings->setThemeChoice(OvColors::current().isDark() ? OvThemeChoice::light
                                                           : OvThemeChoice::dark);
  });
  resolveSettings();
  // Placed in the tree after construction as a rule: look for the scope once it is.
  QTimer::singleShot(0, this, [this] { resolveSettings(); });
}

QString OvThemeToggle::text() {
  return QStringLiteral("Switch to the %1 theme")
      .arg(OvColors::current().isDark() ? QStringLiteral("light") : QStringLiteral("dark"));
}

QSize OvThemeToggle::sizeHint() const { return _settings ? QSize(kSize, kSize) : QSize(0, 0); }

void OvThemeToggle::resolveSettings() {
  _settings = OvSettingsScope::maybeOf(this);
  // Without settings there is nothing to switch: no toggle and no space for it.
  // (Zero-sized rather than hidden, so it still hears when it is shown under a scope.)
  setFixedSize(_settings ? QSize(kSize, kSize) : QSize(0, 0));
  // Disabled along with the zero size, so a toggle without settings cannot be reached by keyboard
  // either.
  setEnabled(_settings != nullptr);
  refresh();
}

void OvThemeToggle::refresh() {
  setToolTip(text());
  setAccessibleName(text());
  update();
}

bool OvThemeToggle::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      // A scope already found is kept; the lookup repeats only while there is none or after the
      // settings object was destroyed.
      if (!_settings) resolveSettings();
      break;
    case QEvent::HoverEnter:
      _hover = true;
      update();
      break;
    case QEvent::HoverLeave:
      _hover = false;
      update();
      break;
    default:
      // The tooltip and accessible name mention the opposite theme, so they have to be rewritten
      // along with the repaint.
      if (e->type() == OvThemeEvent::type()) refresh();
  }
  return OvFocusButton::event(e);
}

// Only the inscribed circle reacts: the corner (0,0) is 22 away on both axes, and 968 exceeds 484,
// so a click there misses.
bool OvThemeToggle::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= (kSize / 2.0) * (kSize / 2.0);
}

OvRingShape OvThemeToggle::focusRingShape() const {
  QRectF box(rect());
  // Clips to the parent's area in this widget's coordinates: a toggle at y = -4 in a parent 36
  // high leaves a box 36 high and a ring radius of 18.
  if (const QWidget* parent = parentWidget())
    box &= QRectF(QRect(mapFromParent(QPoint(0, 0)), parent->size()));
  return {box, std::min(box.width(), box.height()) / 2.0};
}

void OvThemeToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!_settings) return;
  if (_hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.06));
    p.drawEllipse(QRectF(rect()));
  }
  const char32_t icon = OvColors::current().isDark() ? 0xE472 : 0xE330;
  p.setFont(Ph::font(kIconSize));
  p.setPen(OvColors::neutral400());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(icon));
}
