// The real program on the recorded world (scripts/run, nothing saved) walked with the keyboard
// alone, as the X server's keyboard gives the keys: at 1280 wide and light, Tab to the rail's
// Places row and Space, Red Oak added through "Watch a place" and its card opened with Space,
// then the rail's Alerts row and the first alert card, whose detail opens; at 420 wide and
// dark, the menu button, the drawer and its Alerts row, from Home and from the Map; at 1280,
// signed in, a spotter report filed from the Map's "File report" to the end, and a relay with a
// place from its search. The ring shows at each stop, and where the screen holds still nothing
// else changes when the focus arrives. After every key the focus holds as the in-process walks
// have it, seen from outside: on a shown, named object of the accessibility tree inside the
// window, with its ring (a field: its focus border) on the screen.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "world_xvfb/accessible_texts.h"
#include "world_xvfb/session_keyring.h"
#include "core/prefs.h"
#include "data/settings.h"
#include "support/keyboard_focus.h"
#include "support/norman_world.h"
#include "support/program_screen.h"
#include "support/saved_places.h"
#include "theme/palette.h"
#include "world_xvfb/x_windows.h"

namespace {

// Keys as the user's keyboard gives them.
constexpr auto pressKey = ovPressKey;
constexpr auto typeText = ovTypeText;

QImage look(const QRect& window) {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(window);
}

// The program's window as the screen shows it once two looks 150 ms apart agree (at most 4 s).
QImage settled(const QRect& window) {
  QImage last = look(window);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 4000) {
    QTest::qWait(150);
    QImage now = look(window);
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

// The program started on the recorded world with no place saved, announcements off (no
// arrival pop-up takes the focus) and the given theme, its window shown `width` wide.
struct KeyboardWorld {
  OvAccessibleTexts texts;
  std::optional<OvNormanWorld> world;
  QRect window;
  QColor ring;
  const OvPalette* palette = &OvPalette::light;

  QTemporaryDir keyring;

  // `signIn`: with an unlocked keyring and the world's sign-in browser, so the program can sign
  // in as the world's spotter. `redOak`: Red Oak, Iowa saved.
  [[nodiscard]] bool start(OvThemeChoice theme, int width, bool signIn = false,
                           bool redOak = false) {
    if (!texts.start()) return false;
    QProcessEnvironment extra = texts.environment();
    if (signIn) {
      if (!ovStartKeyring(texts.sessionAddress(), keyring)) return failed("no keyring");
      extra.insert(QStringLiteral("BROWSER"),
                   QStringLiteral(ORVANTA_SOURCE_DIR "/tools/sign_in_browser.py"));
    }
    palette = theme == OvThemeChoice::dark ? &OvPalette::dark : &OvPalette::light;
    ring = palette->accent400;
    world.emplace(
        [theme, redOak](OvIniPrefs& prefs) {
          OvSettings settings(&prefs);
          QCoro::waitFor(settings.setThemeChoice(theme));
          QCoro::waitFor(settings.setDefaultMode(OvLocationMode::off));
          return redOak ? ovPlantPlaces(prefs, {ovRedOakPlace()}) : ovPlantPlaces(prefs, {});
        },
        extra);
    QImage screen;
    if (!world->started) return failed("the world did not start");
    if (!ovWaitForWindow(screen, window)) return failed("no window");
    if (width < window.width() && !ovNarrowWindow(width, screen, window))
      return failed(QStringLiteral("the window stayed %1 wide").arg(window.width()));
    // Up and drawn: Home asks for a place, or shows the one saved.
    const QString home = redOak ? QStringLiteral("Red Oak") : QStringLiteral("Save a place");
    return QTest::qWaitFor([&] { return texts.extentsOf(home).has_value(); }, 20000) ||
           failed("Home does not show " + home);
  }
  QString why;
  bool failed(const QString& reason) {
    why = reason;
    return false;
  }

  // Whether a ring (2 px in a ring's ink), or for a text field its focus border (1 px in an
  // accent), runs round `box` on `image`: found on at least three sides, scanning each side at
  // its middle or an eighth or a quarter along (the tree gives a clipped row, as the collapsed
  // rail's, its whole box) from a little outside the box (a frameless field's border is its
  // box's) inwards.
  bool ringAround(const QImage& image, const QRect& box, bool field) const {
    std::vector<QColor> inks{palette->accent400, palette->onAccent};
    if (field) inks = {palette->accent, palette->accent600, palette->accent400};
    const int run = field ? 1 : 2;
    const int outside = field ? 40 : 3;
    const auto inked = [&](QPoint p) {
      if (!image.rect().contains(p)) return false;
      const QRgb px = image.pixel(p);
      return std::any_of(inks.begin(), inks.end(), [px](const QColor& c) {
        return std::abs(qRed(px) - c.red()) <= 24 && std::abs(qGreen(px) - c.green()) <= 24 &&
               std::abs(qBlue(px) - c.blue()) <= 24;
      });
    };
    int sides = 0;
    for (int side = 0; side < 4; ++side) {
      const int depth = (side < 2 ? box.height() : box.width()) / 3;
      bool found = false;
      for (const double along : {0.5, 0.125, 0.25})
        found = found || ovRunOfPixels(ovAcrossSide(box, side, depth + 1, outside, along), run, inked);
      sides += found ? 1 : 0;
    }
    return sides >= 3;
  }

  // What is wrong with the focus now, as the accessibility tree and the screen show it; empty
  // when it holds.
  QString focusFault() const {
    const std::optional<OvAccessibleTexts::Focused> f = texts.focused();
    if (!f) return QStringLiteral("the focus is on nothing");
    if (f->name.trimmed().isEmpty())
      return QStringLiteral("the focus is on an object without a name, a ") + f->role;
    if (!f->extents || f->extents->isEmpty()) return f->name + QStringLiteral(" lies nowhere");
    const QRect box = f->extents->translated(-window.topLeft());
    if (!QRect(QPoint(), window.size()).contains(box.center()))
      return f->name + QStringLiteral(" lies outside the window");
    const bool field = f->role.contains(QStringLiteral("text")) || f->role == QStringLiteral("entry");
    if (!ringAround(look(window), box, field)) return f->name + QStringLiteral(" shows no ring");
    return {};
  }
  // After `key`: the focus holds (drawn a moment after it moved: looked at for up to 5 s).
  void expectFocusHolds(const QString& key) {
    QString fault;
    (void)QTest::qWaitFor(
        [&] {
          fault = focusFault();
          return fault.isEmpty();
        },
        5000);
    EXPECT_TRUE(fault.isEmpty()) << "after " << key.toStdString() << ": " << fault.toStdString();
  }
  // A key as the user gives it, the focus holding after it.
  void press(const QString& key) {
    pressKey(key);
    expectFocusHolds(key);
  }
  void type(const QString& text) {
    typeText(text);
    expectFocusHolds(QStringLiteral("typing ") + text);
  }

  // Presses `key` until the ring shows on a box `wanted` takes (window coordinates), and
  // returns that box, the looks before and after its last press and the ring that press took
  // away; none after `most`.
  struct Stop {
    QRect box;
    QImage before, after;
    std::optional<QRect> gone;
    // Pixels changed by that press off both rings, `radius` being how round a ring is at
    // its size: what moved when the focus arrived.
    int movedOffTheRings(const std::function<double(QRect)>& radius) const {
      std::vector<OvRingOutline> rings{{box, radius(box)}};
      if (gone) rings.push_back({*gone, radius(*gone)});
      return ovChangedOffRing(before, after, rings);
    }
  };
  std::optional<Stop> pressUntil(const QString& key, const std::function<bool(QRect)>& wanted,
                                 int most = 24) {
    QImage before = settled(window);
    for (int i = 0; i < most; ++i) {
      const auto from = texts.focus();
      pressKey(key);
      // A loaded machine may take the press late: the next press waits until the focus has
      // moved, else the two would land together and skip a stop.
      (void)QTest::qWaitFor([&] { return texts.focus() != from; }, 20000);
      // It may draw it later still, and a stop that draws no ring shows nothing: the look
      // waits a while for a change before it settles.
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 2500 && look(window) == before) QTest::qWait(50);
      QImage after = settled(window);
      expectFocusHolds(key);
      const std::optional<QRect> box = ovNewRing(before, after, ring);
      if (box && wanted(*box) && ovRingSides(after, *box, ring) == 4)
        return Stop{*box, before, after, ovNewRing(after, before, ring)};
      before = std::move(after);
    }
    return std::nullopt;
  }
  bool shows(const QString& name) const { return texts.shownNames().contains(name); }

  // Presses `key` until the focus is on the object named `name`; false after `most` presses.
  [[nodiscard]] bool pressToName(const QString& key, const QString& name, int most = 40) {
    std::optional<QString> at = texts.focus();
    for (int i = 0; i < most; ++i) {
      pressKey(key);
      // One walk of the shown tree per look: on a loaded machine the next press waits until the
      // focus has moved.
      std::optional<std::pair<QString, QString>> now;
      (void)QTest::qWaitFor(
          [&] {
            now = texts.focusAndName();
            return now && now->first != at;
          },
          20000);
      expectFocusHolds(key);
      if (!now) continue;
      at = now->first;
      if (now->second == name) return true;
    }
    why = QStringLiteral("%1 not reached with %2; the focus is on %3")
              .arg(name, key, texts.focusName().value_or(QStringLiteral("nothing")));
    return false;
  }
  static inline const QString kFileReport = QStringLiteral("File a spotter report");

  // Signed in through the rail's account row and the Account section's button (which, made
  // again as Sign out, keeps the focus), then the rail's Map row and Backtab to "File report",
  // ringed, Space on it, and `choice` on its sheet by Tab and Space: the stop on File report;
  // none, with `why`, when a step fails.
  std::optional<Stop> openFileReportAs(const QString& choice) {
    if (!pressToName(QStringLiteral("Tab"), QStringLiteral("Sign in"))) return std::nullopt;
    press(QStringLiteral("space"));
    if (!pressToName(QStringLiteral("Tab"), QStringLiteral("Sign in to Orvanta"))) return std::nullopt;
    press(QStringLiteral("space"));
    if (!texts.waitForName(QStringLiteral("spotter@example.org"), 30000)) {
      failed(QStringLiteral("not signed in"));
      return std::nullopt;
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return texts.focusName() == QStringLiteral("Sign out of Orvanta"); }, 10000))
        << texts.focusName().value_or(QStringLiteral("nothing")).toStdString();
    // The map with its playback row and "File report".
    if (!pressToName(QStringLiteral("Shift_L+Tab"), QStringLiteral("Map"))) return std::nullopt;
    press(QStringLiteral("space"));
    if (!QTest::qWaitFor(
            [&] { return shows(QStringLiteral("Play the radar loop")) && shows(kFileReport); },
            30000)) {
      failed(QStringLiteral("no playback row or no File report"));
      return std::nullopt;
    }
    const auto report = pressUntil(QStringLiteral("Shift_L+Tab"), [&](QRect box) {
      const std::optional<QRect> button = boxOf(kFileReport);
      return button && button->adjusted(-2, -2, 2, 2).contains(box);
    });
    if (!report) {
      failed(QStringLiteral("no ring on File report"));
      return std::nullopt;
    }
    press(QStringLiteral("space"));
    if (!pressToName(QStringLiteral("Tab"), choice)) return std::nullopt;
    press(QStringLiteral("space"));
    return report;
  }

  // From the types' search: a wall cloud typed and taken with Enter, its detail answered (the
  // details' first control holds the focus: the answer is one Tab on), Next onto Where.
  [[nodiscard]] bool wallCloudOnToWhere() {
    type(QStringLiteral("wall cloud"));
    press(QStringLiteral("Return"));
    const QString rotation = QStringLiteral("Rotation was visible and persisted");
    if (!texts.waitForName(rotation)) return failed(QStringLiteral("no wall cloud details"));
    if (!pressToName(QStringLiteral("Tab"), rotation)) return false;
    press(QStringLiteral("space"));
    if (!pressToName(QStringLiteral("Tab"), QStringLiteral("Next: Where"))) return false;
    press(QStringLiteral("space"));
    return texts.waitForName(QStringLiteral("Next: Photo")) || failed(QStringLiteral("no Where"));
  }

  // From Where: Tab on to "Next: Photo", the photo skipped, and the focus on `send`.
  [[nodiscard]] bool skipPhotoOnTo(const QString& send) {
    if (!pressToName(QStringLiteral("Tab"), QStringLiteral("Next: Photo"))) return false;
    press(QStringLiteral("space"));
    if (!QTest::qWaitFor([&] { return texts.focusName() == QStringLiteral("Skip photo"); }, 10000))
      return failed(QStringLiteral("Skip photo not focused"));
    press(QStringLiteral("space"));
    return QTest::qWaitFor([&] { return texts.focusName() == send; }, 10000) ||
           failed(send + QStringLiteral(" not focused"));
  }

  // Once the report is sent: "Filed. It is on the map." drawn over the map where it stood before
  // the wizard (`report` has that look), the report posted, and the focus and its ring back on
  // File report. The window's look is saved as `grab` in the build folder.
  void expectFiledBackOnTheMap(const Stop& report, const QString& grab) {
    const QString filedText = QStringLiteral("Filed. It is on the map.");
    ASSERT_TRUE(texts.waitForName(filedText, 20000))
        << texts.shownNames().join(QStringLiteral(" | ")).toStdString();
    const QImage filed = settled(window);
    filed.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + grab);
    EXPECT_TRUE(world->text().contains(QStringLiteral("POST /spotter/reports")));
    const std::optional<QRect> said = boxOf(filedText);
    ASSERT_TRUE(said);
    EXPECT_GT(ovChangedOffRing(report.after.copy(*said), filed.copy(*said), {}),
              said->width() * said->height() / 20);
    EXPECT_EQ(texts.focusName(), kFileReport);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ovRingSides(settled(window), report.box, ring) == 4; }, 15000))
        << "no ring on File report after filing";
  }

  // The box of the shown object named `name`, in the window.
  std::optional<QRect> boxOf(const QString& name) const {
    const std::optional<QRect> box = texts.extentsOf(name);
    if (!box) return std::nullopt;
    return box->translated(-window.topLeft());
  }
};

