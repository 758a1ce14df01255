#pragma once
// DataSection: what is kept where, where the readings come from, what is not offered yet,
// and the row that opens the open source licences. It reads no state.

#include "screens/settings/section_view.h"

class SettingsListRow;

class DataSection : public OvSettingsSectionView {
  Q_OBJECT
 public:
  explicit DataSection(bool compact, QWidget* parent = nullptr);
  SettingsListRow* licencesRow() const { return _licences; }
  // Opens the licence page, as a tap on its row does.
  void openLicences();

 private:
  SettingsListRow* _licences;
};
