// The program users start: it starts the viewer beside it with malloc's heap on transparent huge
// pages. The viewer's start touches hundreds of megabytes of fresh memory (the OpenGL driver's
// buffers, the first series), and on 2 MiB pages that takes a small part of the page faults,
// which a busy machine makes slow. A value the user set for the same tunable is kept.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* kViewerName = "serevin-viewer";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";

std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    const std::string own(path, std::size_t(length));
    const std::size_t slash = own.rfind('/');
    return slash == std::string::npos ? std::string() : own.substr(0, slash);
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    const std::string folder = ownFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "serevin: cannot find the folder of this program: %s\n", std::strerror(errno));
        return 127;
    }
    const std::string viewer = folder + "/" + kViewerName;

    const char* set = std::getenv("GLIBC_TUNABLES");
    std::string tunables = set ? set : "";
    if (tunables.find(kHugePages) == std::string::npos) {
        if (!tunables.empty()) tunables += ':';
        tunables += std::string(kHugePages) + "=1";
        setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    }
    execv(viewer.c_str(), argv);
    std::fprintf(stderr, "serevin: cannot start %s: %s\n", viewer.c_str(), std::strerror(errno));
    return 127;
}