bool near(int value, int wanted, int slack = 3) { return std::abs(value - wanted) <= slack; }

}  // namespace

TEST(KeyboardApp, TheRailAPlaceAndAnAlertByKeyboardAlone) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::light, 1280))
      << k.texts.error().toStdString() << k.why.toStdString();
  const auto railRow = [&](const QString& name) {
    return [&, name](QRect box) {
      const std::optional<QRect> row = k.texts.extentsOf(name);
      return row && box.left() == 0 && near(box.width(), 58) &&
             near(box.top(), row->top() - k.window.top()) && near(box.height(), row->height());
    };
  };

  // Home, nothing saved, holds still: the ring on the rail's Places row is all that changes.
  auto places = k.pressUntil(QStringLiteral("Tab"), railRow(QStringLiteral("Places")));
  ASSERT_TRUE(places) << "no ring on the rail's Places row";
  places->after.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-rail-focus.png"));
  EXPECT_EQ(places->movedOffTheRings([](QRect) { return 0.0; }), 0);
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return k.shows(QStringLiteral("No places saved yet")); }, 10000));

  // The toolbar's add button, the dialog, "Red Oak", and the second result: Red Oak, Iowa.
  const auto add = k.pressUntil(QStringLiteral("Tab"), [&](QRect box) {
    return box.top() < 52 && box.left() > k.window.width() / 2 && box.height() < 44;
  });
  ASSERT_TRUE(add) << "no ring on the toolbar's add button";
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Watch a place")); }, 10000));
  k.type(QStringLiteral("Red Oak"));
  // Rows of a search for part of the name would be replaced under the focus by the whole
  // name's: the walk goes on only with the one search, for all of it.
  const auto searches = [&] {
    return k.world->text().count(QStringLiteral("GET /locations/search?"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Red Oak, Iowa")); }, 10000));
  ASSERT_EQ(searches(), 1);
  ASSERT_TRUE(k.world->text().contains(QStringLiteral("GET /locations/search?q=Red%20Oak&")));
  const auto firstRow = k.pressUntil(
      QStringLiteral("Tab"), [](QRect) { return true; }, 1);
  ASSERT_TRUE(firstRow) << "the first Tab from the field shows no ring";
  const std::optional<QRect> texas = k.texts.extentsOf(QStringLiteral("Red Oak, Texas"));
  ASSERT_TRUE(texas);
  EXPECT_TRUE(near(firstRow->box.top(), texas->top() - k.window.top()));
  const auto iowa = k.pressUntil(
      QStringLiteral("Tab"), [](QRect) { return true; }, 1);
  ASSERT_TRUE(iowa);
  EXPECT_TRUE(near(iowa->box.top(), firstRow->box.bottom() + 3, 4));
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !k.shows(QStringLiteral("Watch a place")) && k.shows(QStringLiteral("Red Oak"));
      },
      10000));

  // Red Oak's card, one Tab past the list's scroll area, ringed; Space opens it.
  const auto card = k.pressUntil(QStringLiteral("Tab"), [&](QRect box) {
    return box.left() > 58 && box.right() < k.window.width() - 392 && box.width() > 400 &&
           box.height() > 60;
  });
  ASSERT_TRUE(card) << "no ring on Red Oak's card";
  card->after.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-add-place.png"));
  k.press(QStringLiteral("space"));

  // The world's Tornado Warning joins Red Oak's alerts from its fourth poll: the list is
  // walked once it stands.
  const auto polls = [&] {
    return k.world->text().count(QStringLiteral("GET /alerts/at?lat=41.00972&lon=-95.22555"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return polls() >= 4; }, 150000)) << polls() << " polls";
  const auto alertsRow =
      k.pressUntil(QStringLiteral("Shift_L+Tab"), railRow(QStringLiteral("Alerts, 2")));
  ASSERT_TRUE(alertsRow) << "no ring on the rail's Alerts row";
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Select an alert")); }, 10000));

  // The first alert card: ringed, and Space opens its detail.
  const auto alert = k.pressUntil(QStringLiteral("Tab"), [&](QRect box) {
    return near(box.height(), 104) && box.width() > 300 && box.left() >= 57;
  });
  ASSERT_TRUE(alert) << "no ring on an alert card";
  const std::optional<QRect> tornado = k.texts.extentsOf(QStringLiteral("Tornado Warning"));
  EXPECT_TRUE(tornado && alert->box.contains(tornado->center() - k.window.topLeft()))
      << "the ringed card is not the first, the Tornado Warning";
  alert->after.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-alert-card.png"));
  k.press(QStringLiteral("space"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return !k.shows(QStringLiteral("Select an alert")) &&
               k.shows(QStringLiteral("RAW PRODUCT TEXT"));
      },
      10000))
      << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
}

