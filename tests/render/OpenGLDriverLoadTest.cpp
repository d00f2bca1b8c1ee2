// The OpenGL driver loaded ahead of the first window: where Mesa's driver file is found, and that
// the background load brings that file into the process.
#include "render/core/OpenGLDriverLoad.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>

namespace {

// The file of a library this process has loaded ("libz.so.1" finds libz.so.1.2.13), from the
// kernel's list of its mappings.
QString loadedLibraryFile(const QString& soname)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && QFileInfo(path).fileName().startsWith(soname)) return path;
    }
    return {};
}

// Sets LIBGL_DRIVERS_PATH for the scope and restores what was there.
auto driversPathFor(const QByteArray& value)
{
    const bool had = qEnvironmentVariableIsSet("LIBGL_DRIVERS_PATH");
    const QByteArray previous = qgetenv("LIBGL_DRIVERS_PATH");
    if (value.isNull()) {
        qunsetenv("LIBGL_DRIVERS_PATH");
    } else {
        qputenv("LIBGL_DRIVERS_PATH", value);
    }
    return qScopeGuard([had, previous] {
        if (had) {
            qputenv("LIBGL_DRIVERS_PATH", previous);
        } else {
            qunsetenv("LIBGL_DRIVERS_PATH");
        }
    });
}

TEST(OpenGLDriverLoadTest, DriverIsFoundInTheConfiguredFolderOrBesideTheLinkedDispatchLibrary)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString withDriver = root.filePath(QStringLiteral("with"));
    const QString without = root.filePath(QStringLiteral("without"));
    ASSERT_TRUE(QDir().mkpath(withDriver) && QDir().mkpath(without));
    QFile driver(withDriver + QStringLiteral("/swrast_dri.so"));
    ASSERT_TRUE(driver.open(QIODevice::WriteOnly));
    driver.close();

    // Mesa's own file on this platform, beside the libGLX.so.0 this binary runs with.
    const QString dispatch = loadedLibraryFile(QStringLiteral("libGLX.so.0"));
    ASSERT_FALSE(dispatch.isEmpty());
    const QString installed = QFileInfo(dispatch).absolutePath() + QStringLiteral("/dri/swrast_dri.so");
    ASSERT_TRUE(QFileInfo::exists(installed)) << installed.toStdString();

    const struct {
        QByteArray driversPath;
        QString expected;
    } cases[] = {
        {QByteArray(), installed},
        {withDriver.toLocal8Bit(), withDriver + QStringLiteral("/swrast_dri.so")},
        {(withDriver + QLatin1Char(':') + without).toLocal8Bit(), withDriver + QStringLiteral("/swrast_dri.so")},
        // Only the first folder counts, as Mesa takes it first.
        {(without + QLatin1Char(':') + withDriver).toLocal8Bit(), QString()},
        {without.toLocal8Bit(), QString()},
    };
    for (const auto& c : cases) {
        const auto restore = driversPathFor(c.driversPath);
        const QString found = render::core::mesaDriverPath();
        // One file may have several paths (/lib and /usr/lib).
        EXPECT_EQ(found.isEmpty() ? found : QFileInfo(found).canonicalFilePath(),
                  c.expected.isEmpty() ? c.expected : QFileInfo(c.expected).canonicalFilePath())
            << c.driversPath.constData();
    }
}

// The render tests never create the program's first window, so this is the first call in the
// process: it loads the file named as the driver (here a copy of a small system library).
TEST(OpenGLDriverLoadTest, BackgroundLoadBringsTheDriverFileIntoTheProcess)
{
    const QString small = loadedLibraryFile(QStringLiteral("libz.so.1"));
    ASSERT_FALSE(small.isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString driver = folder.filePath(QStringLiteral("swrast_dri.so"));
    ASSERT_TRUE(QFile::copy(small, driver));
    const QByteArray driverPath = driver.toLocal8Bit();
    ASSERT_EQ(dlopen(driverPath.constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr);

    const auto restore = driversPathFor(folder.path().toLocal8Bit());
    render::core::loadOpenGLDriverInBackground();
    void* loaded = nullptr;
    const QDeadlineTimer deadline(60000);
    while (!(loaded = dlopen(driverPath.constData(), RTLD_LAZY | RTLD_NOLOAD)) && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    ASSERT_NE(loaded, nullptr);
    dlclose(loaded);
}

} // namespace
