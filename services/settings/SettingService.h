/*
 * Holds the application's persistent settings: language, viewport overlay switches, default
 * inversion, ruler, interface layout state, and keyboard and pointer shortcuts. Most settings come
 * in pairs: member getters and setters work on the cached fields, and static load and save
 * functions go straight to the store. Shortcuts are kept in three lists per kind. The defaults are
 * the base for loading and for resets. The saved list is what is written to the store. The editing
 * list is what a settings screen changes; saveEditingToMemory copies it into the saved list and
 * writes it, but only when nothing clashes.
 */
#pragma once

#include "services/settings/SettingShortcutItems.h"
#include "services/settings/StandaloneUiState.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

namespace services {

// Owns every persistent user setting. All settings are read from the platform settings
// store once, when the object is made; each change is written back as it is made.
// GUI thread only.
class SettingService {
public:
    static SettingService& instance();

    // Loads everything from the store. The application uses instance(); a separate
    // object reads the store as it stands at that moment.
    SettingService();
    // Copying is disabled, so each object keeps a single set of the default, saved and editing
    // lists.
    SettingService(const SettingService&) = delete;
    SettingService& operator=(const SettingService&) = delete;

    // --- Language -------------------------------------------------------------------
    QString language() const;
    void setLanguage(const QString& value);
    static void saveLanguage(const QString& value);
    static QString loadLanguage();

    // --- Overlay switches, inversion, ruler ---------------------------------------
    bool viewportOverlayVisible() const;
    void setViewportOverlayVisible(bool visible);
    bool overlayPatientInfoVisible() const;
    bool overlayStudyInfoVisible() const;
    bool overlayViewportStatusVisible() const;
    bool overlayOrientationMarkerVisible() const;
    bool overlayMousePositionVisible() const;
    bool overlayMouseValueVisible() const;
    void setOverlayPatientInfoVisible(bool visible);
    void setOverlayStudyInfoVisible(bool visible);
    void setOverlayViewportStatusVisible(bool visible);
    void setOverlayOrientationMarkerVisible(bool visible);
    void setOverlayMousePositionVisible(bool visible);
    void setOverlayMouseValueVisible(bool visible);
    bool defaultInvertForPtNm() const;
    void setDefaultInvertForPtNm(bool enabled);
    bool isDefaultInvertForModality(const QString& modality) const;
    bool rulerVisible() const;
    void setRulerVisible(bool visible);

    static bool loadViewportOverlayVisible();
    static void saveViewportOverlayVisible(bool visible);
    static bool loadOverlayPatientInfoVisible();
    static void saveOverlayPatientInfoVisible(bool visible);
    static bool loadOverlayStudyInfoVisible();
    static void saveOverlayStudyInfoVisible(bool visible);
    static bool loadOverlayViewportStatusVisible();
    static void saveOverlayViewportStatusVisible(bool visible);
    static bool loadOverlayOrientationMarkerVisible();
    static void saveOverlayOrientationMarkerVisible(bool visible);
    static bool loadOverlayMousePositionVisible();
    static void saveOverlayMousePositionVisible(bool visible);
    static bool loadOverlayMouseValueVisible();
    static void saveOverlayMouseValueVisible(bool visible);
    static bool loadDefaultInvertForPtNm();
    static void saveDefaultInvertForPtNm(bool enabled);
    static bool loadRulerVisible();
    static void saveRulerVisible(bool visible);

    // --- Interface state (group "standalone/ui") ----------------------------------
    StandaloneUiState savedStandaloneUiState() const;
    void saveStandaloneDefaultGridLayout(int rows, int cols);
    void saveStandalonePrimaryToolButtonId(const QString& id);
    void saveStandaloneLeftPanelVisible(bool visible);
    void saveStandaloneRightPanelVisible(bool visible);
    void saveStandaloneToolPanelVisible(bool visible);
    void persistStandaloneUiState() const;
    static StandaloneUiState loadStandaloneUiState();

    // --- Keyboard shortcuts and pointer bindings ----------------------------------
    static QList<SettingShortcutItem> buildDefaultShortcutItems();
    static QList<ImagingPointerShortcutItem> buildDefaultImagingPointerShortcutItems();
    // Reads the store fresh on every call, starting from the default list, and returns the result
    // with clash flags set; the members stay unchanged.
    QList<SettingShortcutItem> loadShortcutItems() const;
    QList<ImagingPointerShortcutItem> loadImagingPointerShortcutItems() const;
    // Writes only the saved lists, never the editing ones.
    void saveShortcutItems() const;

