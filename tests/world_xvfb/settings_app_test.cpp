// The whole root shown at 1280 × 860 on the recorded world's answers and sign-in provider,
// with the system browser scripted for http and a receiver on a pty: the rail opens
// Settings; Account signs in through the browser and the root's own loopback listener, and
// Places then lists the account's places; Delivery picks the pty port, whose NMEA brings a
// fix and the device position's card; Display, Dark darkens the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "data/saved_locations.h"
#include "screens/places/locations_screen.h"
#include "screens/settings/account_section.h"
#include "screens/settings/delivery_section.h"
#include "screens/settings/place_alert_card.h"
#include "screens/settings/serial_gps_card.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/units_section.h"
#include "sign_in_provider.h"
#include "support/consenting_browser.h"
#include "support/print.h"
#include "support/root_on_world.h"
#include "support/segment_labels.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "widgets/drawer.h"
#include "widgets/nav_row.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/rail.h"
#include "widgets/settings_controls.h"

using namespace std::chrono_literals;

namespace {

std::string withChecksum(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

int brightness(const QImage& image, QPoint at) { return qGray(image.pixel(at)); }

}  // namespace

TEST(SettingsApp, AccountDeliveryAndDisplayOnTheWorld) {
  // Made before the root so they outlive it.
  QTemporaryDir ptys;
  OvPtyGps gps(ptys.filePath("ttyACM0"));
  SignInProvider provider;
  ConsentingBrowser browser;
  OvRootOnWorld root(OvThemeChoice::light);
  ASSERT_TRUE(root.ready);
  provider.attach(root.server);
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
  const auto restore =
      qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });
  OvFakeClock& clock = root.clock;
  root.ports.choices = {{gps.port(), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
                         QStringLiteral("u-blox AG"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
                         true}};
  ASSERT_TRUE(root.start({1280, 860}));
  QWidget& window = root.window;
  OrvantaAppState* s = root.state();
  const auto turn = [] { OvRootOnWorld::turn(); };
  const auto rail = [&]() -> OvRail* {
    auto* nav = s->currentScreen() ? s->currentScreen()->findChild<OvNavScaffold*>() : nullptr;
    return nav ? nav->rail() : nullptr;
  };
  const auto settings = [&] { return qobject_cast<SettingsScreen*>(s->currentScreen()); };
  const auto grab = [&](const char* name) {
    turn();
    window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name);
  };

  // The rail's Settings entry.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rail() && rail()->isVisible(); }, 10000));
  QTest::mouseClick(rail()->row(OvDestination::settings), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings() && settings()->desktop(); }, 5000));

  // Account: the browser signs in; the email shows and the account's places come in.
  QTest::mouseClick(settings()->desktop()->sectionRow(OvSettingsSection::account), Qt::LeftButton);
  AccountSection* account = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (account = qobject_cast<AccountSection*>(settings()->desktop()->body())); },
      5000));
  EXPECT_EQ(account->titleText(), "Not signed in");
  QTest::mouseClick(account->button(), Qt::LeftButton);
  const bool signedIn = QTest::qWaitFor(
      [&] {
        account = qobject_cast<AccountSection*>(settings()->desktop()->body());
        return account && account->titleText() == "spotter@example.org";
      },
      20000);
  ASSERT_TRUE(signedIn) << (account ? account->titleText() + " / " + account->noteText() : QString())
                               .toStdString()
                        << " browser opened " << browser.opened.size();
  EXPECT_NE(account->profileRow(), nullptr);
  EXPECT_NE(account->outboxRow(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QStringList names;
        for (const SavedLocation& p : s->locations()->places()) names << p.name;
        return names.contains("Moore") && names.contains("Oklahoma City");
      },
      10000));
  grab("settings-app-account.png");

  // Delivery: the pty port, its NMEA, a fix and the device position's card.
  QTest::mouseClick(settings()->desktop()->sectionRow(OvSettingsSection::delivery), Qt::LeftButton);
  DeliverySection* delivery = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        delivery = qobject_cast<DeliverySection*>(settings()->desktop()->body());
        return delivery && delivery->receiver()->portRow(gps.port());
      },
      5000));
  QTest::mouseClick(delivery->receiver()->portRow(gps.port()), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivery->receiver()->pillText() == "SEARCHING"; }, 5000));
  ASSERT_TRUE(gps.write(QByteArray::fromStdString(
      withChecksum("GPGGA,192400,3513.356,N,09726.370,W,1,08,1.2,357.0,M,-26.0,M,,"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivery->receiver()->pillText() == "FIX"; }, 5000));
  EXPECT_EQ(delivery->receiver()->firstLine(), "35.22260, -97.43950");
  // The next alert refresh watches the device position too.
  clock.advance(30s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivery->liveCard() != nullptr; }, 10000));
  // For the picture: a fresh fix after the clock moved on, and the world's arrival popups out
  // of the way.
  ASSERT_TRUE(gps.write(QByteArray::fromStdString(
      withChecksum("GPGGA,192430,3513.356,N,09726.370,W,1,08,1.2,357.0,M,-26.0,M,,"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivery->receiver()->pillText() == "FIX"; }, 5000));
  root.dismissArrivals();
  grab("settings-app-delivery.png");

  // Places lists the account's places.
  QTest::mouseClick(rail()->row(OvDestination::locations), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* places = qobject_cast<LocationsScreen*>(s->currentScreen());
        return places && places->desktop() && places->desktop()->cards().size() >= 3;
      },
      5000));
  grab("settings-app-places.png");

  // Display, Dark: the window darkens.
  QTest::mouseClick(rail()->row(OvDestination::settings), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings() && settings()->desktop(); }, 5000));
  QTest::mouseClick(settings()->desktop()->sectionRow(OvSettingsSection::units), Qt::LeftButton);
  UnitsSection* units = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (units = qobject_cast<UnitsSection*>(settings()->desktop()->body())); }, 5000));
  turn();
  const QPoint paneAt(1200, 820);
  const int before = brightness(window.grab().toImage(), paneAt);
  QTest::mouseClick(units->theme()->control()->buttons()[2], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return &OvColors::current() == &OvPalette::dark; }, 5000));
  turn();
  const int after = brightness(window.grab().toImage(), paneAt);
  EXPECT_LT(after + 80, before) << before << " -> " << after;
  grab("settings-app-display-dark.png");
}

