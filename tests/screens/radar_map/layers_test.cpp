// The layer catalogue, the layer bar and the layers dialog over the real radar console and
// the recorded backend, with preferences in a temporary INI file; with grabs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "core/prefs.h"
#include "core/spawn.h"
#include "fixture_server.h"
#include "screens/radar_map/layer_catalogue.h"
#include "screens/radar_map/widgets/layer_bar.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "screens/radar_map/widgets/radar_pane.h"
#include "screens/radar_map/widgets/radar_transport.h"
#include "state/radar_console.h"
#include "support/key_walk.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "widgets/bar_button.h"
#include "widgets/navigator.h"

using nlohmann::json;

namespace {

// Each pass delivers what is queued when it runs, and handling that can queue more, such as a
// relayout that leads to a repaint. Four passes let a short chain of this kind finish. It does not
// wait for time to pass, so anything on a timer or from the network needs QTest::qWaitFor instead.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Every test gets its own server, preferences file and console, so a test may leave layers toggled
// or responses replaced without undoing it. The theme, preferences and endpoints are process-wide,
// which is why SetUp and TearDown handle them explicitly.
class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));
    ASSERT_TRUE(dir.isValid());
    ini = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    // The preferences instance and the endpoints are both in place before the console is
    // constructed, so nothing it reads at start can come from the user's own settings or a live
    // service.
    OvPrefs::setInstance(ini.get());
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    // The parsed copy is kept as the full manifest from which publishWithout removes entries.
    manifest = json::parse(readFixture("obsfield/manifest.json").toStdString());
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);
  }
  void TearDown() override {
    // The window goes first because its widgets hold the raw console pointer given to them. The
    // console is disposed next, while the preferences and the server are still in place.
    window.reset();
    // A second dispose is avoided in case the console has already been disposed.
    if (!console->disposed()) console->dispose();
    // Both globals outlive the fixture. Left alone, they would point the next test in the process
    // at a server and an INI object that no longer exist.
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // Serves the manifest without `fields` (and without wind when "wind" is among them), then
  // has the console read it.
  void publishWithout(std::initializer_list<const char*> fields) {
    // Works on a copy, so each call starts again from the full manifest and removals do not add up
    // across calls. Wind sits at the top level of the document, the others under "fields":
    // {"wind", "pressure"} removes m["wind"] and m["fields"]["pressure"].
    json m = manifest;
    for (const char* f : fields) {
      if (std::string(f) == "wind")
        m.erase("wind");
      else
        m["fields"].erase(f);
    }
    // The response has to be replaced before readManifest, which waits for the console's answer.
    server.setResponse("/obsfield/manifest.json",
                       FixtureResponse::json(QByteArray::fromStdString(m.dump())));
    readManifest();
  }
  // Goes through the temperature layer, switching it on only when it is off, since a toggle on a
  // lit layer would turn it off. Temperature stays on afterwards, which a test that counts lit
  // layers must allow for. A failed answer ends the wait too. The assertion returns from this
  // helper only, so the calling test carries on after a timeout.
  void readManifest() {
    if (!console->temperatureOn()) console->toggleTemperature();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->obsFields()->manifestAnswered(); }, 5000));
    settle();
  }
  // `content` in a navigator of the given size, shown.
  void show(QWidget* content, int width, int height) {
    window = std::make_unique<OvNavigator>(content, clock);
    window->resize(width, height);
    window->show();
    settle();
  }
  // Spawns the opening task without waiting for its result, then takes the dialog from the
  // navigator's top route. Without a key the dialog opens on the layer the console last held,
  // "radar" in a new console. Returns null when no route opened or when its content is something
  // else, so callers assert on the result before using it.
  LayersDialog* openDialog(QWidget* context, std::optional<QString> key = std::nullopt) {
    ovSpawn(context, openLayersDialog(context, console.get(), std::move(key)));
    settle();
    OvRoute* route = window->top();
    if (!route) return nullptr;
    // The route is settled before the dialog is handed out, so geometry checks and grabs see it in
    // its final place.
    route->settle();
    settle();
    return qobject_cast<LayersDialog*>(route->content());
  }
  QStringList saved() {
    settle();
    return ini->getStringList(QStringLiteral("ov.map.layers")).value_or(QStringList{"<none>"});
  }
  // Flattens the groups in order and keeps duplicates, so a key listed in two groups can be caught
  // by counting.
  std::vector<QString> keysOf(const std::vector<LayerGroup>& groups) {
    std::vector<QString> keys;
    for (const auto& g : groups) keys.insert(keys.end(), g.keys.begin(), g.keys.end());
    return keys;
  }
  static bool contains(const std::vector<QString>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), QString::fromLatin1(key)) != keys.end();
  }

  // Members are destroyed in reverse order: the window and console go before the server, clock and
  // preferences they use, and the temporary directory goes last, after the INI object that lives
  // in it.
  QTemporaryDir dir;
  std::unique_ptr<OvIniPrefs> ini;
  OvFakeClock clock;
  FixtureServer server;
  json manifest;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<OvNavigator> window;
};

}  // namespace

// ---- catalogue ----

TEST_F(LayersTest, CatalogueEntriesAndGroups) {
  const std::vector<MapLayer>& layers = mapLayers();
  QStringList keys;
  for (const MapLayer& l : layers) keys << l.key;
  // The order matters as well as the content: the bar test relies on polygons coming first and
  // buoys last.
  EXPECT_EQ(keys, (QStringList{"polygons", "places", "storms", "lightning", "stations", "lsr",
                               "spotters", "spotterPositions", "radarSites", "rainfall", "wind",
                               "gust", "pressure", "outlook", "temperature", "buoys"}));
  EXPECT_EQ(mapLayer("spotters")->shortLabel, "Spotter Reports");
  EXPECT_EQ(mapLayer("buoys")->title, "Buoys & sea state");
  EXPECT_EQ(mapLayer("storms")->swatches.size(), 4u);
  // "radar" has no catalogue entry yet counts as a known key, so code that looks up a layer by a
  // known key must still handle null.
  EXPECT_EQ(mapLayer("radar"), nullptr);
  EXPECT_EQ(mapLayer("nothing"), nullptr);
  EXPECT_TRUE(_known("radar"));
  EXPECT_FALSE(_known("nothing"));
  // Every catalogue key sits in exactly one group; "radar" is the one key without an entry.
  std::vector<QString> grouped = keysOf(shownGroups());
  // Sixteen catalogue keys plus "radar". With each of the sixteen found exactly once below, only
  // one place is left over.
  EXPECT_EQ(grouped.size(), 17u);
  for (const QString& k : keys) EXPECT_EQ(std::count(grouped.begin(), grouped.end(), k), 1);

  // Each entry reads and switches the console's own state.
  for (const MapLayer& l : layers) {
    // Entries not shown for this console are skipped, so their toggles are not exercised here.
    if (!l.shownIn(*console)) continue;
    // The state is read before the toggle and compared after it, so the check holds whichever way
    // the layer starts.
    const bool before = l.isOn(*console);
    l.toggle(*console);
    EXPECT_NE(l.isOn(*console), before) << l.key.toStdString();
  }
}

