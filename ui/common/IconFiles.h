#pragma once

#include <QString>

namespace ui {

// Absolute path of the named icon under the resources' icon folder; empty, with one warning
// per name for the life of the process, when no such file exists.
QString resolveIconPathOrWarn(const QString& iconName);

} // namespace ui
