#pragma once
// Typed decimal coordinates for the point being placed: latitude and longitude fields (a
// pair pasted into either fills both), checked before anything reaches the wizard. The
// fields follow the wizard except while the user is typing in one of them.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

#include "core/geodesy.h"

class OvReportWizard;
class QLabel;
class QLineEdit;
class ReportOutlineButton;

// A typed pair read as a point, or the sentence saying what is wrong with it.
std::variant<LatLng, QString> ovReadTypedPoint(const QString& latitude, const QString& longitude);

class ReportCoordinateEntry : public QWidget {
 public:
  ReportCoordinateEntry(OvReportWizard* wizard, std::function<void(LatLng)> typed,
                        QWidget* parent = nullptr);

  QLineEdit* latitude() const { return _lat; }
  QLineEdit* longitude() const { return _lon; }
  ReportOutlineButton* placeButton() const { return _placeButton; }
  QString heading() const;
  QString help() const;
  std::optional<QString> error() const { return _error; }

  // Texts and fields from the wizard (on every wizard change).
  void refresh();
  void _sync();
  void _submit();

 protected:
  bool event(QEvent* e) override;

 private:
  bool _placingSpotter() const;
  void _restyle();

  QPointer<OvReportWizard> _wizard;
  std::function<void(LatLng)> _typed;
  QLabel* _heading;
  QLabel* _help;
  QLineEdit* _lat;
  QLineEdit* _lon;
  ReportOutlineButton* _placeButton;
  QLabel* _errorLabel;
  QList<QLabel*> _captions;
  std::optional<QString> _error;
};
