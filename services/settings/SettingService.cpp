/*
 * Keeps the application's settings in memory as a singleton. They are read from QSettings once
 * when it is first built and written back when they change. Each boolean switch has a member, a
 * setter that writes only when the value changes, and a loader/saver pair generated by a macro
 * around loadBool and saveBool. Panel and grid layout are kept together in one interface-state
 * struct. Every change to it rewrites the whole group, and grid sizes are clamped both when saved
 * and when loaded. The shortcut lists are kept as a saved copy and an editing copy, and clash
 * states are computed for both at start-up.
 */
#include "services/settings/SettingService.h"

#include <QSettings>
#include <QVariant>

namespace services {

namespace {

// Language and switch keys are full paths. The interface keys further down are relative to
// kUiGroup.
const QString kLanguageKey = QStringLiteral("standalone/general/language");
const QString kViewportOverlayVisibleKey = QStringLiteral("standalone/viewportOverlayVisible");
const QString kOverlayPatientInfoVisibleKey = QStringLiteral("standalone/general/overlayPatientInfoVisible");
const QString kOverlayStudyInfoVisibleKey = QStringLiteral("standalone/general/overlayStudyInfoVisible");
const QString kOverlayViewportStatusVisibleKey =
    QStringLiteral("standalone/general/overlayViewportStatusVisible");
const QString kOverlayOrientationMarkerVisibleKey =
    QStringLiteral("standalone/general/overlayOrientationMarkerVisible");
const QString kOverlayMousePositionVisibleKey =
    QStringLiteral("standalone/general/overlayMousePositionVisible");
const QString kOverlayMouseValueVisibleKey = QStringLiteral("standalone/general/overlayMouseValueVisible");
const QString kDefaultInvertForPtNmKey = QStringLiteral("standalone/general/defaultInvertForPtNm");
const QString kRulerVisibleKey = QStringLiteral("standalone/general/rulerVisible");

const QString kUiGroup = QStringLiteral("standalone/ui");
const QString kDefaultGridRowsKey = QStringLiteral("defaultGridRows");
const QString kDefaultGridColsKey = QStringLiteral("defaultGridCols");
const QString kPrimaryToolButtonIdKey = QStringLiteral("primaryToolButtonId");
const QString kLeftPanelVisibleKey = QStringLiteral("leftPanelVisible");
const QString kRightPanelVisibleKey = QStringLiteral("rightPanelVisible");
const QString kToolPanelVisibleKey = QStringLiteral("toolPanelVisible");

// Returns defaultValue when the key is absent. QVariant::toBool decides how a stored value
// converts.
bool loadBool(const QString& key, bool defaultValue)
{
    QSettings settings;
    return settings.value(key, defaultValue).toBool();
}

// sync writes to storage at once instead of waiting for the settings object to be destroyed.
void saveBool(const QString& key, bool value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

// Keeps grid sizes between 1 and 3. For example, 0 becomes 1, 5 becomes 3, and 2 stays 2.
int clampGridSize(int value)
{
    if (value <= 1) return 1;
    if (value > 3) return 3;
    return value;
}

} // namespace

SettingService& SettingService::instance()
{
    // A function-local static, built on the first call.
    static SettingService service;
    return service;
}

// The default shortcut lists are built in the initialiser list. The stored lists are loaded next,
// and the editing lists start as copies of them. Clash states are computed last, once every list
// is filled.
SettingService::SettingService()
    : defaultShortcutItems_(buildDefaultShortcutItems())
    , defaultImagingPointerShortcutItems_(buildDefaultImagingPointerShortcutItems())
{
    savedShortcutItems_ = loadShortcutItems();
    savedImagingPointerShortcutItems_ = loadImagingPointerShortcutItems();
    editingShortcutItems_ = savedShortcutItems_;
    editingImagingPointerShortcutItems_ = savedImagingPointerShortcutItems_;
    language_ = loadLanguage();
    viewportOverlayVisible_ = loadViewportOverlayVisible();
    overlayPatientInfoVisible_ = loadOverlayPatientInfoVisible();
    overlayStudyInfoVisible_ = loadOverlayStudyInfoVisible();
    overlayViewportStatusVisible_ = loadOverlayViewportStatusVisible();
    overlayOrientationMarkerVisible_ = loadOverlayOrientationMarkerVisible();
    overlayMousePositionVisible_ = loadOverlayMousePositionVisible();
    overlayMouseValueVisible_ = loadOverlayMouseValueVisible();
    defaultInvertForPtNm_ = loadDefaultInvertForPtNm();
    rulerVisible_ = loadRulerVisible();
    uiState_ = loadStandaloneUiState();
    updateClashStates(savedShortcutItems_);
    updateClashStates(editingShortcutItems_);
    updateImagingPointerClashStates(savedImagingPointerShortcutItems_);
    updateImagingPointerClashStates(editingImagingPointerShortcutItems_);
}

// --- Language ------------------------------------------------------------------------

QString SettingService::language() const
{
    return language_;
}

void SettingService::setLanguage(const QString& value)
{
    // The value is trimmed, and blank becomes "auto". For example, "  en " is stored as "en". An
    // unchanged value causes no write.
    QString normalized = value.trimmed();
    if (normalized.isEmpty()) normalized = QStringLiteral("auto");
    if (normalized == language_) return;
    language_ = normalized;
    saveLanguage(language_);
}

void SettingService::saveLanguage(const QString& value)
{
    QSettings settings;
    settings.setValue(kLanguageKey, value);
    settings.sync();
}

QString SettingService::loadLanguage()
{
    QSettings settings;
    // "auto" is also the value when nothing has been stored yet.
    return settings.value(kLanguageKey, QStringLiteral("auto")).toString();
}

// --- General switches ----------------------------------------------------------------

bool SettingService::viewportOverlayVisible() const { return viewportOverlayVisible_; }
bool SettingService::overlayPatientInfoVisible() const { return overlayPatientInfoVisible_; }
bool SettingService::overlayStudyInfoVisible() const { return overlayStudyInfoVisible_; }
bool SettingService::overlayViewportStatusVisible() const { return overlayViewportStatusVisible_; }
bool SettingService::overlayOrientationMarkerVisible() const { return overlayOrientationMarkerVisible_; }
bool SettingService::overlayMousePositionVisible() const { return overlayMousePositionVisible_; }
bool SettingService::overlayMouseValueVisible() const { return overlayMouseValueVisible_; }
bool SettingService::defaultInvertForPtNm() const { return defaultInvertForPtNm_; }
bool SettingService::rulerVisible() const { return rulerVisible_; }

// Each generated setter leaves storage untouched when the value is unchanged. Otherwise it stores
// the value in the member and passes it to its saver.
#define SEREVIN_BOOL_SETTING(Setter, member, saver) \
    void SettingService::Setter(bool value)         \
    {                                               \
        if (member == value) return;                \
        member = value;                             \
        saver(value);                               \
    }

SEREVIN_BOOL_SETTING(setViewportOverlayVisible, viewportOverlayVisible_, saveViewportOverlayVisible)
SEREVIN_BOOL_SETTING(setOverlayPatientInfoVisible, overlayPatientInfoVisible_, saveOverlayPatientInfoVisible)
SEREVIN_BOOL_SETTING(setOverlayStudyInfoVisible, overlayStudyInfoVisible_, saveOverlayStudyInfoVisible)
SEREVIN_BOOL_SETTING(setOverlayViewportStatusVisible, overlayViewportStatusVisible_,
                     saveOverlayViewportStatusVisible)
SEREVIN_BOOL_SETTING(setOverlayOrientationMarkerVisible, overlayOrientationMarkerVisible_,
                     saveOverlayOrientationMarkerVisible)
SEREVIN_BOOL_SETTING(setOverlayMousePositionVisible, overlayMousePositionVisible_,
                     saveOverlayMousePositionVisible)
SEREVIN_BOOL_SETTING(setOverlayMouseValueVisible, overlayMouseValueVisible_, saveOverlayMouseValueVisible)
SEREVIN_BOOL_SETTING(setDefaultInvertForPtNm, defaultInvertForPtNm_, saveDefaultInvertForPtNm)
SEREVIN_BOOL_SETTING(setRulerVisible, rulerVisible_, saveRulerVisible)

#undef SEREVIN_BOOL_SETTING

bool SettingService::isDefaultInvertForModality(const QString& modality) const
{
    // True only while the switch is on and the modality, trimmed and upper-cased, is PT or NM. For
    // example, " pt" gives true and "CT" gives false.
    if (!defaultInvertForPtNm_) return false;
    const QString normalized = modality.trimmed().toUpper();
    return normalized == QLatin1String("PT") || normalized == QLatin1String("NM");
}

// Each generated pair reads and writes one key through loadBool and saveBool, with the given
// default.
#define SEREVIN_BOOL_STORE(Loader, Saver, key, defaultValue)          \
    bool SettingService::Loader() { return loadBool(key, defaultValue); } \
    void SettingService::Saver(bool value) { saveBool(key, value); }

// The PT/NM invert switch and the ruler default to false. Every overlay switch defaults to true.
SEREVIN_BOOL_STORE(loadViewportOverlayVisible, saveViewportOverlayVisible, kViewportOverlayVisibleKey, true)
SEREVIN_BOOL_STORE(loadOverlayPatientInfoVisible, saveOverlayPatientInfoVisible, kOverlayPatientInfoVisibleKey,
                   true)
SEREVIN_BOOL_STORE(loadOverlayStudyInfoVisible, saveOverlayStudyInfoVisible, kOverlayStudyInfoVisibleKey, true)
SEREVIN_BOOL_STORE(loadOverlayViewportStatusVisible, saveOverlayViewportStatusVisible,
                   kOverlayViewportStatusVisibleKey, true)
SEREVIN_BOOL_STORE(loadOverlayOrientationMarkerVisible, saveOverlayOrientationMarkerVisible,
                   kOverlayOrientationMarkerVisibleKey, true)
SEREVIN_BOOL_STORE(loadOverlayMousePositionVisible, saveOverlayMousePositionVisible,
                   kOverlayMousePositionVisibleKey, true)
SEREVIN_BOOL_STORE(loadOverlayMouseValueVisible, saveOverlayMouseValueVisible, kOverlayMouseValueVisibleKey,
                   true)
SEREVIN_BOOL_STORE(loadDefaultInvertForPtNm, saveDefaultInvertForPtNm, kDefaultInvertForPtNmKey, false)
SEREVIN_BOOL_STORE(loadRulerVisible, saveRulerVisible, kRulerVisibleKey, false)

#undef SEREVIN_BOOL_STORE

// --- Interface state -----------------------------------------------------------------

StandaloneUiState SettingService::savedStandaloneUiState() const
{
    return uiState_;
}

void SettingService::saveStandaloneDefaultGridLayout(int rows, int cols)
{
    // Both sizes are clamped before they are stored. For example, (4, 0) is saved as 3 rows by 1
    // column.
    uiState_.defaultGridRows = clampGridSize(rows);
    uiState_.defaultGridCols = clampGridSize(cols);
    persistStandaloneUiState();
}

void SettingService::saveStandalonePrimaryToolButtonId(const QString& id)
{
    // A blank id is ignored, so the previous tool stays.
    if (id.trimmed().isEmpty()) return;
    uiState_.primaryToolButtonId = id; // trimmed only when read back
    persistStandaloneUiState();
}

void SettingService::saveStandaloneLeftPanelVisible(bool visible)
{
    // Each panel setter writes the whole interface group, not only its own key.
    uiState_.leftPanelVisible = visible;
    persistStandaloneUiState();
}

void SettingService::saveStandaloneRightPanelVisible(bool visible)
{
    uiState_.rightPanelVisible = visible;
    persistStandaloneUiState();
}

void SettingService::saveStandaloneToolPanelVisible(bool visible)
{
    uiState_.toolPanelVisible = visible;
    persistStandaloneUiState();
}

void SettingService::persistStandaloneUiState() const
{
    // Written to disk when the settings object goes out of scope.
    QSettings settings;
    // All six interface keys are rewritten inside the group every time, so they stay consistent
    // with uiState_.
    settings.beginGroup(kUiGroup);
    settings.setValue(kDefaultGridRowsKey, uiState_.defaultGridRows);
    settings.setValue(kDefaultGridColsKey, uiState_.defaultGridCols);
    settings.setValue(kPrimaryToolButtonIdKey, uiState_.primaryToolButtonId);
    settings.setValue(kLeftPanelVisibleKey, uiState_.leftPanelVisible);
    settings.setValue(kRightPanelVisibleKey, uiState_.rightPanelVisible);
    settings.setValue(kToolPanelVisibleKey, uiState_.toolPanelVisible);
    settings.endGroup();
}

StandaloneUiState SettingService::loadStandaloneUiState()
{
    // Defaults come from a default-constructed StandaloneUiState. Stored grid sizes are clamped
    // again, in case they are out of range.
    StandaloneUiState state;
    QSettings settings;
    settings.beginGroup(kUiGroup);
    state.defaultGridRows = clampGridSize(settings.value(kDefaultGridRowsKey, state.defaultGridRows).toInt());
    state.defaultGridCols = clampGridSize(settings.value(kDefaultGridColsKey, state.defaultGridCols).toInt());
    const QString toolId = settings.value(kPrimaryToolButtonIdKey, state.primaryToolButtonId).toString().trimmed();
    // A blank or absent tool id keeps the struct's default.
    if (!toolId.isEmpty()) state.primaryToolButtonId = toolId;
    state.leftPanelVisible = settings.value(kLeftPanelVisibleKey, state.leftPanelVisible).toBool();
    state.rightPanelVisible = settings.value(kRightPanelVisibleKey, state.rightPanelVisible).toBool();
    state.toolPanelVisible = settings.value(kToolPanelVisibleKey, state.toolPanelVisible).toBool();
    settings.endGroup();
    return state;
}

} // namespace services
