/*
 * Tests SettingService against an emptied QSettings store. It checks the defaults on a fresh
 * store, the exact keys the setters write into the application's INI file, that values equal to
 * the current ones leave keys absent, and the trimming and clamping of loaded and saved interface
 * state. It also covers the PT/NM inversion check. The static loaders read the store directly,
 * while a SettingService object takes its values when built, so values written with store() or by
 * one object are checked through a static load or a new object.
 */
#include "services/settings/SettingService.h"

#include "tests/support/SettingsStoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

using services::SettingService;
using services::StandaloneUiState;

namespace {

// Each test starts from an empty store; the service object reads it when constructed.
class SettingServiceTest : public testsupport::SettingsStoreFixture {
protected:
    // Tells an absent key from a stored value that equals the default.
    static bool stored(const QString& key)
    {
        QSettings settings;
        return settings.contains(key);
    }

    // Returns an invalid QVariant when the key is absent.
    static QVariant storedValue(const QString& key)
    {
        QSettings settings;
        return settings.value(key);
    }

    // The settings file as the platform store writes it.
    static QString settingsFile()
    {
        // Built from QDir::home(), so the path depends on the home directory the test process runs
        // with.
        return QDir::home().filePath(QStringLiteral(".config/quorvane/marlith-app.conf"));
    }
};

TEST_F(SettingServiceTest, FreshStoreGivesDefaults)
{
    // Nothing is stored, so every getter returns its built-in default.
    SettingService service;
    EXPECT_EQ(service.language(), QStringLiteral("auto"));
    EXPECT_TRUE(service.viewportOverlayVisible());
    EXPECT_TRUE(service.overlayPatientInfoVisible());
    EXPECT_TRUE(service.overlayStudyInfoVisible());
    EXPECT_TRUE(service.overlayViewportStatusVisible());
    EXPECT_TRUE(service.overlayOrientationMarkerVisible());
    EXPECT_TRUE(service.overlayMousePositionVisible());
    EXPECT_TRUE(service.overlayMouseValueVisible());
    EXPECT_FALSE(service.defaultInvertForPtNm());
    EXPECT_FALSE(service.rulerVisible());

    const StandaloneUiState state = service.savedStandaloneUiState();
    EXPECT_EQ(state.defaultGridRows, 1);
    EXPECT_EQ(state.defaultGridCols, 1);
    EXPECT_EQ(state.primaryToolButtonId, QStringLiteral("window-level"));
    EXPECT_TRUE(state.leftPanelVisible);
    EXPECT_TRUE(state.rightPanelVisible);
    EXPECT_TRUE(state.toolPanelVisible);

    // Reading alone never writes.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(SettingServiceTest, SettersWriteExactKeysIntoTheApplicationsFile)
{
    {
        SettingService service;
        service.setViewportOverlayVisible(false);
        service.setOverlayPatientInfoVisible(false);
        service.setOverlayStudyInfoVisible(false);
        service.setOverlayViewportStatusVisible(false);
        service.setOverlayOrientationMarkerVisible(false);
        service.setOverlayMousePositionVisible(false);
        service.setOverlayMouseValueVisible(false);
        service.setDefaultInvertForPtNm(true);
        service.setRulerVisible(true);
        // Surrounding spaces are trimmed, so "  en " is stored and read back as "en".
        service.setLanguage(QStringLiteral("  en "));
        EXPECT_EQ(service.language(), QStringLiteral("en"));
    }

    // The file on disk, read independently of the application's settings object.
    ASSERT_TRUE(QFile::exists(settingsFile()));
    // Opens the file directly in INI format, separately from the default settings object.
    QSettings file(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value("standalone/general/language").toString(), QStringLiteral("en"));
    const QStringList falseKeys = {
        "standalone/viewportOverlayVisible",
        "standalone/general/overlayPatientInfoVisible",
        "standalone/general/overlayStudyInfoVisible",
        "standalone/general/overlayViewportStatusVisible",
        "standalone/general/overlayOrientationMarkerVisible",
        "standalone/general/overlayMousePositionVisible",
        "standalone/general/overlayMouseValueVisible",
    };
    for (const QString& key : falseKeys) {
        ASSERT_TRUE(file.contains(key)) << key.toStdString();
        EXPECT_FALSE(file.value(key).toBool()) << key.toStdString();
    }
    EXPECT_TRUE(file.value("standalone/general/defaultInvertForPtNm").toBool());
    EXPECT_TRUE(file.value("standalone/general/rulerVisible").toBool());
    // viewportOverlayVisible is stored directly under standalone/, unlike the other overlay flags,
    // and never under standalone/general/.
    EXPECT_FALSE(file.contains("standalone/general/viewportOverlayVisible"));

    // A new object reads back what was written.
    SettingService reloaded;
    EXPECT_EQ(reloaded.language(), QStringLiteral("en"));
    EXPECT_FALSE(reloaded.viewportOverlayVisible());
    EXPECT_FALSE(reloaded.overlayPatientInfoVisible());
    EXPECT_FALSE(reloaded.overlayMouseValueVisible());
    EXPECT_TRUE(reloaded.defaultInvertForPtNm());
    EXPECT_TRUE(reloaded.rulerVisible());
}

// Each call sets a value equal to the current default; an empty or blank language counts as
// "auto", so no key is written.
TEST_F(SettingServiceTest, UnchangedValuesLeaveKeysAbsent)
{
    SettingService service;
    service.setRulerVisible(false);
    service.setDefaultInvertForPtNm(false);
    service.setViewportOverlayVisible(true);
    service.setLanguage(QStringLiteral("auto"));
    service.setLanguage(QString());
    service.setLanguage(QStringLiteral("   "));
    EXPECT_FALSE(stored("standalone/general/rulerVisible"));
    EXPECT_FALSE(stored("standalone/general/defaultInvertForPtNm"));
    EXPECT_FALSE(stored("standalone/viewportOverlayVisible"));
    EXPECT_FALSE(stored("standalone/general/language"));
}

TEST_F(SettingServiceTest, BlankLanguageStoresAutoAndValuesAreNotValidated)
{
    SettingService service;
    // Any text is stored as given, with no check against known languages.
    service.setLanguage(QStringLiteral("xx-unknown"));
    EXPECT_EQ(storedValue("standalone/general/language").toString(), QStringLiteral("xx-unknown"));
    // Blank maps to "auto", and because the stored value was "xx-unknown" the change is written,
    // unlike on a fresh store.
    service.setLanguage(QStringLiteral("  "));
    EXPECT_EQ(service.language(), QStringLiteral("auto"));
    EXPECT_EQ(storedValue("standalone/general/language").toString(), QStringLiteral("auto"));

    // The stored text is loaded as it stands.
    store("standalone/general/language", QStringLiteral(" ja "));
    // loadLanguage returns the stored text untrimmed, while setLanguage trims before storing.
    EXPECT_EQ(SettingService::loadLanguage(), QStringLiteral(" ja "));
}

// Loaded grid sizes are held to 1 through 3: 0 and -5 become 1, 7 becomes 3, and the text "abc"
// becomes 1.
TEST_F(SettingServiceTest, StoredGridSizesAreClampedOnLoad)
{
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {
        {0, 1}, {-5, 1}, {QStringLiteral("abc"), 1}, {7, 3}, {2, 2}, {3, 3}, {1, 1},
    };
    for (const auto& c : cases) {
        // Rows and columns get the same value, so each case checks both clamps.
        store("standalone/ui/defaultGridRows", c.stored);
        store("standalone/ui/defaultGridCols", c.stored);
        const StandaloneUiState state = SettingService::loadStandaloneUiState();
        EXPECT_EQ(state.defaultGridRows, c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(state.defaultGridCols, c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(SettingServiceTest, StoredPrimaryToolIdIsTrimmedAndBlankIgnored)
{
    store("standalone/ui/primaryToolButtonId", QStringLiteral("   "));
    // Blank text falls back to "window-level", while "  pan \t" is trimmed to "pan".
    EXPECT_EQ(SettingService::loadStandaloneUiState().primaryToolButtonId, QStringLiteral("window-level"));
    store("standalone/ui/primaryToolButtonId", QStringLiteral("  pan \t"));
    EXPECT_EQ(SettingService::loadStandaloneUiState().primaryToolButtonId, QStringLiteral("pan"));
    store("standalone/ui/leftPanelVisible", false);
    store("standalone/ui/toolPanelVisible", QStringLiteral("false")); // as the INI file holds it
    const StandaloneUiState state = SettingService::loadStandaloneUiState();
    EXPECT_FALSE(state.leftPanelVisible);
    // rightPanelVisible is never stored here, so it keeps its default of true.
    EXPECT_TRUE(state.rightPanelVisible);
    EXPECT_FALSE(state.toolPanelVisible);
}

TEST_F(SettingServiceTest, InterfaceStateSaversClampAndWriteTheWholeGroup)
{
    SettingService service;
    // Saving rows 0 and columns 9 stores the clamped values 1 and 3.
    service.saveStandaloneDefaultGridLayout(0, 9);
    EXPECT_EQ(storedValue("standalone/ui/defaultGridRows").toInt(), 1);
    EXPECT_EQ(storedValue("standalone/ui/defaultGridCols").toInt(), 3);
    EXPECT_EQ(service.savedStandaloneUiState().defaultGridCols, 3);

    // A blank id is replaced by "window-level" before it is saved.
    service.saveStandalonePrimaryToolButtonId(QStringLiteral("   "));
    EXPECT_EQ(service.savedStandaloneUiState().primaryToolButtonId, QStringLiteral("window-level"));
    EXPECT_EQ(storedValue("standalone/ui/primaryToolButtonId").toString(), QStringLiteral("window-level"));

    service.saveStandalonePrimaryToolButtonId(QStringLiteral(" pan "));
    // A non-blank id is stored untrimmed as " pan ", and a fresh object trims it to "pan" on load.
    EXPECT_EQ(storedValue("standalone/ui/primaryToolButtonId").toString(), QStringLiteral(" pan "));
    EXPECT_EQ(SettingService().savedStandaloneUiState().primaryToolButtonId, QStringLiteral("pan"));

    service.saveStandaloneLeftPanelVisible(false);
    service.saveStandaloneRightPanelVisible(false);
    EXPECT_FALSE(storedValue("standalone/ui/leftPanelVisible").toBool());
    EXPECT_FALSE(storedValue("standalone/ui/rightPanelVisible").toBool());
}

// Saving one panel flag, even with its default value, writes all six ui keys and fills the others
// with defaults.
TEST_F(SettingServiceTest, UnchangedPanelFlagStillWritesAllSixKeys)
{
    SettingService service;
    service.saveStandaloneToolPanelVisible(true);
    const QStringList keys = {"defaultGridRows",  "defaultGridCols",   "primaryToolButtonId",
                              "leftPanelVisible", "rightPanelVisible", "toolPanelVisible"};
    QSettings file(settingsFile(), QSettings::IniFormat);
    for (const QString& key : keys) {
        EXPECT_TRUE(file.contains(QStringLiteral("standalone/ui/") + key)) << key.toStdString();
    }
    EXPECT_EQ(file.value("standalone/ui/primaryToolButtonId").toString(), QStringLiteral("window-level"));
}

TEST_F(SettingServiceTest, DefaultInversionAppliesOnlyToPtAndNm)
{
    SettingService service;
    // While inversion is off, every modality reports false, including PT and NM.
    const QStringList all = {"PT", "nm", "  NM ", " pt ", "CT", "", "MR", "PET"};
    for (const QString& modality : all) {
        EXPECT_FALSE(service.isDefaultInvertForModality(modality)) << modality.toStdString();
    }
    service.setDefaultInvertForPtNm(true);
    // Case and surrounding spaces are ignored, so " pt " and "  NM " match.
    for (const QString& modality : QStringList{"PT", "nm", "  NM ", " pt "}) {
        EXPECT_TRUE(service.isDefaultInvertForModality(modality)) << modality.toStdString();
    }
    // Only PT and NM match: the empty string, "PET" and "P T" do not.
    for (const QString& modality : QStringList{"CT", "", "MR", "PET", "P T"}) {
        EXPECT_FALSE(service.isDefaultInvertForModality(modality)) << modality.toStdString();
    }
}

TEST_F(SettingServiceTest, InstanceIsOneObject)
{
    // instance() returns the same object on each call.
    EXPECT_EQ(&SettingService::instance(), &SettingService::instance());
}

} // namespace