TEST_F(LayersTest, FieldsTheManifestDoesNotPublishAreNotOffered) {
  // Before the service answered, all three are offered.
  std::vector<QString> keys = keysOf(shownGroupsFor(*console));
  for (const char* k : {"wind", "gust", "pressure"}) EXPECT_TRUE(contains(keys, k)) << k;

  // From here the manifest has been answered, so a missing field means it is not published, unlike
  // the unanswered state checked above.
  publishWithout({"wind", "gust", "pressure"});
  const std::vector<LayerGroup> groups = shownGroupsFor(*console);
  keys = keysOf(groups);
  for (const char* k : {"wind", "gust", "pressure"}) EXPECT_FALSE(contains(keys, k)) << k;
  EXPECT_TRUE(contains(keys, "radar"));
  // Observations loses three keys but keeps its place as the third group, and the keys that remain
  // keep their order.
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[2].title, "Observations");
  EXPECT_EQ(groups[2].keys, (std::vector<QString>{"stations", "buoys", "temperature", "rainfall"}));
}

TEST_F(LayersTest, AFailedManifestOffersAllThree) {
  // A 500 still counts as an answer, so readManifest returns. The empty body must not be read as a
  // manifest that publishes nothing, which would hide all three layers.
  server.setResponse("/obsfield/manifest.json", FixtureResponse::json("{}", 500));
  readManifest();
  const std::vector<QString> keys = keysOf(shownGroupsFor(*console));
  for (const char* k : {"wind", "gust", "pressure"}) EXPECT_TRUE(contains(keys, k)) << k;
}

TEST_F(LayersTest, RadarSourceLabel) {
  RadarConsole& c = *console;
  // The catalogue comes first because the mosaic part below uses the product the console takes
  // from it.
  ovRunTask(c.loadCatalog());
  ASSERT_FALSE(c.catalog().products.empty());
  c.setSite(std::nullopt);
  c.setCompanions({});
  c.setRadarOn(false);
  // Off wins over everything else, and the last check repeats this with a site and a Level II
  // product held.
  EXPECT_EQ(radarSourceLabel(c), "Off");
  c.setRadarOn(true);
  ASSERT_EQ(c.product().shape, RadarShape::mosaic);
  // A mosaic has no radar to name, so its label is used as it is, capitals included.
  EXPECT_EQ(radarSourceLabel(c), c.product().label);
  RadarProduct siteProduct;
  siteProduct.label = QStringLiteral("Base Reflectivity, One Radar");
  siteProduct.shape = RadarShape::site;
  c.replaceProduct(siteProduct);
  // With a single-site product and no site chosen yet, "Nearest" stands where the radar id would
  // be, and the label is lower-cased to read on as one phrase.
  EXPECT_EQ(radarSourceLabel(c), "Nearest base reflectivity, one radar");
  // Builds a site with nothing but an id, which is all the label needs.
  const auto site = [](const char* id) {
    RadarSite s;
    s.id = QString::fromLatin1(id);
    return s;
  };
  c.setSite(site("KLOT"));
  c.setCompanions({site("KDVN")});
  // The primary comes first, then its companions, joined by "+".
  EXPECT_EQ(radarSourceLabel(c), "KLOT+KDVN base reflectivity, one radar");
  c.setCompanions({});
  c.replaceLevel2Product(level2Products()[1]);
  // A held Level II product replaces the tile product in the label, although the tile product is
  // still set underneath.
  EXPECT_EQ(radarSourceLabel(c), "KLOT Level II velocity");
  c.setRadarOn(false);
  EXPECT_EQ(radarSourceLabel(c), "Off");
}

// An expected value is a fill followed by a list of colours. Off gives the darker grey whatever
// the swatches. On gives the lighter grey without swatches, a plain fill for one, and the list
// with no fill for several. An empty list is not the same as no list: it yields neither fill nor
// colours.
TEST_F(LayersTest, SwatchDecoration) {
  const std::vector<QColor> one{QColor(Qt::red)};
  const std::vector<QColor> three{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)};
  struct Case {
    std::optional<std::vector<QColor>> swatches;
    bool on;
    SwatchDecoration expected;
  };
  const Case cases[] = {
      {three, false, {OvColors::neutral700(), {}}},
      {std::nullopt, false, {OvColors::neutral700(), {}}},
      {std::nullopt, true, {OvColors::neutral600(), {}}},
      {one, true, {QColor(Qt::red), {}}},
      {three, true, {std::nullopt, three}},
      {std::vector<QColor>{}, true, {std::nullopt, {}}},
  };
  for (const Case& k : cases) EXPECT_EQ(swatchDecoration(k.swatches, k.on), k.expected);
}

// ---- bar ----

