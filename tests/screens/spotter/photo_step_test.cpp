// The photo step: the hail and optional forms, the file and camera tiles in both layouts,
// picking a file the test writes (never touched by the step), "Choose another", "Remove",
// the heading card and the photo summary.
#include "screens/spotter/photo_step.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "screens/spotter/report_kit.h"
#include "support/print.h"
#include "support/wizard_views.h"
#include "theme/significance.h"
#include "theme/text_styles.h"

using T = OvEventType;

namespace {
// A file that cannot be opened gives an empty array instead of a test failure. Comparing a digest
// taken before a step with one taken after it therefore also notices that the file has gone, since
// a SHA-256 digest is 32 bytes long.
QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
}  // namespace

// Each test calls makeWizard() first, then show(), and then acts through the step's widgets or
// directly on the wizard. Results are read from both sides: the step's accessors for what is on
// screen, the wizard for what would be reported. The picker function set by a test stands in for
// the file dialog.
class PhotoStepTest : public WizardViewTest {
 protected:
  QString writeJpeg(const QString& name, QColor color) {
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(600, 400), 180, 160);  // the stone
    // Ends the painting before save() reads the image, so no painter is active on it by then.
    p.end();
    const QString path = photos.filePath(name);
    EXPECT_TRUE(image.save(path, "JPG", 88));
    return path;
  }
  // The wizard must exist before this call, because its pointer goes into the step. The layout
  // follows the wide flag and not the width, so a test has to pass a pair that fits together. The
  // 24 pixel side margins come back in the geometry checks.
  PhotoStep* show(bool wide, int width = 820) {
    return host(new PhotoStep(wizard.get(), QMargins(24, 20, 24, 24), wide), width);
  }
  // Clicks the tile with the picker set to answer with the given path, and waits until the wizard
  // holds a different photo. A path of nullopt plays a cancelled dialog, where there is no change
  // to wait for. Picking a photo equal to the present one would run into the timeout and fail.
  void pickFile(ReportBigOption* tile, const std::optional<QString>& path) {
    // The path is captured by value because the picker outlives this call.
    picker = [path] { return path; };
    const auto before = wizard->photo();
    QTest::mouseClick(tile, Qt::LeftButton);
    if (path) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return wizard->photo() != before; }));
    }
    settle();
  }
  void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  }
  // The folder is deleted with the fixture, and gtest builds a new fixture for each test, so a
  // listing shows just the files that this test wrote.
  QTemporaryDir photos;
};