TEST(KeyboardApp, TheDrawerByKeyboardAloneAt420Dark) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::dark, 420))
      << k.texts.error().toStdString() << k.why.toStdString();
  // Home and the drawer hold still: only the rings change as the focus moves. The menu
  // button's corners are rounded 8 px, the theme toggle is round, the drawer's rows square.
  const auto radius = [](QRect box) {
    return near(box.width(), 44) ? 22.0 : box.width() < 40 ? 8.0 : 0.0;
  };
  const auto menu = k.pressUntil(QStringLiteral("Tab"), [](QRect box) {
    return box.top() < 20 && box.left() < 20 && near(box.width(), 34);
  });
  ASSERT_TRUE(menu) << "no ring on the menu button";
  EXPECT_EQ(menu->movedOffTheRings(radius), 0);
  k.press(QStringLiteral("space"));
  std::optional<QRect> alertsRow;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (alertsRow = k.texts.extentsOf(QStringLiteral("Alerts"))).has_value(); }, 10000))
      << "the drawer did not open";
  const int alertsTop = alertsRow->top() - k.window.top();
  // Each stop on the way ringed with nothing else moving, up to the drawer's Alerts row.
  for (int i = 0; i < 10; ++i) {
    const auto stop = k.pressUntil(QStringLiteral("Tab"), [](QRect) { return true; });
    ASSERT_TRUE(stop) << "a Tab in the drawer shows no ring";
    EXPECT_EQ(stop->movedOffTheRings(radius), 0) << "at the stop " << stop->box.top();
    if (stop->box.left() == 0 && near(stop->box.top(), alertsTop)) {
      stop->after.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-drawer-alerts.png"));
      k.press(QStringLiteral("space"));
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return k.shows(QStringLiteral("No places watched yet")); }, 10000))
          << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
      return;
    }
  }
  FAIL() << "the drawer's Alerts row was never reached";
}

