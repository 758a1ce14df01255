#pragma once
// The main of a benchmark that needs widgets: an offscreen application unless a platform is
// named, then the benchmarks the command line asks for.
#include <benchmark/benchmark.h>

#include <QApplication>

inline int ovWidgetBenchMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
