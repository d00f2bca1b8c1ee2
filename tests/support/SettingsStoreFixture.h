#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QVariant>

namespace testsupport {

// Each test starts from an empty settings store and leaves it empty.
class SettingsStoreFixture : public ::testing::Test {
protected:
    void SetUp() override { clearStore(); }
    void TearDown() override { clearStore(); }

    static void clearStore()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
};

} // namespace testsupport
