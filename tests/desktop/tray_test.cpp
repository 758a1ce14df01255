// The tray: snapshot, tooltip, title and menu from real saved places, conditions and
// alerts; redraws only on a change it shows; window toggling; failures; dispose.
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include "core/prefs.h"
#include "data/saved_locations.h"
#include "state/conditions_console.h"
#include "support/arrivals_fixture.h"
#include "support/log_capture.h"
#include "theme/colors.h"

namespace {

// Records what the tray asks of the plugin, in order; icon calls may be made to fail.
class RecordingTray : public OvTrayManager {
 public:
  // The desktop side is never touched in these tests: the fake claims a tray exists, and each call
  // below is noted before its result is chosen.
  bool isAvailable() const override { return true; }
  // The call is noted before it can fail, so a refused icon still shows in calls. The bytes are
  // read during the call, because the tray keeps just two icon files and the path may be gone by
  // the time a test looks at it.
  OvPluginStatus setIcon(const QString& path) override {
    calls << "icon";
    icon = path;
    if (failIcon) return OvPluginStatus::failure("icon refused");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    iconBytes = f.readAll();
    return {};
  }
  OvPluginStatus setToolTip(const QString& text) override {
    calls << "tooltip";
    tooltip = text;
    return {};
  }
  // Answers that the platform has no title. The tray must carry on after such a status: the tests
  // expect the menu call to follow this one.
  OvPluginStatus setTitle(const QString& text) override {
    calls << "title";
    title = text;
    return OvPluginStatus::missing("setTitle");
  }
  OvPluginStatus setContextMenu(const std::vector<OvTrayMenuItem>& items) override {
    calls << "menu";
    menu = items;
    return {};
  }
  OvPluginStatus popUpContextMenu() override {
    calls << "popup";
    return OvPluginStatus::missing("popUpContextMenu");
  }
  OvPluginStatus destroy() override {
    calls << "destroy";
    return {};
  }
  // One slot is enough for one tray. Removal ignores which listener is passed and clears the slot,
  // so a null listener shows that the tray took itself off.
  void addListener(OvTrayListener* l) override { listener = l; }
  void removeListener(OvTrayListener*) override { listener = nullptr; }

  // Separators become "---", so a test can compare the whole menu as one list or find a section by
  // the separators around it.
  QStringList labels() const {
    QStringList out;
    for (const auto& i : menu) out << (i.type == "separator" ? "---" : i.label);
    return out;
  }
  // A label that is not found fails the test but still returns an item, so the caller can go on.
  // The reference points into menu and is good only until the next setContextMenu replaces it.
  const OvTrayMenuItem& item(const QString& label) const {
    for (const auto& i : menu)
      if (i.label == label) return i;
    // Static because a reference is returned and must outlive the call.
    static OvTrayMenuItem none;
    ADD_FAILURE() << "no menu item " << label.toStdString();
    return none;
  }
  // Decodes one frame of the recorded icon file; the frames run 16, 24, 32 and 64 pixels for
  // indexes 0 to 3. QImage equality also compares the format, so both sides of a comparison are
  // converted to ARGB32.
  QImage iconImage(int index) const {
    QBuffer buffer;
    buffer.setData(iconBytes);
    QImageReader reader(&buffer, "ico");
    reader.jumpToImage(index);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
  }

  // Grows over the whole test and is never cleared; later checks compare counts before and after,
  // or skip the first entries with mid.
  QStringList calls;
  QString icon, tooltip, title;
  QByteArray iconBytes;
  std::vector<OvTrayMenuItem> menu;
  OvTrayListener* listener = nullptr;
  bool failIcon = false;
};

// The text is joined, not parsed, so current must be a complete JSON value.
QByteArray weather(const char* current) {
  return QByteArray(R"({"units":{"fields":{"temperature":{"label":"°C"}}},"current":)") + current +
         "}";
}

}  // namespace

