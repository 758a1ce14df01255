// The place search on the fixture backend and a fake clock: what typing sends and when, the
// latest answer only, picks and Enter, the dropdown under the field, and the machine's
// position through a geolocation that answers as each case needs.
#include "widgets/location_search.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "fixture_server.h"
#include "platform/geolocation.h"
#include "support/fake_clock.h"
#include "support/fake_geolocation.h"
#include "support/log_capture.h"
#include "theme/palette.h"
#include "theme/theme.h"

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
  // No display name: the name goes into the field.
  EXPECT_EQ(s(search->field()->text()), "Boone");
  EXPECT_FALSE(search->field()->hasFocus());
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
