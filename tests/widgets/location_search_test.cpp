// The place search on the fixture backend and a fake clock: what typing sends and when, the
// latest answer only, picks and Enter, the dropdown under the field, and the machine's
// position through a geolocation that answers as each case needs.
#include "widgets/location_search.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "fixture_server.h"
#include "platform/geolocation.h"
#include "support/fake_clock.h"
#include "support/fake_geolocation.h"
#include "support/key_walk.h"
#include "support/keyboard_focus.h"
#include "support/log_capture.h"
#include "theme/palette.h"
#include "theme/theme.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"

namespace {

std::string s(const QString& q) { return q.toStdString(); }

QByteArray answer(std::initializer_list<const char*> names, bool displayNames = true) {
  auto list = nlohmann::json::array();
  int id = 1;
  for (const char* name : names) {
    nlohmann::json r = {{"id", id++}, {"kind", "city"}, {"name", name}, {"lat", 41.6}, {"lon", -93.6},
                        {"zoom", 10},  {"state", "IA"}};
    if (displayNames) r["display_name"] = std::string(name) + ", Iowa";
    list.push_back(r);
  }
  return QByteArray::fromStdString(nlohmann::json{{"results", list}}.dump());
}

using FakeGeolocation = OvFakeGeolocation;

}  // namespace

class LocationSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grab shows what the program shows
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl());
    make(&geolocation);
  }
  void make(OvGeolocation* g) {
    window = std::make_unique<QWidget>();
    window->resize(1280, 860);
    window->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(window.get());
    col->setContentsMargins(20, 20, 20, 20);
    auto* row = new QHBoxLayout;
    search = new LocationSearch(
        api.get(), g, [this](LatLng p, double zoom) { picked.emplace_back(p, zoom); },
        [this] { ++focused; }, &clock);
    row->addWidget(search);
    row->addStretch(1);
    search->setFixedWidth(340);
    col->addLayout(row);
    col->addStretch(1);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void type(const QString& text) { QTest::keyClicks(search->field(), text); }
  void settle() { clock.advance(LocationSearch::kSearchDelay); }
  int sent() const { return int(server.requestsTo("/locations/search").size()); }
  QStringList rowNames() const {
    QStringList out;
    if (!search->dropdown()) return out;
    for (auto* b : search->dropdown()->findChildren<QAbstractButton*>()) out << b->accessibleName();
    return out;
  }
  QString shownMessage() const {
    auto* m = search->dropdown() ? search->dropdown()->findChild<QLabel*>("message") : nullptr;
    return m ? m->text() : QString();
  }

  FixtureServer server;
  std::unique_ptr<OvApi> api;
  OvFakeClock clock;
  FakeGeolocation geolocation;
  std::unique_ptr<QWidget> window;
  LocationSearch* search = nullptr;
  std::vector<std::pair<LatLng, double>> picked;
  int focused = 0;
};

TEST_F(LocationSearchTest, TypingWaitsForAPauseAndSendsTheTextAsTyped) {
  server.setResponse("/locations/search", FixtureResponse::json(answer({"Ames", "Ankeny"})));
  search->field()->setFocus();
  EXPECT_EQ(focused, 1);
  // Too short, trimmed: nothing goes out.
  for (const char* few : {"a", "  b"}) {
    search->field()->clear();
    type(few);
    settle();
    EXPECT_EQ(sent(), 0) << few;
    EXPECT_EQ(search->dropdown(), nullptr);
  }
  search->field()->clear();
  type(" a");
  clock.advance(std::chrono::milliseconds(150));
  type("b");
  clock.advance(std::chrono::milliseconds(219));
  EXPECT_EQ(sent(), 0);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->dropdown() != nullptr; }));
  ASSERT_EQ(sent(), 1);
  const FixtureRequest r = server.requestsTo("/locations/search")[0];
  EXPECT_EQ(s(r.queryValue("q")), " ab");
  EXPECT_EQ(s(r.queryValue("limit")), "8");
  EXPECT_EQ(rowNames(), (QStringList{"Ames, Iowa", "Ankeny, Iowa"}));

  // The dropdown hangs 42 under the field's top, exactly as wide.
  const QRect drop = search->dropdown()->geometry();
  EXPECT_EQ(drop.topLeft(), search->mapTo(window.get(), QPoint(0, LocationSearch::kDropdownGap)));
  EXPECT_EQ(drop.width(), search->width());
  EXPECT_LE(drop.height(), LocationSearch::kDropdownMaxHeight);

  // Signs and blanks arrive intact.
  search->field()->clear();
  type("A+B & C");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 2; }));
  EXPECT_EQ(s(server.requestsTo("/locations/search")[1].queryValue("q")), "A+B & C");

  // Leaving the field closes the dropdown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->dropdown() != nullptr; }));
  search->field()->clearFocus();
  EXPECT_EQ(search->dropdown(), nullptr);
}

