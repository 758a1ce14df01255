// The whole root shown at 1280 × 860 over the recorded world, signed in: the rail's Places
// lists the account's three places with their temperatures; past the fourth alert poll,
// when the world's Iowa Tornado Warning has joined, none of them lists an alert; the detail
// draws its map; muting Fire weather at Moore sends the change; at 800 px the drawer's Places
// opens the phone layout.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QTest>

#include "screens/places/location_card.h"
#include "screens/places/location_detail.h"
#include "screens/places/locations_screen.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "screens/settings/place_alert_card.h"
#include "support/root_on_world.h"
#include "widgets/drawer.h"
#include "widgets/settings_controls.h"

using namespace std::chrono_literals;

namespace {

// Distinct colours in `image`, sampled; a drawn map has many, an empty well one.
int coloursIn(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

}  // namespace

TEST(PlacesAccountApp, TheAccountsPlacesTheirWarningMutesAndThePhoneLayout) {
  OvRootOnWorld root;
  ASSERT_TRUE(root.ready);
  root.signIn();
  ASSERT_TRUE(root.start({1280, 860}));
  OrvantaAppState* s = root.state();
  const auto scaffold = [&] { return root.scaffold(); };
  const auto places = [&] { return qobject_cast<LocationsScreen*>(s->currentScreen()); };
  const auto names = [&] {
    QStringList n;
    if (places() && places()->desktop())
      for (_Draggable* c : places()->desktop()->cards()) n << c->card()->nameText();
    return n;
  };

  ASSERT_TRUE(root.go(OvDestination::locations));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return names() == QStringList{"Norman", "Moore", "Oklahoma City"}; }, 10000))
      << names().join(", ").toStdString();
  LocationsDesktopLayout* d = places()->desktop();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (_Draggable* c : d->cards())
          if (!c->card()->conditions() || c->card()->conditions()->temperatureText().isEmpty())
            return false;
        return true;
      },
      10000))
      << [&] { QString q; for (auto& r : root.server.requestsTo("/weather")) q += QString::fromUtf8(r.rawQuery) + " | "; return q.toStdString(); }() << " weather requests; first card "
      << (d->cards()[0]->card()->conditions() ? "has" : "lacks") << " conditions; console "
      << s->conditions()->conditionsFor(d->cards()[0]->placeId()).has_value() << " ids "
      << d->cards()[0]->placeId() << " " << s->places()->conditionsFor(d->cards()[0]->placeId()).has_value();

  // The world's alerts are in Iowa. Past the fourth request for each place (when the world's
  // Tornado Warning joins the places under it) the account's Oklahoma places have none.
  const auto polled = [&] { return root.server.requestsTo("/alerts/at").size() >= 4 * 3; };
  for (int i = 0; i < 20 && !polled(); ++i) {
    root.clock.advance(30s);
    (void)QTest::qWaitFor(polled, 500);
  }
  ASSERT_TRUE(polled());
  OvRootOnWorld::turn();
  for (_Draggable* c : d->cards())
    EXPECT_TRUE(c->card()->alertLine().startsWith(QStringLiteral("No active alerts")))
        << c->card()->nameText().toStdString() << ": " << c->card()->alertLine().toStdString();

  // The detail of Moore draws its map from the world's tiles.
  QTest::mouseClick(d->cards()[1]->card(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return d->detail() && d->detail()->place().name == QStringLiteral("Moore"); }, 5000));
  LocationDetail* detail = d->detail();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return coloursIn(detail->preview()->grab().toImage()) >= 8; }, 15000))
      << "the preview stays one flat colour";
  OvRootOnWorld::turn();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/places-app-account.png"));

  // Fire weather muted at Moore goes to the account.
  root.server.clearRequests();
  ASSERT_TRUE(detail->alertCard());
  detail->alertCard()->openMutes();
  _PlaceMutesSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        OvRoute* top = root.navigator()->top();
        return top && (sheet = top->findChild<_PlaceMutesSheet*>()) != nullptr;
      },
      5000));
  root.navigator()->top()->settle();
  OvToggle* fire = nullptr;
  for (OvToggle* t : sheet->toggles())
    if (t->objectName() == QStringLiteral("fire")) fire = t;
  ASSERT_TRUE(fire);
  EXPECT_FALSE(fire->value());
  fire->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const FixtureRequest& r : root.server.requests())
          if (r.method == "PATCH" && r.path.startsWith(QStringLiteral("/notifications/places/")))
            return true;
        return false;
      },
      5000))
      << "no PATCH of Moore's mutes";
  root.navigator()->pop();

  // At 800 px the drawer's Places opens the phone layout.
  root.window.resize(800, 860);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scaffold() && !scaffold()->wide(); }, 5000));
  scaffold()->openDrawer();
  OvDrawerOverlay* overlay = scaffold()->drawer();
  ASSERT_TRUE(overlay && overlay->drawer());
  overlay->settle();
  QTest::mouseClick(overlay->drawer()->row(OvDestination::locations), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return places() && !places()->wide() && places()->phone(); }, 5000));
  // The selection crosses over: Moore's detail first, its back button leads to the list.
  LocationsPhoneLayout* phone = places()->phone();
  ASSERT_TRUE(QTest::qWaitFor([&] { return phone->showsDetail(); }, 5000));
  EXPECT_EQ(phone->titleText(), QStringLiteral("Moore"));
  QTest::mouseClick(phone->backButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return phone->cards().size() == 3; }, 5000))
      << phone->cards().size() << " cards";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isOpen(); }, 5000));
  overlay->settle();
  OvRootOnWorld::turn();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/places-app-phone.png"));
}