// From the Map at 420 wide, dark, by keys alone: the Map's own controls take Tab (the follow
// arrow), Backtab brings back its menu button, Space opens the drawer, Tab reaches its Alerts
// row with the ring, and Space shows Alerts with the drawer closed. No pointer event is sent.
TEST(KeyboardApp, TheNarrowMapIsLeftByKeyboardAloneDark) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::dark, 420))
      << k.texts.error().toStdString() << k.why.toStdString();
  // Home's menu, the drawer's Map row: the Map, its menu button holding the focus.
  const auto homeMenu = k.pressUntil(QStringLiteral("Tab"), [](QRect box) {
    return box.top() < 20 && box.left() < 20 && near(box.width(), 34);
  });
  ASSERT_TRUE(homeMenu) << "no ring on Home's menu button";
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Weather")); }, 10000))
      << "the drawer did not open";
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Map"))) << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Alerts and storm cells")); },
                              15000))
      << "the Map is not shown";

  // The Map's own controls take Tab; Backtab brings the ring back to its menu button.
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Follow my location")))
      << k.why.toStdString();
  const auto menu = k.pressUntil(QStringLiteral("Shift_L+Tab"), [](QRect box) {
    return box.top() < 20 && box.left() < 20 && near(box.width(), 36);
  });
  ASSERT_TRUE(menu) << "no ring on the Map's menu button";
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Weather")); }, 10000))
      << "the drawer did not open over the Map";
  std::optional<QRect> alertsRow;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (alertsRow = k.boxOf(QStringLiteral("Alerts"))).has_value(); }, 10000));
  const auto alerts = k.pressUntil(QStringLiteral("Tab"), [&](QRect box) {
    return box.left() == 0 && near(box.top(), alertsRow->top());
  });
  ASSERT_TRUE(alerts) << "no ring on the drawer's Alerts row";
  alerts->after.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-narrow-map-exit.png"));
  EXPECT_EQ(ovRingSides(alerts->after, alerts->box, k.ring), 4);
  EXPECT_TRUE(alerts->box.intersects(*alertsRow));
  k.press(QStringLiteral("space"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return k.shows(QStringLiteral("No places watched yet")) &&
               !k.shows(QStringLiteral("Weather"));
      },
      10000))
      << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
}

