#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What the settings page shows; built by the application controller.

struct SettingsGeneralData {
    QString language = QStringLiteral("auto"); // "auto" or a language code
    bool defaultInvertForPtNm = false;
    bool rulerVisible = false;
    bool viewportOverlayVisible = true; // master switch of the overlay
    bool overlayPatientInfoVisible = true;
    bool overlayStudyInfoVisible = true;
    bool overlayViewportStatusVisible = true;
    bool overlayOrientationMarkerVisible = true;
    bool overlayMousePositionVisible = true;
    bool overlayMouseValueVisible = true;
};

struct SettingsShortcutOption {
    int value = 0;
    QString text;
};

// One row of the shortcut section. Texts arrive already translated.
struct SettingsShortcutPreviewRowData {
    QString groupTitle; // empty: the "other" group
    QString actionId;   // handed back in every callback of the row
    QString title;
    QString description;
    QString shortcutText; // keys joined by " + "; used when keyTexts is empty
    QList<QString> keyTexts;
    QString pointerActionText;
    QString pointerIconName;
    bool keyboardRow = false;
    bool capturing = false;
    bool pointerRow = false;
    int modifier = 0;
    QList<SettingsShortcutOption> modifierOptions;
    int action = 0;
    QList<SettingsShortcutOption> actionOptions;
    bool hasModifier = false;
    bool hasClash = false;
};

// Library counts and sizes; a negative value is still being computed.
struct SettingsStorageSummaryData {
    qint32 studyCount = -1;
    qint32 seriesCount = -1;
    qint32 instanceCount = -1;
    qint32 measurementCount = -1;
    qint32 fileCount = -1;
    qint64 totalBytes = -1;
};
