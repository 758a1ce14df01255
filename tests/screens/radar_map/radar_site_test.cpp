// The radar sites on the map and their dialog over the recorded backend's made-up radar
// catalogue (NEXRAD and terminal radars), with the real console, map view and navigator.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/device_location.h"
#include "data/level2/sites.h"
#include "data/serial_gps.h"
#include "fixture_server.h"
#include "support/port_settings.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "screens/radar_map/widgets/radar_site_dialog.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "widgets/navigator.h"

namespace {

void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

class RadarSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    console = std::make_unique<RadarConsole>(clock);
    ovRunTask(console->loadCatalog());
    ASSERT_FALSE(console->catalog().sites.empty());
  }
  void TearDown() override {
    window.reset();
    map.reset();
    console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
    ovApplyTheme(ovTheme(OvPalette::dark));
  }
  RadarSite site(const char* id) const {
    for (const RadarSite& s : console->catalog().sites)
      if (s.id == QLatin1String(id)) return s;
    ADD_FAILURE() << "no site " << id;
    return {};
  }
  void show(int width, int height) {
    home = new QWidget;
    window = std::make_unique<OvNavigator>(home, clock);
    window->resize(width, height);
    window->show();
    settle();
  }
  RadarSiteDialog* open(const RadarSite& s) {
    ovSpawn(home, openRadarSiteDialog(home, console.get(), s));
    settle();
    OvRoute* route = window->top();
    if (!route) return nullptr;
    route->settle();
    settle();
    return qobject_cast<RadarSiteDialog*>(route->content());
  }
  void dropSiteProducts() {
    RadarCatalog catalog = console->catalog();
    std::erase_if(catalog.products,
                  [](const RadarProduct& p) { return p.shape == RadarShape::site; });
    console->setCatalog(catalog);
  }
  static QStringList selected(const std::vector<RadarChoiceRow*>& rows) {
    QStringList out;
    for (RadarChoiceRow* r : rows)
      if (r->choice().selected) out << r->choice().code;
    return out;
  }

  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  QWidget* home = nullptr;
  std::unique_ptr<OvNavigator> window;
  OvPtySerialPorts ports;
  OvSerialGps receiver{ports, clock};
  PortSettings settings;
  OvDeviceLocation device{receiver, settings, clock};
  mapkit::MapController controller;
  std::unique_ptr<ConsoleMap> map;
};

}  // namespace

TEST(RadarSiteMarks, TiersSizesAndInks) {
  const auto mark = [](const char* network, double zoom) {
    RadarSiteMark m;
    m.site.id = QStringLiteral("TOKC");
    m.site.network = QString::fromLatin1(network);
    m.tier = radarSiteTier(zoom);
    return m;
  };
  const struct {
    double zoom;
    double terminal;
    double radar;
  } tiers[] = {{5.9, 0, 9}, {6, 9, 12}, {7.99, 9, 12}, {8, 11, 15}};
  for (const auto& t : tiers) {
    EXPECT_EQ(mark("TWDR", t.zoom).size(), t.terminal) << t.zoom;
    EXPECT_EQ(mark("NEXRAD", t.zoom).size(), t.radar) << t.zoom;
  }

  const struct {
    SiteFeedState state;
    QRgb light;
    QRgb dark;
  } inks[] = {
      {SiteFeedState::feeding, 0xFF007B43, 0xFF3FA66A},
      {SiteFeedState::lagging, 0xFF8C6200, 0xFFD9A441},
      {SiteFeedState::silent, 0xFFCB4E45, 0xFFD1534A},
  };
  for (const auto& ink : inks) {
    OvColors::setCurrent(OvPalette::light);
    EXPECT_EQ(siteFeedInk(ink.state).rgba(), ink.light);
    OvColors::setCurrent(OvPalette::dark);
    EXPECT_EQ(siteFeedInk(ink.state).rgba(), ink.dark);
  }
  for (SiteFeedState s : {SiteFeedState::unknown, SiteFeedState::none})
    EXPECT_EQ(siteFeedInk(s), OvColors::neutral600());

  RadarSiteMark m = mark("TWDR", 8);
  m.site.name = QStringLiteral("Oklahoma City Will Rogers");
  m.site.state = QStringLiteral(" OK ");
  m.feed = {SiteFeedState::none, QStringLiteral("Terminal radar: no Level II feed")};
  EXPECT_EQ(m.label(),
            "TOKC, Oklahoma City Will Rogers OK. Terminal Doppler. Terminal radar: no Level II "
            "feed. Choose this radar.");
  m.site.state.clear();
  m.site.network = QStringLiteral("NEXRAD");
  m.chosen = true;
  m.feed = {SiteFeedState::feeding, QStringLiteral("On the feed")};
  EXPECT_EQ(m.label(),
            "TOKC, Oklahoma City Will Rogers. NEXRAD. On the feed. Currently drawn. Choose this "
            "radar.");
}

