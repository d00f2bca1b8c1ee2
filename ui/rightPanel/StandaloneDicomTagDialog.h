#pragma once

#include "ui/rightPanel/StandaloneDicomTagItem.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// A non-modal dialog that lists the DICOM tags of one image as a tree (Tag, Keyword, VR,
// Value; sequences nest their items) and filters it by a search text 180 ms after typing.
class StandaloneDicomTagDialog : public QDialog {
    Q_OBJECT

public:
    StandaloneDicomTagDialog(QList<StandaloneDicomTagItem> items, QWidget* parent = nullptr);
    ~StandaloneDicomTagDialog() override;

    void refreshTexts();

    // Whether any column of the item holds the search text, ignoring letter case.
    static bool matchesKeyword(const QTreeWidgetItem* item, const QString& search);

private:
    void setupUi();
    void rebuildTagTree();
    void applyFilter();
    void scheduleFilter();
    // The rows that end a sequence nested too deep show the text of the active language.
    void refreshMaxDepthRows();
    void appendTagItem(QTreeWidgetItem* parent, const StandaloneDicomTagItem& item) const;
    bool updateTreeItemFilter(QTreeWidgetItem* item, const QString& search) const;

    QList<StandaloneDicomTagItem> tagItems;
    QLineEdit* searchEdit = nullptr;
    QTimer* filterTimer = nullptr;
    QTreeWidget* tagTree = nullptr;
    QLabel* emptyLabel = nullptr;
    QPushButton* okButton = nullptr;
};