// Two lists of places are in play: the inherited places list and the saved locations built here. A
// test that adds a place to both sides has to change both.
class TrayTest : public AlertArrivalsTest {
 protected:
  // The base goes first because the tray is given its console. The rest follows the pointers:
  // preferences, the locations stored in them, the conditions for those locations, then the tray
  // over all of them.
  void SetUp() override {
    AlertArrivalsTest::SetUp();
    prefs = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    locations = std::make_unique<SavedLocations>(nullptr, prefs.get());
    ovRunTask(locations->load());
    // The places are read from locations on each call, so one added after SetUp is included in the
    // next refresh.
    conditions = std::make_unique<ConditionsConsole>(locations.get(), [this] {
      std::vector<OvConditionsPlace> out;
      for (const SavedLocation& p : locations->places()) out.push_back({p.id, p.position});
      return out;
    });
    // The callbacks stand in for the application and log what was asked. Hide and show also report
    // the new state back through the tray member, as the window would; without that the menu entry
    // would not swap. They may run only once this assignment is done.
    tray = std::make_unique<OvTray>(
        console.get(), conditions.get(), locations.get(),
        [this] {
          actions << "hide";
          tray->setWindowVisible(false);
        },
        [this](const ScopedAlert& s) { actions << QStringLiteral("open %1").arg(s.alert.id); },
        [this] { actions << "quit"; }, [this] { actions << "refresh"; },
        [this] {
          actions << "show";
          tray->setWindowVisible(true);
        },
        &plugin);
  }
  // The tray goes before the consoles it was built on. A test may have disposed the tray already,
  // so dispose has to accept a repeated call.
  void TearDown() override {
    ovRunTask(tray->dispose());
    conditions->dispose();
    AlertArrivalsTest::TearDown();
  }

  // Saves the place under id 1, the id used later to look up its conditions. The tray is expected
  // to show "Ames, IA", which matches name and state, not displayName.
  void addAmes() {
    SavedLocation ames;
    ames.id = 1;
    ames.name = "Ames";
    ames.displayName = "Ames, Story County, Iowa";
    ames.state = "IA";
    ames.position = {42.03, -93.62};
    EXPECT_EQ(ovRunTask(locations->add(ames)).outcome, OvAddOutcome::added);
  }
  // Needs a saved place, since the refresh asks about those. It returns with the reading stored
  // but the tray's redraw still queued, so a running tray needs settle afterwards.
  void reading(const char* current) {
    backend.server.setResponse("/weather", FixtureResponse::json(weather(current)));
    ovRunTask(conditions->refresh());
  }
  // Lets the queued update run.
  void settle() { QTest::qWait(0); }

  // The order of these members matters: they are destroyed in reverse, so the tray goes before the
  // plugin, the actions list and the consoles it refers to, and the folder goes last, after the
  // preferences kept in it.
  QTemporaryDir dir;
  std::unique_ptr<OvPrefs> prefs;
  std::unique_ptr<SavedLocations> locations;
  std::unique_ptr<ConditionsConsole> conditions;
  RecordingTray plugin;
  QStringList actions;
  std::unique_ptr<OvTray> tray;
};

