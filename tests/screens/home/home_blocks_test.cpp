// The home weather blocks drawn from the real home console on the recorded world's
// weather, in their wide and compact forms; the grabs land in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "data/settings.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "screens/home/conditions_block.h"
#include "screens/home/forecast_strips.h"
#include "screens/home/metrics_grid.h"
#include "state/alerts_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/saved_place.h"
#include "theme/colors.h"
#include "theme/text_scale.h"

using namespace std::chrono_literals;

namespace {

// An absent instant stays absent instead of turning into midnight, so the grid can tell an unknown
// sunrise or sunset from a real time.
std::optional<QString> clockText(std::optional<OvInstant> t) {
  if (!t) return std::nullopt;
  return ovTimeOfDay(ovToDateTime(*t).time());
}

// The weather blocks of one home column, refreshed from the console on every change.
struct Column {
  // Qt parent of the four blocks below and deletes them with itself, so the raw pointers are good
  // just as long as the column lives.
  QWidget widget;
  ConditionsBlock* block;
  MetricsGrid* grid;
  HourlyStrip* strip;
  DailyList* days;
  // Borrowed: the console has to outlive the column, since sync reads from it.
  HomeConsole* home;
  // Goes to the blocks when they are built and to MetricsGrid::from in sync, so the grid and its
  // figures agree on the form.
  bool compact;

  Column(HomeConsole* home, bool compact, int width) : home(home), compact(compact) {
    auto* layout = new QVBoxLayout(&widget);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(12);
    block = new ConditionsBlock(compact, &widget);
    grid = new MetricsGrid(compact, &widget);
    strip = new HourlyStrip(16, compact, &widget);
    days = new DailyList(compact, &widget);
    layout->addWidget(block);
    layout->addWidget(grid);
    layout->addWidget(strip);
    layout->addWidget(days);
    layout->addStretch(1);
    QPalette pal = widget.palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    widget.setPalette(pal);
    widget.setAutoFillBackground(true);
    // The widget is the connection's context, so destroying the column also drops the connection.
    // Without that, a later change in a console that outlives the column would run sync on a dead
    // object.
    QObject::connect(home, &OvNotifier::changed, &widget, [this] { sync(); });
    // A console that has already started may not signal again soon, so the blocks take what it
    // holds now; the size hint below then measures real content.
    sync();
    widget.resize(width, 100);
    widget.resize(width, widget.sizeHint().height());
    widget.show();
  }
  void sync() {
    const auto weather = home->weather();
    // No weather yet and weather without conditions both end up as an empty optional, so the
    // blocks have a single empty case to handle.
    const auto conditions = weather ? weather->conditions : std::nullopt;
    block->setWeather(conditions, home->thisHour(), home->today());
    const auto [rise, set] = home->sun();
    grid->setMetrics(
        MetricsGrid::from(compact, conditions, home->thisHour(), clockText(rise), clockText(set)));
    strip->setSteps(home->hours());
    days->setDays(home->days());
  }
  QImage grab(const QString& name) {
    // Content may have arrived since the constructor measured the column, so the height is taken
    // again; the event pass lets pending layout work finish before painting.
    widget.resize(widget.width(), widget.sizeHint().height());
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    image.save(QStringLiteral(ORVANTA_BINARY_DIR) + "/" + name);
    return image;
  }
};

// Runs a real console against a local server that replays recorded data. The members are declared
// in the order they depend on each other (prefs sits in dir, store points at prefs, the consoles
// point at store), so destruction in reverse never leaves one pointing at a dead neighbour.
class HomeBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(loadFixtureFolder(server,
                                QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                                nullptr),
              0);
    ASSERT_TRUE(server.listen());
    OvEndpoints endpoints;
    // The base URL is read after the server has begun to listen, and the endpoints are set before
    // the console exists, so its requests go to the fixture.
    endpoints.api = server.baseUrl();
    OvEndpoints::setCurrent(endpoints);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.push_back(savedPlace(1, {35.2226, -97.4395}, true).toJson());
    // The saved place has to be in the prefs before the store loads them, and the store loaded
    // before the console is built on it.
    prefs.setString(SavedLocations::kKey, QString::fromStdString(list.dump()));
    QCoro::waitFor(store.load());
    home = std::make_unique<HomeConsole>(&alerts, &lightning, &store, clock);
  }
  void TearDown() override {
    home->dispose();
    // The endpoints are process-wide; putting the defaults back keeps this server's address out of
    // the next test.
    OvEndpoints::setCurrent(OvEndpoints());
  }

  FixtureServer server;
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  // The recorded world's times follow the wall clock.
  OvFakeClock clock{OvClock::system().now()};
  AlertsConsole alerts{nullptr, &store};
  LightningConsole lightning{&store, clock};
  std::unique_ptr<HomeConsole> home;
};

