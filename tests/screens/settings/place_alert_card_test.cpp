// The place alert card and its mute sheet over the real settings console: the mode picker,
// the mutes line, the wide, compact and device forms, the sheet's switches, and grabs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "screens/settings/place_alert_card.h"
#include "support/settings_world.h"
#include "theme/colors.h"
#include "widgets/navigator.h"
#include "widgets/settings_controls.h"

namespace {

// Finds a type by its key. An unknown key throws, so a misspelt one fails the test instead of
// muting something else.
const OvAlertType& type(const char* key) {
  for (const OvAlertType& t : ovAlertTypes())
    if (QLatin1String(t.key) == QLatin1String(key)) return t;
  throw std::runtime_error("no such type");
}

// Finds a picker button by its object name, which is the mode's name. The result is null if there
// is none, and the callers use it unchecked.
QAbstractButton* segment(const PlaceAlertCard& card, const char* name) {
  for (QAbstractButton* b : card.picker()->buttons())
    if (b->objectName() == QLatin1String(name)) return b;
  return nullptr;
}

// The card shown at `width` on the palette's background, grabbed into the build folder.
QImage shot(PlaceAlertCard& card, int width, const QString& file) {
  card.setAutoFillBackground(true);
  QPalette pal = card.palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  card.setPalette(pal);
  // The card is sized twice. The hint gets it shown and laid out, and only then is the height for
  // this width asked for.
  card.resize(width, card.sizeHint().height());
  card.show();
  QCoreApplication::processEvents();
  // A height of zero or less means the layout does not depend on the width, and the size hint
  // serves instead.
  card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width)
                                                    : card.sizeHint().height());
  QCoreApplication::processEvents();
  const QImage image = card.grab().toImage();
  // An empty name saves no file, for tests that want only the layout or the pixels.
  if (!file.isEmpty()) image.save(QStringLiteral(ORVANTA_BINARY_DIR) + "/" + file);
  return image;
}

// Sums the differences of the three channels, from 0 to 765. (10, 20, 30) against (12, 19, 30)
// gives 3, and the tests' limit of 6 leaves room for rounding.
int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

// Two saved places with a console over them. `console` points into `w`, so it must come after it.
// place() takes an index while the settings take an id: place(0) is Ames with id 1.
struct CardWorld {
  SettingsWorld w{{worldPlace(1, "Ames"), worldPlace(2, "Boone")}, false};
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  ~CardWorld() { console.dispose(); }
  SavedLocation place(int i) const { return w.locations.places()[i]; }
};

}  // namespace

TEST(PlaceAlertCard, ChoosingTheShownModeStoresNothingAnotherOneIsStored) {
  CardWorld c;
  PlaceAlertCard card(&c.console, c.place(0), false, true);
  shot(card, 700, {});
  ASSERT_TRUE(segment(card, "basic")->isChecked());  // the default mode
  // The raw stored text is compared, so even a rewrite with other contents but the same mode would
  // show. Nothing stored reads as an empty string.
  const QString before = c.w.prefs.getString(OvSettings::kKey).value_or("");
  QTest::mouseClick(segment(card, "basic"), Qt::LeftButton);
  EXPECT_EQ(c.w.prefs.getString(OvSettings::kKey).value_or(""), before);
  EXPECT_FALSE(c.console.saved());
  QTest::mouseClick(segment(card, "advance"), Qt::LeftButton);
  EXPECT_EQ(c.w.settings.modeFor(1), OvLocationMode::advance);
  EXPECT_TRUE(c.console.saved());
  EXPECT_TRUE(segment(card, "advance")->isChecked());
  EXPECT_EQ(card.card()->border(), OvColors::accent700());
  // The choice belongs to one place, and Boone keeps the default.
  EXPECT_EQ(c.w.settings.modeFor(2), OvLocationMode::basic);
}

