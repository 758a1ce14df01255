/*
 * Shows the default tracking mode, the serial receiver card and, while the console reports a live
 * position, an alert card for that position. The section's sync() first refreshes the two fixed
 * parts, then creates, refreshes, replaces or removes the live card to match livePosition().
 * Picking a mode writes it to the settings in a spawned task, and TrackingTypeRow::sync() selects
 * whatever mode the settings hold.
 */
#include "screens/settings/delivery_section.h"

#include <QBoxLayout>
#include <QLabel>

#include "core/spawn.h"
#include "data/settings.h"
#include "screens/settings/place_alert_card.h"
#include "screens/settings/serial_gps_card.h"
#include "screens/settings/settings_rows.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/theme_host.h"
#include "widgets/layout_kit.h"
#include "widgets/settings_controls.h"

namespace {
constexpr char32_t kDeviceIcon = 57814;
}

TrackingTypeRow::TrackingTypeRow(SettingsConsole* console, bool compact, QWidget* parent)
    : QWidget(parent), _console(console) {
  setObjectName(QStringLiteral("tracking-type"));
  auto* inside = new QWidget;
  auto* col = new QVBoxLayout(inside);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  auto* icon = new QLabel(Ph::glyph(kDeviceIcon));
  icon->setObjectName(QStringLiteral("tracking-icon"));
  icon->setFont(Ph::font(18));
  line->addWidget(icon);
  auto* title = ovTextLabel(OvText::rowTitle(), QStringLiteral("Type Of Tracking"), false);
  title->setObjectName(QStringLiteral("tracking-title"));
  line->addWidget(title, 1);
  QList<OvSegment<OvLocationMode>> modes;
  // sync() uses the mode's numeric value as the segment index, so this order has to match the
  // values of the enum.
  for (OvLocationMode m : {OvLocationMode::off, OvLocationMode::basic, OvLocationMode::advance})
    modes << OvSegment<OvLocationMode>{m, label(m)};
  OvSegmentedOptions o;
  o.height = compact ? 28 : 27;
  o.padding = compact ? 9 : 10;
  o.gap = 5;
  QPointer<SettingsConsole> c = console;
  _picker = ovSegmented<OvLocationMode>(
      modes, console->settings()->defaultMode(),
      [c](OvLocationMode m) {
        // The mode in force already: nothing is stored and no notice shows.
        if (!c || m == c->settings()->defaultMode()) return;
        auto task = c->settings()->setDefaultMode(m);
        ovSpawn(c, std::move(task));
      },
      o);
  _picker->setObjectName(QStringLiteral("tracking-picker"));
  line->addWidget(_picker);
  col->addLayout(line);
  auto* note = ovTextLabel(OvText::note(), QStringLiteral("Basic is a single GPS point. Advance uses two to track bearing and speed. "
                     "This is how we issue alerts to your location, and the choice of fidelity "
                     "is yours."), true);
  note->setObjectName(QStringLiteral("tracking-note"));
  col->addWidget(note);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new OvSettingsWell(inside, 14));
  sync();
}

void TrackingTypeRow::sync() {
  if (!_console) return;
  const int i = int(_console->settings()->defaultMode());
  if (_picker->selected() != i) _picker->setSelected(i);
  // The icon is found by its object name, so that name has to stay the same as in the constructor.
  // The palette is written only when the accent colour differs, which spares a needless palette
  // change on a repeated sync().
  if (auto* icon = findChild<QLabel*>(QStringLiteral("tracking-icon"))) {
    QPalette p = icon->palette();
    if (p.color(QPalette::WindowText) != OvColors::accent300()) {
      p.setColor(QPalette::WindowText, OvColors::accent300());
      icon->setPalette(p);
    }
  }
}

DeliverySection::DeliverySection(SettingsConsole* console, bool compact, QWidget* parent)
    : OvSettingsSectionView(parent), _console(console), _compact(compact) {
  setObjectName(QStringLiteral("delivery-section"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(compact ? 14 : 16);
  _tracking = new TrackingTypeRow(console, compact);
  _column->addWidget(_tracking);
  _receiver = new SerialGpsCard(console, compact);
  _column->addWidget(_receiver);
  _column->addStretch(1);
  sync();
}

void DeliverySection::sync() {
  if (!_console) return;
  _tracking->sync();
  _receiver->sync();
  const std::optional<SavedLocation> live = _console->livePosition();
  // No live position: the card is hidden at once because deleteLater() waits for the event loop,
  // and the pointer is cleared so that liveCard() returns null and a later call builds a new card.
  if (!live) {
    if (_live) {
      _live->hide();
      _live->deleteLater();
      _live = nullptr;
    }
    return;
  }
  // The same place id keeps the existing card and only refreshes it. A different id falls through
  // and gets a card of its own.
  if (_live && _live->place().id == live->id) {
    _live->sync();
    return;
  }
  if (_live) _live->deleteLater();
  _live = new PlaceAlertCard(_console, *live, _compact, true);
  _live->setObjectName(QStringLiteral("live-position-card"));
  // Index 2 comes after the tracking row (0) and the receiver card (1), and before the closing
  // stretch. Adding a widget above means changing this number.
  _column->insertWidget(2, _live);
}
