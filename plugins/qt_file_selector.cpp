/*
 * Opens a non-blocking dialog for picking one existing file and reports the path, or nothing on
 * cancel, through a callback. The accepted type groups are first turned into Qt's filter strings.
 */
#include "qt_file_selector.h"

#include <QFileDialog>

// A group "Images" with ".png" and "jpg" gives "Images (*.png *.jpg)". A group left without usable
// extensions matches all files.
QStringList QtFileSelector::nameFilters(const std::vector<OvFileTypeGroup>& groups) {
  QStringList filters;
  for (const OvFileTypeGroup& g : groups) {
    QStringList patterns;
    for (const QString& ext : g.extensions) {
      QString e = ext;
      while (e.startsWith('.')) e.remove(0, 1);
      if (!e.isEmpty()) patterns << "*." + e;
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    const QString label = g.label.isEmpty() ? QStringLiteral("Files") : g.label;
    filters << label + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

void QtFileSelector::openFile(const std::vector<OvFileTypeGroup>& acceptedTypes,
                              const QString& initialDirectory, const QString& confirmButtonText,
                              std::function<void(std::optional<QString> path)> done) {
  auto* dialog = new QFileDialog(_parent, QString(), initialDirectory);
  // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (!acceptedTypes.empty()) dialog->setNameFilters(nameFilters(acceptedTypes));
  if (!confirmButtonText.isEmpty()) dialog->setLabelText(QFileDialog::Accept, confirmButtonText);
  // Choosing a file raises both signals below, cancelling just finished. The flag is shared by
  // both lambdas so that done runs once.
  auto answered = std::make_shared<bool>(false);
  connect(dialog, &QFileDialog::fileSelected, this, [done, answered](const QString& file) {
    if (*answered) return;
    *answered = true;
    done(file);
  });
  connect(dialog, &QDialog::finished, this, [done, answered](int) {
    if (*answered) return;
    *answered = true;
    done(std::nullopt);
  });
  dialog->open();
}
