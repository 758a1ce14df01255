#pragma once
// SerialGpsCard: the Delivery section's card through which warnings follow this machine:
// the serial ports to pick the GPS receiver from, its speed (or Detect), what the reader is
// doing and has received, and Disconnect. Everything it shows is read from the reader, the
// device position and the settings at each sync; only the port rows are made again, and
// only when the port list changes.

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/serial_ports.h"

class OvIconToggle;
class OvLineText;
class OvSegmented;
class OvSerialGps;
class QLabel;
class QVBoxLayout;
class SettingsConsole;

class SerialGpsCard : public QWidget {
  Q_OBJECT
 public:
  SerialGpsCard(SettingsConsole* console, bool compact, QWidget* parent = nullptr);

  // Reads the reader, the position and the settings again.
  void sync();

  // Location sharing and the receiver both on, and a port held by the reader.
  bool on() const;
  bool detecting() const { return _detecting; }

  // What the card shows now, for tests and the benchmark.
  QString titleText() const;
  QString headerNote() const;
  QString pillText() const;
  QColor pillColor() const;
  QString errorText() const;  // empty unless the reader holds an error sentence
  QString firstLine() const;
  QString countsLine() const;
  QString warningLine() const;  // empty when none
  QString noPortsText() const;  // empty while ports are listed
  QStringList portNames() const;
  QString chosenPort() const;  // empty when no row is chosen
  QStringList likelyPorts() const;
  OvIconToggle* rescanButton() const { return _rescan; }
  OvIconToggle* detectButton() const;  // null while hidden
  OvIconToggle* disconnectButton() const;  // null while hidden
  OvSegmented* rates() const { return _rates; }
  QWidget* portRow(const QString& port) const;
  // How often the port rows were made.
  int portRowsMade() const { return _portRowsMade; }

  // The controls' actions, as a tap calls them.
  void _connect(const QString& port);
  void _chooseRate(int baud);
  QCoro::Task<void> _detect(QString port);
  void _disconnect();

  class _PortRow;
  class _StatePill;

 protected:
  bool event(QEvent* e) override;

 private:
  OvSerialGps* _serial() const;
  void _syncPorts();

  QPointer<SettingsConsole> _console;
  bool _compact;
  bool _detecting = false;
  QLabel* _icon;
  OvLineText* _title;
  QLabel* _note;
  _StatePill* _pill;
  QWidget* _errorRow;
  QLabel* _errorIcon;
  QLabel* _error;
  QWidget* _lines;
  OvLineText* _first;
  QLabel* _counts;
  QLabel* _warning;
  OvIconToggle* _rescan;
  QWidget* _noPorts;
  QLabel* _noPortsText;
  QVBoxLayout* _portColumn;
  QList<_PortRow*> _rows;
  QList<OvSerialPortChoice> _rowsFrom;
  OvIconToggle* _detectButton;
  OvSegmented* _rates;
  OvIconToggle* _stop;
  int _portRowsMade = 0;
};
