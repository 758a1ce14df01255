#pragma once
// The main of a benchmark that needs widgets: an offscreen application unless a platform is
// named, then the benchmarks the command line asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>
#include <qcoro/qcorotask.h>

inline int ovWidgetBenchMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// One key pressed and released on `target`, as typing gives it.
inline void ovBenchKey(QWidget* target, int code, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// A letter, then on the next call a backspace, so every keystroke sees the same text.
inline void ovBenchTypeOrErase(QWidget* field, bool& typed) {
  if (typed)
    ovBenchKey(field, Qt::Key_Backspace, {});
  else
    ovBenchKey(field, Qt::Key_S, QStringLiteral("s"));
  typed = !typed;
}

// Runs a task to its end in a local loop that quits the moment it ends (no polling steps in
// the figure).
inline void ovBenchRun(QCoro::Task<> task) {
  QEventLoop loop;
  bool done = false;
  auto wrap = [&]() -> QCoro::Task<> {
    co_await std::move(task);
    done = true;
    loop.quit();
  };
  auto running = wrap();
  if (!done) loop.exec();
}