TEST_F(PhotoStepTest, HailWarnsOnlyAfterAnAttemptAndKeepsThePickedFileAsItIs) {
  makeWizard().chooseType(T::hail);
  PhotoStep* step = show(true);
  EXPECT_EQ(step->headline()->text(), "Photo of the stone");
  EXPECT_EQ(step->help()->text(), "The largest one, beside a coin or a ruler. Hail is the one "
                                  "report that cannot go without a photo.");
  ASSERT_NE(step->options(), nullptr);
  ReportBigOption* file = step->options()->file();
  ReportBigOption* camera = step->options()->camera();
  EXPECT_EQ(file->title(), "Choose a photo file");
  EXPECT_EQ(file->borderColor(), OvColors::neutral700());
  EXPECT_EQ(camera->title(), "Use this computer's camera");
  EXPECT_FALSE(camera->isEnabled());
  // Side by side, three fifths and two fifths, one height.
  EXPECT_EQ(file->y(), camera->y());
  EXPECT_EQ(file->height(), camera->height());
  EXPECT_GE(file->height(), 120);
  // The gap between the tiles is left out of the sum, so tiles of 360 and 240 pixels give 360 /
  // 600 = 0.6. The tolerance takes up rounding to whole pixels.
  EXPECT_NEAR(double(file->width()) / (file->width() + camera->width()), 0.6, 0.01);
  EXPECT_LE(step->options()->geometry().right(), 820 - 24);

  wizard->markAttempted(OvReportStep::photo);
  // Fetched again because the attempt may make the step rebuild its tiles, and the earlier pointer
  // would then dangle.
  file = step->options()->file();
  EXPECT_EQ(file->borderColor(), OvSignificance::warningInk());
  grab("photo-hail");

  const QString path = writeJpeg("stone.jpg", QColor(70, 90, 120));
  const QByteArray before = digest(path);
  // Read before the pick, since it serves twice: the photo's capture time is expected to be the
  // file's modification time, and that time must be the same afterwards.
  const QDateTime modified = QFileInfo(path).lastModified();
  pickFile(file, path);
  ASSERT_TRUE(wizard->photo());
  EXPECT_EQ(wizard->photo()->path, path);
  EXPECT_FALSE(wizard->photo()->liveCapture);
  EXPECT_EQ(wizard->photo()->capturedAt, ovFromDateTime(modified));
  EXPECT_EQ(digest(path), before);
  EXPECT_EQ(QFileInfo(path).lastModified(), modified);
  // Digest and modification time cover the file itself; the listing shows that no copy or
  // converted version was put beside it.
  EXPECT_EQ(QDir(photos.path()).entryList(QDir::Files), QStringList{"stone.jpg"});
  ASSERT_NE(step->preview(), nullptr);
  EXPECT_TRUE(step->preview()->shown());
  EXPECT_EQ(step->preview()->height(), 240);
  ASSERT_NE(step->remove(), nullptr);
  EXPECT_GE(step->chooseAnother()->height(), 48);
  EXPECT_EQ(step->chooseAnother()->y(), step->remove()->y());
  grab("photo-hail-chosen");

  // A cancelled dialog changes nothing; another file replaces the photo.
  picker = [] { return std::optional<QString>(); };
  // There is no change to wait for after a cancel, so the click just settles before the path is
  // compared.
  click(step->chooseAnother());
  EXPECT_EQ(wizard->photo()->path, path);
  const QString second = writeJpeg("second.jpg", QColor(120, 90, 70));
  picker = [second] { return std::optional<QString>(second); };
  QTest::mouseClick(step->chooseAnother(), Qt::LeftButton);
  // The predicate dereferences the photo at every poll, so it relies on the first photo staying in
  // place until the second one replaces it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return wizard->photo()->path == second; }));
  settle();

  // Remove on the hail form takes the stone photo only.
  wizard->setStormPhoto(OvSpotterPhoto{second, clock.now(), {}, {}, true}, 10.0);
  click(step->remove());
  EXPECT_FALSE(wizard->photo());
  EXPECT_TRUE(wizard->stormPhoto());
  EXPECT_TRUE(wizard->stormHeadingDeg());
}

TEST_F(PhotoStepTest, OptionalFormForAFunnelCloud) {
  makeWizard().chooseType(T::funnelCloud);
  PhotoStep* step = show(false, 420);
  EXPECT_EQ(step->headline()->text(), "Add a photo?");
  EXPECT_EQ(step->help()->text(), "Optional for funnel cloud. Only if it was safe to take.");
  ReportBigOption* file = step->options()->file();
  ReportBigOption* camera = step->options()->camera();
  // The comparison is strict, so the tiles may not even touch: with the file tile at y = 0 and 96
  // high, the camera tile has to start below 96.
  EXPECT_GT(camera->y(), file->y() + file->height()) << "stacked when narrow";
  EXPECT_GE(file->height(), 96);
  wizard->markAttempted(OvReportStep::photo);
  EXPECT_EQ(step->options()->file()->borderColor(), OvColors::neutral700()) << "never warns";

  pickFile(step->options()->file(), writeJpeg("funnel.jpg", QColor(90, 100, 110)));
  ASSERT_NE(step->sentLine(), nullptr);
  EXPECT_EQ(step->sentLine()->text(),
            "Sent by the spotter. No heading check: it was not taken in the app.");
  EXPECT_NE(step->chooseAnother(), nullptr);
  EXPECT_EQ(step->headingCard(), nullptr);
  // The summary is worked out from the wizard alone, so it needs no step on screen and must agree
  // with the line the step shows.
  const OvReportPhotoSummary summary = ovReportPhotoSummary(*wizard);
  EXPECT_EQ(summary.label, "Photo the spotter sent");
  EXPECT_EQ(summary.note, "Not taken in the app");

  // Remove on the optional form also takes the storm photo and its heading.
  wizard->setStormPhoto(OvSpotterPhoto{wizard->photo()->path, clock.now(), {}, {}, true}, 10.0);
  click(step->remove());
  EXPECT_FALSE(wizard->photo());
  EXPECT_FALSE(wizard->stormPhoto());
  EXPECT_FALSE(wizard->stormHeadingDeg());
  EXPECT_NE(step->options(), nullptr);

  // A new wizard in relay mode with no type chosen: the help text falls back to "this report"
  // where the type's name stood, and the file tile speaks of the spotter's photo. The old step
  // belongs to the previous wizard, so show() has to run again.
  makeWizard(OvReportMode::relay);
  step = show(false, 420);
  EXPECT_EQ(step->help()->text(), "Optional for this report. Only if it was safe to take.");
  EXPECT_EQ(step->options()->file()->title(), "Choose the photo the spotter sent");
}