TEST_F(TrayTest, WithoutPlacesItSaysSoOnANeutralDash) {
  ovRunTask(tray->start());
  // No settle is needed here: start itself draws, in this fixed order.
  EXPECT_EQ(plugin.calls, (QStringList{"icon", "tooltip", "title", "menu"}));
  // No all-clear before the first answer.
  EXPECT_EQ(plugin.labels(), (QStringList{"No saved places yet", "---", "Checking alerts…", "---",
                                          "Hide window", "Refresh now", "---", "Quit Orvanta"}));
  EXPECT_EQ(plugin.tooltip, "Orvanta: no saved places yet\nChecking alerts for your places…");
  // Entries 0 and 2 are plain statements, so they are disabled; entry 1 is the separator between
  // them.
  EXPECT_TRUE(plugin.menu[0].disabled);
  EXPECT_TRUE(plugin.menu[2].disabled);
  EXPECT_EQ(plugin.title, "");
  EXPECT_TRUE(QFileInfo(plugin.icon).fileName() == "tray-0.ico");
  EXPECT_TRUE(QFileInfo(plugin.icon).isAbsolute());
  // Frame 0 is the 16 pixel one. The pixel at (8, 1) is near the top edge, clear of the dash, so
  // it shows the background colour.
  const QImage small = plugin.iconImage(0);
  ASSERT_EQ(small.size(), QSize(16, 16));
  EXPECT_EQ(small.pixel(8, 1), OvColors::surface().rgba());
  EXPECT_EQ(small, TrayGlyph::_render(16, "\u2013", OvColors::surface(), OvColors::neutral100())
                       .convertToFormat(QImage::Format_ARGB32));
  // Every id is unique.
  QSet<QString> ids;
  // A set drops duplicates, so equal sizes prove the ids distinct, separators included.
  for (const auto& i : plugin.menu) ids.insert(i.id);
  EXPECT_EQ(ids.size(), int(plugin.menu.size()));

  // The first answer, empty: now it may say so.
  serve({});
  settle();
  EXPECT_EQ(plugin.labels(), (QStringList{"No saved places yet", "---", "No active alerts", "---",
                                          "Hide window", "Refresh now", "---", "Quit Orvanta"}));
  EXPECT_TRUE(plugin.menu[2].disabled);
  EXPECT_EQ(plugin.tooltip, "Orvanta: no saved places yet\nNo active alerts for your places");
}

// "No active alerts" only while an answer covers every saved place and is renewed: checking
// before one comes, not reached once a refresh failed, the last set's after a later failure,
// and "No active alerts" again with the next good refresh.
TEST_F(TrayTest, NoActiveAlertsOnlyOnceEveryPlaceIsAnswered) {
  // Both helpers read the plugin afresh at each call. With one place and no reading, entry 0 is
  // the place and 1 the separator, so 2 is the alert line; value gives an empty string if the menu
  // is shorter.
  const auto menuLine = [&] { return plugin.labels().value(2); };
  const auto tipLine = [&] { return plugin.tooltip.section(QLatin1Char('\n'), -1); };
  const QString checking = QStringLiteral("Checking alerts for your places…");
  const QString unreached = QStringLiteral("Alerts for your places not reached. Trying again.");
  const QString none = QStringLiteral("No active alerts for your places");

  addAmes();
  ovRunTask(tray->start());
  EXPECT_EQ(menuLine(), "Checking alerts…");
  EXPECT_EQ(tipLine(), checking);
  // No answer has come yet, so this failure leaves nothing to fall back on and the words are "not
  // reached".
  backend.fail(1);
  ovRunTask(console->refresh());
  settle();
  EXPECT_EQ(menuLine(), "Alerts not reached");
  EXPECT_EQ(tipLine(), unreached);
  serve({});
  settle();
  EXPECT_EQ(menuLine(), "No active alerts");
  EXPECT_EQ(tipLine(), none);
  // The same failure now follows a good answer, so the tray speaks of the last set instead of
  // saying "not reached".
  backend.fail(1);
  ovRunTask(console->refresh());
  settle();
  EXPECT_EQ(menuLine(), "Alerts not updating");
  EXPECT_TRUE(plugin.menu[2].disabled);
  EXPECT_EQ(plugin.labels().value(3), "---") << "in place of \"No active alerts\"";
  EXPECT_EQ(tipLine(), "Alerts not updating \u00b7 none in the last set");
  serve({});
  settle();
  EXPECT_EQ(menuLine(), "No active alerts");
  EXPECT_EQ(tipLine(), none);
}