TEST_F(LocationSearchTest, OnlyTheLatestAnswerShowsAndAFailureKeepsWhatIsShown) {
  bool fail = false;
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (fail) return FixtureResponse::json("{}", 500);
    if (r.queryValue("q") == "old") {
      FixtureResponse slow = FixtureResponse::json(answer({"Old"}));
      slow.delay = std::chrono::milliseconds(300);
      return slow;
    }
    return FixtureResponse::json(answer({"New"}));
  });
  search->field()->setFocus();
  type("old");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 1; }));
  search->field()->clear();
  type("new");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rowNames().isEmpty(); }));
  QTest::qWait(400);  // the slow answer for "old" has come and gone
  EXPECT_EQ(rowNames(), (QStringList{"New, Iowa"}));

  fail = true;
  type("er");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 3; }));
  QTest::qWait(50);
  EXPECT_EQ(rowNames(), (QStringList{"New, Iowa"}));
  ASSERT_EQ(search->results().size(), 1u);
}

TEST_F(LocationSearchTest, EnterPicksTheFirstAndPutTextNeverSearches) {
  server.setResponse("/locations/search", FixtureResponse::json(answer({"Boone", "Story City"}, false)));
  search->field()->setFocus();
  QTest::keyClick(search->field(), Qt::Key_Return);  // no results: nothing
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(search->trailing(), search->locateButton());
  type("bo");
  EXPECT_EQ(search->trailing(), search->clearButton());
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->results().size() == 2; }));
  QTest::keyClick(search->field(), Qt::Key_Return);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_DOUBLE_EQ(picked[0].first.latitude, 41.6);
  EXPECT_DOUBLE_EQ(picked[0].second, 10);
  // No display name: the name goes into the field, which keeps the focus Enter came from.
  EXPECT_EQ(s(search->field()->text()), "Boone");
  EXPECT_TRUE(search->field()->hasFocus());
  EXPECT_EQ(search->dropdown(), nullptr);
  settle();
  EXPECT_EQ(sent(), 1);

  // Clearing brings the locate button back and sends nothing.
  QTest::mouseClick(search->clearButton(), Qt::LeftButton);
  EXPECT_EQ(s(search->field()->text()), "");
  EXPECT_TRUE(search->results().empty());
  EXPECT_EQ(search->trailing(), search->locateButton());
  settle();
  EXPECT_EQ(sent(), 1);
}

