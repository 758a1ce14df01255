// The wizard's shared kit: the "ago" text, the grid's cells, the chip's looks, the photo's
// stand-in glyph, and the report actions through a real spotter session.
#include "screens/spotter/report_kit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTest>

#include "theme/significance.h"
#include "support/wizard_views.h"

using namespace std::chrono_literals;

TEST(ReportKit, AgoTexts) {
  // The values sit at the edges of each wording. Parts are cut off, not rounded: 59 min 59 s is
  // still "59 min ago". Whole hours drop the minutes, and past a day the count stays in hours.
  const std::pair<std::chrono::microseconds, const char*> cases[] = {
      {0s, "just now"},          {59s, "just now"},         {1min, "1 min ago"},
      {59min + 59s, "59 min ago"}, {60min, "1 h ago"},      {2h + 5min, "2 h 5 min ago"},
      {26h, "26 h ago"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(ovReportAgo(d).toStdString(), text);
}

TEST(ReportKit, GridGivesEqualCellsAndWrapsRows) {
  // Two columns with a gap of 8: at a width of 408 each cell gets (408 - 8) / 2 = 200, and the
  // second starts at 200 + 8 = 208.
  ReportGrid grid(2, 8);
  QList<QWidget*> cells;
  for (int i = 0; i < 3; ++i) {
    auto* w = new QWidget;
    // Minimum heights of 40, 50 and 60, so the first row has to stretch its shorter cell to 50 and
    // the second row is taller than the first.
    w->setMinimumHeight(40 + 10 * i);
    grid.add(w);
    cells << w;
  }
  grid.resize(408, grid.grid()->heightForWidth(408));
  grid.show();
  QApplication::processEvents();
  EXPECT_EQ(cells[0]->geometry(), QRect(0, 0, 200, 50));  // the row takes its tallest child
  EXPECT_EQ(cells[1]->geometry(), QRect(208, 0, 200, 50));
  EXPECT_EQ(cells[2]->geometry(), QRect(0, 58, 200, 60));  // the last row half full
  // Rows of 50 and 60 with one gap of 8 make 118; there is no gap after the last row.
  EXPECT_EQ(grid.grid()->heightForWidth(408), 118);
}

TEST(ReportKit, ChipLooks) {
  // This chip gets an empty callback and must come up disabled, with no fill and a muted label.
  ReportChip idle("Pea", std::nullopt, false, {});
  int taps = 0;
  ReportChip both("Penny", QStringLiteral("0.75 in"), true, [&] { ++taps; }, 52, true, true);
  for (ReportChip* c : {&idle, &both}) {
    c->resize(160, c->sizeHint().height());
    c->show();
  }
  QApplication::processEvents();
  EXPECT_FALSE(idle.isEnabled());
  EXPECT_EQ(idle.look().fill.alpha(), 0);
  EXPECT_EQ(idle.look().label, OvColors::neutral500());
  // Both chips are clicked but the count ends at 1: the disabled one takes no click.
  QTest::mouseClick(&idle, Qt::LeftButton);
  QTest::mouseClick(&both, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  // The warning shows in the border while fill and label keep the accent, so one look does not
  // hide the other.
  EXPECT_EQ(both.look().border, OvSignificance::warningInk());
  EXPECT_EQ(both.look().fill, ovWithAlpha(OvColors::accent(), 0.16));
  EXPECT_EQ(both.look().label, OvColors::accent200());
  EXPECT_GE(both.height(), 52);
}

TEST(ReportKit, PhotoWithoutAReadableFileShowsTheGlyph) {
  QTemporaryDir dir;
  QFile bad(dir.filePath("bad.jpg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture");
  bad.close();
  QImage good(40, 30, QImage::Format_RGB32);
  good.fill(Qt::red);
  ASSERT_TRUE(good.save(dir.filePath("good.jpg")));
  // A missing file, a file that is no picture and a real one. The first two must end the same way,
  // without an error reaching the caller.
  for (const auto& [name, shown] :
       {std::pair{"gone.jpg", false}, std::pair{"bad.jpg", false}, std::pair{"good.jpg", true}}) {
    ReportPhoto photo(OvSpotterPhoto{dir.filePath(name), {}, {}, {}, false}, 160);
    photo.resize(300, 160);
    EXPECT_EQ(photo.shown(), shown) << name;
    EXPECT_FALSE(photo.grab().isNull());
  }
}

class ReportActionsTest : public WizardViewTest {};

TEST_F(ReportActionsTest, LocateAsksForAFixOnlyForOwnReports) {
  OvReportWizard& relay = makeWizard(OvReportMode::relay);
  QWidget* view = host(new QWidget, 400, 300);
  int notified = 0;
  // Counts the wizard's change notices. A relay must return before the first of them, as the
  // spotter's place is not that of the person filing.
  QObject::connect(&relay, &OvNotifier::changed, [&] { ++notified; });
  ovRunTask(locateForReport(view, &relay));
  EXPECT_EQ(notified, 0) << "a relay never starts locating";

  // This session has no device position: an own report stays without a fix.
  OvReportWizard& own = makeWizard(OvReportMode::self);
  view = host(new QWidget, 400, 300);
  bool sawLocating = false;
  // locating() is true only while the task runs and false again when it returns, so it has to be
  // caught in a notice; the |= keeps it once seen.
  QObject::connect(&own, &OvNotifier::changed, [&] { sawLocating |= own.locating(); });
  ovRunTask(locateForReport(view, &own));
  EXPECT_TRUE(sawLocating);
  EXPECT_FALSE(own.locating());
  EXPECT_FALSE(own.fixPoint());
  EXPECT_FALSE(own.spotterPoint());

  // Without a hub above the view nothing happens.
  QWidget loose;
  ovRunTask(locateForReport(&loose, &own));
  EXPECT_FALSE(own.fixPoint());
}

TEST_F(ReportActionsTest, AttachTakesThePickedPictureWithItsFileTime) {
  OvReportWizard& w = makeWizard();
  auto* view = host(new QWidget, 400, 300);
  const QString path = dir.filePath("storm.jpg");
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  ASSERT_TRUE(image.save(path, "JPEG"));
  // A time in whole seconds, so that a file system without finer stamps gives back the same value.
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1714550000, Qt::UTC);
  {
    // ReadWrite keeps the content, where WriteOnly alone would empty the picture. The file must be
    // open for its time to be set.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }

  picker = [] { return std::optional<QString>(); };  // cancelled
  ovRunTask(attachSentPhoto(view, &w));
  EXPECT_FALSE(w.photo());

  // A picker that throws must end like a cancelled one: no photo, and no exception out of the
  // task.
  picker = []() -> std::optional<QString> { throw std::runtime_error("no dialog"); };
  ovRunTask(attachSentPhoto(view, &w));
  EXPECT_FALSE(w.photo());

  picker = [path] { return std::optional<QString>(path); };
  // Goes in by the camera action this time, which here takes its picture from the same picker.
  ovRunTask(openReportCamera(view, &w, true));
  ASSERT_TRUE(w.photo());
  EXPECT_EQ(w.photo()->path, path);
  // The capture time is the file's modification time, not the moment of attaching, so an older
  // picture keeps its own time.
  EXPECT_EQ(w.photo()->capturedAt, ovFromDateTime(stamp));

  picker = [] { return std::optional<QString>(); };
  ovRunTask(attachSentPhoto(view, &w));
  EXPECT_EQ(w.photo()->path, path) << "a cancelled pick keeps the chosen photo";
}
