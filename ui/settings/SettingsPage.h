/*
 * Declares the full-window settings widget and the row record its general cards are built from.
 * The controller pushes data in through the update methods; the shortcut and storage ones keep a
 * copy in a member and refresh only widgets that already exist, since pointers such as
 * shortcutRowsLayout and storageSummaryLabel stay null until their section builder has run. User
 * actions leave through the std::function members set by the update...Callback methods, and the
 * handlers shown call one only when it is set, so an unset callback drops the action. Key capture
 * for a shortcut row ties event, keyPressEvent, capturingActionId and updateShortcutRows together.
 */
#pragma once

#include "ui/settings/SettingsPageData.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One row of a general group card.
struct SettingsGeneralRow {
    QString title;
    QString description;
    QWidget* control = nullptr;
    bool isOverlayMaster = false;
    bool isOverlayDependent = false; // greyed out while the master switch is off
};

// The full-window settings screen: a sidebar of sections and one scrollable page per
// section (general, shortcuts, data and storage). It shows what the controller pushes
// and hands every user action out through one callback each; it never touches the
// settings store itself.
class SettingsPage : public QWidget {
public:
    using BackClickedCallback = std::function<void()>;
    using StorageClearClickedCallback = std::function<void()>;
    using ShortcutChangeClickedCallback = std::function<void(const QString& actionId)>;
    using ShortcutKeyPressedCallback =
        std::function<void(const QString& actionId, int key, Qt::KeyboardModifiers modifiers)>;
    using PointerModifierChangedCallback = std::function<void(const QString& actionId, int modifier)>;
    using PointerActionChangedCallback = std::function<void(const QString& actionId, int action)>;
    using RestoreDefaultShortcutsClickedCallback = std::function<void()>;
    using LanguageChangedCallback = std::function<void(const QString& code)>;
    using SwitchChangedCallback = std::function<void(bool on)>;

    explicit SettingsPage(QWidget* parent = nullptr);
    ~SettingsPage() override;

    void setupUi();
    void refreshTexts();
    void rebuildContent(int sectionIndex);
    int currentSectionIndex() const;
    void selectSection(int sectionIndex);

    void updateGeneralSettings(const SettingsGeneralData& data);
    void updateGeneralSettingControls() const;
    // Stores the rows, drops the capture id unless a row with that id still has capturing set,
    // then rebuilds the rows if the shortcut section exists.
    void updateShortcutRows(const QList<SettingsShortcutPreviewRowData>& rows);
    // Empties and refills the shortcut rows container from shortcutRows; returns at once while
    // shortcutRowsLayout is null.
    void rebuildShortcutRows();
    // Keeps a copy even before the storage section exists, so the label built later shows the
    // latest numbers.
    void updateStorageSummary(const SettingsStorageSummaryData& data);
    void updateStorageSummaryLabels() const;
    void resetWidgetPointers();

    // Each setter stores the callback; the shown handlers read the member at the moment of the
    // user action, so replacing it also affects widgets already built.
    void updateBackClickedCallback(BackClickedCallback callback);
    void updateStorageClearClickedCallback(StorageClearClickedCallback callback);
    void updateShortcutChangeClickedCallback(ShortcutChangeClickedCallback callback);
    void updateShortcutKeyPressedCallback(ShortcutKeyPressedCallback callback);
    void updatePointerModifierChangedCallback(PointerModifierChangedCallback callback);
    void updatePointerActionChangedCallback(PointerActionChangedCallback callback);
    void updateRestoreDefaultShortcutsClickedCallback(RestoreDefaultShortcutsClickedCallback callback);
    void updateViewportOverlayVisibleChangedCallback(SwitchChangedCallback callback);
    void updateLanguageChangedCallback(LanguageChangedCallback callback);
    void updateDefaultInvertForPtNmChangedCallback(SwitchChangedCallback callback);
    void updateRulerVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayPatientInfoVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayStudyInfoVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayViewportStatusVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayOrientationMarkerVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayMousePositionVisibleChangedCallback(SwitchChangedCallback callback);
    void updateOverlayMouseValueVisibleChangedCallback(SwitchChangedCallback callback);