TEST_F(RadarSiteTest, TheLayerMarksTheCatalogueAndATapOpensTheDialog) {
  show(1280, 860);
  console->setRadarSitesOn(true);
  auto* column = new QVBoxLayout(home);
  column->setContentsMargins(0, 0, 0, 0);
  MapFollow follow(&device);
  auto* view = new ConsoleMap(console.get(), &controller, &follow, {35.4, -97.6}, 5.9,
                              mapkit::Insets{}, mapkit::Insets{}, false);
  column->addWidget(view);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
  view->sync();
  const std::shared_ptr<RadarSiteLayer>& layer = view->siteLayer();
  ASSERT_NE(layer, nullptr);
  const auto networks = [&](const char* network) {
    int n = 0;
    for (const RadarSiteMark& m : layer->marks()) n += m.site.network == QLatin1String(network);
    return n;
  };
  EXPECT_EQ(layer->tier(), 0);
  EXPECT_EQ(networks("TWDR"), 0) << "no terminal radars below zoom 6";
  EXPECT_GT(networks("NEXRAD"), 0);
  for (const mapkit::Marker& m : layer->markers()) EXPECT_EQ(m.size, QSizeF(48, 48));

  controller.moveTo({35.4, -97.6}, 8);
  settle();
  EXPECT_EQ(layer->tier(), 2);
  EXPECT_GT(networks("TWDR"), 0);
  {
    QImage image(view->view()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view->view()->paintMap(painter);
    painter.end();
    image.save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-sites.png"));
  }

  // A tap on a mark opens its dialog.
  const QPointF at = controller.camera().project(LatLng{site("KTLX").lat, site("KTLX").lon});
  EXPECT_TRUE(layer->tap(at + QPointF(20, 20), controller.camera())) << "the whole box takes taps";
  settle();
  ASSERT_NE(window->top(), nullptr);
  window->top()->settle();
  auto* dialog = qobject_cast<RadarSiteDialog*>(window->top()->content());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->site().id, "KTLX");
  window->top()->close();
  settle();
}

TEST_F(RadarSiteTest, DialogFormFollowsTheWindowWidth) {
  for (const int width : {859, 860}) {
    show(width, 700);
    RadarSiteDialog* dialog = open(site("KTLX"));
    ASSERT_NE(dialog, nullptr) << width;
    OvRoute* route = window->top();
    EXPECT_EQ(dialog->narrow(), width < 860);
    EXPECT_EQ(route->kind(), width < 860 ? OvRouteKind::page : OvRouteKind::dialog);
    if (width == 860) {
      EXPECT_EQ(route->panelGeometry().size(), QSize(420, 560));
      window->resize(860, 400);
      settle();
      EXPECT_EQ(route->panelGeometry().height(), 352);
    } else {
      EXPECT_EQ(dialog->geometry(), window->rect());
    }
    dialog->closeButton()->click();
    settle();
    EXPECT_EQ(window->top(), nullptr);
    window.reset();
  }
}

