// One keystroke into the report notes editor holding a 279-character note with two problems
// and two spelling suggestions: the wizard's update, the checker, the highlights, the
// relayout and a paint of the editor (target: under 2 ms). Runs offscreen:
//   bench_notesedit
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>

#include "screens/spotter/notes_editor.h"
#include "state/report_wizard.h"
#include "theme/fonts.h"
#include "widget_bench_main.h"

namespace {

QString note() {
  QString text = QStringLiteral(
      "Torando on the ground SSW of town, rain-wrapped at times. Hial to quarter size and "
      "trees down along Main St. Pictures at www.example.com/a.jpg or call 405-555-0100. "
      "Wall cloud with strong rotation, moving NE at 30 mph; power flashes seen near the "
      "river crossing, roads flooding fast.");
  text.resize(279, QLatin1Char(' '));
  return text;
}

// The argument: 0 no paint; 1 the window paints what the keystroke made dirty, as the
// program does; 2 the whole editor is drawn again (an upper bound).
void BM_NotesKeystroke(benchmark::State& state) {
  ovLoadFonts();
  OvReportWizard wizard(std::nullopt, OvReportMode::self, std::nullopt, std::nullopt);
  wizard.chooseType(OvEventType::hail);
  wizard.setNotes(note());
  ReportNotesEditor editor(&wizard, false, QStringLiteral("Your notes · optional"));
  editor.resize(560, 480);
  editor.show();
  QApplication::processEvents();
  if (wizard.notesProblems().size() != 2 || wizard.suggestions().size() != 2)
    state.SkipWithError("the note should hold two problems and two suggestions");
  QWidget* field = editor.field();
  field->setFocus();
  editor.field()->moveCursor(QTextCursor::End);
  QPixmap target(editor.size());
  bool typed = false;
  for (auto _ : state) {
    ovBenchTypeOrErase(field, typed);
    if (state.range(0) == 1) QApplication::processEvents();
    if (state.range(0) == 2) editor.render(&target);
  }
}
BENCHMARK(BM_NotesKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
