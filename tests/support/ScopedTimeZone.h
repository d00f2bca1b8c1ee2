/*
 * Sets the TZ environment variable for the lifetime of an object and calls tzset so the C time
 * functions use it, then restores the earlier value or removes TZ on destruction.
 */
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <ctime>

namespace testsupport {

// Switches the process time zone for as long as it lives.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The earlier value is copied into previous_ because setenv may overwrite the storage that
        // getenv's pointer refers to.
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_)
            previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadPrevious_)
            ::setenv("TZ", previous_.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    QByteArray previous_;
};

} // namespace testsupport
