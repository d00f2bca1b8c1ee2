#pragma once

// The benchmark process's own home: HOME and the XDG folders point into a fresh temporary
// folder for the whole run, so that no benchmark (and no program a benchmark starts, which
// inherits the environment) opens the user's library, settings or caches. Made first thing in
// main(), before anything can open the library; removed when it goes. A process that a
// benchmark started from this program keeps the home it inherited, which is already one of these.

#include <string>

namespace benchsupport {

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // Empty when no folder could be made (the process must not go on then).
    const std::string& path() const { return root_; }

private:
    std::string root_;
    bool owned_ = false;
};

} // namespace benchsupport
