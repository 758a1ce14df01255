#pragma once
// The settings destination. Wide (from 900 logical pixels): the rail, the list of the five
// sections and a pane with the chosen one (Alert types while none is open). Narrow: a root
// menu of the sections and, once one is chosen, its page, with the drawer behind Menu. The
// open section lives in the settings console; the screen syncs in place once per turn in
// which the console notified, and makes a section's view again only when the shown section
// changes.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "state/settings_console.h"
#include "widgets/screen.h"

class OvAfterFrameOnce;
class OvLineText;
class OvNavScaffold;
class OvSettingsSectionView;
class OvSquareButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class RadarConsole;

// The section's view for `section`: compact in the narrow layout.
OvSettingsSectionView* ovSettingsBody(OvSettingsSection section, SettingsConsole* console,
                                      bool compact);

// A check and a text in accent200, shown while the console's saved notice is up; it fades
// in over 150 ms.
class SavedFlash : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFadeMs = 150;
  SavedFlash(SettingsConsole* console, const QString& text, QWidget* parent = nullptr);
  void sync();
  bool shown() const { return _on; }
  double opacity() const { return _t; }
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<SettingsConsole> _console;
  QString _text;
  bool _on = false;
  double _t = 0;
  QVariantAnimation* _fade;
};

class SettingsDesktopLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kListWidth = 232;
  static int maxWidthOf(OvSettingsSection section);

  SettingsDesktopLayout(SettingsConsole* console, RadarConsole* radar, int warningCount,
                        QWidget* parent = nullptr);
  void sync();

  OvSettingsSection shown() const { return _shown; }
  QWidget* list() const { return _list; }
  // The highlighted row's section.
  std::optional<OvSettingsSection> highlighted() const;
  QWidget* sectionRow(OvSettingsSection section) const;
  QString rowMeta(OvSettingsSection section) const;
  QString paneTitle() const;
  QString paneSubtitle() const;  // empty when the pane header has no subtitle line
  SavedFlash* flash() const { return _flash; }
  OvSettingsSectionView* body() const { return _body; }
  QScrollArea* pane() const { return _scroll; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _show(OvSettingsSection section);

  QPointer<SettingsConsole> _console;
  QWidget* _list;
  QList<QWidget*> _rows;
  OvLineText* _title;
  OvLineText* _subtitle;
  SavedFlash* _flash;
  QScrollArea* _scroll = nullptr;
  QVBoxLayout* _paneColumn;
  OvSettingsSectionView* _body = nullptr;
  OvSettingsSection _shown = OvSettingsSection::alerts;
};

class SettingsPhoneLayout : public QWidget {
  Q_OBJECT
 public:
  SettingsPhoneLayout(SettingsConsole* console, std::function<void()> onMenu,
                      QWidget* parent = nullptr);
  void sync();

  // None at the root menu.
  std::optional<OvSettingsSection> page() const { return _page; }
  OvSquareButton* headerButton() const { return _button; }
  QString titleText() const;
  QString subtitleText() const;
  SavedFlash* flash() const { return _flash; }
  QWidget* menuRow(OvSettingsSection section) const;
  QString menuMeta(OvSettingsSection section) const;
  OvSettingsSectionView* body() const { return _body; }
  QScrollArea* list() const { return _scroll; }

 private:
  void _build();

  QPointer<SettingsConsole> _console;
  std::function<void()> _onMenu;
  QVBoxLayout* _column;
  QWidget* _header = nullptr;
  OvSquareButton* _button = nullptr;
  OvLineText* _title = nullptr;
  QWidget* _subtitle = nullptr;
  SavedFlash* _flash = nullptr;
  QScrollArea* _scroll = nullptr;
  QList<QWidget*> _menuRows;
  OvSettingsSectionView* _body = nullptr;
  std::optional<OvSettingsSection> _page;
  bool _built = false;
};

class SettingsScreen : public OvScreen {
  Q_OBJECT
 public:
  SettingsScreen(SettingsConsole* preferences, RadarConsole* radar, int warningCount,
                 QWidget* parent = nullptr);
  ~SettingsScreen() override;

  void setWarningCount(int count) override;
  bool handleBack() override;
  int warningCount() const { return _warningCount; }
  void sync();
  bool wide() const;
  SettingsDesktopLayout* desktop() const;
  SettingsPhoneLayout* phone() const;
  OvNavScaffold* scaffold() const { return _scaffold; }
  int syncs() const { return _syncs; }

  QPointer<SettingsConsole> const preferences;
  QPointer<RadarConsole> const radar;

 private:
  OvNavScaffold* _scaffold;
  std::unique_ptr<OvAfterFrameOnce> _syncOnce;
  int _warningCount;
  int _syncs = 0;
};