TEST(PlaceAlertCard, TheMutesLineListsTheMutedTypesInCatalogueOrder) {
  CardWorld c;
  PlaceAlertCard card(&c.console, c.place(0), true, false);
  EXPECT_EQ(card.mutesLine(), "Never here: nothing muted");
  // Marine is muted before tornado, yet Tornado must come first in the line: the order is the
  // catalogue's, not that of muting.
  ovRunTask(c.w.settings.setTypeMutedAt(1, type("marine"), true));
  ovRunTask(c.w.settings.setTypeMutedAt(1, type("tornado"), true));
  EXPECT_EQ(card.mutesLine(), "Never here: Tornado, Marine");
  // A type counts only with every one of its codes muted.
  ovRunTask(c.w.settings._setMutedAt(1, {"TO", "MA", "FF"}));
  // TO is tornado's one code, so tornado counts. FF is one of flood's three, and MA alone does not
  // make up marine, so both drop out of the line.
  EXPECT_EQ(card.mutesLine(), "Never here: Tornado");
}

TEST(PlaceAlertCard, WideCompactDeviceAndOffForms) {
  CardWorld c;
  c.w.refresh();  // the alerts have answered: nothing is in effect
  SavedLocation device = SavedLocation::device({45, -95});
  PlaceAlertCard wideDevice(&c.console, device, false, true);
  EXPECT_TRUE(wideDevice.showsDeviceIcon());
  // The device is not among the watched places here: nothing is known of it.
  EXPECT_EQ(wideDevice.metaText(), "Watched as well as your places \u00b7 checking alerts");
  EXPECT_EQ(wideDevice.leadText(), "");
  EXPECT_EQ(wideDevice.titleText(), device.name);

  // The compact form gives no place name: its title is "Alert level", the line about radius and
  // alerts is empty, and the mode is told in the lead text.
  PlaceAlertCard compact(&c.console, c.place(1), true, false);
  EXPECT_EQ(compact.metaText(), "");
  EXPECT_EQ(compact.leadText(), "On issue");
  EXPECT_EQ(compact.titleText(), "Alert level");
  EXPECT_FALSE(compact.showsDeviceIcon());

  PlaceAlertCard wide(&c.console, c.place(0), false, true);
  EXPECT_EQ(wide.metaText(), "8 mi radius \u00b7 nothing in effect");
  EXPECT_EQ(wide.titleText(), "Ames");
  const QImage basic = shot(wide, 700, {});
  // x = 1 at half height lies in the coloured bar on the card's left edge, whose colour tells the
  // mode.
  EXPECT_LT(distance(basic.pixelColor(1, basic.height() / 2), OvColors::neutral700()), 6);

  // The card is not touched after this. It has to follow the settings by itself.
  ovRunTask(c.w.settings.setMode(1, OvLocationMode::off));
  EXPECT_TRUE(wide.card()->muted());
  EXPECT_EQ(wide.noteText(), "Silenced. Nothing is announced for this place");
  // A new grab is needed because the first image still holds the old bar.
  const QImage off = shot(wide, 700, {});
  EXPECT_LT(distance(off.pixelColor(1, off.height() / 2), OvColors::neutral800()), 6);
  // The bar is three pixels wide.
  EXPECT_GT(distance(off.pixelColor(4, off.height() / 2), OvColors::neutral800()), 6);
}

// Advance mode gives the accent bar in both forms. The saved images are for looking at, and only
// the bar's colour and the picker's edges are checked.
TEST(PlaceAlertCard, GrabsOfTheWideAndCompactCards) {
  CardWorld c;
  ovRunTask(c.w.settings.setMode(1, OvLocationMode::advance));
  ovRunTask(c.w.settings.setTypeMutedAt(1, type("tornado"), true));
  ovRunTask(c.w.settings.setTypeMutedAt(1, type("marine"), true));
  PlaceAlertCard wide(&c.console, c.place(0), false, true);
  const QImage w = shot(wide, 700, "place-alert-card-wide-700.png");
  EXPECT_LT(distance(w.pixelColor(1, w.height() / 2), OvColors::accent()), 6);
  EXPECT_LE(wide.picker()->geometry().right(), wide.picker()->parentWidget()->width());
  PlaceAlertCard compact(&c.console, c.place(0), true, true);
  const QImage n = shot(compact, 360, "place-alert-card-compact-360.png");
  EXPECT_LT(distance(n.pixelColor(1, n.height() / 2), OvColors::accent()), 6);
  // QRect's right() is x + width - 1, so a button that just fits ends at the picker's width less
  // one.
  for (QAbstractButton* b : compact.picker()->buttons())
    EXPECT_LE(b->geometry().right(), compact.picker()->width() - 1);
}