TEST_F(LocationSearchTest, UsingThePositionAndItsRefusals) {
  const auto locate = [&] { QTest::mouseClick(search->locateButton(), Qt::LeftButton); };
  // A fix: to the point at zoom 9, asked at medium accuracy within 20 s.
  geolocation.permission = OvLocationPermission::denied;
  geolocation.granted = OvLocationPermission::always;
  locate();
  EXPECT_EQ(geolocation.requests, 1);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_DOUBLE_EQ(picked[0].first.longitude, -97.44);
  EXPECT_DOUBLE_EQ(picked[0].second, LocationSearch::kLocatedZoom);
  ASSERT_TRUE(geolocation.asked.has_value());
  EXPECT_EQ(geolocation.asked->first, OvLocationAccuracy::medium);
  EXPECT_EQ(geolocation.asked->second, 20000);
  EXPECT_FALSE(search->locating());
  EXPECT_EQ(search->dropdown(), nullptr);

  struct Case {
    const char* name;
    bool enabled;
    OvLocationPermission permission;
    OvLocationPermission granted;
    bool fix;
    const char* message;
  } cases[] = {
      {"services off", false, OvLocationPermission::always, OvLocationPermission::always, true,
       "Location is switched off on this device."},
      {"blocked", true, OvLocationPermission::deniedForever, OvLocationPermission::deniedForever, true,
       "Location is blocked for Orvanta in system settings."},
      {"declined", true, OvLocationPermission::denied, OvLocationPermission::denied, true,
       "Location permission was declined."},
      {"no fix", true, OvLocationPermission::always, OvLocationPermission::always, false,
       "Could not get a location fix."},
  };
  for (const Case& c : cases) {
    OvLogCapture log;
    geolocation.enabled = c.enabled;
    geolocation.permission = c.permission;
    geolocation.granted = c.granted;
    geolocation.position = c.fix ? std::make_optional(OvPosition{35.2, -97.4, 20, {}}) : std::nullopt;
    locate();
    EXPECT_EQ(s(shownMessage()), c.message) << c.name;
    EXPECT_FALSE(search->locating()) << c.name;
    EXPECT_EQ(log.matching("Location fix failed: no satellites").size(), c.fix ? 0 : 1) << c.name;
  }
  EXPECT_EQ(picked.size(), 1u);

  // A message lasts 6 s; a new one restarts them.
  clock.advance(std::chrono::seconds(4));
  locate();
  clock.advance(std::chrono::seconds(4));
  EXPECT_EQ(s(shownMessage()), "Could not get a location fix.");
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(search->dropdown(), nullptr);
  EXPECT_FALSE(search->message().has_value());

  // A source that never answers: the spinner turns until our own 20 s limit.
  geolocation.position = OvPosition{35.2, -97.4, 20, {}};
  geolocation.answer = false;
  locate();
  EXPECT_TRUE(search->locating());
  EXPECT_NE(search->trailing(), search->locateButton());
  clock.advance(std::chrono::milliseconds(LocationSearch::kFixLimitMs));
  EXPECT_FALSE(search->locating());
  EXPECT_EQ(s(shownMessage()), "Could not get a location fix.");
  geolocation.held(geolocation.position, OvPluginStatus::success());  // too late: ignored
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(LocationSearchTest, NoGeolocationMeansLocationIsOff) {
  make(nullptr);
  QTest::mouseClick(search->locateButton(), Qt::LeftButton);
  EXPECT_EQ(s(shownMessage()), "Location is switched off on this device.");
}

TEST_F(LocationSearchTest, TheDropdownOverTheWindow) {
  QByteArray body = answer({"Des Moines", "Davenport", "Dubuque", "Decorah", "Denison", "De Witt",
                            "Dyersville", "Dallas Center"});
  server.setResponse("/locations/search", FixtureResponse::json(body));
  search->field()->setFocus();
  type("De");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 8; }));
  EXPECT_EQ(search->dropdown()->height(), LocationSearch::kDropdownMaxHeight);
  QTest::qWait(50);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/search-dropdown.png"));
  // Hidden with the field.
  search->hide();
  EXPECT_FALSE(search->dropdown()->isVisible());
}

namespace {

// Three places of one name, the second in Iowa; each at its own latitude.
QByteArray redOaks() {
  auto list = nlohmann::json::array();
  int id = 1;
  double lat = 32.0;
  for (const char* state : {"Texas", "Iowa", "North Carolina"})
    list.push_back({{"id", id++},
                    {"kind", "city"},
                    {"name", "Red Oak"},
                    {"display_name", std::string("Red Oak, ") + state},
                    {"lat", lat++},
                    {"lon", -95.2},
                    {"zoom", 11}});
  return QByteArray::fromStdString(nlohmann::json{{"results", list}}.dump());
}

}  // namespace

