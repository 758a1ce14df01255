// The layer bar: one console notification that refreshes the bar and runs its out-of-view
// measure over the 16 layers; and painting the 20 glyphs at 20 px from the glyph cache.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "screens/radar_map/widgets/layer_bar.h"
#include "state/radar_console.h"
#include "widget_bench_main.h"
#include "widgets/bar_button.h"

namespace {

void BM_BarNotification(benchmark::State& state) {
  // A closed port: the feeds' requests fail at once and change nothing measured here.
  RadarConsole console(OvClock::system(), QStringLiteral("http://127.0.0.1:9"));
  console.setRadarBase(QStringLiteral("http://127.0.0.1:9"));
  LayerBar bar(&console, false);
  bar.resize(600, bar.sizeHint().height());
  bar.show();
  QApplication::processEvents();
  console.toggleBuoys();  // on and scrolled out of view: the measure has work to do
  QApplication::processEvents();
  for (auto _ : state) {
    console.notifyListeners();
    QApplication::processEvents();  // the merged refresh, then the measure after the frame
  }
  state.counters["hidden"] = bar.hiddenCount();
  console.dispose();
}
BENCHMARK(BM_BarNotification)->Unit(benchmark::kMicrosecond);

void BM_PaintGlyphs(benchmark::State& state) {
  QImage image(20 * kBarGlyphCount, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  for (int i = 0; i < kBarGlyphCount; ++i) BarGlyphIcon::_paths(BarGlyph(i));  // warm the cache
  for (auto _ : state) {
    for (int i = 0; i < kBarGlyphCount; ++i)
      BarGlyphIcon::paint(p, BarGlyph(i), QRectF(20 * i, 0, 20, 20), Qt::white);
  }
  benchmark::DoNotOptimize(image.bits());
}
BENCHMARK(BM_PaintGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