TEST_F(LayersTest, BarCountsLayersScrolledOutOfView) {
  // The bar sits at the bottom of a page, under a stretch that takes the spare height, so the
  // page's size does not stretch the bar.
  auto* bar = new LayerBar(console.get(), false);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  column->addWidget(bar);
  // Polygons only: nothing to count.
  for (const MapLayer& l : mapLayers())
    if (l.isOn(*console) != (l.key == "polygons")) l.toggle(*console);
  // The loop above brings every layer to the wanted state by toggling just those that differ. The
  // one left on is first in the bar, so it is in view at the left end.
  show(page, 600, 400);
  EXPECT_EQ(bar->hiddenCount(), 0);
  EXPECT_EQ(bar->allLayersButton()->look().badge, 0);
  EXPECT_EQ(bar->allLayersButton()->accessibleName(), "All layers and their settings");

  // The last button is out of view to the right; turning it on counts it after the frame.
  // (The alert polygons go off, or scrolling to the right end would count them.)
  console->toggleBorders();
  settle();
  BarButton* marine = bar->button("buoys");
  QWidget* viewport = bar->strip()->viewport();
  // A precondition for the count: the button has to start at or beyond the right edge of the
  // viewport, so that no part of it shows. A wider window or fewer buttons would break it here and
  // not in the checks below.
  ASSERT_GE(marine->mapTo(viewport, QPoint(0, 0)).x(), viewport->width());
  console->toggleBuoys();
  settle();
  EXPECT_EQ(bar->hiddenCount(), 1);
  EXPECT_EQ(bar->allLayersButton()->look().badge, 1);
  EXPECT_EQ(bar->allLayersButton()->accessibleName(),
            "All layers and their settings. 1 on and scrolled out of view");
  EXPECT_FALSE(bar->allLayersButton()->badgeRect().isEmpty());

  // Scrolled until exactly half of it shows: in view.
  QScrollBar* h = bar->strip()->horizontalScrollBar();
  // Measured against the scrolled content, not the viewport, so the value does not change with the
  // scroll position.
  const int x = marine->mapTo(bar->strip()->widget(), QPoint(0, 0)).x();
  // Scrolling by v puts the button's left edge at x - v in the viewport. With x = 900, a button 60
  // wide and a viewport of 500, v = 430 and the edge lands at 470, leaving 30 px, exactly half, in
  // view.
  h->setValue(x + marine->width() / 2 - viewport->width());
  settle();
  EXPECT_EQ(bar->hiddenCount(), 0);
  EXPECT_EQ(bar->allLayersButton()->look().badge, 0);
  // Two pixels less scroll shows 28 of the 60 px in the same example, which is under half, so the
  // button counts as hidden again.
  h->setValue(x + marine->width() / 2 - viewport->width() - 2);
  settle();
  EXPECT_EQ(bar->hiddenCount(), 1);
  h->setValue(0);
  settle();

  // The fade: 14 px in at the left, 20 px out at the right.
  const auto stops = bar->fadeStops();
  // The stops are fractions of the viewport's width, while the fades are fixed in pixels. At 500
  // px wide, 14 px is 0.028 and the right fade starts at 0.96.
  const double w = viewport->width();
  EXPECT_DOUBLE_EQ(stops[1], 14 / w);
  EXPECT_DOUBLE_EQ(stops[2], 1 - 20 / w);
}

TEST_F(LayersTest, UnpublishedWindHasNoButtonAndIsNotCounted) {
  auto* bar = new LayerBar(console.get(), false);
  show(bar, 600, 200);
  EXPECT_TRUE(bar->button("wind")->isVisibleTo(bar)) << "offered before the manifest answers";
  publishWithout({"wind"});
  // Wind is switched on after it has left the manifest, which gives the state under test: a layer
  // that is on but not offered.
  console->toggleWind();
  ASSERT_TRUE(console->obsFields()->windEnabled());
  // Everything else goes off, including the temperature layer that readManifest switched on, so a
  // count above zero could come only from wind.
  for (const MapLayer& l : mapLayers())
    if (l.key != "wind" && l.isOn(*console)) l.toggle(*console);
  settle();
  // The button object still exists and is merely hidden, so button("wind") can be asked for at any
  // time.
  EXPECT_FALSE(bar->button("wind")->isVisibleTo(bar));
  EXPECT_TRUE(bar->button("gust")->isVisibleTo(bar));
  EXPECT_EQ(bar->hiddenCount(), 0);
}

TEST_F(LayersTest, RadarAndPlaybackButtons) {
  auto* bar = new LayerBar(console.get(), true);
  show(bar, 600, 300);
  // Radar starts on in a new console, so one toggle turns it off; the assertion guards that
  // assumption.
  console->toggleRadar();
  ASSERT_FALSE(console->radarOn());
  settle();
  const BarButton* radar = bar->radarButton();
  EXPECT_EQ(radar->look().value, "Off");
  EXPECT_FALSE(radar->look().on);
  // The caption is two lines, the name over the current value. Only the radar button has a value,
  // which the loop below checks for the others.
  EXPECT_EQ(radar->caption(), "NEXRAD\nOff");
  EXPECT_EQ(radar->accessibleName(), "Radar source and product, currently Off");
  EXPECT_EQ(bar->playbackButton()->toolTip(), "Turns radar on, then opens the loop");
  for (const MapLayer& l : mapLayers()) EXPECT_FALSE(bar->button(l.key)->look().value);
  EXPECT_FALSE(bar->allLayersButton()->look().value);
  EXPECT_EQ(bar->allLayersButton()->caption(), "All\nlayers");

  // With radar off, one press does both steps: radar comes on at once, and the loop controls
  // follow when the catalogue has loaded.
  bar->playbackButton()->click();
  EXPECT_TRUE(console->radarOn());
  settle();
  EXPECT_FALSE(bar->transport()->isVisibleTo(bar)) << "the loop is not ready yet";
  // Loading the catalogue is what makes the loop available. No second press is needed for the
  // transport to appear.
  ovRunTask(console->loadCatalog());
  settle();
  EXPECT_TRUE(bar->transport()->isVisibleTo(bar));
  EXPECT_TRUE(bar->playbackButton()->look().on);
  EXPECT_EQ(bar->playbackButton()->accessibleName(), "Hide the radar loop");
  EXPECT_EQ(bar->radarButton()->look().value, console->product().label);

  // A layer button is a toggle that switches through the console.
  BarButton* cells = bar->button("storms");
  EXPECT_TRUE(cells->isCheckable());
  EXPECT_EQ(cells->toolTip(), "Storm cells: a nowcast, not a warning");
  const bool was = console->storms()->enabled();
  // The console changes during the click itself. The button's checked state and name are read
  // after settling, once the bar has caught up.
  cells->click();
  EXPECT_NE(console->storms()->enabled(), was);
  settle();
  EXPECT_EQ(cells->isChecked(), console->storms()->enabled());
  EXPECT_EQ(cells->accessibleName(),
            (console->storms()->enabled() ? "Hide " : "Show ") + QStringLiteral("Storm cells"));

  // Shrinks the window to the bar's own height so the saved picture holds the bar and no empty
  // space.
  window->resize(600, bar->sizeHint().height());
  settle();
  bar->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/layer-bar-compact.png"));
}