// The tiles' titles wrap rather than being cut: at the widths the report screen gives the
// step (1280 and 420 windows) each tile is as tall as its wrapped title and subtitle ask, and
// the camera tile's title, too long for one line beside the file tile, takes a second line.
TEST_F(PhotoStepTest, OptionTitlesWrapWhole) {
  const struct {
    bool wide;
    int width;
  } cases[] = {{true, 720}, {false, 420}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    makeWizard().chooseType(T::hail);
    PhotoStep* step = show(c.wide, c.width);
    for (ReportBigOption* tile : {step->options()->file(), step->options()->camera()}) {
      SCOPED_TRACE(tile->title().toStdString());
      EXPECT_GE(tile->height(), tile->heightForWidth(tile->width()));
      // The same tile with a one-word title: a longer title that wraps asks for more.
      ReportBigOption oneWord(0xE10E, QStringLiteral("Photo"), QStringLiteral("x"), {}, 0);
      // Differs from oneWord in its title alone, with the same one-letter subtitle, so a
      // difference in height comes from the title.
      ReportBigOption sameWidth(0xE10E, tile->title(), QStringLiteral("x"), {}, 0);
      const QFontMetrics title(OvText::control().withSize(16).font());
      // A title counts as wrapping once it is wider than the tile less 74 pixels; a tile of 300
      // leaves 226. Titles that fit skip the check, as they need no second line.
      if (title.horizontalAdvance(tile->title()) > tile->width() - 74) {
        EXPECT_GE(sameWidth.heightForWidth(tile->width()),
                  oneWord.heightForWidth(tile->width()) + title.lineSpacing());
      }
    }
    if (c.wide) grab(QStringLiteral("photo-options-%1").arg(c.width));
  }
  // Beside the file tile at 720 the camera's title does not fit on one line.
  makeWizard().chooseType(T::hail);
  // Makes sure the loop's wrapping branch is really reached for this tile. If the title fitted on
  // one line, the loop would pass without testing any wrapping.
  ReportBigOption* camera = show(true, 720)->options()->camera();
  EXPECT_GT(QFontMetrics(OvText::control().withSize(16).font()).horizontalAdvance(camera->title()),
            camera->width() - 74);
}

