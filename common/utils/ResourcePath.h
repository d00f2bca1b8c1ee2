#pragma once

#include <QString>

namespace common::utils {

// Absolute path of an existing resource file or folder near the executable (bundle Resources folder,
// a "resources" folder beside or above it, or the folders themselves); empty when none exists.
QString resolveResourcePath(const QString& relativePath);
// resolveResourcePath of "icons/<name>".
QString resolveIconPath(const QString& iconName);

} // namespace common::utils
