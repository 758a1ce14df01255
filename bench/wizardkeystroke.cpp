// One keystroke into the notes on the send step of the wide report wizard at 1280×720: the
// wizard's update, the chrome, the summary panel's checklist, the send step and one paint
// (target: under 8 ms). Runs offscreen:
//   bench_wizardkeystroke
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>

#include "screens/spotter/notes_editor.h"
#include "screens/spotter/report_shells.h"
#include "screens/spotter/send_step.h"
#include "state/report_wizard.h"
#include "theme/fonts.h"
#include "widget_bench_main.h"

namespace {

// The argument: 1 the window paints what the keystroke made dirty, as the program does;
// 2 the whole window is drawn again (an upper bound).
void BM_WizardKeystroke(benchmark::State& state) {
  ovLoadFonts();
  OvSpotterStanding standing;
  standing.handle = QStringLiteral("prairie_eyes");
  standing.orgs.push_back({41, QStringLiteral("Cleveland County SKYWARN"), QStringLiteral("operator")});
  OvReportWizard wizard(LatLng{35.22, -97.44}, OvReportMode::self, standing, std::nullopt);
  wizard.chooseType(OvEventType::funnelCloud);
  wizard.answer(QStringLiteral("rotating"), true);
  wizard.setEventPoint(LatLng{35.24, -97.44});
  wizard.setNotes(QStringLiteral("Funnel half way down, slowly turning, moving north east"));
  if (!wizard.goTo(OvReportStep::send)) state.SkipWithError("the report should reach the send step");
  ReportWideShell shell(&wizard, [] {}, [] {}, nullptr);
  shell.resize(1280, 720);
  shell.show();
  QApplication::processEvents();
  auto* step = dynamic_cast<SendStep*>(shell.centre()->body()->view());
  if (!step) {
    state.SkipWithError("no send step");
    return;
  }
  QWidget* field = step->notes()->field();
  field->setFocus();
  step->notes()->field()->moveCursor(QTextCursor::End);
  QApplication::processEvents();
  QPixmap target(shell.size());
  bool typed = false;
  for (auto _ : state) {
    ovBenchTypeOrErase(field, typed);
    if (state.range(0) == 1) QApplication::processEvents();
    if (state.range(0) == 2) shell.render(&target);
  }
}
BENCHMARK(BM_WizardKeystroke)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
