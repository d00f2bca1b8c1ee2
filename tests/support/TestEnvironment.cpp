/*
 * ScopedHome turns a temporary folder into the home, pointing HOME and four XDG variables at
 * subfolders of it and restoring the saved values in its destructor. The pydicom lookups search
 * two fixed install folders. The privilege helpers open folders for reading, or, as root, chown
 * them to "nobody" without following links and then switch this process to that user.
 */
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

namespace {
// Order matters: ScopedHome pairs each variable with the subfolder at the same index, and index 4
// is the runtime folder.
constexpr std::array<const char*, 5> kVars = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                              "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

struct ScopedHome::Saved {
    // One slot per variable; nullopt records that it was unset, so the destructor unsets it
    // instead of setting it to an empty string.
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
        // For example, index 1 gives root + "/.config" for XDG_CONFIG_HOME, while index 0 gives
        // root itself for HOME.
        const QString p = subdirs[int(i)].isEmpty() ? root : root + "/" + subdirs[int(i)];
        QDir().mkpath(p);
        // The runtime folder is restricted to its owner (0700), as the XDG base directory rules
        // require of XDG_RUNTIME_DIR.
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
    // The first existing folder wins; if neither exists the result is empty, and the other pydicom
    // lookups pass that empty result on.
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
    // canonicalFilePath resolves the ".." and yields an empty string when the charset folder does
    // not exist.
    return QFileInfo(t + "/../charset_files").canonicalFilePath();
}

QString pydicomFile(const QString& name)
{
    const QString dir = pydicomTestFiles();
    if (dir.isEmpty()) return {};
    const QString p = dir + "/" + name;
    return QFileInfo::exists(p) ? p : QString();
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

namespace {

const passwd* unprivilegedUser()
{
    return ::getpwnam("nobody");
}

} // namespace

void openForReading(const QString& folder)
{
    const QFileDevice::Permissions file =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions directory =
        file | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(folder, directory);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Links are skipped so that the permissions of whatever a link points to are left
        // untouched.
        if (!entry.isSymLink()) QFile::setPermissions(entry.filePath(), entry.isDir() ? directory : file);
    }
}

bool handToUnprivilegedUser(const QString& folder)
{
    const passwd* user = unprivilegedUser();
    if (!runsAsRoot() || user == nullptr) return false;
    // lchown changes a link itself rather than its target, so nothing outside the folder is handed
    // over.
    bool handed = ::lchown(QFile::encodeName(folder).constData(), user->pw_uid, user->pw_gid) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The call comes before "&& handed", so every entry is still tried after a failure while
        // the result stays false.
        handed = ::lchown(QFile::encodeName(it.next()).constData(), user->pw_uid, user->pw_gid) == 0 && handed;
    }
    return handed;
}

bool becomeUnprivilegedUser(const QStringList& handedOver)
{
    const passwd* user = unprivilegedUser();
    if (!runsAsRoot() || user == nullptr) return false;
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    for (const QString& folder : handedOver) {
        // The folders are handed over first, while this process is still root and may chown them.
        if (!handToUnprivilegedUser(folder)) return false;
    }
    // Supplementary groups and the group id are changed before the user id, since after setuid the
    // process may no longer change them; the final geteuid check confirms the switch took effect.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() == uid;
}

QString systemPython()
{
    // Falls back on python3 found through PATH when /usr/bin/python3 does not exist.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

} // namespace testsupport