// Under Level II the playback button stays off and says why; its press changes nothing.
TEST_F(LayersTest, PlaybackUnderLevelTwoSaysThereIsNoLoop) {
  auto* bar = new LayerBar(console.get(), false);
  show(bar, 900, 300);
  ovRunTask(console->loadCatalog());
  settle();
  ASSERT_TRUE(bar->transport()->isVisibleTo(bar));
  EXPECT_EQ(bar->playbackButton()->toolTip(), "The radar loop");

  // Replacing the product is followed by an explicit notification, which is the bar's cue to read
  // the console again.
  console->replaceLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}});
  console->notifyListeners();
  settle();
  EXPECT_FALSE(bar->transport()->isVisibleTo(bar));
  EXPECT_FALSE(bar->playbackButton()->look().on);
  EXPECT_EQ(bar->playbackButton()->toolTip(), "No loop for Level II");
  EXPECT_EQ(bar->playbackButton()->accessibleName(), "Show the radar loop");
  bar->playbackButton()->click();
  settle();
  // The press must not flip the hidden flag unseen. If it did, the transport would stay away when
  // Level II is released below.
  EXPECT_FALSE(console->transportHidden());
  EXPECT_FALSE(bar->playbackButton()->look().on);

  console->replaceLevel2Product(std::nullopt);
  console->notifyListeners();
  settle();
  EXPECT_TRUE(bar->transport()->isVisibleTo(bar));
  EXPECT_EQ(bar->playbackButton()->toolTip(), "The radar loop");
}

// The value text widens the button, from 54 to 76 compact and from 60 to 86 otherwise, but leaves
// the circle's diameter alone.
TEST_F(LayersTest, ButtonSizes) {
  struct Case {
    bool compact;
    bool value;
    int diameter;
    int minWidth;
  };
  for (const Case k : {Case{true, false, 40, 54}, Case{true, true, 40, 76},
                       Case{false, false, 42, 60}, Case{false, true, 42, 86}}) {
    BarButtonLook look;
    look.label = QStringLiteral("X");
    if (k.value) look.value = QStringLiteral("Y");
    look.compact = k.compact;
    BarButton b(look);
    // The button is never shown or laid out, so it needs a size by hand before circle() is
    // measured.
    b.resize(b.sizeHint());
    EXPECT_EQ(b.diameter(), k.diameter);
    EXPECT_EQ(b.circle().width(), k.diameter);
    EXPECT_EQ(b.sizeHint().width(), k.minWidth);
  }
}

// ---- dialog ----

TEST_F(LayersTest, NarrowDialogIsAPageOnTheRadarPane) {
  auto* bar = new LayerBar(console.get(), true);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  column->addWidget(bar);
  // 859 is the widest window that still gets the page form; the next test opens the dialog form at
  // 860.
  show(page, 859, 700);
  // Opening from the radar button asks for a particular layer, so the narrow form starts on that
  // pane instead of the list.
  bar->radarButton()->click();
  settle();
  OvRoute* route = window->top();
  ASSERT_NE(route, nullptr);
  route->settle();
  settle();
  EXPECT_EQ(route->kind(), OvRouteKind::page);
  auto* dialog = qobject_cast<LayersDialog*>(route->content());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->accessibleName(), "Layers");
  // As a page the dialog fills the whole window, with no margin around it.
  EXPECT_EQ(dialog->geometry(), window->rect());
  EXPECT_TRUE(dialog->narrow());
  EXPECT_EQ(dialog->current(), "radar");
  EXPECT_TRUE(dialog->backButton()->isVisibleTo(dialog));
  EXPECT_EQ(dialog->backButton()->accessibleName(), "Back to all layers");
  EXPECT_TRUE(dialog->paneArea()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->master()->isVisibleTo(dialog));
  EXPECT_EQ(dialog->paneHeading(), "Radar mosaic");
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/layers-dialog-narrow.png"));

  dialog->backButton()->click();
  EXPECT_TRUE(dialog->master()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->paneArea()->isVisibleTo(dialog));
  EXPECT_EQ(dialog->current(), "radar") << "back keeps the selection";
  // Choosing a row drills back into the pane area, and also changes what the next opening starts
  // from.
  dialog->row("lsr")->click();
  EXPECT_TRUE(dialog->paneArea()->isVisibleTo(dialog)) << "a selection shows its pane";
  EXPECT_EQ(dialog->paneHeading(), "NWS storm reports");
  dialog->closeButton()->click();
  settle();
  EXPECT_EQ(window->top(), nullptr);

  // "All layers" on a narrow window opens on the list.
  bar->allLayersButton()->click();
  settle();
  ASSERT_NE(window->top(), nullptr);
  // The first dialog's route is closed, so the pointer is taken again from the new top route
  // before it is used.
  dialog = qobject_cast<LayersDialog*>(window->top()->content());
  EXPECT_FALSE(dialog->drilled());
  // The selection made before closing is kept, but opening without a particular layer does not
  // drill into it.
  EXPECT_EQ(dialog->current(), "lsr");
  EXPECT_FALSE(dialog->backButton()->isVisibleTo(dialog));
}

TEST_F(LayersTest, WideDialogSizeFollowsTheWindow) {
  auto* home = new QWidget;
  show(home, 860, 600);
  LayersDialog* dialog = openDialog(home);
  ASSERT_NE(dialog, nullptr);
  OvRoute* route = window->top();
  EXPECT_EQ(route->kind(), OvRouteKind::dialog);
  EXPECT_FALSE(dialog->narrow());
  // The height is the window's less 48, so 600 gives 552, and it stops at 620 in the tall window
  // below. The width stays at 760 in both.
  EXPECT_EQ(route->panelGeometry().size(), QSize(760, 552));
  EXPECT_EQ(dialog->master()->width(), 236);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/layers-dialog-offscreen-wide.png"));
  window->resize(30, 40);
  settle();
  // A window smaller than the margins must give an empty panel, not a negative size: 40 less 48
  // would be -8.
  EXPECT_EQ(route->panelGeometry().size(), QSize(0, 0));
  window->resize(1400, 1000);
  settle();
  EXPECT_EQ(route->panelGeometry().size(), QSize(760, 620));
  EXPECT_FALSE(dialog->narrow()) << "the form never switches once open";
}

