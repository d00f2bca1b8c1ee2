/*
 * Finds a resource file or folder near the executable by trying each base folder in a fixed order,
 * first with the path as given and then, unless it already starts with "resources/", with that
 * prefix added; the first candidate that exists is returned.
 */
#include "common/utils/ResourcePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace common::utils {

QString resolveResourcePath(const QString& relativePath)
{
    if (relativePath.trimmed().isEmpty()) return {};
    const QString base = QCoreApplication::applicationDirPath();
    QString path = relativePath;
    // A leading slash is dropped so the path stays relative to every base folder.
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);

    QStringList forms{path};
    if (!path.startsWith(QLatin1String("resources/"))) forms.append(QStringLiteral("resources/") + path);
    static const char* const suffixes[] = {"/../Resources/", "/../Resources/resources/", "/", "/../", "/../../",
                                           "/../../../"};
    // Forms are the outer loop, so the path as given is tried in every folder before the
    // "resources/"-prefixed form is tried in any of them.
    for (const QString& form : forms) {
        for (const char* suffix : suffixes) {
            const QString candidate = base + QLatin1String(suffix) + form;
            if (QFileInfo::exists(candidate)) return candidate;
        }
    }
    return {};
}

QString resolveIconPath(const QString& iconName)
{
    if (iconName.trimmed().isEmpty()) return {};
    return resolveResourcePath(QStringLiteral("icons/") + iconName);
}

} // namespace common::utils
