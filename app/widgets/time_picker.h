#pragma once
// The time-of-day picker: a dialog of the window's navigator with the hour and the minute
// (a 12-hour clock with AM and PM unless the 24-hour setting is on), OK and Cancel.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QTime>
#include <QWidget>
#include <optional>

class QComboBox;
class QSpinBox;

// The dialog's body; OK closes its route with the time, Cancel with none.
class OvTimePicker : public QWidget {
  Q_OBJECT
 public:
  OvTimePicker(QTime initial, const QString& helpText, bool use24h, QWidget* parent = nullptr);
  QTime time() const;
  void setTime(QTime time);
  QSpinBox* hourBox() const { return _hour; }
  QSpinBox* minuteBox() const { return _minute; }
  QComboBox* halfBox() const { return _half; }  // null on the 24-hour clock
  void accept();
  void cancel();

 private:
  bool _use24h;
  QSpinBox* _hour;
  QSpinBox* _minute;
  QComboBox* _half = nullptr;
};

// Completes with the picked time, or none when cancelled or dismissed (or without a
// navigator above `view`).
QCoro::Task<std::optional<QTime>> ovPickTime(QWidget* view, QTime initial,
                                             const QString& helpText);