TEST_F(LayersTest, SelectionSwitchesAndPanes) {
  auto* home = new QWidget;
  show(home, 1280, 860);
  LayersDialog* dialog = openDialog(home);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->current(), "radar") << "the first opening in a run";

  // A switch toggles its layer without selecting the row, and the set is saved.
  _LayerRow* storms = dialog->row("storms");
  ASSERT_NE(storms, nullptr);
  // The trailing widget tells the two kinds of row apart: a layer row ends in a switch, the radar
  // row does not, so this cast is null for radar.
  auto* toggle = qobject_cast<_Switch*>(storms->trailing());
  ASSERT_NE(toggle, nullptr);
  const bool was = console->storms()->enabled();
  EXPECT_EQ(toggle->accessibleName(), (was ? "Hide " : "Show ") + QStringLiteral("Storm cells"));
  toggle->click();
  EXPECT_NE(console->storms()->enabled(), was);
  // Saving follows the toggle: the key is in the stored list exactly when the layer is now on.
  EXPECT_EQ(saved().contains("storms"), !was);
  EXPECT_FALSE(storms->selected());
  EXPECT_EQ(dialog->current(), "radar");
  EXPECT_EQ(toggle->on(), !was) << "the row follows the console";
  // A switch flipped elsewhere shows at once.
  console->toggleStorms();
  // There is no settle in between, so the row has to follow the console's change within the same
  // call.
  EXPECT_EQ(toggle->on(), was);

  // The panes with nothing to set.
  for (const char* key : {"lightning", "stations", "lsr", "spotters", "buoys"}) {
    dialog->row(key)->click();
    EXPECT_TRUE(dialog->row(key)->selected());
    // The selection is written to the console, and this outlives the dialog and decides where the
    // next one opens.
    EXPECT_EQ(console->layersPane(), key);
    auto* note = qobject_cast<QLabel*>(dialog->paneBody());
    ASSERT_NE(note, nullptr) << key;
    EXPECT_EQ(note->text(), kNothingToConfigure);
    EXPECT_EQ(dialog->paneHeading(), mapLayer(key)->title);
  }

  // The radar row: a glyph, no switch; its swatch follows radar on and off.
  _LayerRow* radar = dialog->row("radar");
  EXPECT_EQ(qobject_cast<_Switch*>(radar->trailing()), nullptr);
  EXPECT_EQ(radar->accessibleName(), "Radar mosaic settings");
  ASSERT_TRUE(console->radarOn());
  // The radar row has no swatches of its own, so its mark is one of two greys, the lighter one
  // when on.
  EXPECT_EQ(swatchDecoration(std::nullopt, radar->on()).fill, OvColors::neutral600());
  console->toggleRadar();
  EXPECT_FALSE(radar->on());
  EXPECT_EQ(swatchDecoration(std::nullopt, radar->on()).fill, OvColors::neutral700());

  // The radar pane follows the console while it is shown.
  radar->click();
  auto* pane = qobject_cast<RadarPane*>(dialog->paneBody());
  ASSERT_NE(pane, nullptr);
  // Radar was just switched off above, so the Off row is the selected one until the next toggle.
  EXPECT_TRUE(pane->section()->offRow()->choice().selected);
  console->toggleRadar();
  EXPECT_EQ(dialog->paneBody(), pane) << "refreshed in place, not made anew";
  EXPECT_FALSE(pane->section()->offRow()->choice().selected);

  // Closing keeps the selection for the next "All layers".
  dialog->row("outlook")->click();
  window->top()->close();
  settle();
  // No key is passed, so the selection has to come from the console and not from the dialog that
  // was closed.
  dialog = openDialog(home);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->current(), "outlook");
  EXPECT_TRUE(dialog->row("outlook")->selected());
}

TEST_F(LayersTest, PaneScrollPositionsAreKeptPerLayer) {
  auto* home = new QWidget;
  // A low window: every pane scrolls.
  show(home, 1280, 150);
  LayersDialog* dialog = openDialog(home, QStringLiteral("radar"));
  ASSERT_NE(dialog, nullptr);
  // One scroll bar serves every pane, so the pointer stays good across selections, and a layer's
  // position has to be stored and put back when the pane changes.
  QScrollBar* bar = dialog->paneArea()->verticalScrollBar();
  // setValue clamps to the maximum, so a pane too short to scroll would make the later comparisons
  // meaningless.
  ASSERT_GT(bar->maximum(), 20);
  bar->setValue(20);
  dialog->row("lsr")->click();
  settle();
  // A pane seen for the first time starts at the top and does not inherit the 20 left by radar.
  EXPECT_EQ(bar->value(), 0);
  ASSERT_GT(bar->maximum(), 10);
  // A value other than radar's 20, so that mixing up the two stored positions would show.
  bar->setValue(10);
  dialog->row("radar")->click();
  settle();
  EXPECT_EQ(bar->value(), 20);
  dialog->row("lsr")->click();
  settle();
  EXPECT_EQ(bar->value(), 10);
}

