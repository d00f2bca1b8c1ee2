/*
 * Finds Mesa's software driver file and opens it once on a background thread. driverFolder first
 * reads LIBGL_DRIVERS_PATH, then asks the dynamic linker where an already loaded GLX or GL library
 * lives.
 */
#include "render/core/OpenGLDriverLoad.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <thread>

namespace render::core {

namespace {

constexpr const char* kDriverFile = "swrast_dri.so";

QString driverFolder()
{
    const QString configured = qEnvironmentVariable("LIBGL_DRIVERS_PATH");
    if (!configured.isEmpty()) return configured.section(QLatin1Char(':'), 0, 0);
    for (const char* library : {"libGLX.so.0", "libGL.so.1"}) {
        // RTLD_NOLOAD returns a handle only for a library already in the process, so this probe
        // loads nothing; dlclose below drops the count it added.
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        link_map* map = nullptr;
        QString path;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
            path = QString::fromLocal8Bit(map->l_name);
        }
        dlclose(handle);
        if (!path.isEmpty()) return QFileInfo(path).absolutePath() + QStringLiteral("/dri");
    }
    return {};
}

struct DriverLoad {
    std::thread thread;
    ~DriverLoad()
    {
        if (thread.joinable()) thread.join();
    }
};

} // namespace

QString mesaDriverPath()
{
    const QString folder = driverFolder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QLatin1Char('/') + QLatin1String(kDriverFile);
    return QFileInfo(path).isReadable() ? path : QString();
}

void loadOpenGLDriverInBackground()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // A function-local static is destroyed at process exit, and its destructor joins the
        // thread.
        static DriverLoad load;
        load.thread = std::thread([] {
            const QByteArray path = mesaDriverPath().toLocal8Bit();
            // Loaded as Mesa loads it, and kept: Mesa's own load then only counts one more user.
            if (!path.isEmpty()) dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
        });
    });
}

} // namespace render::core