// The results by keys: Down from the field to the first result, Down to the next, Enter or Space
// picks it as a click does, the focus staying in the field; a letter or Backspace on a result
// goes back to the field and is typed there; Up on the first result and Escape go back to the
// field with the results still up. Enter in the field still takes the first result. Escape in
// the field closes the results, and Down opens them again. The focus holds after every key.
TEST_F(LocationSearchTest, TheResultsByKeys) {
  server.setResponse("/locations/search", FixtureResponse::json(redOaks()));
  const struct {
    const char* keys;
    std::vector<Qt::Key> press;
    const char* field;  // what the field holds after
    double pickedLat;   // 0: nothing picked
    int rows = -1;      // the results up after, when it matters
  } cases[] = {
      {"Down, Down, Enter", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "Red Oak, Iowa", 33},
      {"Down, Down, Space", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}, "Red Oak, Iowa", 33},
      {"Down, a letter", {Qt::Key_Down, Qt::Key_S}, "Red Oaks", 0},
      {"Down, Backspace", {Qt::Key_Down, Qt::Key_Backspace}, "Red Oa", 0},
      {"Down, Up", {Qt::Key_Down, Qt::Key_Up}, "Red Oak", 0, 3},
      {"Down, Down, Escape", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Escape}, "Red Oak", 0, 3},
      {"Enter in the field", {Qt::Key_Return}, "Red Oak, Texas", 32},
      {"Escape in the field", {Qt::Key_Escape}, "Red Oak", 0, 0},
      {"Escape, Down", {Qt::Key_Escape, Qt::Key_Down}, "Red Oak", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    search->clear();
    picked.clear();
    search->field()->setFocus();
    type("Red Oak");
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 3; }));
    for (Qt::Key key : c.press) {
      const bool fromField = QApplication::focusWidget() == search->field();
      ovPressAtFocus(window.get(), key);
      if (key == Qt::Key_Down && c.pickedLat == 0 && !fromField) {
        auto* row = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        ASSERT_TRUE(row && search->dropdown()->isAncestorOf(row));
        EXPECT_EQ(ovRingSides(row->grab().toImage(), row->rect()), 4);
      }
    }
    EXPECT_EQ(s(search->field()->text()), c.field);
    EXPECT_EQ(QApplication::focusWidget(), search->field());
    if (c.pickedLat != 0) {
      ASSERT_EQ(picked.size(), 1u);
      EXPECT_DOUBLE_EQ(picked[0].first.latitude, c.pickedLat);
      EXPECT_EQ(search->dropdown(), nullptr);
      continue;
    }
    EXPECT_TRUE(picked.empty());
    if (c.rows >= 0) {
      EXPECT_EQ(rowNames().size(), c.rows);
    }
  }
  // A click on a result takes the focus away with the results, as before.
  search->clear();
  search->field()->setFocus();
  type("Red Oak");
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 3; }));
  QTest::mouseClick(search->dropdown()->findChildren<QAbstractButton*>().at(1), Qt::LeftButton);
  EXPECT_EQ(s(search->field()->text()), "Red Oak, Iowa");
  EXPECT_FALSE(search->field()->hasFocus());
  EXPECT_EQ(search->dropdown(), nullptr);
}