    // Section builders; each returns the widget it built for the caller to place.
    QWidget* addSidebarView(QWidget* parent);
    QPushButton* addSectionButton(const QString& text, int sectionIndex, QWidget* parent);
    QWidget* addDetailView(QWidget* parent);
    QWidget* addGeneralSectionView(QWidget* parent);
    QWidget* addShortcutSectionView(QWidget* parent);
    QWidget* addShortcutActionsView(QWidget* parent);
    // title is ignored; rows are laid out one per line in the order given.
    QWidget* addShortcutGroupCard(const QString& title, const QList<SettingsShortcutPreviewRowData>& rows,
                                  QWidget* parent);
    QWidget* addStorageSectionView(QWidget* parent);
    QScrollArea* addScrollableSectionContainer(QWidget* content, QWidget* parent, Qt::Alignment alignment) const;

protected:
    // Claims ShortcutOverride events while a row is capturing, so window shortcuts cannot take the
    // key.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* addSettingGroupCard(const QString& title, const QList<SettingsGeneralRow>& rows, QWidget* parent);
    QPushButton* createSwitchButton(bool checked, QWidget* parent);
    static void applySwitchState(QAbstractButton* button, QWidget* knob, bool checked);
    static void applyOverlayDependentState(QWidget* container, bool masterOn);
    static void setOverlayDependentDisabled(QWidget* widget, bool disabled);
    // Takes pointers to a SettingsGeneralData flag and to a callback member, so one helper can
    // serve every general switch.
    QPushButton* createGeneralSwitch(bool checked, bool SettingsGeneralData::*field,
                                     SwitchChangedCallback SettingsPage::*callback, bool master = false);

    QList<QPushButton*> sectionButtons;
    QStackedWidget* detailStack = nullptr;
    // Layout of the container holding the shortcut groups; set by addShortcutSectionView and null
    // before it.
    QVBoxLayout* shortcutRowsLayout = nullptr;
    QList<SettingsShortcutPreviewRowData> shortcutRows;
    // Action id of the row awaiting a key press; non-empty turns on key capture. Set by the row's
    // change button and cleared by updateShortcutRows when no incoming row with this id is
    // capturing.
    QString capturingActionId;
    // Starts with every field at -1, so the summary shows waiting texts until the first update
    // arrives.
    SettingsStorageSummaryData storageSummary;
    SettingsGeneralData generalSettings;
    // Null until addStorageSectionView runs; updateStorageSummaryLabels skips the update while it
    // is null.
    QLabel* storageSummaryLabel = nullptr;
    QWidget* languageSelect = nullptr;
    QAbstractButton* defaultInvertForPtNmSwitch = nullptr;
    QAbstractButton* rulerVisibleSwitch = nullptr;
    QAbstractButton* viewportOverlayVisibleSwitch = nullptr;
    QAbstractButton* overlayPatientInfoVisibleSwitch = nullptr;
    QAbstractButton* overlayStudyInfoVisibleSwitch = nullptr;
    QAbstractButton* overlayViewportStatusVisibleSwitch = nullptr;
    QAbstractButton* overlayOrientationMarkerVisibleSwitch = nullptr;
    QAbstractButton* overlayMousePositionVisibleSwitch = nullptr;
    QAbstractButton* overlayMouseValueVisibleSwitch = nullptr;
    QWidget* overlayGroup = nullptr;

    BackClickedCallback backClickedCallback;
    StorageClearClickedCallback storageClearClickedCallback;
    ShortcutChangeClickedCallback shortcutChangeClickedCallback;
    // Key capture also needs this set: while it is empty, keys and shortcuts are handled as usual.
    ShortcutKeyPressedCallback shortcutKeyPressedCallback;
    PointerModifierChangedCallback pointerModifierChangedCallback;
    PointerActionChangedCallback pointerActionChangedCallback;
    RestoreDefaultShortcutsClickedCallback restoreDefaultShortcutsClickedCallback;
    SwitchChangedCallback viewportOverlayVisibleChangedCallback;
    LanguageChangedCallback languageChangedCallback;
    SwitchChangedCallback defaultInvertForPtNmChangedCallback;
    SwitchChangedCallback rulerVisibleChangedCallback;
    SwitchChangedCallback overlayPatientInfoVisibleChangedCallback;
    SwitchChangedCallback overlayStudyInfoVisibleChangedCallback;
    SwitchChangedCallback overlayViewportStatusVisibleChangedCallback;
    SwitchChangedCallback overlayOrientationMarkerVisibleChangedCallback;
    SwitchChangedCallback overlayMousePositionVisibleChangedCallback;
    SwitchChangedCallback overlayMouseValueVisibleChangedCallback;
};