// With alerts held, a failed refresh keeps the count and the listed alerts and says they are
// not updating: after the count in the tooltip, over the alerts in the menu; a place added
// meanwhile and never answered changes nothing more. A good refresh takes the words away.
TEST_F(TrayTest, HeldAlertsSayTheyAreNotUpdating) {
  addAmes();
  ovRunTask(tray->start());
  const QString count = QStringLiteral("Ames, IA\n1 warning, 1 watch in effect");
  const QStringList listed{"Tornado Warning \u00b7 Ames", "Tornado Watch \u00b7 Ames"};
  // The steps share one fixture and each starts from the state the previous one left, so their
  // order must stay.
  const struct {
    const char* what;
    std::function<void()> act;
    QString tooltip;
    QStringList section;  // the menu between its first two separators
  } steps[] = {
      {"answered",
       [&] {
         serve({alert(1, "W"), alert(2, "A")});
       },
       count, listed},
      {"a failed refresh",
       [&] {
         backend.fail(1);
         ovRunTask(console->refresh());
       },
       count + "\nAlerts not updating. Trying again.", QStringList{"Alerts not updating"} + listed},
      {"a place added meanwhile, never answered",
       [&] {
         places.push_back(placeAt(2, "Boone"));
         backend.fail(2);
         ovRunTask(console->refresh());
       },
       count + "\nAlerts not updating. Trying again.", QStringList{"Alerts not updating"} + listed},
      {"a good refresh",
       [&] {
         // Boone needs an answer of its own, here an empty one; otherwise one place would remain
         // unanswered and the refresh would not be good for all.
         backend.answer(2, nlohmann::json::array());
         serve({alert(1, "W"), alert(2, "A")});
       },
       count, listed},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    settle();
    EXPECT_EQ(plugin.tooltip, step.tooltip);
    const QStringList labels = plugin.labels();
    // Cuts out the alert section. With "Ames, IA", "---", three lines and "---", the first
    // separator is at 1, so from is 2; the next is at 5, and mid(2, 3) returns the three lines.
    const qsizetype from = labels.indexOf("---") + 1;
    EXPECT_EQ(labels.mid(from, labels.indexOf("---", from) - from), step.section);
    // The first line is disabled when it is the "not updating" notice and enabled when it is an
    // alert, which can be opened.
    EXPECT_EQ(plugin.item(step.section.front()).disabled, step.section.front() != listed.front());
  }
}

// Started with no place, all answered; a place added later whose first refresh fails is
// not reached, not free of alerts.
TEST_F(TrayTest, APlaceAddedLaterIsNotReachedUntilItsFirstAnswer) {
  // With no places to ask about, a finished refresh counts as a full answer, so the tray may start
  // with "No active alerts".
  places.clear();
  ovRunTask(console->refresh());
  ovRunTask(tray->start());
  EXPECT_EQ(plugin.tooltip, "Orvanta: no saved places yet\nNo active alerts for your places");
  places = {placeAt(1, "Ames")};
  // Set before the place is saved and refreshed, so that its first answer is a failure.
  backend.fail(1);
  addAmes();
  ovRunTask(console->refresh());
  settle();
  EXPECT_EQ(plugin.tooltip, "Ames, IA\nAlerts for your places not reached. Trying again.");
  EXPECT_EQ(plugin.labels().value(2), "Alerts not reached");
}