// Results that a newer answer replaces under the focus keep it among them: on the row of the same
// place, else on the row at the same place in the list, else in the field; never on the control
// after the search.
TEST_F(LocationSearchTest, ResultsReplacedUnderTheFocusKeepIt) {
  auto* after = new QPushButton(QStringLiteral("After"));
  search->parentWidget()->layout()->itemAt(0)->layout()->addWidget(after);
  const auto places = [](std::vector<const char*> states) {
    auto list = nlohmann::json::array();
    int id = 1;
    for (const char* state : states)
      list.push_back({{"id", id++}, {"kind", "city"}, {"name", "Red Oak"},
                      {"display_name", std::string("Red Oak, ") + state}, {"lat", 30.0 + id},
                      {"lon", -95.2}});
    return FixtureResponse::json(QByteArray::fromStdString(nlohmann::json{{"results", list}}.dump()));
  };
  const struct {
    const char* note;
    std::vector<const char*> next;  // the newer answer
    const char* focusOn;            // the row's name; null: the field
  } cases[] = {
      {"the same place further down", {"Ohio", "Texas", "Iowa"}, "Red Oak, Iowa"},
      {"the same place gone", {"Ohio", "Utah", "Maine"}, "Red Oak, Utah"},
      {"a shorter list", {"Ohio"}, "Red Oak, Ohio"},
      {"no place", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    search->clear();
    server.setResponse("/locations/search", places({"Texas", "Iowa", "North Carolina"}));
    search->field()->setFocus();
    type("Red Oak");
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 3; }));
    // Down, Down, then more typed and Down at once: on the first of the old results.
    ovPressAtFocus(window.get(), Qt::Key_Down);
    ovPressAtFocus(window.get(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), "Red Oak, Iowa");
    server.setResponse("/locations/search", places(c.next));
    ovPressAtFocus(window.get(), Qt::Key_Comma);
    ovPressAtFocus(window.get(), Qt::Key_Down);
    ovPressAtFocus(window.get(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), "Red Oak, Iowa");
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/locations/search").size() >= 2; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames() != QStringList{"Red Oak, Texas", "Red Oak, Iowa", "Red Oak, North Carolina"}; }));
    ovExpectFocusHolds(window.get(), QStringLiteral("the new answer"));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    if (c.focusOn) {
      EXPECT_TRUE(search->dropdown() && search->dropdown()->isAncestorOf(focus));
      EXPECT_EQ(focus->accessibleName().toStdString(), c.focusOn);
    } else {
      EXPECT_EQ(focus, search->field());
    }
    server.clearRequests();
  }
}

// While the results are up, Tab reaches them after the search's own controls, on a plain
// window and inside a route that holds Tab; leaving the last, the results go.
TEST_F(LocationSearchTest, TabReachesTheResultsWhileTheyAreUp) {
  server.setResponse("/locations/search", FixtureResponse::json(redOaks()));
  for (const bool inRoute : {false, true}) {
    SCOPED_TRACE(inRoute ? "in a route" : "on a window");
    QWidget* after = nullptr;
    std::unique_ptr<OvNavigator> nav;
    if (inRoute) {
      auto* home = new QWidget;
      nav = std::make_unique<OvNavigator>(home, clock);
      nav->resize(1000, 700);
      nav->show();
      nav->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
      auto* page = new QWidget;
      auto* col = new QVBoxLayout(page);
      search = new LocationSearch(api.get(), &geolocation, [](LatLng, double) {}, {}, &clock);
      col->addWidget(search);
      after = new QPushButton(QStringLiteral("After"));
      after->setFixedSize(40, 40);
      col->addWidget(after);
      col->addStretch(1);
      ovSpawn(home, [](QWidget* home, QWidget* page) -> QCoro::Task<void> {
        co_await ovPushPage(home, page);
      }(home, page));
      ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() && search->isVisible(); }));
      nav->top()->settle();
    }
    search->field()->setFocus();
    type("Red Oak");
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 3; }));
    QTest::keyClick(search->field(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), search->clearButton());
    QStringList met;
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_TRUE(search->dropdown());
      QWidget* at = QApplication::focusWidget();
      ASSERT_TRUE(at && search->dropdown()->isAncestorOf(at));
      EXPECT_TRUE(static_cast<OvFocusButton*>(at)->keyboardFocus());
      met << at->accessibleName();
    }
    EXPECT_EQ(met, (QStringList{"Red Oak, Texas", "Red Oak, Iowa", "Red Oak, North Carolina"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (after) {
      EXPECT_EQ(QApplication::focusWidget(), after);
      EXPECT_EQ(search->dropdown(), nullptr);
    }
    if (nav) nav->top()->close();
  }
}
