// The alerts screen at 1280 × 860 over one place with 200 alerts in effect and 30 recently
// expired (section open), on the fixture server:
//   BM_TickRefresh        the 20 s tick: the console notifies, the cards are updated in place
//                         and the screen paints a frame;
//   BM_RefreshAddingTen   a console refresh whose answer adds 10 alerts (and the next one
//                         takes them away again), with the screen listening and painting;
//   BM_RefreshAlone       the same refreshes with no screen: the local round trip and the
//                         merge, to subtract from the figure above.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <memory>

#include "support/alerts_support.h"
#include "widget_bench_main.h"
#include "core/prefs.h"
#include "data/saved_locations.h"
#include "screens/alerts/alerts_screen.h"
#include "state/radar_console.h"
#include "theme/theme.h"

using namespace std::chrono;

namespace {

struct AlertsWorld {
  explicit AlertsWorld(bool withScreen) {
    ovApplyTheme(ovTheme(OvPalette::dark));
    recorded = recordedAlerts(clock.now());
    QCoro::waitFor(store.load());
    SavedLocation place;
    place.id = 1;
    place.name = QStringLiteral("Ames");
    place.displayName = QStringLiteral("Ames, Story County, Iowa");
    place.position = LatLng{1, -95};
    QCoro::waitFor(store.add(place));
    console = consoleOverStore(store, clock);
    // 230 in effect, then 30 of them leave the feed.
    backend.answer(1, alerts(0, 230));
    ovBenchRun(console->refresh());
    backend.answer(1, alerts(30, 230));
    ovBenchRun(console->refresh());
    console->toggleExpired();
    radar.go(OvDestination::alerts);
    if (withScreen) {
      screen = std::make_unique<AlertsScreen>(
          console.get(), &radar, [this] { return clock.now(); }, [](const ScopedAlert&) {});
      screen->resize(1280, 860);
      screen->show();
      QApplication::processEvents();
    }
  }
  ~AlertsWorld() {
    screen.reset();
    console->dispose();
  }

  // Alerts `from` .. `to` - 1, each a recorded alert under its own id, kinds mixed.
  nlohmann::json alerts(int from, int to) const {
    static const char* const kinds[][2] = {
        {"Tornado Warning", "W"}, {"Flood Watch", "A"}, {"Wind Advisory", "Y"},
        {"Severe Thunderstorm Warning", "W"}, {"Special Weather Statement", "S"}};
    nlohmann::json out = nlohmann::json::array();
    for (int i = from; i < to; ++i)
      out.push_back(alertLike(recorded[i % recorded.size()], 9000 + i, kinds[i % 5][0],
                              kinds[i % 5][1]));
    return out;
  }

  void frame() {
    if (!screen) return;
    QApplication::processEvents();
    screen->render(&image);
  }

  OvFakeClock clock;
  AlertsBackend backend;
  nlohmann::json recorded;
  OvMemoryPrefs prefs;
  SavedLocations store{nullptr, &prefs};
  RadarConsole radar;
  std::unique_ptr<AlertsConsole> console;
  std::unique_ptr<AlertsScreen> screen;
  QImage image{1280, 860, QImage::Format_ARGB32_Premultiplied};
};

void BM_TickRefresh(benchmark::State& state) {
  AlertsWorld world(true);
  world.frame();
  for (auto _ : state) {
    world.clock.advance(AlertsConsole::kTickPeriod);  // the tick notifies; the screen refreshes
    world.frame();
  }
  state.counters["cards"] = double(world.screen->desktop()->list()->cards().size());
}
// Twenty minutes of ticks: the recorded alerts stay in force throughout.
BENCHMARK(BM_TickRefresh)->Iterations(60)->Unit(benchmark::kMillisecond);

void refreshes(benchmark::State& state, bool withScreen) {
  AlertsWorld world(withScreen);
  world.frame();
  const nlohmann::json base = world.alerts(30, 230), more = world.alerts(30, 240);
  bool adding = true;
  for (auto _ : state) {
    state.PauseTiming();
    world.backend.answer(1, adding ? more : base);
    state.ResumeTiming();
    ovBenchRun(world.console->refresh());
    world.frame();
    adding = !adding;
  }
}
void BM_RefreshAddingTen(benchmark::State& state) { refreshes(state, true); }
void BM_RefreshAlone(benchmark::State& state) { refreshes(state, false); }
BENCHMARK(BM_RefreshAddingTen)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAlone)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
