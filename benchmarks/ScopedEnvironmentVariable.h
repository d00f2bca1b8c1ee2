#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace benchsupport {

// Sets an environment variable for as long as it lives, then restores the previous value (or
// its absence): benchmarks that run after it in the same process see the environment as it was.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const QByteArray& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name))
    {
        qputenv(name_, value);
    }
    ~ScopedEnvironmentVariable()
    {
        if (hadValue_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name_;
    bool hadValue_;
    QByteArray previous_;
};

} // namespace benchsupport
