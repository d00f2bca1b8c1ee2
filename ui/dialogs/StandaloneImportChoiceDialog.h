#pragma once

#include <QDialog>

class QColor;
class QLabel;
class QPushButton;

namespace app::standalone::ui {

// The frameless modal question of how to import: individual files or a folder.
class StandaloneImportChoiceDialog : public QDialog {
    Q_OBJECT

public:
    // What showDialog returns.
    enum Choice { NoImport = 0, Files = 1, Folder = 2 };

    explicit StandaloneImportChoiceDialog(QWidget* parent = nullptr);
    ~StandaloneImportChoiceDialog() override;

    // Builds the dialog, runs it modally and returns 1 (files) or 2 (folder) after the matching
    // button, 0 when the dialog was closed in any other way.
    static int showDialog(QWidget* parent);

    // The icon filled with the colour in its shape, size px square; null when the file is missing.
    QPixmap buildIconPixmap(const QString& iconFile, const QColor& color, int size) const;

private:
    void setupUi();

    int selectedChoice = NoImport;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* fileButton = nullptr;
    QPushButton* directoryButton = nullptr;
};

} // namespace app::standalone::ui
