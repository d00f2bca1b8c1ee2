#include "services/standalone/StandaloneLibraryProblems.h"

#include "data/dicom/ImageId.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace services::standalone {

void removeFramesOfMissingFiles(QList<models::StudyDisplaySetGroup>& groups, QStringList& missing)
{
    // The frames of one file share the id up to their "frame" item: each file is looked at once.
    QHash<QString, bool> present;
    const auto isMissing = [&present, &missing](const QString& imageId) {
        const qsizetype query = imageId.lastIndexOf(QLatin1Char('?'));
        const QString file = query < 0 ? imageId : imageId.left(query);
        auto known = present.constFind(file);
        if (known == present.constEnd()) {
            const QString path = data::dicom::wadouri::parseImageId(imageId).filePath;
            struct stat status {};
            // Ids that name no local file are not the store's to judge.
            const bool exists = path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) == 0;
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
