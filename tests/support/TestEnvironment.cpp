#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

namespace {
constexpr std::array<const char*, 5> kVars = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                              "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

struct ScopedHome::Saved {
    std::array<std::optional<std::string>, kVars.size()> values;
};

ScopedHome::ScopedHome()
    : dir_(QDir::tempPath() + QStringLiteral("/serevin-test-home-XXXXXX")), saved_(std::make_unique<Saved>())
{
    // A test process must never fall back on the home it was started in.
    if (!dir_.isValid()) qFatal("no temporary home folder: %s", qPrintable(dir_.errorString()));
    for (size_t i = 0; i < kVars.size(); ++i) {
        if (const char* v = std::getenv(kVars[i])) saved_->values[i] = v;
    }
    const QString root = dir_.path();
    const QStringList subdirs = {QString(), ".config", ".local/share", ".cache", "runtime"};
    for (size_t i = 0; i < kVars.size(); ++i) {
        const QString p = subdirs[int(i)].isEmpty() ? root : root + "/" + subdirs[int(i)];
        QDir().mkpath(p);
        if (i == 4) QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv(kVars[i], p.toLocal8Bit().constData(), 1);
    }
}

ScopedHome::~ScopedHome()
{
    for (size_t i = 0; i < kVars.size(); ++i) {
        if (saved_->values[i]) setenv(kVars[i], saved_->values[i]->c_str(), 1);
        else unsetenv(kVars[i]);
    }
}

QString ScopedHome::path() const
{
    return dir_.path();
}

QString pydicomTestFiles()
{
    for (const char* base : {"/usr/lib/python3/dist-packages/pydicom/data/test_files",
                             "/usr/share/pydicom/data/test_files"}) {
        if (QFileInfo(base).isDir()) return QString::fromLatin1(base);
    }
    return {};
}

QString pydicomCharsetFiles()
{
    const QString t = pydicomTestFiles();
    if (t.isEmpty()) return {};
    return QFileInfo(t + "/../charset_files").canonicalFilePath();
}

QString pydicomFile(const QString& name)
{
    const QString dir = pydicomTestFiles();
    if (dir.isEmpty()) return {};
    const QString p = dir + "/" + name;
    return QFileInfo::exists(p) ? p : QString();
}

QString systemPython()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

} // namespace testsupport
