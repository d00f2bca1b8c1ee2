#pragma once

// Steps several journeys share, run inside a start of the program.
#include "tests/e2e/E2eDriver.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class MeasurementCardWidget;
class QPushButton;

namespace e2e {

// Types a path into Qt's file dialog's name field and presses its accept button. While the
// dialog's file list still loads, its selection can rewrite the field mid-typing (a quoted list
// of the entries it matched) and its completer popup can swallow Return: the field is checked
// and set again when it differs, and the button is clicked instead of pressing Return.
void typePathAndAccept(Driver& driver, QWidget* fileDialog, const QString& path, const QString& shotName);

// Imports a folder as a user does: the top bar's import button, the folder choice, the path
// typed into the file dialog. Returns once the dialogs are done (the import may still run).
void importFolderThroughDialogs(Driver& driver, const QString& folder);

// Chooses the grid layout in the top bar's layout popup ("1 X 2").
void chooseGridLayout(Driver& driver, int rows, int columns);

// Whether the study list shows a row for the series.
bool studyListShows(Driver& driver, const QString& seriesInstanceUid);
// Clicks the series' row in the study list (opens it in the selected cell).
void clickStudyListRow(Driver& driver, const QString& seriesInstanceUid);
// Deletes the series from the study list as a user does: hover, the row's trash, its confirm.
void clickStudyListRowDelete(Driver& driver, const QString& seriesInstanceUid);
// The series shown in a cell of the grid.
QString cellSeries(Driver& driver, int row, int column);
// Waits for the cell to show the series with an image on screen.
bool waitForSeriesInCell(Driver& driver, const QString& seriesInstanceUid, int row = 1, int column = 1,
                         int timeoutMs = 60000);

// Answers the next message or confirmation dialog with its confirm button; reports its texts.
void confirmNextMessageDialog(Driver& driver, const QString& reportKey, int timeoutMs = 30000);
// The same with the named button ("standaloneMessageDialogCancelButton", ...AlternativeButton).
void answerNextMessageDialog(Driver& driver, const QString& reportKey, const QString& button, int timeoutMs = 30000);

// The right panel's segmentation tab, its shown segmentation cards, and the tool strip's tools
// (the strip is opened first when it is shut).
void openSegmentationTab(Driver& driver);
QList<QWidget*> segmentationCards(Driver& driver);
// The measurement cards of the right panel.
QList<MeasurementCardWidget*> measurementCards(Driver& driver);
void chooseStripTool(Driver& driver, const QString& id);
// Creates a segmentation on the series of cell 1-1 and paints one stroke per listed slice
// offset with the brush; returns the new segmentation's id (empty on failure).
QString createSegmentationAndPaint(Driver& driver, int strokes);

// The settings page opened from the top bar, a language chosen in its language list (by code,
// "en", "ja", ...), and back to the library page, each waiting until it has taken effect.
void openSettings(Driver& driver);
void chooseLanguage(Driver& driver, const QString& code);
void backToLibrary(Driver& driver);
// Opens the settings page's storage section and returns its shown Clear button (null on failure).
QPushButton* openStorageClearButton(Driver& driver);

// The window's area around a widget, as a rectangle relative to the main window.
QJsonObject rectInWindow(Driver& driver, QWidget* widget);

} // namespace e2e
