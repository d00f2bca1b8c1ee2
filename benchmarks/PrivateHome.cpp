#include "benchmarks/PrivateHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace benchsupport {

namespace {

constexpr const char* kMarkerName = "/.serevin-bench-home";

struct Home {
    const char* variable;
    const char* folder;
};
constexpr Home kHomes[] = {{"HOME", ""},
                           {"XDG_CONFIG_HOME", "/.config"},
                           {"XDG_DATA_HOME", "/.local/share"},
                           {"XDG_CACHE_HOME", "/.cache"},
                           {"XDG_RUNTIME_DIR", "/runtime"}};

// The home this process inherited, when a benchmark process made it: its marker names the
// folder itself and every variable points where that process set it.
std::string inheritedPrivateHome()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    const std::string root = home;
    std::ifstream marker(root + kMarkerName);
    std::string named;
    if (!std::getline(marker, named) || named != root) return {};
    for (const Home& entry : kHomes) {
        const char* value = std::getenv(entry.variable);
        if (!value || root + entry.folder != value) return {};
    }
    return root;
}

} // namespace

PrivateHome::PrivateHome()
{
    root_ = inheritedPrivateHome();
    if (!root_.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/serevin-bench-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("serevin_bench: cannot make a private home");
        return;
    }
    root_ = pattern;
    owned_ = true;
    for (const Home& entry : kHomes) {
        const std::string folder = root_ + entry.folder;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        ::setenv(entry.variable, folder.c_str(), 1);
    }
    // The runtime folder must belong to its user alone.
    ::chmod((root_ + "/runtime").c_str(), 0700);
    std::ofstream(root_ + kMarkerName) << root_ << '\n';
}

PrivateHome::~PrivateHome()
{
    if (!owned_) return;
    // remove_all removes links themselves and never follows them out of the folder.
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

} // namespace benchsupport
