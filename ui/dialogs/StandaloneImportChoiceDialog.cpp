/*
 * Asks, in a modal dialog, whether to import individual files or a folder. showDialog runs a
 * dialog on the stack and returns selectedChoice only after an accept. selectedChoice is set only
 * by the two choice buttons, just before they accept. The close button and Escape reject, which
 * gives NoImport. setupUi, called once from the constructor, builds the panel: a header with icon,
 * title and close button, then the message, then two equal buttons. All of them are styled through
 * kStyleSheet by object name.
 */
#include "ui/dialogs/StandaloneImportChoiceDialog.h"

#include "services/language/LanguageService.h"
#include "ui/dialogs/DialogIconPixmap.h"
#include "ui/dialogs/FramelessDialogPanel.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app::standalone::ui {

namespace {

// Every selector matches an object name set in setupUi; renaming a widget there without changing
// its rule here leaves it unstyled. The panel selector must equal the name passed to
// installFramelessDialogPanel.
const char* const kStyleSheet =
    "QDialog { background: transparent; }"
    "QFrame#standaloneImportChoiceDialogPanel {  background-color: #1A1F25;  border: 1px solid rgba(122, 135, 148, 58);"
    "  border-radius: 6px;}"
    "QLabel { background: transparent; }"
    "#standaloneImportChoiceDialogTitle {  color: #E8EDF2;  font-size: 15px;  font-weight: 700;}"
    "#standaloneImportChoiceDialogMessage {  color: #AEB7C2;  font-size: 12px;  line-height: 18px;}"
    "QPushButton#standaloneImportChoiceDialogCloseButton {  min-width: 24px;  max-width: 24px;  min-height: 24px;"
    "  max-height: 24px;  padding: 0px;  border: none;  border-radius: 4px;  background-color: transparent;}"
    "QPushButton#standaloneImportChoiceDialogCloseButton:hover {  background-color: #252B33;}"
    "QPushButton#standaloneImportChoiceDialogCloseButton:pressed {  background-color: #303844;}"
    "QPushButton#standaloneImportChoiceDialogPrimaryButton {  min-height: 36px;  max-height: 36px;"
    "  padding: 0px 16px;  border: none;  border-radius: 4px;  background-color: #5ACCE6;  color: #172026;"
    "  font-size: 12px;  font-weight: 700;}"
    "QPushButton#standaloneImportChoiceDialogPrimaryButton:hover {  background-color: #6ADCF6;}"
    "QPushButton#standaloneImportChoiceDialogPrimaryButton:pressed {  background-color: #48BBD4;}";

// The language service's text for a Latin-1 key.
QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

} // namespace

StandaloneImportChoiceDialog::StandaloneImportChoiceDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi();
}

StandaloneImportChoiceDialog::~StandaloneImportChoiceDialog() = default;

int StandaloneImportChoiceDialog::showDialog(QWidget* parent)
{
    StandaloneImportChoiceDialog dialog(parent);
    // Every result other than Accepted (close button, Escape, reject) becomes NoImport.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedChoice : NoImport;
}

QPixmap StandaloneImportChoiceDialog::buildIconPixmap(const QString& iconFile, const QColor& color, int size) const
{
    // The pixmap uses the dialog's current device pixel ratio so it stays sharp on dense screens.
    // Pixmaps built in setupUi are not rebuilt later.
    return dialogIconPixmap(iconFile, size, devicePixelRatioF(), color);
}

void StandaloneImportChoiceDialog::setupUi()
{
    setWindowTitle(text("dialog.importDicom.title"));
    // The width is fixed at 480 while the vertical policy is Minimum, so wrapped title and message
    // lines make the dialog taller, never wider.
    setFixedWidth(480);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    QFrame* panel = installFramelessDialogPanel(this, QStringLiteral("standaloneImportChoiceDialogPanel"),
                                                QString::fromUtf8(kStyleSheet));

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(28, 24, 28, 24);
    panelLayout->setSpacing(0);
    auto* innerLayout = new QVBoxLayout();
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    panelLayout->addLayout(innerLayout);

    auto* headerLayout = new QHBoxLayout();
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    iconLabel = new QLabel(panel);
    iconLabel->setObjectName(QStringLiteral("standaloneImportChoiceDialogIcon"));
    iconLabel->setFixedSize(18, 18);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(buildIconPixmap(QStringLiteral("top_import.svg"), QColor(QStringLiteral("#5ACCE6")), 18));
    headerLayout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    titleLabel = new QLabel(text("dialog.importDicom.title"), panel);
    titleLabel->setObjectName(QStringLiteral("standaloneImportChoiceDialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    // Wrapping lets a long translated title grow the header downward instead of pushing against
    // the fixed width.
    titleLabel->setWordWrap(true);
    headerLayout->addWidget(titleLabel, 1, Qt::AlignVCenter);
    closeButton = new QPushButton(panel);
    closeButton->setObjectName(QStringLiteral("standaloneImportChoiceDialogCloseButton"));
    closeButton->setIcon(QIcon(buildIconPixmap(QStringLiteral("icon_x.svg"), QColor(QStringLiteral("#E8EDF2")), 14)));
    closeButton->setIconSize(QSize(14, 14));
    // With no focus and no auto-default, Return never triggers the close button.
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // AlignTop keeps the close button at the top right when the title wraps onto several lines.
    headerLayout->addWidget(closeButton, 0, Qt::AlignTop);
    innerLayout->addLayout(headerLayout);

    messageLabel = new QLabel(text("dialog.importDicom.message"), panel);
    messageLabel->setObjectName(QStringLiteral("standaloneImportChoiceDialogMessage"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The layouts use spacing 0, so this 18 px top margin is the only gap between header and
    // message. The 24 px above the buttons works the same way.
    messageLabel->setContentsMargins(0, 18, 0, 0);
    innerLayout->addWidget(messageLabel);

    auto* buttonLayout = new QHBoxLayout();
    buttonLayout->setContentsMargins(0, 24, 0, 0);
    buttonLayout->setSpacing(16);
    // All choice buttons share one object name and therefore one style rule. The captured choice
    // is stored before accept(), so showDialog reads it once exec returns Accepted.
    const auto addChoiceButton = [&](const char* key, const char* iconFile, int choice) {
        auto* button = new QPushButton(text(key), panel);
        button->setObjectName(QStringLiteral("standaloneImportChoiceDialogPrimaryButton"));
        button->setIcon(QIcon(buildIconPixmap(QString::fromLatin1(iconFile), QColor(QStringLiteral("#172026")), 16)));
        button->setIconSize(QSize(16, 16));
        // Two 204 px buttons with 16 px between them take 424 px, which is the 480 px width less
        // the 28 px margin on each side.
        button->setFixedSize(204, 36);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, choice] {
            selectedChoice = choice;
            accept();
        });
        buttonLayout->addWidget(button);
        return button;
    };
    fileButton = addChoiceButton("dialog.importDicom.file", "tool_import.svg", Files);
    directoryButton = addChoiceButton("dialog.importDicom.directory", "icon_folder_tree.svg", Folder);
    // Return presses the file button. The folder button is kept from becoming the default.
    directoryButton->setAutoDefault(false);
    fileButton->setDefault(true);
    innerLayout->addLayout(buttonLayout);
}

} // namespace app::standalone::ui