// At 1280 wide, light, by keys alone: signed in through the rail's account row, the Map with its
// playback row, "File report" by Backtab (ringed), and an own wall cloud report filed to the
// end (the type, its detail, typed coordinates, no photo, Send): the wizard closes with
// "Filed. It is on the map." and the focus is back on "File report" with its ring. No pointer
// event is sent.
TEST(KeyboardApp, AReportFiledByKeyboardAloneFromTheMap) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::light, 1280, true))
      << k.texts.error().toStdString() << k.why.toStdString();
  // An own report: a wall cloud found by the type search (Enter takes the first match), its
  // detail, the coordinates typed, no photo; Next keeps the focus from step to step.
  const auto report = k.openFileReportAs(QStringLiteral("File my own report"));
  ASSERT_TRUE(report) << k.why.toStdString();
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Search event types")))
      << k.why.toStdString();
  ASSERT_TRUE(k.wallCloudOnToWhere()) << k.why.toStdString();
  // Where: back from Next to the typed coordinates, Enter placing them.
  ASSERT_TRUE(k.pressToName(QStringLiteral("Shift_L+Tab"), QStringLiteral("Latitude")))
      << k.why.toStdString();
  k.press(QStringLiteral("Control_L+a"));
  k.type(QStringLiteral("35.2401"));
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Longitude")))
      << k.why.toStdString();
  k.press(QStringLiteral("Control_L+a"));
  k.type(QStringLiteral("-97.4001"));
  k.press(QStringLiteral("Return"));
  ASSERT_TRUE(k.texts.waitForName(QStringLiteral("35.2401, -97.4001"), 10000))
      << "the typed point is not placed";
  ASSERT_TRUE(k.skipPhotoOnTo(QStringLiteral("Send report"))) << k.why.toStdString();
  // Send's ring stands out from its accent fill, in the fill's own ink.
  const std::optional<QRect> send = k.boxOf(QStringLiteral("Send report"));
  ASSERT_TRUE(send);
  EXPECT_EQ(ovRingSides(settled(k.window), QRectF(*send).adjusted(1, 1, -1, -1),
                        OvPalette::light.onAccent),
            4);
  k.press(QStringLiteral("space"));
  k.expectFiledBackOnTheMap(*report, QStringLiteral("keyboard-report-filed.png"));
}

