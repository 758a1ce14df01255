// The whole root at 1280 × 720 on the recorded world's answers, signed in as a certified
// spotter, with the real file selector: the map's spotter button, "File my own report", a
// hail report through every step with its photo chosen in the system's file dialog, filed with
// the world and then on the map's spotter report layer; and, for an unfinished profile, the
// button leading to the profile instead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/http.h"
#include "plugins/qt_file_selector.h"
#include "data/spotter_session.h"
#include "screens/spotter/details_step.h"
#include "screens/spotter/profile_screen.h"
#include "screens/spotter/report_button.h"
#include "screens/spotter/report_screen.h"
#include "screens/spotter/report_shells.h"
#include "screens/spotter/what_step.h"
#include "state/report_wizard.h"
#include "state/radar_console.h"
#include "support/root_on_world.h"
#include "support/run_task.h"
#include "widgets/scopes.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

namespace {

const QString kReports = QStringLiteral("/spotter/reports");

// The root over Norman's middle, where the recorded tiles go down to zoom 13.
struct SpotterRoot {
  OvRootOnWorld root;
  std::unique_ptr<QtFileSelector> files;

  explicit SpotterRoot(bool profileComplete) {
    if (!root.ready) return;
    files = std::make_unique<QtFileSelector>(&root.window);
    root.fileSelector = files.get();
    // The world's standing is complete; an unfinished one is the same with that flag off.
    if (!profileComplete)
      root.server.setResponse(
          QStringLiteral("/spotter/me"),
          FixtureResponse::json(R"({"handle":"prairie_eyes","certified":true,"can_submit":true,)"
                                R"("can_relay":true,"profile_complete":false})"));
    root.prefs.setDouble(QStringLiteral("ov.map.lat"), 35.2226);
    root.prefs.setDouble(QStringLiteral("ov.map.lon"), -97.4395);
    root.prefs.setDouble(QStringLiteral("ov.map.zoom"), 11);
    root.signIn();
  }

  // The map's spotter button, once the hub offers it.
  SpotterReportButton* spotterButton() {
    SpotterReportButton* button = nullptr;
    const bool offered = QTest::qWaitFor(
        [&] {
          button = root.window.findChild<SpotterReportButton*>(QStringLiteral("bar-spotter"));
          // Pressed before the standing is in, it opens the own wizard at once.
          return button && button->isVisible() && OvSpotterScope::of(button).standing();
        },
        15000);
    return offered ? button : nullptr;
  }

  template <class W>
  W* top() const {
    OvRoute* route = root.navigator() ? root.navigator()->top() : nullptr;
    return route ? route->findChild<W*>() : nullptr;
  }
  SpotterReportScreen* report() const {
    OvRoute* route = root.navigator() ? root.navigator()->top() : nullptr;
    if (!route) return nullptr;
    for (QWidget* w : route->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<SpotterReportScreen*>(w)) return s;
    return nullptr;
  }
  QString snack() const {
    OvSnackBarView* v = root.navigator()->snackBars()->current();
    return v ? v->text() : QString();
  }
};

// The first shown tappable of class T for which `pick` holds.
template <class T, class Pick>
T* shown(QWidget* in, Pick pick) {
  for (QWidget* w : in->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible() && pick(t)) return t;
  return nullptr;
}

QString jpeg(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("hail.jpg"));
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(QColor(0x70, 0x80, 0x90));
  EXPECT_TRUE(image.save(path, "JPG"));
  return path;
}

}  // namespace