TEST_F(LayersTest, OfferedKeysRebuildTheListAndAnUnofferedPaneStillShows) {
  auto* home = new QWidget;
  show(home, 1280, 860);
  LayersDialog* dialog = openDialog(home, QStringLiteral("wind"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->row("wind"), nullptr);
  // The dialog is already open on wind when the manifest drops it, so the list must be rebuilt
  // under a live selection.
  publishWithout({"wind", "pressure"});
  EXPECT_EQ(dialog->row("wind"), nullptr);
  EXPECT_EQ(dialog->row("pressure"), nullptr);
  EXPECT_NE(dialog->row("gust"), nullptr);
  // Removing the row neither moves the selection to another layer nor empties the pane.
  EXPECT_EQ(dialog->current(), "wind");
  EXPECT_EQ(dialog->paneHeading(), "Wind");
  EXPECT_NE(dialog->paneBody(), nullptr);
}

// ---- radar pane ----

namespace {

// Returns a copy, so a later change of catalogue does not affect it. A missing id records a
// failure and yields an empty site, because gtest's ASSERT macros cannot be used in a function
// that returns a value.
RadarSite siteOf(const RadarConsole& c, const char* id) {
  for (const RadarSite& s : c.catalog().sites)
    if (s.id == QLatin1String(id)) return s;
  ADD_FAILURE() << "no site " << id;
  return {};
}

// Gives every selected row as "code/label". Off has no code and reads "/Off". Comparing the whole
// list also catches a second row left selected, which checking one row would miss.
QStringList selectedRows(const RadarSection* s) {
  QStringList out;
  std::vector<RadarChoiceRow*> rows{s->offRow()};
  for (auto* r : s->productRows()) rows.push_back(r);
  for (auto* r : s->level2Rows()) rows.push_back(r);
  for (auto* r : rows)
    if (r->choice().selected) out << r->choice().code + "/" + r->choice().label;
  return out;
}

}  // namespace

TEST_F(LayersTest, RadarPaneFollowsTheRadarState) {
  ovRunTask(console->loadCatalog());
  ASSERT_EQ(console->catalog().products.size(), 3u);
  auto* pane = new RadarPane(console.get());
  show(pane, 484, 1400);
  RadarSection* s = pane->section();
  ASSERT_EQ(s->productRows().size(), 3u);
  EXPECT_EQ(s->productRows()[1]->choice().code, "N0B");
  EXPECT_EQ(selectedRows(s), QStringList{"N0Q/Base reflectivity"});
  EXPECT_FALSE(s->siteLine()->isVisibleTo(pane)) << "a mosaic has no site line";
  EXPECT_TRUE(pane->legend()->isVisibleTo(pane));
  EXPECT_EQ(pane->legend()->title(), "BASE REFLECTIVITY · dBZ");
  pane->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-pane-legend.png"));

  // A single-site product, then radar off: "Off" alone is selected, the site line stays.
  console->setProduct(console->catalog().products[1]);
  // The setters come first and the toggle last, so the checks see the pane after the whole change.
  console->setSite(siteOf(*console, "KTLX"));
  console->setCompanions({});
  console->toggleRadar();
  EXPECT_EQ(selectedRows(s), QStringList{"/Off"});
  EXPECT_TRUE(s->siteLine()->isVisibleTo(pane));
  EXPECT_TRUE(s->nearby()->isVisibleTo(pane));
  EXPECT_FALSE(pane->legend()->isVisibleTo(pane));
  EXPECT_FALSE(s->tilts()->isVisibleTo(pane));

  // Level II held: its row alone, never the tile product's; the tilts wait for cuts.
  console->toggleRadar();
  // A cut number is held but no list of cuts has arrived, so the tilt row shows its waiting note
  // and no chips.
  console->replaceLevel2Product(level2Products()[1].withCut(3));
  console->notifyListeners();
  EXPECT_EQ(selectedRows(s), QStringList{"VEL/Velocity"});
  EXPECT_TRUE(s->tilts()->isVisibleTo(pane));
  EXPECT_EQ(s->tilts()->note(), RadarTilts::kWaiting);
  EXPECT_TRUE(s->tilts()->chips().empty());
  EXPECT_FALSE(pane->legend()->isVisibleTo(pane)) << "no legend under Level II";

  // Signed out: five disabled rows under a note, and pressing one does nothing.
  ASSERT_FALSE(console->level2SignedIn());
  // Level II was held above while signed out, and its row still showed as selected. Being signed
  // in decides whether the rows can be pressed, not which one is marked.
  EXPECT_EQ(s->level2Heading()->note(), "Sign in to use Level II");
  ASSERT_EQ(s->level2Rows().size(), 5u);
  for (RadarChoiceRow* row : s->level2Rows())
    EXPECT_FALSE(row->isEnabled()) << row->choice().code.toStdString();
  // The held product is cleared first, so that a press getting through would be seen as a product
  // appearing.
  console->replaceLevel2Product(std::nullopt);
  console->notifyListeners();
  s->level2Rows()[0]->click();
  settle();
  EXPECT_FALSE(console->level2Product());
  console->setLevel2SignedIn(true);
  console->notifyListeners();
  EXPECT_EQ(s->level2Heading()->note(), "");
  for (RadarChoiceRow* row : s->level2Rows())
    EXPECT_TRUE(row->isEnabled()) << row->choice().code.toStdString();
}

TEST_F(LayersTest, RadarPaneSiteLine) {
  ovRunTask(console->loadCatalog());
  auto* line = new _SiteLine(console.get());
  show(line, 484, 300);
  const RadarSite tlx = siteOf(*console, "KTLX");
  const RadarSite fdr = siteOf(*console, "KFDR");
  // Drawn and chosen are separate: the site and companions are what is drawn, the chosen list is
  // what the user asked for. The box offers to draw a radar that is not chosen, to follow the map
  // when it is the only one chosen, and to stop drawing it when others are drawn too. The
  // lower-case "ktlx" must match KTLX.
  const struct {
    const char* what;
    std::optional<RadarSite> site;
    std::vector<RadarSite> companions;
    std::vector<QString> chosen;
    const char* heading;
    const char* line;
    const char* box;  // accessible name; empty: no box
    bool combinedNote;
  } cases[] = {
      {"no site yet", std::nullopt, {}, {}, "Radar", "Choosing the nearest radar…", "", false},
      {"followed", tlx, {}, {}, "Radar", "KTLX Oklahoma City", "Draw KTLX", false},
      {"chosen",
       tlx,
       {},
       {"ktlx"},
       "Radar",
       "KTLX Oklahoma City (chosen)",
       "Follow the map instead of KTLX",
       false},
      {"combined, chosen",
       tlx,
       {fdr},
       {"KTLX", "KFDR"},
       "Radars",
       "KTLX + KFDR",
       "Stop drawing KTLX",
       true},
      {"combined, followed", tlx, {fdr}, {"KFDR"}, "Radars", "KTLX + KFDR", "Draw KTLX", true},
  };
  // Each case sets all three inputs, so nothing carries over from the case before.
  for (const auto& c : cases) {
    console->setSite(c.site);
    console->setCompanions(c.companions);
    console->setChosenSites(c.chosen);
    console->notifyListeners();
    EXPECT_EQ(line->heading(), c.heading) << c.what;
    EXPECT_EQ(line->line(), c.line) << c.what;
    // Tests the first character of the name: an empty string means the box is expected to be
    // hidden.
    EXPECT_EQ(line->check()->isVisibleTo(line), *c.box != 0) << c.what;
    if (*c.box) {
      EXPECT_EQ(line->check()->accessibleName(), c.box) << c.what;
    }
    EXPECT_EQ(line->combinedNote()->isVisibleTo(line), c.combinedNote) << c.what;
    EXPECT_FALSE(line->silentNote()->isVisibleTo(line)) << c.what;
  }
  // The silent nearest radar is named only under Level II.
  console->setSilentSite(siteOf(*console, "KVNX"));
  console->notifyListeners();
  EXPECT_FALSE(line->silentNote()->isVisibleTo(line));
  console->replaceLevel2Product(level2Products()[0]);
  console->notifyListeners();
  EXPECT_TRUE(line->silentNote()->isVisibleTo(line));
  EXPECT_EQ(line->silentNote()->text(),
            "KVNX Vance AFB is not sending data, so this is the next closest radar.");
  // The box chooses the drawn radar.
  console->replaceLevel2Product(std::nullopt);
  // The second catalogue product is a single-site one, so there is one drawn radar for the box to
  // act on.
  console->replaceProduct(console->catalog().products[1]);
  console->setSite(tlx);
  console->setCompanions({});
  console->setChosenSites({});
  console->notifyListeners();
  line->check()->click();
  EXPECT_TRUE(console->isChosen("KTLX"));
}

TEST_F(LayersTest, RadarPaneNearbyRadarsAndTheLimit) {
  ovRunTask(console->loadCatalog());
  console->setProduct(console->catalog().products[1]);
  console->setSite(siteOf(*console, "KTLX"));
  console->setCompanions({});
  console->setChosenSites({});
  auto* nearby = new _NearbySites(console.get());
  show(nearby, 484, 800);
  console->notifyListeners();
  // The primary first, then the four next nearest of its network.
  std::vector<RadarChoiceRow*> rows = nearby->rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0]->choice().code, "KTLX");
  EXPECT_EQ(nearby->heading()->note(), "nearest first, up to 3");
  EXPECT_TRUE(rows[0]->choice().selected);
  // The leading "OK." is the site's own state, put before the sentence about what a press does.
  EXPECT_EQ(rows[0]->choice().note, "OK. On screen, chosen by following the map.");
  // Compares the last 29 characters, the length of this sentence, so the state in front of it may
  // differ from radar to radar.
  EXPECT_EQ(rows[1]->choice().note.right(29), "Press to draw this radar too.");
  EXPECT_EQ(rows[0]->noteLines(), 2);
  // Checked means chosen, not drawn: the primary is on screen yet unchecked, because it came from
  // following the map.
  for (RadarChoiceRow* row : rows) EXPECT_EQ(row->choice().checked, false);

  // A press draws the radar too.
  const QString second = rows[1]->choice().code;
  rows[1]->click();
  EXPECT_TRUE(console->isDrawn(second));
  for (RadarChoiceRow* row : nearby->rows())
    EXPECT_EQ(row->choice().checked, row->choice().code == second)
        << row->choice().code.toStdString();

  // Level II at its limit: the others are disabled with the limit sentence.
  console->replaceLevel2Product(level2Products()[0]);
  console->setSite(siteOf(*console, "KTLX"));
  console->setCompanions({siteOf(*console, second.toLatin1().constData())});
  console->setChosenSites({"KTLX", second});
  console->notifyListeners();
  rows = nearby->rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(nearby->heading()->note(), "nearest first, up to 2");
  // Radars already chosen stay enabled at the limit, since pressing one is the way to make room.
  EXPECT_TRUE(rows[0]->isEnabled());
  EXPECT_TRUE(rows[1]->isEnabled());
  EXPECT_EQ(rows[0]->choice().note, "OK. Drawn. Press it again to remove it.");
  EXPECT_FALSE(rows[2]->isEnabled());
  EXPECT_EQ(rows[2]->choice().note,
            "OK. 2 radars at once is the limit. Each Level II radar is a live volume being "
            "decoded here. Take one out to add this.");

  // No state, no prefix.
  RadarSite bare = siteOf(*console, "KDMX");
  bare.state.clear();
  console->replaceLevel2Product(std::nullopt);
  console->setCompanions({});
  console->setChosenSites({"KTLX"});
  EXPECT_EQ(_NearbySites::_note(*console, bare), "Press to draw this radar too.");
  // With one radar chosen, removing it goes back to following the map. With two, the note above
  // says just that it is removed.
  EXPECT_EQ(_NearbySites::_note(*console, console->site().value()),
            "OK. Drawn. Press it again to follow the map.");

  // One radar known around the primary: no list.
  RadarCatalog one = console->catalog();
  one.sites = {console->site().value()};
  console->setCatalog(one);
  console->notifyListeners();
  EXPECT_TRUE(nearby->rows().empty());
  EXPECT_FALSE(nearby->heading()->isVisibleTo(nearby));
}

