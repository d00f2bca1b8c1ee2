#include "services/standalone/StandaloneLibraryProblems.h"

#include "data/dicom/ImageId.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QHash>

#include <dirent.h>

namespace services::standalone {

namespace {

// The local path of a file image id up to its query: the library's own ids are decoded directly
// (a full URL parse per file would dominate the load of a large library); others are parsed.
QString localFilePath(const QString& idWithoutQuery, const QString& imageId)
{
    static const QLatin1String localPrefix("wadouri:file:///");
    if (idWithoutQuery.startsWith(localPrefix)) {
        const QStringView encoded = QStringView(idWithoutQuery).mid(localPrefix.size() - 1);
        return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
    }
    return data::dicom::wadouri::parseImageId(imageId).filePath;
}

// Whether files exist, answered from one listing per folder: a large library keeps its files
// in a few hundred series folders, and a listing is far cheaper than a look-up per file.
class FolderListings {
public:
    bool exists(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return QFileInfo::exists(path);
        const QString folder = path.left(slash);
        auto listing = listings_.constFind(folder);
        if (listing == listings_.constEnd()) listing = listings_.insert(folder, list(folder));
        return listing.value().contains(QFile::encodeName(path.mid(slash + 1)));
    }

private:
    static QSet<QByteArray> list(const QString& folder)
    {
        QSet<QByteArray> names;
        DIR* dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
        if (!dir) return names;
        while (const dirent* entry = ::readdir(dir)) names.insert(QByteArray(entry->d_name));
        ::closedir(dir);
        return names;
    }

    QHash<QString, QSet<QByteArray>> listings_;
};

} // namespace

void removeFramesOfMissingFiles(QList<models::StudyDisplaySetGroup>& groups, QStringList& missing)
{
    // The frames of one file share the id up to their "frame" item: each file is looked at once.
    QHash<QString, bool> present;
    FolderListings folders;
    const auto isMissing = [&present, &folders, &missing](const QString& imageId) {
        const qsizetype query = imageId.lastIndexOf(QLatin1Char('?'));
        const QString file = query < 0 ? imageId : imageId.left(query);
        auto known = present.constFind(file);
        if (known == present.constEnd()) {
            const QString path = localFilePath(file, imageId);
            // Ids that name no local file are not the store's to judge.
            const bool exists = path.isEmpty() || folders.exists(path);
            if (!exists) missing.append(path);
            known = present.insert(file, exists);
        }
        return !known.value();
    };
    for (models::StudyDisplaySetGroup& group : groups) {
        for (models::DisplaySet& displaySet : group.displaySets) displaySet.imageIds.removeIf(isMissing);
        group.displaySets.removeIf([](const models::DisplaySet& set) { return set.imageIds.isEmpty(); });
    }
    groups.removeIf([](const models::StudyDisplaySetGroup& group) { return group.displaySets.isEmpty(); });
}

} // namespace services::standalone