// At the least window width the Delivery page's six rates show their short labels, each
// whole inside its segment and the row inside the window, light and dark; widened to
// 1280 the same page shares the row among the full numbers.
TEST(SettingsApp, DeliveryRatesAreWholeAtTheLeastWidthAndInFullWhenWide) {
  OvRootOnWorld root(OvThemeChoice::light);
  ASSERT_TRUE(root.ready);
  ASSERT_TRUE(root.start({420, 860}));
  QWidget& window = root.window;
  OrvantaAppState* s = root.state();
  const auto settings = [&] { return qobject_cast<SettingsScreen*>(s->currentScreen()); };
  const auto scaffold = [&] { return root.scaffold(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return scaffold() && !scaffold()->wide(); }, 10000));
  root.dismissArrivals();

  // The drawer's Settings, then the menu's Delivery.
  scaffold()->openDrawer();
  OvDrawerOverlay* overlay = scaffold()->drawer();
  ASSERT_TRUE(overlay && overlay->drawer());
  overlay->settle();
  QTest::mouseClick(overlay->drawer()->row(OvDestination::settings), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings() && settings()->phone(); }, 5000));
  QWidget* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (row = settings()->phone()->menuRow(OvSettingsSection::delivery)); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isOpen(); }, 5000));
  QTest::mouseClick(row, Qt::LeftButton);
  DeliverySection* delivery = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        delivery = settings()->phone() ? qobject_cast<DeliverySection*>(settings()->phone()->body())
                                       : nullptr;
        return delivery && delivery->receiver()->isVisible();
      },
      5000));

  const QStringList full{"4800", "9600", "19200", "38400", "57600", "115200"};
  const QStringList shortened{"4.8k", "9.6k", "19.2k", "38.4k", "57.6k", "115k"};
  const auto expectWhole = [&](const QStringList& labels) {
    OvSegmented* rates = delivery->receiver()->rates();
    EXPECT_EQ(rates->shownLabels(), labels);
    EXPECT_EQ(ovCutSegmentLabels(*rates), QStringList());
    // The last segment ends inside the well that holds the row and inside the window.
    QAbstractButton* last = rates->buttons().last();
    const int right = last->mapTo(&window, QPoint(last->width(), 0)).x();
    const QWidget* well = rates->parentWidget()->parentWidget();
    EXPECT_LE(right, well->mapTo(&window, QPoint(well->width(), 0)).x());
    EXPECT_LE(right, window.width());
  };
  const auto grab = [&](const char* name) {
    OvRootOnWorld::turn();
    if (auto* scroll = settings()->phone() ? settings()->phone()->list() : nullptr)
      scroll->ensureWidgetVisible(delivery->receiver()->rates(), 0, 120);
    OvRootOnWorld::turn();
    window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name);
  };
  {
    SCOPED_TRACE("420, light");
    expectWhole(shortened);
    grab("settings-delivery-narrow.png");
  }
  {
    SCOPED_TRACE("420, dark");
    ovRunTask(s->settings()->setThemeChoice(OvThemeChoice::dark));
    ASSERT_TRUE(QTest::qWaitFor([&] { return &OvColors::current() == &OvPalette::dark; }, 5000));
    OvRootOnWorld::turn();
    delivery = qobject_cast<DeliverySection*>(settings()->phone()->body());
    ASSERT_TRUE(delivery);
    expectWhole(shortened);
    grab("settings-delivery-narrow-dark.png");
  }
  {
    SCOPED_TRACE("1280, dark");
    window.resize(1280, 860);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          delivery = settings() && settings()->desktop()
                         ? qobject_cast<DeliverySection*>(settings()->desktop()->body())
                         : nullptr;
          return delivery && delivery->receiver()->isVisible();
        },
        5000));
    OvRootOnWorld::turn();
    expectWhole(full);
    if (QScrollArea* pane = settings()->desktop()->pane())
      pane->ensureWidgetVisible(delivery->receiver()->rates(), 0, 120);
    OvRootOnWorld::turn();
    window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/settings-delivery-wide-dark.png"));
  }
}