// At 1280 wide, light, Red Oak saved, by keys alone: the rail's Map row, "Radar sites" on in the
// layer bar, Tab on to the first radar site (the nearest the map's centre), whose accessible
// name reads as a radar site's, and Space opens its picker with "Draw this radar". No pointer
// event is sent.
TEST(KeyboardApp, ARadarSitesPickerByKeyboardAlone) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::light, 1280, false, true))
      << k.texts.error().toStdString() << k.why.toStdString();
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Map"))) << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(k.texts.waitForName(QStringLiteral("Show Radar sites"), 30000))
      << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Show Radar sites"), 80))
      << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(k.texts.waitForName(QStringLiteral("Hide Radar sites"), 10000));
  // On to the sites, right after the map view.
  const QString siteSuffix = QStringLiteral(" radar site, ");
  std::optional<QString> site;
  for (int i = 0; i < 80 && !site; ++i) {
    const std::optional<QString> from = k.texts.focus();
    k.press(QStringLiteral("Tab"));
    std::optional<std::pair<QString, QString>> now;
    (void)QTest::qWaitFor(
        [&] {
          now = k.texts.focusAndName();
          return now && now->first != from;
        },
        20000);
    if (now && now->second.contains(siteSuffix)) site = now->second;
  }
  ASSERT_TRUE(site) << "no radar site reached; the focus is on "
                    << k.texts.focusName().value_or(QStringLiteral("nothing")).toStdString();
  // Red Oak's map: Omaha's radar is the nearest.
  EXPECT_EQ(*site, QStringLiteral("KOAX radar site, Omaha"));
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Draw this radar")); }, 15000))
      << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
  const QImage picker = settled(k.window);
  picker.save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-radar-site.png"));
  const std::optional<QRect> draw = k.boxOf(QStringLiteral("Draw this radar"));
  ASSERT_TRUE(draw);
  EXPECT_TRUE(QRect(QPoint(), k.window.size()).contains(*draw));
}

