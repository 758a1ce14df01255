#pragma once
// File selector plugin: a window-modal QFileDialog opened without a nested
// event loop; the answer arrives through the callback.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/file_selector.h"

class QtFileSelector : public QObject, public OvFileSelector {
  Q_OBJECT
 public:
  explicit QtFileSelector(QWidget* parentWindow) : _parent(parentWindow) {}

  void openFile(const std::vector<OvFileTypeGroup>& acceptedTypes, const QString& initialDirectory,
                const QString& confirmButtonText,
                std::function<void(std::optional<QString> path)> done) override;

  // The filter line QFileDialog takes for the groups ("Images (*.jpg *.png)").
  static QStringList nameFilters(const std::vector<OvFileTypeGroup>& groups);

 private:
  QPointer<QWidget> _parent;
};
