/*
 * Lays out a mostly fixed page of text about where data is kept and where readings come from, with
 * one row that does something: it opens the licences page. Everything is built once in the
 * constructor, and no console or settings object is involved. A tap on the licences row and a
 * direct call to openLicences() take the same path.
 */
#include "screens/settings/data_section.h"

#include <QBoxLayout>

#include "core/spawn.h"
#include "screens/settings/settings_rows.h"
#include "theme/colors.h"
#include "widgets/licenses_page.h"
#include "widgets/navigator.h"
#include "widgets/settings_controls.h"

namespace {
constexpr char32_t kKeptIcon = 57824;
constexpr char32_t kSourcesIcon = 57586;
constexpr char32_t kLicencesIcon = 58062;

// Starts from the ordinary row title and changes only family, size, weight and colour, so any
// other property of that style carries over. The two information rows use it; the licences row
// does not.
OvTextStyle headingFace() {
  OvTextStyle s = OvText::rowTitle();
  s.families = QStringList{OvText::kSerif};
  s.size = 15;
  s.weight = 500;
  return s.withColor(OvColors::text());
}
}  // namespace

DataSection::DataSection(bool compact, QWidget* parent) : OvSettingsSectionView(parent) {
  setObjectName(QStringLiteral("data-section"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(compact ? 14 : 16);
  // These two rows are given an empty action, unlike the licences row below.
  col->addWidget(new OvSettingsGroup(
      {new SettingsListRow(kKeptIcon, QStringLiteral("What is kept where"),
                           QStringLiteral("Preferences and radii stay on this device. Saved places "
                                          "belong to your account once you sign in."),
                           {}, false, headingFace()),
       new SettingsListRow(
           kSourcesIcon, QStringLiteral("Where the readings come from"),
           QStringLiteral("Alerts come from NWWS-OI, the National Weather Service's public web API "
                          "and EMWIN; lightning from GOES-19 GLM; radar from NEXRAD; and "
                          "conditions from METAR and CWOP stations."),
           {}, false, headingFace())}));
  col->addWidget(new OvSettingsNote(
      QStringLiteral("Syncing these preferences between devices, and exporting or deleting what "
                     "the app holds, are not built yet. Saved places already sync; everything "
                     "else on this screen is kept on this device only, and removing the app "
                     "removes it."),
      compact ? 520 : 640));
  // The pointer is kept so that licencesRow() can hand the row out; the group below takes it into
  // the layout.
  _licences = new SettingsListRow(kLicencesIcon, QStringLiteral("Open source licences"), {},
                                  [this] { openLicences(); }, true);
  _licences->setObjectName(QStringLiteral("settings-licences"));
  col->addWidget(new OvSettingsGroup({_licences}));
  // Takes up the spare height, so the groups stay at the top of a tall page.
  col->addStretch(1);
}

void DataSection::openLicences() {
  // The push returns a task, which is handed to ovSpawn() with this section as its context, so the
  // method returns without waiting for the page to close.
  auto page = ovPushPage(this, new OvLicensesPage);
  ovSpawn(this, std::move(page));
}
