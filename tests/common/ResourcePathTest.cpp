#include "common/utils/ResourcePath.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

using namespace common::utils;

namespace {

// Creates a file under the executable's folder for the test's lifetime.
class ScopedResource {
public:
    explicit ScopedResource(const QString& relativeToBase)
        : path_(QCoreApplication::applicationDirPath() + relativeToBase)
    {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QFile f(path_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ~ScopedResource()
    {
        QFile::remove(path_);
        QDir().rmpath(QFileInfo(path_).absolutePath()); // drops the folders it made once empty
    }
    const QString& path() const { return path_; }

private:
    QString path_;
};

QString uniqueName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + ".svg";
}

} // namespace

TEST(ResourcePath, BlankAndMissingGiveEmpty)
{
    EXPECT_TRUE(resolveResourcePath("").isEmpty());
    EXPECT_TRUE(resolveResourcePath("   ").isEmpty());
    EXPECT_TRUE(resolveIconPath(" \t").isEmpty());
    EXPECT_TRUE(resolveIconPath(uniqueName()).isEmpty());
}

TEST(ResourcePath, CandidatesInOrder)
{
    const QString base = QCoreApplication::applicationDirPath();

    // Bundle layout: Resources next to the executable's folder wins first.
    const QString bundleName = uniqueName();
    const ScopedResource bundle("/../Resources/icons/" + bundleName);
    EXPECT_EQ(resolveIconPath(bundleName), base + "/../Resources/icons/" + bundleName);
    EXPECT_EQ(resolveResourcePath("/icons/" + bundleName), base + "/../Resources/icons/" + bundleName);
    EXPECT_TRUE(resolveIconPath(" " + bundleName).isEmpty()); // not trimmed for the candidates

    // Build tree: a resources folder beside the executable, found through the second form.
    const QString treeName = uniqueName();
    const ScopedResource tree("/resources/icons/" + treeName);
    EXPECT_EQ(resolveIconPath(treeName), base + "/resources/icons/" + treeName);
    EXPECT_EQ(resolveResourcePath("resources/icons/" + treeName), base + "/resources/icons/" + treeName);

    // The first form beats the second: the same name directly above the executable's folder.
    const ScopedResource above("/../icons/" + treeName);
    EXPECT_EQ(resolveIconPath(treeName), base + "/../icons/" + treeName);

    // Folders count as well.
    EXPECT_EQ(resolveResourcePath("resources/icons"), base + "/resources/icons");
}