TEST_F(TrayTest, ReadingTitleAndTheBareNumberAtSmallSizes) {
  addAmes();
  serve({});
  reading(R"({"temperature":-3.2,"sky":"Clear","wind_speed":5,"wind_direction_cardinal":"NW"})");
  ovRunTask(tray->start());
  EXPECT_EQ(plugin.tooltip, "Ames, IA \u00b7 -3°\nClear\nNo active alerts for your places");
  EXPECT_EQ(plugin.title, "-3°");
  ASSERT_GE(plugin.menu.size(), 2u);
  EXPECT_EQ(plugin.menu[0].label, "Ames, IA  -3°");
  // The wind text is taken from the console, so this test checks where the tray puts it, not how
  // it is worded.
  const std::optional<QString> wind = conditions->conditionsFor(1)->windLine();
  ASSERT_TRUE(wind);
  EXPECT_EQ(plugin.menu[1].label, "Clear \u00b7 " + *wind);
  const TrayColors neutral = TrayGlyph::forAlert(std::nullopt);
  // At 16 and 24 pixels the degree sign is dropped to leave room for the digits; from 32 pixels up
  // it is kept.
  const struct {
    int index, size;
    const char* label;
  } drawn[] = {{0, 16, "-3"}, {1, 24, "-3"}, {2, 32, "-3°"}, {3, 64, "-3°"}};
  for (const auto& d : drawn)
    EXPECT_EQ(plugin.iconImage(d.index), TrayGlyph::_render(d.size, QString::fromUtf8(d.label),
                                                            neutral.background, neutral.text)
                                             .convertToFormat(QImage::Format_ARGB32))
        << d.size;

  // Only the wind changes: no redraw. The temperature does: one.
  const int icons = int(plugin.calls.count("icon"));
  // -3.4 rounds to -3 just as -3.2 did, so the title and badge would be the same, and a new wind
  // alone does not count as a change.
  reading(R"({"temperature":-3.4,"sky":"Clear","wind_speed":25,"wind_direction_cardinal":"S"})");
  settle();
  EXPECT_EQ(plugin.calls.count("icon"), icons);
  reading(R"({"temperature":1,"sky":"Clear"})");
  settle();
  EXPECT_EQ(plugin.calls.count("icon"), icons + 1);
  EXPECT_EQ(plugin.title, "1°");
  // Two icon files kept, the newest in use.
  EXPECT_EQ(QDir(QFileInfo(plugin.icon).path()).entryList(QDir::Files).size(), 2);
}

TEST_F(TrayTest, TenAlertsListEightAndCountAll) {
  addAmes();
  ovRunTask(tray->start());
  std::vector<nlohmann::json> list;
  // Ids 100 to 102 are warnings and 103 to 109 watches, which gives the 3 and 7 in the tooltip.
  for (int i = 0; i < 10; ++i) list.push_back(alert(100 + i, i < 3 ? "W" : "A"));
  serve(list);
  settle();
  // The expected lines follow the console's own order, so the test asks only that the tray keeps
  // it. Eight of ten are listed, which leaves "and 2 more".
  const std::vector<ScopedAlert> all = console->all();
  QStringList expected{"Ames, IA", "---"};
  for (int i = 0; i < 8; ++i) expected << all[size_t(i)].alert.event + " \u00b7 Ames";
  expected << "and 2 more"
           << "---"
           << "Hide window"
           << "Refresh now"
           << "---"
           << "Quit Orvanta";
  EXPECT_EQ(plugin.labels(), expected);
  EXPECT_TRUE(plugin.item("and 2 more").disabled);
  EXPECT_FALSE(plugin.menu[2].disabled);
  EXPECT_EQ(plugin.menu[2].toolTip, QString::fromStdString(base["headline"].get<std::string>()));
  EXPECT_EQ(plugin.tooltip, "Ames, IA\n3 warnings, 7 watches in effect");
  // The warning colours the badge.
  EXPECT_EQ(plugin.iconImage(0).pixel(8, 1), QColor(0xFFF04A46).rgba());

  // Clicks enter through the registered listener, as the plugin would deliver them. Entry 2 is the
  // first alert, after the place and a separator.
  plugin.listener->onTrayMenuItemClick(plugin.menu[2]);
  EXPECT_EQ(actions, (QStringList{QStringLiteral("open %1").arg(all[0].alert.id)}));
  plugin.listener->onTrayMenuItemClick(plugin.item("Refresh now"));
  plugin.listener->onTrayMenuItemClick(plugin.item("Quit Orvanta"));
  EXPECT_EQ(actions.mid(1), (QStringList{"refresh", "quit"}));

  // A text change under the same id and significance is no redraw.
  const int menus = int(plugin.calls.count("menu"));
  std::vector<nlohmann::json> edited = list;
  edited[0]["headline"] = "Edited headline";
  serve(edited);
  settle();
  EXPECT_EQ(plugin.calls.count("menu"), menus);
}

