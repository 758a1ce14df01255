/*
 * Builds the bar at the top of a spotter page, with a back button that closes the route the bar
 * sits in. Theme-dependent looks are set in _restyle() alone, once at construction and again on
 * each theme event.
 */
#include "screens/spotter/page_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"

SpotterPageBar::SpotterPageBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 16, 0);
  row->setSpacing(8);
  auto* back = new OvFocusPushButton(Ph::glyph(0xE058));
  back->setFocusRingRadius(22);
  _back = back;
  _back->setObjectName(QStringLiteral("back"));
  _back->setAccessibleName(QStringLiteral("Back"));
  _back->setFont(Ph::font(20));
  _back->setFixedSize(44, 44);
  _back->setFlat(true);
  _back->setCursor(Qt::PointingHandCursor);
  connect(_back, &QPushButton::clicked, this, [this] {
    // Looked up at the click, since the bar is built before its page is on a route; without a
    // route the click does nothing.
    if (OvRoute* route = OvRoute::of(this)) route->close();
  });
  row->addWidget(_back);
  _title = new QLabel(title);
  _title->setObjectName(QStringLiteral("title"));
  _title->setTextFormat(Qt::PlainText);
  row->addWidget(_title, 1);
  // Has to come last: _restyle() uses both _title and _back, which hold no valid pointer before
  // this.
  _restyle();
}

bool SpotterPageBar::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

void SpotterPageBar::_restyle() {
  OvText::panelTitle().applyTo(_title);
  // The radius is half the 44-pixel button, so the hover fill is a circle.
  _back->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; "
                     "color: %1; border-radius: 22px; }"
                     "QPushButton:hover { background: %2; }")
          .arg(OvColors::text().name(), OvColors::accentRow().name(QColor::HexArgb)));
}
