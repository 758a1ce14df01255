// The notes checker and the spelling aid on a full 280-character note, as the report
// wizard runs them on every keystroke (target: well under half a millisecond each):
//   bench_notescheck
#include <benchmark/benchmark.h>

#include <QString>

#include "models/notes_check.h"

namespace {

// 280 characters with something for most patterns to find.
QString note() {
  QString text = QStringLiteral(
      "Torando on the ground SSW of town, rain-wrapped at times. Hial to quarter size and "
      "trees down accross Main St. Tornado warning needed now! Pics at www.example.com/a.jpg "
      "or call 405-555-0100. WALL CLOUD WITH STRONG ROTATION, moving NE at 30 mph; power "
      "flashes seen. This is a test only");
  text.resize(280, QLatin1Char(' '));
  return text;
}

void BM_CheckNotes(benchmark::State& state) {
  const QString notes = note();
  checkNotes(notes);  // compiles the patterns
  for (auto _ : state) benchmark::DoNotOptimize(checkNotes(notes));
}
BENCHMARK(BM_CheckNotes)->Unit(benchmark::kMicrosecond);

void BM_SuggestSpelling(benchmark::State& state) {
  const QString notes = note();
  const QSet<QString> kept{QStringLiteral("hial")};
  suggestSpelling(notes, kept);
  for (auto _ : state) benchmark::DoNotOptimize(suggestSpelling(notes, kept));
}
BENCHMARK(BM_SuggestSpelling)->Unit(benchmark::kMicrosecond);

void BM_CheckNotesShouting(benchmark::State& state) {
  const QString notes = note().toUpper();
  for (auto _ : state) benchmark::DoNotOptimize(checkNotes(notes));
}
BENCHMARK(BM_CheckNotesShouting)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