TEST_F(RadarSiteTest, OpeningPickAndRows) {
  show(1280, 860);
  // A NEXRAD radar: its network's product first, then five Level II rows.
  RadarSiteDialog* dialog = open(site("KTLX"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->instrumentLine(), radarInstrument(site("KTLX")) + " · Oklahoma City, OK");
  EXPECT_EQ(selected(dialog->productRows()), QStringList{"N0B"});
  ASSERT_EQ(dialog->level2Rows().size(), 5u);
  EXPECT_EQ(dialog->level2Rows()[0]->choice().label, "Level II reflectivity");
  EXPECT_EQ(dialog->tiltNote()->text(), RadarSiteDialog::kOneTilt);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/site-dialog.png"));
  dialog->closeButton()->click();
  settle();

  // The drawn radar under Level II velocity opens on that row, with its tilt sentence.
  console->setLevel2SignedIn(true);
  console->setSite(site("KTLX"));
  console->replaceLevel2Product(level2Products()[1]);
  dialog = open(site("KTLX"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(selected(dialog->level2Rows()), QStringList{"VEL"});
  EXPECT_TRUE(selected(dialog->productRows()).isEmpty());
  EXPECT_EQ(dialog->tiltNote()->text(), RadarSiteDialog::kNoSweepYet);
  // Picking a product row replaces the Level II pick, and the tilt sentence follows at once.
  dialog->productRows()[0]->click();
  EXPECT_EQ(selected(dialog->productRows()), QStringList{"N0B"});
  EXPECT_TRUE(selected(dialog->level2Rows()).isEmpty());
  EXPECT_EQ(dialog->tiltNote()->text(), RadarSiteDialog::kOneTilt);
  dialog->level2Rows()[2]->click();
  EXPECT_EQ(selected(dialog->level2Rows()), QStringList{"SW"});
  EXPECT_EQ(dialog->tiltNote()->text(), RadarSiteDialog::kNoSweepYet);
  // The pick outlives the console's changes while the dialog is open.
  console->notifyListeners();
  EXPECT_EQ(selected(dialog->level2Rows()), QStringList{"SW"});
  dialog->closeButton()->click();
  settle();
}

TEST_F(RadarSiteTest, NothingToPick) {
  show(1280, 860);
  dropSiteProducts();
  // A NEXRAD radar while signed out: five disabled rows, no pick, nothing to draw.
  RadarSiteDialog* dialog = open(site("KTLX"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->productRows().empty());
  ASSERT_EQ(dialog->level2Rows().size(), 5u);
  for (RadarChoiceRow* row : dialog->level2Rows()) {
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(row->choice().note, "Sign in to use Level II");
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(dialog->pick()));
  EXPECT_FALSE(dialog->drawButton()->isEnabled());
  EXPECT_FALSE(dialog->terminalNote()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->nothingNote()->isVisibleTo(dialog));
  dialog->level2Rows()[0]->click();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(dialog->pick()));
  dialog->cancelButton()->click();
  settle();
  EXPECT_EQ(window->top(), nullptr);

  // A terminal radar: its note and the sentence on the radar Worker.
  dialog = open(site("TOKC"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->level2Rows().empty());
  EXPECT_TRUE(dialog->terminalNote()->isVisibleTo(dialog));
  EXPECT_TRUE(dialog->nothingNote()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->drawButton()->isEnabled());
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/site-dialog-terminal.png"));
  dialog->closeButton()->click();
  settle();
}

TEST_F(RadarSiteTest, DrawThisRadarClosesThenChoosesIt) {
  show(1280, 860);
  const RadarSite other{
      QStringLiteral("XABC"), QStringLiteral("Elsewhere"), 35, -97, QStringLiteral("ASOS"), {}};
  EXPECT_EQ(console->siteFeed(other).state, SiteFeedState::none);
  EXPECT_EQ(console->siteFeed(other).text, "Not carried on the Level II feed");

  RadarSiteDialog* dialog = open(site("KTLX"));
  ASSERT_NE(dialog, nullptr);
  dialog->drawButton()->click();
  settle();
  EXPECT_EQ(window->top(), nullptr);
  EXPECT_EQ(console->chosenSites(), std::vector<QString>{"KTLX"});
  EXPECT_EQ(console->product().slug, "n0b");
  ASSERT_TRUE(console->site());
  EXPECT_EQ(console->site()->id, "KTLX");
  EXPECT_TRUE(console->siteSelected(site("KTLX")));
}
