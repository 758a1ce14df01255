// One 1 Hz sync of the wide home screen at 1280 × 860 over the recorded world's weather of
// Norman, Oklahoma, five alerts of the place and a lightning card over 4,000 held flashes of
// a busy hour (fixed seed), and its repaint, offscreen.
//   bench_home_screen
//
// - HomeSync: the lightning view one second on (warm cache, as the console keeps it), the
//   sync of the whole wide layout (blocks, banner, radar panel, card) and the repaint Qt then
//   does of what the sync changed, in the window's backing store. "bands" counts the radar
//   panel's map bands drawn again (the sync changes no layer, so it stays 0).
// - HomeFullPaint: the whole window painted afresh (a resize or an expose), for comparison.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "../tests/support/lightning_storms.h"
#include "core/prefs.h"
#include "data/saved_locations.h"
#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/home/home_radar_panel.h"
#include "screens/home/home_screen.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "state/radar_console.h"
#include "support/recorded_world.h"
#include "theme/colors.h"
#include "widget_bench_main.h"

using namespace std::chrono_literals;

namespace {

SavedLocation norman() {
  SavedLocation site;
  site.id = 1;
  site.name = QStringLiteral("Norman");
  site.displayName = QStringLiteral("Norman, Oklahoma");
  site.position = lightning_storms::kNorman;
  site.primary = true;
  return site;
}

std::vector<ScopedAlert> fiveAlerts(OvInstant now) {
  const char* events[] = {"Tornado Warning", "Severe Thunderstorm Warning", "Flood Watch",
                          "Wind Advisory", "Special Weather Statement"};
  const char* significance[] = {"W", "W", "A", "Y", "S"};
  std::vector<ScopedAlert> out;
  for (int i = 0; i < 5; ++i) {
    OvAlert a;
    a.id = i + 1;
    a.event = QString::fromLatin1(events[i]);
    a.significance = QString::fromLatin1(significance[i]);
    a.office = QStringLiteral("NWS Norman OK");
    a.area = QStringLiteral("Cleveland, OK; McClain, OK");
    a.description = QStringLiteral(
        "At 512 PM CDT, a severe thunderstorm was located over Norman, moving east at 35 mph.\n\n"
        "HAZARD...60 mph wind gusts and quarter size hail.\n\nSOURCE...Radar indicated.\n");
    a.ends = now + std::chrono::minutes(20 + 15 * i);
    OvAlertPlace place{1, lightning_storms::kNorman, QStringLiteral("Norman, OK"), {}};
    out.push_back({a, place});
  }
  return out;
}

void BM_HomeSync(benchmark::State& state) {
  FixtureServer server;
  server.listen();
  ovLoadRecordedWorld(server);
  ovPointEndpointsAt(server);

  OvMemoryPrefs prefs;
  SavedLocations store(nullptr, &prefs);
  (void)QCoro::waitFor(store.add(norman()));
  AlertsConsole alerts(nullptr, &store);
  LightningConsole lightning(&store);
  ConditionsConsole conditions(&store, [] { return std::vector<OvConditionsPlace>{}; });
  HomeConsole home(&alerts, &lightning, &store);
  RadarConsole radar;
  (void)QCoro::waitFor(home.refresh());
  if (!home.weather()) {
    state.SkipWithError("no weather from the recorded world");
    return;
  }
  alerts.setFeed(fiveAlerts(home.now()));

  HomeActions actions;
  HomeDesktopLayout layout({&home, &conditions, &lightning, &radar}, actions);
  layout.resize(1280 - 58, 860);
  layout.show();
  // Let the basemap style and the first tiles arrive, then settle the layout.
  (void)QTest::qWaitFor([&] { return layout.radarPanel()->layerKeys().contains("basemap"); }, 5000);
  QTest::qWait(500);
  layout.sync();
  QApplication::processEvents();

  const OvInstant last = home.now();
  const std::vector<OvFlash> all = lightning_storms::busyHour(last);
  const std::vector<OvFlash> earlier(all.begin(), all.end() - 5);
  LightningGeoCache cache;
  StormCellMemory memory;
  QImage img(layout.size(), QImage::Format_ARGB32_Premultiplied);
  const bool full = state.range(0) != 0;
  const int bandsBefore = layout.radarPanel()->map()->bandRenderCount();
  for (auto _ : state) {
    state.PauseTiming();
    // The view a second earlier, so every iteration's card changes as the live one does.
    layout.lightningPanel()->set(lightningView(norman(), earlier, last, 10, 8, memory, &cache), {});
    QApplication::processEvents();
    state.ResumeTiming();
    const LightningView view = lightningView(norman(), all, last + 1s, 10, 8, memory, &cache);
    layout.sync();
    layout.lightningPanel()->set(view, {});
    if (full) {
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      img.fill(OvColors::bg());
      layout.render(&img);
    } else {
      QApplication::processEvents();  // the layout pass and the repaint of the dirty parts
    }
  }
  state.counters["held"] = double(all.size());
  state.counters["bands"] = double(layout.radarPanel()->map()->bandRenderCount() - bandsBefore);
  home.dispose();
  lightning.dispose();
  alerts.dispose();
  conditions.dispose();
  radar.dispose();
}

}  // namespace

BENCHMARK(BM_HomeSync)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
