#pragma once
// The top of the home screen: the temperature, sky and feel of the air at the shown place
// now, today's high, low and rain chance, and where the figures were measured.

#include <QWidget>
#include <optional>

#include "models/weather.h"

class _TodayLine;

class ConditionsBlock : public QWidget {
  Q_OBJECT
 public:
  explicit ConditionsBlock(bool compact, QWidget* parent = nullptr);

  // `loading`: the weather answer is awaited; `unreached`: the fetch failed with nothing
  // held. The lines say so.
  void setWeather(const std::optional<OvConditions>& conditions,
                  const std::optional<OvHourStep>& hour, const std::optional<OvDayBucket>& today,
                  bool loading = false, bool unreached = false);

  QString temperatureText() const { return _temperature; }
  QString skyText() const { return _sky; }
  QString detailText() const { return _detail; }
  std::optional<QString> stationText() const { return _station; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int _rowHeight() const;
  int _stationHeight(int width) const;
  void _place();

  bool _compact;
  char32_t _icon = 57770;
  QString _temperature;
  QString _sky;
  QString _detail;
  std::optional<QString> _station;
  bool _shown = false;  // set once: the first call always lays out
  _TodayLine* _today;
};

// Today's high, low and rain chance, each only when known; nothing without today.
class _TodayLine : public QWidget {
  Q_OBJECT
 public:
  _TodayLine(bool compact, QWidget* parent);
  // True when the texts changed.
  bool setToday(const std::optional<OvDayBucket>& today);
  bool empty() const { return !_high && !_low && !_rain; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _compact;
  std::optional<QString> _high;
  std::optional<QString> _low;
  std::optional<QString> _rain;
};
