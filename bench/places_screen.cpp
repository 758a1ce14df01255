// The wide places layout at 1280 × 860 with 12 saved places, offscreen.
//   bench_places_screen
//
// - FilterKeystroke: one edit of the filter (the console's query), the sync of the list and
//   the pane, and the repaint the window system asks for (what changed, through the backing
//   store, as in the program).
// - AlertsNotification: one relayed notification with nothing changed, the sync and repaint.
// Both count the map previews made while they ran: none is made again.
// - WholeLayoutRender: the sync and a paint of the whole layout into an image, the worst case
//   (a theme change, an exposed window).
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QImage>

#include "../tests/support/saved_places.h"
#include "core/prefs.h"
#include "data/saved_locations.h"
#include "data/settings.h"
#include "screens/places/location_detail.h"
#include "screens/places/locations_screen.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "widget_bench_main.h"

namespace {

struct World {
  OvMemoryPrefs prefs;
  SavedLocations store{nullptr, &prefs};
  OvSettings settings{&prefs};
  AlertsConsole alerts{nullptr, &store, [] { return std::vector<OvAlertPlace>{}; },
                       [this] { return store.loaded(); }, [this] { return store.load(); }};
  ConditionsConsole conditions{&store, [] { return std::vector<OvConditionsPlace>{}; }};
  LocationsConsole places{&alerts, &conditions, &store};
  SettingsConsole preferences{&alerts, nullptr, nullptr, &store, &settings};
  std::unique_ptr<LocationsDesktopLayout> layout;
  QImage img{1280 - 58, 860, QImage::Format_ARGB32_Premultiplied};

  World() {
    std::vector<SavedLocation> list;
    for (int i = 0; i < 12; ++i) {
      SavedLocation p = ovNormanPlace();
      p.id = 1000 + i;
      p.name = QStringLiteral("Place %1").arg(i);
      p.position = LatLng{35.0 + i * 0.1, -97.5 + i * 0.05};
      p.primary = i == 0;
      list.push_back(p);
    }
    (void)ovPlantPlaces(prefs, list);
    (void)QCoro::waitFor(store.load());
    (void)QCoro::waitFor(settings.load());
    LocationsSources s;
    s.places = &places;
    s.settings = &preferences;
    layout = std::make_unique<LocationsDesktopLayout>(s);
    layout->resize(img.size());
    layout->show();
    QApplication::processEvents();
  }
  ~World() {
    layout.reset();
    places.dispose();
    preferences.dispose();
    conditions.dispose();
    alerts.dispose();
  }
  void syncAndRepaint() {
    layout->sync();
    QApplication::processEvents();
  }
  void syncAndPaintAll() {
    layout->sync();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    img.fill(OvColors::bg());
    layout->render(&img);
  }
};

void BM_FilterKeystroke(benchmark::State& state) {
  World w;
  LocationMapPreview* preview = w.layout->detail()->preview();
  int i = 0;
  for (auto _ : state) {
    w.places.setQuery((i++ % 2) ? QStringLiteral("Place 1") : QStringLiteral("Place "));
    w.syncAndRepaint();
  }
  state.counters["previewsMade"] = double(w.layout->detail()->preview() != preview);
}

void BM_AlertsNotification(benchmark::State& state) {
  World w;
  LocationMapPreview* preview = w.layout->detail()->preview();
  for (auto _ : state) w.syncAndRepaint();
  state.counters["previewsMade"] = double(w.layout->detail()->preview() != preview);
}

void BM_WholeLayoutRender(benchmark::State& state) {
  World w;
  for (auto _ : state) w.syncAndPaintAll();
}

}  // namespace

BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertsNotification)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeLayoutRender)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