// These parts take plain values and no console, so the test runs without the fixture's server and
// preferences.
TEST(RadarPaneParts, LegendsAndTiltLabels) {
  const auto product = [](const char* slug, const char* label) {
    RadarProduct p;
    p.slug = QString::fromLatin1(slug);
    p.label = QString::fromLatin1(label);
    return p;
  };
  const struct {
    RadarProduct product;
    const char* title;
    std::vector<QString> labels;
  } legends[] = {
      {product("n0u", "Base velocity"), "BASE VELOCITY · kt", {"\u221270", "0", "+70"}},
      {product("tv0", "Terminal velocity"), "TERMINAL VELOCITY · kt", {"\u221270", "0", "+70"}},
      {product("n0q", "Base reflectivity"), "BASE REFLECTIVITY · dBZ", {"5", "40", "75"}},
  };
  for (const auto& l : legends) {
    RadarLegend legend(l.product, 196);
    EXPECT_EQ(legend.title(), l.title);
    EXPECT_EQ(legend.labels(), l.labels) << l.title;
    EXPECT_EQ(legend.width(), 196);
  }
  // -0.3 rounds to zero, and zero carries neither a minus nor the plus that positive speeds get.
  EXPECT_EQ(RadarRamp::velocity().format(-0.3), "0") << "no sign on zero";
  EXPECT_EQ(RadarRamp::velocity().stops.size(), 10u);
  EXPECT_EQ(RadarRamp::reflectivity().stops.size(), 15u);

  // Either elevation may be absent. The three labels cover a measured angle shown to one decimal
  // (0.483 becomes 0.5), the pattern's angle standing in for a missing measurement, and 0.0 when
  // both are missing.
  const auto cut = [](std::optional<double> measured, std::optional<double> pattern) {
    RadarCut c;
    c.number = 2;
    c.measuredElevation = measured;
    c.patternElevation = pattern;
    return c;
  };
  EXPECT_EQ(_TiltChip::_label(cut(0.483, 0.5)), "0.5°");
  EXPECT_EQ(_TiltChip::_label(cut(std::nullopt, 1.3)), "1.3°");
  EXPECT_EQ(_TiltChip::_label(cut(std::nullopt, std::nullopt)), "0.0°");
  _TiltChip chip(cut(std::nullopt, 19.5), true, {});
  EXPECT_EQ(chip.width(), 44);
  EXPECT_EQ(chip.accessibleName(), "Elevation 19.5°");
}