TEST(PlaceAlertCard, TheSheetSwitchesEveryCodeOfAType) {
  CardWorld c;
  // Declared after `c`, the window and its child widgets are destroyed before the console and
  // settings they use.
  QWidget window;
  auto* home = new QWidget;
  auto* nav = new OvNavigator(home, c.w.clock, &window);
  // The card is placed inside the navigator's home page, and openMutes() then puts its sheet on
  // that navigator.
  auto* card = new PlaceAlertCard(&c.console, c.place(0), true, false, home);
  card->setGeometry(0, 0, 420, card->sizeHint().height());
  window.resize(420, 860);
  nav->resize(420, 860);
  window.show();
  // Muted before the sheet opens, so that one switch must start out on.
  ovRunTask(c.w.settings.setTypeMutedAt(1, type("tornado"), true));
  card->openMutes();
  QCoreApplication::processEvents();
  ASSERT_NE(nav->top(), nullptr);
  // The sheet is settled before its panel is measured and its switches are clicked.
  nav->top()->settle();
  QCoreApplication::processEvents();
  auto* sheet = nav->top()->findChild<_PlaceMutesSheet*>();
  ASSERT_NE(sheet, nullptr);
  const QList<OvToggle*> toggles = sheet->toggles();
  // An assertion, since the lines below index into the list: 0 is tornado and 2 is flood.
  ASSERT_EQ(toggles.size(), 9);
  QStringList keys;
  for (OvToggle* t : toggles) keys << t->objectName();
  EXPECT_EQ(keys, (QStringList{"tornado", "severe", "flood", "tropical", "wind", "heat", "marine",
                               "winter", "fire"}));
  EXPECT_TRUE(toggles[0]->value());
  EXPECT_EQ(toggles[2]->accessibleName(), "Mute Flash flood at Ames");
  // At most 705 of the window's 860 pixels, so at least 155 stay uncovered by the panel.
  EXPECT_LE(nav->top()->panelGeometry().height(), 705);
  nav->grab().save(QStringLiteral(ORVANTA_BINARY_DIR) + "/place-mutes-sheet-420x860.png");

  // Flood has three codes: one switch sets and clears them all.
  toggles[2]->click();
  // The click's change is waited for instead of being read straight after it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.w.settings.typeMutedAt(1, type("flood")); }, 2000));
  for (const char* code : {"FF", "FA", "FL"}) EXPECT_TRUE(c.w.settings.mutedAt(1).contains(code));
  EXPECT_TRUE(toggles[2]->value());
  EXPECT_EQ(card->mutesLine(), "Never here: Tornado, Flash flood");
  toggles[2]->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !toggles[2]->value(); }, 2000));
  // Only flood's three codes are taken away again. Tornado, muted before the sheet opened, must
  // survive.
  EXPECT_EQ(c.w.settings.mutedAt(1), QStringList{"TO"});
  nav->pop();
}

TEST(PlaceAlertCard, NamesFromOutsideStayOnOneCutLine) {
  CardWorld c;
  // Id 77 is not one of the world's two places, so the card has to cope with a place the settings
  // know nothing of.
  SavedLocation odd = worldPlace(77, "");
  odd.name = QStringLiteral("<b>Line one</b>\nLine two ") + QString(300, u'x');
  odd.displayName = QStringLiteral("Somewhere\r\nelse");
  PlaceAlertCard card(&c.console, odd, true, true);
  shot(card, 360, {});
  // A widget cannot be resized below its minimum, so a title demanding room for its 300 letters
  // would have left the card wider than 360.
  EXPECT_EQ(card.width(), 360);
  EXPECT_FALSE(card.titleText().contains('\n'));
  // The line break has become a space and the tags are kept as plain characters, not taken as
  // markup.
  EXPECT_TRUE(card.titleText().startsWith("<b>Line one</b> Line two"));
  for (QAbstractButton* b : card.picker()->buttons())
    EXPECT_LE(b->geometry().right(), card.picker()->width() - 1);
}