    // These four getters return copies; changes reach the service only through the update and
    // reset methods.
    QList<SettingShortcutItem> savedShortcutItems() const;
    QList<ImagingPointerShortcutItem> savedImagingPointerShortcutItems() const;
    QList<SettingShortcutItem> editingShortcutItems() const;
    QList<ImagingPointerShortcutItem> editingImagingPointerShortcutItems() const;
    // Replaces the editing list and recomputes its clash flags, so any flags the caller set are
    // overwritten.
    void updateEditingShortcutItems(const QList<SettingShortcutItem>& items);
    void updateEditingImagingPointerShortcutItems(const QList<ImagingPointerShortcutItem>& items);
    // Both resets cover the keyboard and the pointer lists together, and recompute clash flags.
    void resetEditingToSaved();
    void resetEditingToDefault();
    // False (and nothing saved) when any editing item clashes.
    bool saveEditingToMemory();

    // Marks every item whose key sequence is shared with another item; items with no key never
    // clash.
    void updateClashStates(QList<SettingShortcutItem>& items) const;
    void updateImagingPointerClashStates(QList<ImagingPointerShortcutItem>& items) const;

    // An item with key 0 gives an empty sequence. Shift with Minus alone becomes the underscore
    // key.
    QKeySequence keySequenceForItem(const SettingShortcutItem& item) const;
    // Command maps to the Control modifier and Option to Alt; the order of the list does not
    // matter.
    static Qt::KeyboardModifiers modifiersForControls(const QList<KeyboardControl>& controls);
    bool isSupportedKey(int key, Qt::KeyboardModifiers modifiers) const;
    // False, leaving the item untouched, when the key cannot be a shortcut.
    bool updateItemWithKeyEvent(SettingShortcutItem& item, int key, Qt::KeyboardModifiers modifiers) const;
    // Leaves the event and description as they are, so the item stays in the list as "no
    // shortcut".
    void clearShortcutItem(SettingShortcutItem& item) const;

    // Gives an empty string for a value outside the enumeration.
    QString shortcutEventName(SettingShortcutEvent event) const;
    QString imagingPointerShortcutEventName(ImagingPointerShortcutEvent event) const;
    // Texts shown for shortcuts: modifiers under the platform's own names ("Ctrl", "Alt",
    // "Shift"; the symbols on macOS), whatever form the settings store them in.
    QStringList shortcutKeyTexts(const SettingShortcutItem& item) const;
    // The texts of shortcutKeyTexts joined with '+'.
    QString shortcutDescription(const SettingShortcutItem& item) const;
    static QString controlDescription(KeyboardControl control);
    QString keyDescription(int key) const;
    QString imagingPointerModifierDescription(ImagingPointerModifier modifier) const;
    QList<ImagingPointerModifier> imagingPointerModifierOptions() const;
    QString imagingPointerActionDescription(ImagingPointerAction action) const;
    QList<ImagingPointerAction> imagingPointerActionOptions() const;

private:
    // Base list for loading and for resetEditingToDefault; the store overrides only the key fields
    // when it loads.
    QList<SettingShortcutItem> defaultShortcutItems_;
    QList<ImagingPointerShortcutItem> defaultImagingPointerShortcutItems_;
    // The last accepted lists, the ones saveShortcutItems writes to the store.
    QList<SettingShortcutItem> savedShortcutItems_;
    QList<ImagingPointerShortcutItem> savedImagingPointerShortcutItems_;
    // Working copies that may hold clashes until they are accepted.
    QList<SettingShortcutItem> editingShortcutItems_;
    QList<ImagingPointerShortcutItem> editingImagingPointerShortcutItems_;
    QString language_;
    bool viewportOverlayVisible_ = true;
    bool overlayPatientInfoVisible_ = true;
    bool overlayStudyInfoVisible_ = true;
    bool overlayViewportStatusVisible_ = true;
    bool overlayOrientationMarkerVisible_ = true;
    bool overlayMousePositionVisible_ = true;
    bool overlayMouseValueVisible_ = true;
    bool defaultInvertForPtNm_ = false;
    bool rulerVisible_ = false;
    StandaloneUiState uiState_;
};

} // namespace services