// Sends one downward notch (120 units of angle, no pixel delta) to the middle of the target.
// sendEvent delivers synchronously, so the caller can read the scroll bar straight away.
void turnWheel(QWidget* target) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized,
                QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(target, &e);
}

}  // namespace

TEST_F(HomeBlocksTest, WideColumnFromTheRecordedWorld) {
  // Built before the console starts, so the empty state is checked first and the later figures can
  // only have arrived through the changed signal; the test itself doesn't call sync until the end.
  Column column(home.get(), false, 440);
  EXPECT_EQ(column.block->temperatureText(), "No Data");
  EXPECT_FALSE(column.strip->isVisible());  // no hours yet: no space
  EXPECT_EQ(column.days->rowCount(), 0);
  ovRunTask(home->start());
  ASSERT_TRUE(home->weather());

  EXPECT_EQ(column.block->temperatureText(), "41°");
  EXPECT_EQ(column.block->skyText(), "Mostly Cloudy");
  EXPECT_EQ(column.block->detailText(), "Feels 34° · 75% RH · dew 34°");
  EXPECT_EQ(column.block->stationText(),
            "Measured at Norman/Max Westheimer, 2.4 mi away · sky from the forecast");
  ASSERT_EQ(column.grid->metrics().size(), 6u);
  EXPECT_EQ(column.grid->metrics()[0].value, "14 mph");
  EXPECT_EQ(column.grid->metrics()[0].note, "Gusting 23");
  EXPECT_EQ(column.grid->metrics()[2].value, "29.87 inHg");
  EXPECT_EQ(column.grid->metrics()[5].value, "0.12 in");
  EXPECT_TRUE(column.grid->metrics()[5].note.startsWith("Sun "));
  EXPECT_EQ(column.strip->cellCount(), 24);
  EXPECT_EQ(column.strip->height(), 110);
  EXPECT_EQ(column.days->rowCount(), 7);

  // A wheel turn moves the strip sideways, and a sync keeps it there.
  QScrollBar* bar = column.strip->scroller()->horizontalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  turnWheel(column.strip->scroller()->viewport());
  const int moved = bar->value();
  EXPECT_GT(moved, 0);
  // One period on the fake clock makes the console fetch again: start made the first weather
  // request, this is the second.
  clock.advance(HomeConsole::kPeriod);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/weather").size() == 2; }));
  // The request count shows only that the server was asked. An age of zero shows that the answer
  // was taken in, so the sync below works on the refreshed data.
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->age() == std::chrono::microseconds(0); }));
  column.sync();
  EXPECT_EQ(bar->value(), moved);

  const QImage image = column.grab("home-column-wide-440.png");
  // The image is measured in device pixels, so on a display with ratio 2 it is 880 wide and still
  // comes out as 440.
  EXPECT_EQ(image.width() / image.devicePixelRatio(), 440);
  EXPECT_GT(image.height(), 500);
}

TEST_F(HomeBlocksTest, CompactColumnAndTextScale) {
  // Started before any column exists, the reverse of the wide test, so the first sync in the
  // constructor has to fill the blocks.
  ovRunTask(home->start());
  ASSERT_TRUE(home->weather());
  {
    Column column(home.get(), true, 420);
    EXPECT_EQ(column.strip->height(), 106);
    EXPECT_EQ(column.grid->metrics()[1].label, "Dew");
    EXPECT_EQ(column.grid->metrics()[5].label, "Sunset");
    EXPECT_TRUE(column.grid->metrics()[5].note.startsWith("Rise "));
    EXPECT_EQ(column.days->rowCount(), 7);
    const QImage image = column.grab("home-column-compact-420.png");
    EXPECT_EQ(image.width() / image.devicePixelRatio(), 420);
  }
  // The scale is global, so the compact column is gone before it changes and the next one is built
  // wholly at 1.5. It goes back to 1.0 at the end for the tests that follow.
  ovSetTextScale(1.5);
  {
    Column column(home.get(), false, 440);
    EXPECT_EQ(column.strip->height(), 132);  // 110 and 21.5 of text growth, rounded up
    // The 16 given to the strip on both ends, 24 cells of 90 and the 23 gaps of 6 between them: 32
    // + 2160 + 138 = 2330.
    EXPECT_EQ(column.strip->scroller()->widget()->width(), 16 * 2 + 24 * 90 + 23 * 6);
  }
  ovSetTextScale(1.0);
}