TEST(ReportWizardApp, OwnHailReportFromTheMapWithAPhotoFromTheFileDialogIsSent) {
  QTemporaryDir photos;
  ASSERT_TRUE(photos.isValid());
  const QString photo = jpeg(photos);
  SpotterRoot s(true);
  ASSERT_TRUE(s.root.ready);
  OvRootOnWorld& root = s.root;
  // Filed with the world itself, the report shown on the map's spotter report layer.
  ASSERT_TRUE(root.prefs.setStringList(
      QStringLiteral("ov.map.layers"),
      {QStringLiteral("radar"), QStringLiteral("borders"), QStringLiteral("spotters")}));
  ASSERT_TRUE(root.start({1280, 720}));
  ASSERT_TRUE(root.go(OvDestination::radarMap));
  SpotterReportButton* button = s.spotterButton();
  ASSERT_TRUE(button) << "the map offers no spotter button";

  // The spotter can relay, so the button asks which report; their own.
  _ModeOption* self = nullptr;
  for (int attempt = 0; attempt < 5 && !self; ++attempt) {
    root.dismissArrivals();
    button->click();  // the strip's scroller holds back a synthetic press
    (void)QTest::qWaitFor(
        [&] {
          self = s.top<QWidget>() ? s.root.navigator()->top()->findChild<_ModeOption*>(
                                        QStringLiteral("spotter-sheet-self"))
                                  : nullptr;
          return self != nullptr;
        },
        3000);
  }
  ASSERT_TRUE(self);
  EXPECT_EQ(self->accessibleName(), QStringLiteral("File my own report"));
  QTest::mouseClick(self, Qt::LeftButton);
  SpotterReportScreen* screen = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = s.report()) != nullptr; }, 5000));
  ASSERT_TRUE(screen->wideShell()) << "1280 wide is the wide frame";
  OvReportWizard* wizard = screen->wizard();
  ReportPrimaryButton* next = screen->wideShell()->footer()->primary();
  const auto settle = [&] {
    for (OvRoute* r : root.navigator()->routes()) r->settle();
    OvRootOnWorld::turn();
  };
  // The footer's primary button, as the user presses it to go on; true once at `to`.
  const auto pressNext = [&](OvReportStep to) {
    QTest::mouseClick(next, Qt::LeftButton);
    const bool reached = QTest::qWaitFor([&] { return wizard->step() == to; }, 10000);
    settle();
    return reached;
  };
  settle();
  EXPECT_EQ(wizard->step(), OvReportStep::what);

  // What: hail.
  auto* hail = shown<_ReportTappable>(screen, [](_ReportTappable* t) {
    auto* row = dynamic_cast<_TypeRow*>(t);
    auto* tile = dynamic_cast<_TypeTile*>(t);
    return (row && row->type() == OvEventType::hail) || (tile && tile->type() == OvEventType::hail);
  });
  ASSERT_TRUE(hail);
  QTest::mouseClick(hail, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->step() == OvReportStep::details; }, 10000))
      << "choosing a kind goes on to its details";
  settle();

  // Details: the size typed.
  auto* details = shown<DetailsStep>(screen, [](DetailsStep*) { return true; });
  ASSERT_TRUE(details);
  ReportFieldView* size = details->fieldFor(QStringLiteral("magnitude"));
  ASSERT_TRUE(size && size->stepper());
  size->stepper()->text()->setFocus();
  QTest::keyClicks(size->stepper()->text(), QStringLiteral("1.75"));
  settle();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/wizard-app-details.png"));
  ASSERT_TRUE(pressNext(OvReportStep::where)) << "still on " << label(wizard->step()).toStdString();

  // Where: the crosshair stays over the map's middle.
  ASSERT_TRUE(pressNext(OvReportStep::photo)) << "still on " << label(wizard->step()).toStdString();

  // Photo: chosen in the file dialog.
  auto* fromFile = shown<ReportBigOption>(screen, [](ReportBigOption* o) { return o->isEnabled(); });
  ASSERT_TRUE(fromFile);
  QTest::mouseClick(fromFile, Qt::LeftButton);
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
      },
      5000));
  dialog->setDirectory(photos.path());
  dialog->selectFile(photo);
  static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->photo().has_value(); }, 5000));
  settle();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/wizard-app-photo.png"));
  ASSERT_TRUE(pressNext(OvReportStep::send)) << "still on " << label(wizard->step()).toStdString();
  EXPECT_TRUE(root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/wizard-app.png")));

  // Send: filed with the world, the photo after it, and the outcome said on the map.
  root.server.clearRequests();
  // The map's refresh of the public reports shares the filing's path: one lands first (and
  // the app's own may land too, as a refresh begun before comes back).
  OvHttp map(root.server.baseUrl());
  (void)QCoro::waitFor(map.get(kReports));
  ASSERT_GE(root.server.requestsTo("GET", kReports).size(), 1);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.report() == nullptr; }, 10000))
      << "the wizard stays open";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.snack().isEmpty(); }, 5000));
  EXPECT_EQ(s.snack(), QStringLiteral("Filed. It is on the map. Your photo went with it. Photos are "
                                     "not shown publicly yet."));
  QStringList paths;
  for (const auto& r : root.server.requests())
    if (r.method == "POST") paths << r.path;
  EXPECT_EQ(paths, (QStringList{kReports, QStringLiteral("/spotter/reports/SR-2408/photos")}));
  const auto posts = root.server.requestsTo("POST", kReports);
  ASSERT_EQ(posts.size(), 1);
  const QByteArray body = posts.first().body;
  EXPECT_TRUE(body.contains(R"("event_type":"hail")")) << body.toStdString();
  EXPECT_TRUE(body.contains(R"("magnitude_value":1.75)")) << body.toStdString();
  EXPECT_EQ(posts.first().header("authorization"), "Bearer test-token");

  // The map's next refresh brings it onto the spotter report layer, under the map's middle.
  RadarConsole* console = root.state()->radar();
  ovRunTask(console->refresh());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->spotterReports()->byRef(QStringLiteral("SR-2408")); }, 5000));
  const auto drawn = console->spotterReports()->drawn();
  const auto mine = std::find_if(drawn.begin(), drawn.end(), [](const OvSpotterReport& r) {
    return r.ref == QLatin1String("SR-2408");
  });
  ASSERT_NE(mine, drawn.end());
  EXPECT_EQ(mine->headline(), QStringLiteral("Hail 1.75in estimated"));
  EXPECT_NEAR(mine->eventPoint.latitude, 35.2226, 0.05);
  EXPECT_NEAR(mine->eventPoint.longitude, -97.4395, 0.05);
  for (OvRoute* r : root.navigator()->routes()) r->settle();
  OvRootOnWorld::turn();
  EXPECT_TRUE(root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/wizard-app-filed.png")));
}

TEST(ReportWizardApp, AnUnfinishedProfileLeadsToTheProfile) {
  SpotterRoot s(false);
  ASSERT_TRUE(s.root.ready);
  OvRootOnWorld& root = s.root;
  ASSERT_TRUE(root.start({1280, 720}));
  ASSERT_TRUE(root.go(OvDestination::radarMap));
  SpotterReportButton* button = s.spotterButton();
  ASSERT_TRUE(button);
  SpotterProfileScreen* profile = nullptr;
  for (int attempt = 0; attempt < 5 && !profile; ++attempt) {
    root.dismissArrivals();
    button->click();
    (void)QTest::qWaitFor([&] { return (profile = s.top<SpotterProfileScreen>()) != nullptr; },
                          6000);
  }
  ASSERT_TRUE(profile) << "the button did not lead to the profile";
  EXPECT_EQ(s.report(), nullptr);
  // The world's profile fills the form.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        auto* save = profile->findChild<QPushButton*>(QStringLiteral("profile-save"));
        return save && save->isVisible();
      },
      5000));
  for (OvRoute* r : root.navigator()->routes()) r->settle();
  OvRootOnWorld::turn();
  EXPECT_TRUE(root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/profile-app.png")));
}
