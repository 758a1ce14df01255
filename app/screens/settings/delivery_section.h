#pragma once
// DeliverySection: the default alert mode ("Type Of Tracking"), the serial GPS receiver card
// and, while the device position is watched, that position's alert card.

#include <QPointer>
#include <QWidget>

#include "screens/settings/section_view.h"

class OvSegmented;
class PlaceAlertCard;
class QVBoxLayout;
class SerialGpsCard;
class SettingsConsole;

class TrackingTypeRow : public QWidget {
  Q_OBJECT
 public:
  TrackingTypeRow(SettingsConsole* console, bool compact, QWidget* parent = nullptr);
  void sync();
  OvSegmented* picker() const { return _picker; }

 private:
  QPointer<SettingsConsole> _console;
  OvSegmented* _picker;
};

class DeliverySection : public OvSettingsSectionView {
  Q_OBJECT
 public:
  DeliverySection(SettingsConsole* console, bool compact, QWidget* parent = nullptr);
  void sync() override;

  TrackingTypeRow* tracking() const { return _tracking; }
  SerialGpsCard* receiver() const { return _receiver; }
  // The device position's card, while it is watched.
  PlaceAlertCard* liveCard() const { return _live; }

 private:
  QPointer<SettingsConsole> _console;
  bool _compact;
  QVBoxLayout* _column;
  TrackingTypeRow* _tracking;
  SerialGpsCard* _receiver;
  PlaceAlertCard* _live = nullptr;
};
