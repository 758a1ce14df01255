// The radar sites on the map and their dialog over the recorded backend's made-up radar
// catalogue (NEXRAD and terminal radars), with the real console, map view and navigator.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHash>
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
#include "support/key_walk.h"
#include "support/keyboard_focus.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "widgets/focus_ring.h"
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
  // The console's map in a shown window of that size, at `centre` and `zoom`, drawn once.
  ConsoleMap* showMap(int width, int height, LatLng centre, double zoom) {
    show(width, height);
    auto* column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    auto* map = new ConsoleMap(console.get(), &controller, &follow, centre, zoom, mapkit::Insets{},
                               mapkit::Insets{}, false);
    column->addWidget(map);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
    return map;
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
  MapFollow follow{&device};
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
  console->setRadarSitesOn(true);
  ConsoleMap* view = showMap(1280, 860, {35.4, -97.6}, 5.9);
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

// The radar sites by keys, on a catalogue with more sites over the plains than the stops take
// and a panel standing over the map's foot: the stops are the 12 uncovered sites nearest the
// view's centre, after the view; they hold while the focus is among them and follow their
// marks; Space opens the site's picker and the focus comes back to that site however it closes;
// a site panned out of the view hands the focus to the view; none over open water or with the
// layer off.
TEST_F(RadarSiteTest, TheSitesInViewAreKeyStopsNearestTheCentreFirst) {
  RadarCatalog catalog = console->catalog();
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 6; ++col)
      catalog.sites.push_back(RadarSite{QStringLiteral("P%1%2").arg(row).arg(col),
                                        QStringLiteral("Plains %1-%2").arg(row).arg(col),
                                        33.0 + 1.6 * row, -104.0 + 2.0 * col,
                                        QStringLiteral("NEXRAD"), QStringLiteral("KS")});
  console->setCatalog(catalog);
  ConsoleMap* map = showMap(1280, 860, {37.3, -99.3}, 5);
  // A panel over the map's foot, as the narrow sheet stands.
  auto* cover = new QWidget(home);
  cover->setAutoFillBackground(true);
  cover->setGeometry(0, 600, 1280, 260);
  cover->show();
  cover->raise();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  mapkit::MapView* view = map->view();
  const auto names = [&] {
    QStringList out;
    for (QWidget* stop : map->siteStops()) out << stop->accessibleName();
    return out;
  };
  const auto ringed = [](QWidget* w) { return static_cast<OvKeyStopOver*>(w)->keyboardFocus(); };
  // Whether the focus is on a site's stop (inside the view, not the view itself).
  const auto onASite = [&] {
    QWidget* f = QApplication::focusWidget();
    return f && f != view && view->isAncestorOf(f);
  };
  const auto viewRinged = [&] {
    QWidget* ring = view->findChild<QWidget*>(QStringLiteral("ringOver"));
    return QApplication::focusWidget() == view && ring && ring->isVisible();
  };

  // The layer off: the view is a stop, no site is.
  map->sync();
  EXPECT_TRUE(map->siteStops().empty());
  ovGiveKeyboardFocus(view);
  ovPressAtFocus(window.get(), Qt::Key_Tab);
  EXPECT_FALSE(onASite());

  console->setRadarSitesOn(true);
  map->sync();
  // The expected stops, worked out from the marks' places: in the view, clear of the panel,
  // nearest the view's centre.
  std::vector<std::pair<double, QString>> expected;
  const QPointF centre = QRectF(view->rect()).center();
  for (const RadarSite& s : console->catalog().sites) {
    if (!radarSiteShown(s, 5)) continue;
    const QPointF at = controller.camera().project(LatLng{s.lat, s.lon});
    const QPointF mark(std::round(at.x()), std::round(at.y()));
    const QRectF box(mark - QPointF(14, 14), QSizeF(28, 28));
    if (!QRectF(view->rect()).contains(box) || box.bottom() >= 600) continue;
    const QPointF d = at - centre;
    expected.emplace_back(std::hypot(d.x(), d.y()), s.id + " radar site, " + s.name);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_GT(expected.size(), 12u);
  QStringList nearest;
  for (size_t i = 0; i < 12; ++i) nearest << expected[i].second;
  EXPECT_EQ(names().join(" | ").toStdString(), nearest.join(" | ").toStdString());

  // Right after the view, each ringed, over its mark.
  view->setFocus(Qt::OtherFocusReason);
  std::vector<QWidget*> stops = map->siteStops();
  for (QWidget* stop : stops) {
    const QRect box(stop->mapTo(window.get(), QPoint()), stop->size());
    ovSettleAfterKey(window.get());
    const QImage before = window->grab(box).toImage();
    ovPressAtFocus(window.get(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), stop) << stop->accessibleName().toStdString();
    EXPECT_TRUE(ringed(stop));
    // The ring comes round the mark, on the map's picture, and nothing else changes.
    const QImage after = window->grab(box).toImage();
    const std::optional<QRect> ring = ovNewRing(before, after, OvColors::accent400());
    ASSERT_TRUE(ring);
    EXPECT_GE(ring->width(), box.width() - 4);
    EXPECT_GE(ring->height(), box.height() - 4);
    EXPECT_EQ(ovChangedOffRing(before, after, QRectF(QPointF(), box.size()), box.width() / 2.0), 0);
    if (stop == stops.front())
      window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-site-focus.png"));
    EXPECT_EQ(window->childAt(stop->mapTo(window.get(), stop->rect().center())), view)
        << "the pointer passes through to the map";
  }
  ovPressAtFocus(window.get(), Qt::Key_Tab);
  EXPECT_FALSE(onASite());
  for (size_t i = stops.size(); i-- > 0;) {
    ovPressAtFocus(window.get(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), stops[i]);
  }
  ovPressAtFocus(window.get(), Qt::Key_Backtab);
  EXPECT_TRUE(viewRinged());

  // Held while the focus is among them: a pan by the arrow keys keeps the set and its order,
  // and the ring follows the mark, until the focused site leaves the view.
  ovPressAtFocus(window.get(), Qt::Key_Tab);
  QWidget* first = QApplication::focusWidget();
  const QString firstName = first->accessibleName();
  const QStringList held = names();
  const LatLng before = controller.camera().centre();
  ovPressAtFocus(window.get(), Qt::Key_Right);
  EXPECT_GT(controller.camera().centre().longitude, before.longitude);
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_EQ(names().mid(0, 1), held.mid(0, 1));
  const RadarSite* firstSite = nullptr;
  for (const RadarSite& s : console->catalog().sites)
    if (firstName.startsWith(s.id + ' ')) firstSite = &s;
  ASSERT_TRUE(firstSite);
  const QPointF mark = controller.camera().project(LatLng{firstSite->lat, firstSite->lon});
  EXPECT_LE(QLineF(QRectF(first->geometry()).center(), mark).length(), 1.0)
      << "the ring stands on the mark";
  for (int i = 0; i < 60 && onASite(); ++i)
    ovPressAtFocus(window.get(), Qt::Key_Left);
  EXPECT_TRUE(viewRinged()) << "the site left the view: the view has the focus";
  EXPECT_FALSE(names().contains(firstName));

  // A focused site that Up carries under the panel hands the focus to the view, ringed.
  controller.moveTo({37.3, -99.3}, 5);
  settle();
  view->setFocus(Qt::OtherFocusReason);
  QWidget* lowest = nullptr;
  for (QWidget* stop : map->siteStops())
    if (!lowest || stop->y() > lowest->y()) lowest = stop;
  ASSERT_TRUE(lowest);
  for (int i = 0; i < 40 && QApplication::focusWidget() != lowest; ++i)
    ovPressAtFocus(window.get(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), lowest);
  const QString lowName = lowest->accessibleName();
  for (int i = 0; i < 60 && onASite(); ++i) ovPressAtFocus(window.get(), Qt::Key_Up);
  EXPECT_TRUE(viewRinged()) << "a covered site kept the focus";
  for (const RadarSite& s : console->catalog().sites)
    if (lowName.startsWith(s.id + ' ')) {
      const QPointF at = controller.camera().project(LatLng{s.lat, s.lon});
      EXPECT_GT(at.y(), 600 - 14) << "the site went under the panel, not out of the view";
      EXPECT_LT(at.y(), 860 + 14);
    }

  // Open water: no site stops.
  controller.moveTo({30, -60}, 6);
  settle();
  EXPECT_TRUE(map->siteStops().empty()) << names().join(" | ").toStdString();

  // Space opens the site's picker; Escape, Cancel and "Draw this radar" each close it with the
  // focus back on that site once the layer redrew.
  controller.moveTo({37.3, -99.3}, 5);
  settle();
  EXPECT_EQ(map->siteStops().size(), 12u);
  QString spaced;
  const auto pickerOfFirstStop = [&]() -> RadarSiteDialog* {
    view->setFocus(Qt::OtherFocusReason);
    ovPressAtFocus(window.get(), Qt::Key_Tab);
    spaced = QApplication::focusWidget()->accessibleName();
    ovPressSpace(QApplication::focusWidget());
    settle();
    if (!window->top()) return nullptr;
    window->top()->settle();
    // Opened by a key: on its first control, ringed.
    ovExpectFocusHolds(window.get(), QStringLiteral("Space"));
    EXPECT_TRUE(window->top()->isAncestorOf(QApplication::focusWidget()));
    return qobject_cast<RadarSiteDialog*>(window->top()->content());
  };
  const auto backOn = [&](const QString& name) {
    return QTest::qWaitFor(
        [&] {
          QWidget* f = QApplication::focusWidget();
          return !window->top() && onASite() && f->accessibleName() == name && ringed(f);
        },
        5000);
  };
  for (const char* how : {"Escape", "Cancel", "Draw this radar"}) {
    SCOPED_TRACE(how);
    RadarSiteDialog* dialog = pickerOfFirstStop();
    ASSERT_NE(dialog, nullptr);
    const QString name = dialog->site().id + " radar site, " + dialog->site().name;
    EXPECT_EQ(name, spaced);
    EXPECT_TRUE(map->siteStops().empty()) << "the picker covers the map";
    if (QLatin1String(how) == QLatin1String("Escape")) {
      ovPressAtFocus(window.get(), Qt::Key_Escape);
    } else {
      QAbstractButton* button = QLatin1String(how) == QLatin1String("Cancel")
                                    ? dialog->cancelButton()
                                    : dialog->drawButton();
      ASSERT_TRUE(button->isEnabled());
      ovGiveKeyboardFocus(button);
      ovPressSpace(button);
    }
    EXPECT_TRUE(backOn(name)) << (QApplication::focusWidget()
                                      ? QApplication::focusWidget()->metaObject()->className()
                                      : "no focus");
  }

  // The layer off: none.
  console->setRadarSitesOn(false);
  map->sync();
  EXPECT_TRUE(map->siteStops().empty());
}

// Chicago at zoom 8: TORD and KLOT are the stops. KLOT focused and four "-" zoom out to the
// plains: once the camera rests, the sites newly drawn are stops after KLOT, which keeps the
// focus and its place. Through a 60-step pan with assistive technology listening, a stop's name
// is told only when it changes.
TEST_F(RadarSiteTest, SiteStopsAreTakenAfreshWhenTheCameraRestsAndNamesToldOnlyWhenTheyChange) {
  ConsoleMap* map = showMap(1280, 860, {41.7, -88.0}, 8);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  console->setRadarSitesOn(true);
  map->sync();
  const auto ids = [&] {
    QStringList out;
    for (QWidget* stop : map->siteStops()) out << stop->accessibleName().section(' ', 0, 0);
    return out;
  };
  ASSERT_EQ(ids(), (QStringList{"KLOT", "TORD"}));
  ovGiveKeyboardFocus(map->view());
  for (int i = 0; i < 3 && QApplication::focusWidget()->accessibleName().section(' ', 0, 0) != "KLOT"; ++i)
    ovPressAtFocus(window.get(), Qt::Key_Tab);
  QWidget* klot = QApplication::focusWidget();
  ASSERT_EQ(klot->accessibleName().section(' ', 0, 0), "KLOT");

  for (int i = 0; i < 4; ++i) {
    ovPressAtFocus(window.get(), Qt::Key_Minus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(controller.camera().zoom() - (7 - i)) < 1e-6; }, 5000))
        << controller.camera().zoom();
    ovSettleAfterKey(window.get());
  }
  EXPECT_EQ(QApplication::focusWidget(), klot);
  const QStringList after = ids();
  EXPECT_EQ(after.indexOf("KLOT"), 0) << after.join(' ').toStdString();
  for (const char* drawn : {"KDMX", "KOAX", "KTLX"})
    EXPECT_TRUE(after.contains(drawn)) << drawn << " is no stop: " << after.join(' ').toStdString();
  ovPressAtFocus(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->accessibleName().section(' ', 0, 0), after.value(1))
      << "Tab from KLOT goes on to the sites drawn since";
  ovPressAtFocus(window.get(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), klot);

  // A pan in 60 steps, heard as a screen reader hears it.
  static QHash<QObject*, QString>* told = nullptr;
  static QStringList* repeats = nullptr;
  QHash<QObject*, QString> toldHere;
  QStringList repeatsHere;
  told = &toldHere;
  repeats = &repeatsHere;
  for (QWidget* stop : map->siteStops()) toldHere[stop] = stop->accessibleName();
  QAccessible::setActive(true);
  QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
    if (e->type() != QAccessible::NameChanged || !told) return;
    auto* w = qobject_cast<QWidget*>(e->object());
    if (!w) return;
    const QString name = w->accessibleName();
    if (told->contains(w) && told->value(w) == name) *repeats << name;
    (*told)[w] = name;
  });
  const LatLng from = controller.camera().centre();
  for (int step = 1; step <= 60; ++step) {
    controller.moveTo({from.latitude, from.longitude - 0.05 * step}, controller.camera().zoom());
    settle();
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::setActive(false);
  told = nullptr;
  repeats = nullptr;
  EXPECT_TRUE(repeatsHere.isEmpty()) << repeatsHere.size() << " names told again unchanged, as "
                                      << repeatsHere.value(0).toStdString();
  EXPECT_EQ(QApplication::focusWidget(), klot);
}

