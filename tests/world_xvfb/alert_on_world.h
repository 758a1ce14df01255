#pragma once
// The alerts screen of the root on the recorded world, its arrivals dismissed, with the alert
// `event` opened from its card as the user clicks it.
#include <QTest>

#include "screens/alerts/alerts_screen.h"
#include "screens/alerts/widgets/alert_cards.h"
#include "state/alerts_console.h"
#include "state/radar_console.h"
#include "support/root_on_world.h"
#include "support/run_task.h"

// The detail showing it; null when the card or its detail did not come.
inline _AlertDetail* ovOpenAlertOnWorld(OvRootOnWorld& root, const QString& event) {
  OrvantaAppState* s = root.state();
  if (!QTest::qWaitFor([&] { return s->alerts()->loaded(); }, 10000)) return nullptr;
  s->radar()->go(OvDestination::alerts);  // as the rail's or the drawer's entry does
  AlertsScreen* screen = nullptr;
  AlertCard* card = nullptr;
  const bool found = QTest::qWaitFor(
      [&] {
        root.dismissArrivals();
        screen = root.window.findChild<AlertsScreen*>();
        if (!screen || !screen->isVisible() || root.navigator()->top()) return false;
        _AlertList* list = screen->wide() ? screen->desktop()->list() : screen->phone()->list();
        card = nullptr;
        for (AlertCard* c : list->cards())
          if (c->scoped().alert.event == event) card = c;
        // The Tornado Warning joins the world's answers after start-up: a refresh brings it.
        if (!card) ovRunTask(s->alerts()->refresh());
        return card != nullptr;
      },
      20000);
  if (!found) return nullptr;
  const long long id = card->scoped().alert.id;
  QTest::mouseClick(card, Qt::LeftButton);
  _AlertDetail* detail = screen->wide() ? screen->desktop()->detail() : screen->phone()->detail();
  if (!QTest::qWaitFor([&] { return detail->isVisible() && detail->shownId() == id; }))
    return nullptr;
  return detail;
}