// At 1280 wide, light, by keys alone: signed in, the Map's "File report", "Relay a report", an
// observer from the roster, Next onto the types (the focus in their search, where the typed
// letters go), a wall cloud and its detail, then Where: Red Oak picked from the relay bar's
// search with Down, Down and Space (the focus stays in the search's field), the relayed spotter
// placed through the switch and a zoom, no photo, Send. "Filed. It is on the map." is drawn over
// the map and the focus is back on File report with its ring. No pointer event is sent.
TEST(KeyboardApp, ARelayFiledByKeyboardAloneWithAPlaceFromItsSearch) {
  KeyboardWorld k;
  ASSERT_TRUE(k.start(OvThemeChoice::light, 1280, true))
      << k.texts.error().toStdString() << k.why.toStdString();
  const auto report = k.openFileReportAs(QStringLiteral("Relay a report"));
  ASSERT_TRUE(report) << k.why.toStdString();

  // Who: a roster observer; Next lands in the types' search.
  ASSERT_TRUE(k.texts.waitForName(QStringLiteral("Rita Alvarez"), 20000));
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Rita Alvarez")))
      << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Next: What")))
      << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return k.texts.focusName() == QStringLiteral("Search event types"); }, 10000))
      << k.texts.focusName().value_or(QStringLiteral("nothing")).toStdString();
  ASSERT_TRUE(k.wallCloudOnToWhere()) << k.why.toStdString();

  // Where: Red Oak from the bar's search; the focus stays in the field.
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Search places"), 60))
      << k.why.toStdString();
  k.type(QStringLiteral("Red Oak"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.shows(QStringLiteral("Red Oak, Iowa")); }, 10000));
  k.press(QStringLiteral("Down"));
  k.press(QStringLiteral("Down"));
  ASSERT_EQ(k.texts.focusName(), QStringLiteral("Red Oak, Iowa"));
  k.press(QStringLiteral("space"));
  EXPECT_EQ(k.texts.focusName(), QStringLiteral("Search places"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QString& name : k.texts.shownNames())
          if (name.startsWith(QStringLiteral("41.0"))) return true;
        return false;
      },
      15000))
      << "the event is not placed at Red Oak";
  // The relayed spotter: the switch, then a zoom that commits where the crosshair is.
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Placing: KD5RTA")))
      << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(k.pressToName(QStringLiteral("Tab"), QStringLiteral("Zoom in")))
      << k.why.toStdString();
  k.press(QStringLiteral("space"));
  ASSERT_TRUE(k.texts.waitForName(
      QStringLiteral("Spotter position relayed by voice \u00b7 scored as relayed"), 10000))
      << k.texts.shownNames().join(QStringLiteral(" | ")).toStdString();
  ASSERT_TRUE(k.skipPhotoOnTo(QStringLiteral("Send relay"))) << k.why.toStdString();
  k.press(QStringLiteral("space"));
  k.expectFiledBackOnTheMap(*report, QStringLiteral("keyboard-relay-filed.png"));
  EXPECT_FALSE(k.shows(QStringLiteral("Cancel relay")));
}