// Signed in from the start, with the app's spotter session: the first time Account is
// shown it already holds the outbox row, before anything else changes.
TEST(SettingsApp, TheOutboxRowIsThereTheFirstTimeAccountIsShown) {
  OvRootOnWorld root(OvThemeChoice::light);
  ASSERT_TRUE(root.ready);
  root.signIn();
  ASSERT_TRUE(root.start({1280, 860}));
  OrvantaAppState* s = root.state();
  const auto settings = [&] { return qobject_cast<SettingsScreen*>(s->currentScreen()); };
  ASSERT_TRUE(root.go(OvDestination::settings));
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings() && settings()->desktop(); }, 5000));
  root.dismissArrivals();
  QTest::mouseClick(settings()->desktop()->sectionRow(OvSettingsSection::account), Qt::LeftButton);
  AccountSection* account = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        account = qobject_cast<AccountSection*>(settings()->desktop()->body());
        return account && account->isVisible();
      },
      5000));
  ASSERT_NE(account->outboxRow(), nullptr);
  EXPECT_EQ(account->outboxRow()->title(), "Report outbox");
  OvRootOnWorld::turn(1);
  EXPECT_TRUE(account->outboxRow()->isVisible());
  OvRootOnWorld::turn();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/settings-account-first.png"));
}