TEST_F(PhotoStepTest, HeadingCard) {
  // Rounding comes before the wrap to 0-359: 359.6 rounds to 360, which is shown as 0. Negative
  // angles gain a full turn, -90 becoming 270, and 22.4 falls in the NNE sector around 22.5.
  EXPECT_EQ(_deg(359.6), "0\u00B0 (N)");
  EXPECT_EQ(_deg(-90), "270\u00B0 (W)");
  EXPECT_EQ(_deg(22.4), "22\u00B0 (NNE)");
  // The limit is 20 degrees inclusive, measured the short way round: 350 and 10 are 20 apart
  // across north, while 20.5 is already too far.
  EXPECT_TRUE((OvHeadingCheck{20, 0}.agrees()));
  EXPECT_TRUE((OvHeadingCheck{350, 10}.agrees()));
  EXPECT_FALSE((OvHeadingCheck{20.5, 0}.agrees()));

  makeWizard().chooseType(T::wallCloud);
  const QString path = writeJpeg("storm.jpg", QColor(60, 60, 70));
  OvSpotterPhoto storm{path, clock.now(), LatLng{35.0, -97.4}, 5.0, true};
  wizard->setStormPhoto(storm, std::nullopt);
  PhotoStep* step = show(true);
  ASSERT_NE(step->headingCard(), nullptr);
  EXPECT_EQ(step->headingCard()->lines().title, "No heading check");
  EXPECT_EQ(step->headingCard()->lines().explanation,
            "The phone was aimed down or the compass was not ready.");
  EXPECT_EQ(step->sentLine(), nullptr);

  // Now the heading is there but the photo has no position, so the explanation moves on to the
  // next thing missing. The earlier case had a position and no heading.
  wizard->setStormPhoto(OvSpotterPhoto{path, clock.now(), {}, {}, true}, 359.6);
  EXPECT_EQ(step->headingCard()->lines().explanation,
            "There is no position to measure the pin from.");

  wizard->setStormPhoto(storm, 359.6);
  // Both points share a longitude, so the bearing to the pin is 0. The aim of 359.6 is 0.4 degrees
  // off it across north, although the plain difference is 359.6.
  wizard->setEventPoint(LatLng{35.2, -97.4});  // due north of the photo
  _HeadingCard* card = step->headingCard();
  EXPECT_EQ(card->lines().title, "Heading agrees with your pin");
  EXPECT_EQ(card->lines().explanation,
            "Phone aimed 0\u00B0 (N) when taken. The pin is 0\u00B0 from you.");
  EXPECT_EQ(card->iconColor(), OvColors::okBright());
  EXPECT_EQ(ovReportPhotoSummary(*wizard).note, "Heading agrees with the pin");
  EXPECT_EQ(ovReportPhotoSummary(*wizard).label, "Photo");

  // An aim of 90 against a bearing of 0 is well past the 20 degree limit. The pin stays where it
  // was, so the new heading alone turns the result.
  wizard->setStormPhoto(storm, 90);
  card = step->headingCard();
  EXPECT_EQ(card->lines().title, "Heading does not match your pin");
  EXPECT_EQ(card->lines().explanation,
            "Phone aimed 90\u00B0 (E) when taken. The pin is 0\u00B0 from you. Check the pin is "
            "on the right storm.");
  EXPECT_EQ(card->iconColor(), OvSignificance::watchInk());
}

TEST_F(PhotoStepTest, PhotoSummary) {
  const OvSpotterPhoto file{QStringLiteral("/x.jpg"), {}, {}, {}, false};
  const OvSpotterPhoto live{QStringLiteral("/y.jpg"), {}, {}, {}, true};
  struct Case {
    T type;
    std::optional<OvSpotterPhoto> photo, storm;
    QString label;
    std::optional<QString> note;
  };
  // The note about a photo not taken in the app follows the main photo: a live storm photo beside
  // a picked stone does not remove it. A storm photo alone has no note on either form, but hail
  // labels it "Storm only" where the optional form says "Photo".
  const Case cases[] = {
      {T::hail, {}, {}, "None", "Required for hail"},
      {T::hail, file, {}, "Stone", "Not taken in the app"},
      {T::hail, live, {}, "Stone", std::nullopt},
      {T::hail, file, live, "Stone + storm", "Not taken in the app"},
      {T::hail, {}, live, "Storm only", std::nullopt},
      {T::funnelCloud, {}, {}, "None", "Optional for this type"},
      {T::funnelCloud, file, {}, "Photo the spotter sent", "Not taken in the app"},
      {T::funnelCloud, live, {}, "Photo", std::nullopt},
      {T::funnelCloud, live, live, "Two photos", std::nullopt},
      {T::funnelCloud, {}, live, "Photo", std::nullopt},
  };
  for (const Case& c : cases) {
    makeWizard().chooseType(c.type);
    // Both photos are set in each round, empty ones included, on a new wizard, so no case inherits
    // from the one before.
    wizard->setPhoto(c.photo);
    wizard->setStormPhoto(c.storm, std::nullopt);
    const OvReportPhotoSummary s = ovReportPhotoSummary(*wizard);
    EXPECT_EQ(s.label, c.label) << c.label.toStdString();
    EXPECT_EQ(s.note, c.note) << c.label.toStdString();
  }
}