TEST_F(LayersTest, PressingALevel2RowWithThePaneOpen) {
  ovRunTask(console->loadCatalog());
  // Signing in comes first, because the Level II rows are disabled otherwise and the press below
  // would do nothing.
  console->setLevel2SignedIn(true);
  auto* home = new QWidget;
  show(home, 1280, 860);
  LayersDialog* dialog = openDialog(home, QStringLiteral("radar"));
  ASSERT_NE(dialog, nullptr);
  auto* pane = qobject_cast<RadarPane*>(dialog->paneBody());
  ASSERT_NE(pane, nullptr);
  RadarSection* s = pane->section();
  EXPECT_FALSE(s->tilts()->isVisibleTo(pane));
  s->level2Rows()[1]->click();
  settle();
  ASSERT_TRUE(console->level2Product());
  // The key is the product code and the cut number, so a fresh press of velocity selects cut 2.
  EXPECT_EQ(console->level2Product()->key(), "VEL@2");
  EXPECT_EQ(dialog->paneBody(), pane);
  EXPECT_EQ(selectedRows(s), QStringList{"VEL/Velocity"});
  EXPECT_TRUE(s->tilts()->isVisibleTo(pane));
  EXPECT_EQ(s->tilts()->note(), RadarTilts::kWaiting);
  // The selection's fill fades over 200 ms: the grab waits for its end.
  const auto rows = [s] {
    std::vector<RadarChoiceRow*> all{s->offRow()};
    for (auto* r : s->productRows()) all.push_back(r);
    for (auto* r : s->level2Rows()) all.push_back(r);
    return all;
  }();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(rows.begin(), rows.end(), [](auto* r) { return r->settled(); }); },
      2000));
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-pane.png"));
  // Grabs the scroll area's inner widget, which also includes what is scrolled out of view in the
  // window's picture.
  dialog->paneArea()->widget()->grab().save(
      QStringLiteral(ORVANTA_BINARY_DIR "/radar-pane-whole.png"));

  // Pressing the held product again after another tilt brings back its own cut.
  console->replaceLevel2Product(console->level2Product()->withCut(4));
  s->level2Rows()[1]->click();
  settle();
  EXPECT_EQ(console->level2Product()->key(), "VEL@2");
  // A tile product row hands radar back to the tiles.
  s->productRows()[0]->click();
  EXPECT_FALSE(console->level2Product());
  EXPECT_EQ(selectedRows(s), QStringList{"N0Q/Base reflectivity"});
}

// Tab walks the Layers dialog as it is shown: its layer rows top to bottom, and in the radar
// pane Off, the base products (made again when the catalogue comes, after the rows below them),
// then the Level II products.
TEST_F(LayersTest, TabWalksTheDialogInTheOrderShown) {
  // Disabled widgets are not Tab stops, so without signing in the Level II rows would be missing
  // from the walk.
  console->setLevel2SignedIn(true);
  auto* home = new QWidget;
  show(home, 1280, 860);
  // Keyboard focus moves only in an active window, so the walk has to wait for activation.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  LayersDialog* dialog = openDialog(home, QStringLiteral("radar"));
  ASSERT_NE(dialog, nullptr);
  // Loaded after the dialog is open on purpose: the product rows are then created later than the
  // Level II rows. Qt's default Tab order follows creation, so without an explicit order the
  // products would come last.
  ovRunTask(console->loadCatalog());
  settle();
  auto* pane = qobject_cast<RadarPane*>(dialog->paneBody());
  ASSERT_NE(pane, nullptr);
  RadarSection* s = pane->section();
  ASSERT_EQ(s->productRows().size(), 3u);

  const std::vector<QWidget*> walked = ovTabStops(window.get());
  // The walk's stops among `rows`, in the walk's order, and `rows` as the dialog shows them.
  const auto walkedOf = [&](const std::vector<QWidget*>& rows) {
    // Going through the walk and keeping the wanted rows preserves the walk's order and ignores
    // stops such as switches and buttons. A row the walk never reaches is missing from the result,
    // so the comparison fails for that too.
    std::vector<QWidget*> out;
    for (QWidget* w : walked)
      if (std::find(rows.begin(), rows.end(), w) != rows.end()) out.push_back(w);
    return out;
  };
  const auto shown = [&](std::vector<QWidget*> rows) {
    // Positions are mapped to the dialog because the rows may have different parents. The sort is
    // stable, so rows at the same height keep the order they were given in.
    std::stable_sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) {
      return a->mapTo(dialog, QPoint()).y() < b->mapTo(dialog, QPoint()).y();
    });
    return rows;
  };
  std::vector<QWidget*> radar{s->offRow()};
  for (RadarChoiceRow* r : s->productRows()) radar.push_back(r);
  for (RadarChoiceRow* r : s->level2Rows()) radar.push_back(r);
  // First proves that the list built here matches the screen, so that the next line compares the
  // walk with the visible order.
  EXPECT_EQ(shown(radar), radar) << "the pane lists Off, the products, then Level II";
  EXPECT_EQ(walkedOf(radar), radar);
  std::vector<QWidget*> layers;
  for (_LayerRow* r : dialog->rows()) layers.push_back(r);
  // Without this, two empty lists would compare equal and the last check would prove nothing.
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(walkedOf(layers), shown(layers));
}