TEST_F(TrayTest, HidingSwapsTheEntryAndALeftClickBringsTheWindowBack) {
  ovRunTask(tray->start());
  // The click runs the hide callback at once, but the menu is rebuilt by the queued update, so the
  // new label can be looked up only after settle.
  plugin.listener->onTrayMenuItemClick(plugin.item("Hide window"));
  settle();
  EXPECT_FALSE(tray->windowVisible);
  EXPECT_EQ(plugin.item("Open Orvanta").disabled, false);
  plugin.listener->onTrayIconMouseDown();
  settle();
  EXPECT_EQ(actions, (QStringList{"hide", "show"}));
  EXPECT_TRUE(tray->windowVisible);
  // item already fails the test when the label is missing; the id shows that a real entry was
  // found.
  EXPECT_FALSE(plugin.item("Hide window").id.isEmpty());
  // The right button pops the menu up; a platform without it is no failure.
  OvLogCapture log;
  plugin.listener->onTrayIconRightMouseDown();
  EXPECT_EQ(plugin.calls.last(), "popup");
  EXPECT_TRUE(log.matching("could not update the tray").isEmpty());
}

TEST_F(TrayTest, AFailedDrawingIsLoggedAndTheSameStateIsNotRetried) {
  OvLogCapture log;
  // Set before start, so the very first drawing is the one that fails.
  plugin.failIcon = true;
  ovRunTask(tray->start());
  EXPECT_EQ(log.matching("could not update the tray"),
            (QStringList{"Orvanta: could not update the tray: icon refused"}));
  // The refused icon ends the drawing: tooltip, title and menu are not attempted.
  EXPECT_EQ(plugin.calls, (QStringList{"icon"}));
  // The state is remembered although drawing it failed. That is what keeps the next unchanged
  // notice from trying, and logging, again.
  ASSERT_TRUE(tray->last);
  tray->_onChanged();
  settle();
  EXPECT_EQ(plugin.calls, (QStringList{"icon"}));
  plugin.failIcon = false;
  // A new place changes what the tray shows, so this draws in full; mid(1) below skips the refused
  // icon call.
  addAmes();
  settle();
  EXPECT_EQ(plugin.calls.mid(1), (QStringList{"icon", "tooltip", "title", "menu"}));
}

TEST_F(TrayTest, DisposeRemovesTheIconAndTheFolderOnce) {
  ovRunTask(tray->start());
  // Taken before dispose, as the folder is expected to be gone afterwards.
  const QString folder = QFileInfo(plugin.icon).path();
  ASSERT_TRUE(QFileInfo::exists(folder));
  addAmes();  // queued, then disposed before it runs
  ovRunTask(tray->dispose());
  ovRunTask(tray->dispose());
  // Gives the update queued by addAmes its chance to run; the icon count below stays at 1 only if
  // it does nothing after dispose.
  settle();
  EXPECT_EQ(plugin.calls.count("destroy"), 1);
  EXPECT_EQ(plugin.calls.count("icon"), 1);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(plugin.listener, nullptr);
}

TEST(TrayTexts, BareNumbersAndAlertCounts) {
  // What follows the last digit is cut and a leading minus stays, so "-12°C" gives "-12". Text
  // without a digit comes back unchanged.
  const std::pair<const char*, const char*> bare[] = {
      {"72°F", "72"}, {"-3°", "-3"},  {"-12°C", "-12"}, {"\u2013", "\u2013"},
      {"-", "-"},     {"abc", "abc"}, {"7", "7"}};
  for (const auto& [in, out] : bare)
    EXPECT_EQ(trayBareNumber(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

  // Builds alerts with nothing but a significance set, the one field these counts depend on.
  const auto of = [](std::initializer_list<const char*> sigs) {
    std::vector<ScopedAlert> out;
    for (const char* s : sigs) {
      ScopedAlert a;
      a.alert.significance = QString::fromLatin1(s);
      out.push_back(a);
    }
    return out;
  };
  EXPECT_EQ(trayAlertCountLine(of({"W", "A", "W"})), "2 warnings, 1 watch in effect");
  // The line runs from warnings down to statements whatever the input order, leaves out kinds with
  // no alert, and uses the singular for a count of one.
  EXPECT_EQ(trayAlertCountLine(of({"S", "Y", "Y", "A", "A"})),
            "2 watches, 2 advisories, 1 statement in effect");
}
