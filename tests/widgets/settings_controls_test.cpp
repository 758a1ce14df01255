// The settings controls offscreen: the segmented control's three-step fit, its text scale,
// disabled and expanded forms, the switch, the icon toggle, the group's hairlines, and a
// sheet of every control in both palettes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "support/print.h"
#include "support/segment_labels.h"
#include "theme/colors.h"
#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "widgets/settings_controls.h"

namespace {

// Value type for the segmented controls under test. The words name() gives for the values are the
// ones the first test expects as the buttons' object names, so the two must stay in step.
enum class Level { both, warnings, none };
QString name(Level l) {
  return l == Level::both ? QStringLiteral("both")
                          : l == Level::warnings ? QStringLiteral("warnings") : QStringLiteral("none");
}

// Each entry holds the value, the long label, an empty optional and the short label used when the
// long ones do not fit. The list order is the button order, which later tests index: buttons()[0]
// is both and buttons()[2] is none.
QList<OvSegment<Level>> levels() {
  return {{Level::both, "Watches and warnings", std::nullopt, QStringLiteral("Both")},
          {Level::warnings, "Warnings only", std::nullopt, QStringLiteral("Warn")},
          {Level::none, "Nothing", std::nullopt, QStringLiteral("Off")}};
}

// The segments' boxes lie inside the control, in order, without overlap.
void expectRowFits(const OvSegmented& s) {
  // The first x the next button may occupy. QRect::right() is x + width - 1, so a button at 0 that
  // is 100 wide has right 99 and the next one may start at 100; the + 1 below makes that step, and
  // the same convention explains width() - 1 as the outer limit.
  int right = 0;
  for (QAbstractButton* b : s.buttons()) {
    EXPECT_GE(b->x(), right) << b->objectName().toStdString();
    EXPECT_LE(b->geometry().right(), s.width() - 1) << b->objectName().toStdString();
    right = b->geometry().right() + 1;
  }
}

// Shown at `width`, so its layout runs as on screen.
void place(QWidget* w, int width) {
  // Only the width is imposed; the height the control already has is kept.
  w->resize(width, w->height());
  w->show();
}

// A widget on the palette's background, grabbed after its layout settled.
QImage grabOnBackground(QWidget* w) {
  // The background colour is read when this runs, so the palette current at the call decides it,
  // not the one in force when the widget was built. Auto fill has to be on for the widget to paint
  // that colour itself, and the events are processed first so that pending layout requests are
  // carried out before the grab.
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  QCoreApplication::processEvents();
  return w->grab().toImage();
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is ignored. For example (10, 20, 30) and (13, 18, 30) are 3 + 2 + 0 = 5 apart.
int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

}  // namespace

TEST(SettingsControls, SegmentsFallBackToShortLabelsThenClip) {
  struct Case {
    int width;
    QStringList shown;
    bool clipped;
  };
  // One width for each step of the fit: long labels, short labels that fit, and short labels that
  // are still too wide. In the last step the labels stay the same and only clipped() changes,
  // while the boxes must still lie inside the control.
  const Case cases[] = {{400, {"Watches and warnings", "Warnings only", "Nothing"}, false},
                        {220, {"Both", "Warn", "Off"}, false},
                        {120, {"Both", "Warn", "Off"}, true}};
  for (const Case& c : cases) {
    std::unique_ptr<OvSegmented> s(ovSegmented<Level>(levels(), Level::warnings, nullptr));
    place(s.get(), c.width);
    EXPECT_EQ(s->shownLabels(), c.shown) << c.width;
    EXPECT_EQ(s->clipped(), c.clipped) << c.width;
    expectRowFits(*s);
  }
  // Accessibility sees one checkable button per value, the chosen one checked.
  std::unique_ptr<OvSegmented> s(ovSegmented<Level>(levels(), Level::warnings, nullptr));
  // Collected in button order, so the comparison below checks the order as well as the names.
  QStringList names;
  for (QAbstractButton* b : s->buttons()) {
    names << b->objectName();
    EXPECT_TRUE(b->isCheckable());
    EXPECT_EQ(b->isChecked(), b->objectName() == "warnings");
  }
  EXPECT_EQ(names, (QStringList{"both", "warnings", "none"}));
}

// Labels whose widths fall between pixels: at their natural widths every one stays whole,
// none losing the fraction a rounded edge would take.
TEST(SettingsControls, SegmentsAtTheirNaturalWidthsKeepWholeLabels) {
  // These segments have no short label, so there is nothing briefer to fall back to and 115200
  // must be shown as it is.
  QList<OvSegment<int>> numbers;
  for (int n : {4800, 9600, 19200, 38400, 57600, 115200}) numbers << OvSegment<int>{n, QString::number(n)};
  OvSegmentedOptions o;
  o.padding = 8;
  o.gap = 4;
  std::unique_ptr<OvSegmented> s(ovSegmented<int>(numbers, 9600, nullptr, o));
  place(s.get(), 500);
  EXPECT_EQ(s->shownLabels().last(), "115200");
  EXPECT_FALSE(s->clipped());
  // An empty list means that no label was cut. This looks at the labels themselves, where
  // clipped() is the control's own report.
  EXPECT_EQ(ovCutSegmentLabels(*s), QStringList());
  expectRowFits(*s);
}

TEST(SettingsControls, ALargerTextScaleSwitchesToShortLabelsSooner) {
  for (const auto& [scale, shown] :
       {std::pair{1.0, QStringLiteral("Watches and warnings")}, std::pair{1.5, QStringLiteral("Both")}}) {
    // The scale is global and is set before the control is built. The width stays at 400 for both
    // rounds, so only the larger text can cause the change of labels.
    ovSetTextScale(scale);
    std::unique_ptr<OvSegmented> s(ovSegmented<Level>(levels(), Level::both, nullptr));
    place(s.get(), 400);
    EXPECT_EQ(s->shownLabels().front(), shown) << scale;
    expectRowFits(*s);
  }
  // Put back for the tests that follow in the same process, which expect their labels to fit at
  // scale 1.0. The checks in the loop are EXPECTs, so a failed one still reaches this line.
  ovSetTextScale(1.0);
}

TEST(SettingsControls, DisabledControlShowsTheChoiceAndIgnoresTapsExpandSharesEqually) {
  // Both controls count into this one variable, but only the disabled one is clicked, so it has to
  // stay at zero.
  int calls = 0;
  OvSegmentedOptions off;
  off.enabled = false;
  std::unique_ptr<OvSegmented> disabled(
      ovSegmented<Level>(levels(), Level::both, [&](Level) { ++calls; }, off));
  std::unique_ptr<OvSegmented> enabled(ovSegmented<Level>(levels(), Level::both, [&](Level) { ++calls; }));
  // Equal widths give both controls the same geometry, which lets one point be compared in both
  // images below.
  for (OvSegmented* s : {disabled.get(), enabled.get()}) place(s, 400);
  for (QAbstractButton* b : disabled->buttons()) {
    EXPECT_FALSE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(disabled->buttons()[0]->isChecked());
  // Drawn at 0.35: the chosen segment's border lies much nearer the background.
  const QImage on = grabOnBackground(enabled.get());
  const QImage dim = grabOnBackground(disabled.get());
  // Middle of the first segment's top edge, where the chosen segment's border is drawn. The point
  // is relative to the button but is used in the control's image, which relies on the first button
  // sitting at the control's top left corner.
  const QPoint edge(enabled->buttons()[0]->width() / 2, 0);
  // Opacity 0.35 leaves about 0.35 of the distance to the background, which is under the half
  // asked for here: a border 200 away would come to about 70, against a limit of 100.
  EXPECT_LT(distance(dim.pixelColor(edge), OvColors::bg()),
            distance(on.pixelColor(edge), OvColors::bg()) / 2);

  // Starts at a value other than the one clicked, so reading none afterwards proves that the
  // callback ran with the third segment's value.
  Level got = Level::both;
  std::unique_ptr<OvSegmented> live(ovSegmented<Level>(levels(), Level::both, [&](Level l) { got = l; }));
  place(live.get(), 400);
  QTest::mouseClick(live->buttons()[2], Qt::LeftButton);
  EXPECT_EQ(got, Level::none);
  EXPECT_TRUE(live->buttons()[0]->isChecked());  // the value decides, not the tap

  OvSegmentedOptions wide;
  wide.expand = true;
  std::unique_ptr<OvSegmented> shares(ovSegmented<Level>(levels(), Level::both, nullptr, wide));
  // 301 is not a multiple of three, so equal shares can leave spare pixels; the tolerance of 1
  // lets some segments be a pixel wider than the first.
  place(shares.get(), 301);
  const QList<QAbstractButton*> b = shares->buttons();
  for (QAbstractButton* x : b) EXPECT_NEAR(x->width(), b[0]->width(), 1);
  EXPECT_EQ(shares->shownLabels().front(), "Watches and warnings");
  expectRowFits(*shares);
}

TEST(SettingsControls, SwitchAndIconToggle) {
  // The optional tells "not called" apart from "called with false", which matters for the second
  // click, where false is the expected answer.
  std::optional<bool> asked;
  OvToggle toggle(false, [&](bool v) { asked = v; }, "Mute Tornado at Ames");
  QTest::mouseClick(&toggle, Qt::LeftButton);
  // A click asks for the opposite of the current value: true here from false, and false further
  // down once the owner has set true.
  EXPECT_EQ(asked, true);
  EXPECT_FALSE(toggle.value());  // the owner sets it
  EXPECT_EQ(toggle.accessibleName(), "Mute Tornado at Ames");
  // With false as the second argument the thumb is expected at its end position at once; no events
  // are processed before it is read.
  toggle.setValue(true, false);
  EXPECT_EQ(toggle.thumbPosition(), 1.0);
  EXPECT_TRUE(toggle.isChecked());
  asked.reset();
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(asked, false);

  // Without a callback a click must do nothing, and in particular must not flip the checked state
  // that QAbstractButton would otherwise toggle.
  OvIconToggle inert(0xE2DE, "Lightning", true, nullptr);
  QTest::mouseClick(&inert, Qt::LeftButton);
  EXPECT_TRUE(inert.isChecked());
  EXPECT_EQ(inert.size(), QSize(30, 30));
  int taps = 0;
  // The added text makes the button wider than the 30 px that the icon alone takes above.
  OvIconToggle live(0xE2DE, "Lightning", false, [&] { ++taps; }, {}, 30, "Sound");
  QTest::mouseClick(&live, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  EXPECT_GT(live.width(), 30);
}

TEST(SettingsControls, AGroupDrawsHairlinesBetweenRowsOnly) {
  // Fixed 40 px rows make the position of the hairline computable below.
  const auto makeRow = [] {
    auto* r = new QWidget;
    r->setFixedHeight(40);
    return r;
  };
  OvSettingsGroup one({makeRow()});
  OvSettingsGroup two({makeRow(), makeRow()});
  for (OvSettingsGroup* g : {&one, &two}) {
    // The groups are not shown, so they get their size and run their layouts by hand before the
    // grab.
    g->resize(300, g->sizeHint().height());
    g->layout()->activate();
  }
  const QImage a = grabOnBackground(&one);
  const QImage b = grabOnBackground(&two);
  // Under the first row of two: the hairline; nothing across the middle of a lone row.
  const int under = 1 + 40;
  // The frame's top line is y 0 and the first row covers y 1 to 40, which puts the hairline at y
  // 41. x 150 is the middle of the 300 px width, and 12 is the summed channel difference still
  // taken as the same colour.
  EXPECT_LT(distance(b.pixelColor(150, under), OvColors::neutral900()), 12);
  // Two pixels are skipped at the top and bottom because the group's own frame lies there and
  // would match the hairline's colour.
  for (int y = 2; y < a.height() - 2; ++y)
    EXPECT_GT(distance(a.pixelColor(150, y), OvColors::neutral900()), 12) << y;
}

TEST(SettingsControls, EveryControlInBothPalettes) {
  // The colour is taken from the palette current at the call, so a label made under one palette is
  // not reused for the other.
  const auto text = [](const char* t) {
    auto* l = new QLabel(t);
    OvText::control().withColor(OvColors::text()).applyTo(l);
    return l;
  };
  // Builds the whole sheet anew on each call, so its controls are created under the palette then
  // in force. The returned pointer owns the top widget, and the children go with it.
  const auto gallery = [&text] {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(14);
    l->addWidget(new OvSettingsHeading("Delivery", "How loudly each type reaches you"));
    l->addWidget(new OvSettingsHeading("Stacked", "The note under the title", {}, true));
    auto* full = ovSegmented<Level>(levels(), Level::warnings, nullptr);
    l->addWidget(full);
    auto* narrow = ovSegmented<Level>(levels(), Level::warnings, nullptr);
    // Narrower than the 220 px at which the first test already gets short labels, so this control
    // shows the fallback beside the full one above it.
    narrow->setFixedWidth(200);
    l->addWidget(narrow);
    OvSegmentedOptions stacked;
    stacked.expand = stacked.stacked = true;
    stacked.height = 38;
    stacked.iconSize = 14;
    stacked.gap = 4;
    // The third field, empty in levels(), is filled here. The order differs from levels() too,
    // with none first and both last.
    l->addWidget(ovSegmented<Level>({{Level::none, "Off", 57556},
                                     {Level::warnings, "Basic", 57550},
                                     {Level::both, "Advance", 58856}},
                                    Level::both, nullptr, stacked));
    OvSegmentedOptions off;
    off.enabled = false;
    l->addWidget(ovSegmented<Level>(levels(), Level::none, nullptr, off));
    auto* toggles = new QWidget;
    auto* t = new QHBoxLayout(toggles);
    t->setContentsMargins(0, 0, 0, 0);
    t->addWidget(new OvToggle(true, nullptr, "on"));
    t->addWidget(new OvToggle(false, nullptr, "off"));
    t->addWidget(new OvIconToggle(0xE2DE, "on", true, [] {}));
    t->addWidget(new OvIconToggle(0xE2DE, "off", false, [] {}));
    t->addWidget(new OvIconToggle(0xE2DE, "with text", true, [] {}, {}, 30, "Sound"));
    t->addStretch(1);
    l->addWidget(toggles);
    auto* row1 = text("  A row that is on");
    auto* row2 = text("  A row that is off");
    for (QLabel* r : {row1, row2}) r->setFixedHeight(40);
    ovDim(row2, false);
    l->addWidget(new OvSettingsGroup({row1, row2}));
    l->addWidget(new OvSettingsCard(text("A card"), 16));
    l->addWidget(new OvSettingsCard(text("A muted card"), 16, true));
    l->addWidget(new OvSettingsWell(text("A well"), 12));
    l->addWidget(new OvSettingsWell(text("A deep well"), 12, true));
    l->addWidget(new OvSettingsNote("Settings are kept on this device and take effect at once."));
    w->resize(640, w->sizeHint().height());
    return std::unique_ptr<QWidget>(w);
  };
  // Built before any palette is set here, so this relies on dark being the current one when the
  // test starts.
  std::unique_ptr<QWidget> dark = gallery();
  // Grabbed before the switch to light, because the grab takes its background from the current
  // palette.
  const QImage darkImage = grabOnBackground(dark.get());
  OvColors::setCurrent(OvPalette::light);
  std::unique_ptr<QWidget> light = gallery();
  const QImage lightImage = grabOnBackground(light.get());
  // Restores dark for the tests that run after this one; the light image is already taken.
  OvColors::setCurrent(OvPalette::dark);
  for (OvSegmented* s : dark->findChildren<OvSegmented*>()) expectRowFits(*s);

  // A new QImage has undefined pixels. The two drawings below cover it completely because each
  // gallery is 640 wide and the height is the sum of both.
  QImage sheet(640, darkImage.height() + lightImage.height(), QImage::Format_ARGB32);
  QPainter p(&sheet);
  p.drawImage(0, 0, darkImage);
  p.drawImage(0, darkImage.height(), lightImage);
  // The painter has to let go of the image before it is saved.
  p.end();
  // The sheet's pixels are not compared with anything; the test only requires that the file could
  // be written.
  EXPECT_TRUE(sheet.save(QStringLiteral(ORVANTA_BINARY_DIR) + "/settings-controls-640.png"));
}

// A note narrower than its column is measured at its own width: in a column wider than
// the note, every wrapped line is inside the height the column gives it.
TEST(SettingsControls, ANoteInAWideColumnKeepsItsLastLine) {
  QWidget column;
  auto* col = new QVBoxLayout(&column);
  col->setContentsMargins(0, 0, 0, 0);
  auto* note = new OvSettingsNote(
      QStringLiteral("A type has to be on here before any place can announce it. How much each "
                     "place says is set on the place itself, under Places. Off silences one "
                     "entirely, Basic sends warnings on issue, and Advance adds watches and storm "
                     "tracking."),
      640);
  col->addWidget(note);
  // The column takes exactly the height its layout asks for at 780. A note that answered for 780
  // instead of its own 640 limit would count too few wrapped lines, and the last would fall
  // outside.
  column.resize(780, column.heightForWidth(780));
  column.show();
  QCoreApplication::processEvents();
  EXPECT_LE(note->label()->width(), 640);
  // The 140 px or more left over lie to the right of the text, not split on both sides.
  EXPECT_EQ(note->label()->x(), 0);
  EXPECT_GE(note->label()->height(), note->label()->heightForWidth(note->label()->width()));
}
