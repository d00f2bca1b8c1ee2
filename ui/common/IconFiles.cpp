/*
 * Resolves an icon name to a file path and logs a warning the first time each missing name is
 * seen.
 */
#include "ui/common/IconFiles.h"

#include "common/utils/ResourcePath.h"

#include <QDebug>
#include <QSet>

namespace ui {

QString resolveIconPathOrWarn(const QString& iconName)
{
    // A blank name returns empty without any warning.
    if (iconName.trimmed().isEmpty()) return {};
    const QString path = common::utils::resolveIconPath(iconName);
    if (path.isEmpty()) {
        // The static set lives for the whole process and is keyed by the untrimmed name, so a
        // missing icon that is looked up again does not warn again.
        static QSet<QString> reported;
        if (!reported.contains(iconName)) {
            reported.insert(iconName);
            qWarning().noquote() << "图标文件缺失，按钮改为只显示文字" << QStringLiteral("iconFile=%1").arg(iconName);
        }
    }
    return path;
}

} // namespace ui