// The ring on "Draw this radar", light and dark, on the dialog's picture: 2 px wide, standing at
// least 3:1 from the button's fill and from the dialog's surface.
TEST_F(RadarSiteTest, TheRingOnDrawThisRadarStandsOutFromItsFillAndTheSurface) {
  for (const OvPalette* palette : {&OvPalette::light, &OvPalette::dark}) {
    SCOPED_TRACE(palette == &OvPalette::light ? "light" : "dark");
    OvColors::setCurrent(*palette);
    ovApplyTheme(ovTheme(*palette));
    show(1280, 860);
    RadarSiteDialog* dialog = open(site("KTLX"));
    ASSERT_TRUE(dialog);
    QAbstractButton* draw = dialog->drawButton();
    ASSERT_TRUE(draw->isEnabled());
    const QRect box(draw->mapTo(window.get(), QPoint()), draw->size());
    const QImage plain = window->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
    ovGiveKeyboardFocus(draw);
    settle();
    const QImage ringed = window->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
    ringed.save(QStringLiteral(ORVANTA_BINARY_DIR "/draw-this-radar-ring-%1.png")
                    .arg(palette == &OvPalette::light ? "light" : "dark"));
    // Down the middle of the top side: the ring's run of changed pixels.
    const int x = box.width() / 2;
    int first = -1, last = -1;
    for (int y = 0; y < box.height() / 3; ++y)
      if (ringed.pixel(x, y) != plain.pixel(x, y)) {
        if (first < 0) first = y;
        last = y;
      }
    ASSERT_GE(first, 0) << "no ring";
    EXPECT_EQ(last - first + 1, 2) << "the ring's width";
    const QColor ink = QColor::fromRgb(ringed.pixel(x, first + 1));
    const QColor fill = QColor::fromRgb(plain.pixel(x, first + 1));
    EXPECT_GE(ovContrastRatio(ink, fill), 3.0) << ink.name().toStdString() << " on "
                                                << fill.name().toStdString();
    EXPECT_GE(ovContrastRatio(ink, OvColors::surface()), 3.0)
        << ink.name().toStdString() << " by " << QColor(OvColors::surface()).name().toStdString();
    window->top()->close();
    settle();
  }
}
