#pragma once
// The file selector plugin: the system's dialog for opening one file.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/plugin_registry.h"

struct OvFileTypeGroup {
  QString label;
  QStringList extensions;  // without the dot: "jpg", "png"
};

class OvFileSelector : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "file_selector";
  std::string channel() const override { return kChannel; }

  // `done` gets the chosen file's absolute path, or none when cancelled.
  virtual void openFile(const std::vector<OvFileTypeGroup>& acceptedTypes,
                        const QString& initialDirectory, const QString& confirmButtonText,
                        std::function<void(std::optional<QString> path)> done) = 0;
};
