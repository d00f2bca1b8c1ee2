/*
 * Builds and runs a frameless modal notice or question from StandaloneMessageDialogOptions. The
 * constructor keeps the options and calls setupUi once. setupUi falls back to translated texts for
 * blank ones and picks the icon by kind. Its buttons are an optional alternative at the left, an
 * optional cancel, and always a confirm button. showDialog reports only acceptance. showChoice
 * maps exec's result code: accept to Confirmed, done(Alternative) to Alternative, anything else to
 * Cancelled.
 */
#include "ui/dialogs/StandaloneMessageDialog.h"

#include "services/language/LanguageService.h"
#include "ui/dialogs/DialogIconPixmap.h"
#include "ui/dialogs/FramelessDialogPanel.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace app::standalone::ui {

namespace {

// Both constants also set the message's left indent, so changing either one moves the message
// along with the title.
constexpr int kIconSize = 18;
constexpr int kHeaderSpacing = 10;

// Selectors match the object names set in setupUi. The cancel and alternative buttons share one
// look; only confirm is filled.
const char* const kStyleSheet =
    "QDialog { background: transparent; }"
    "QFrame#standaloneMessageDialogPanel {  background-color: #1A1F25;  border: 1px solid rgba(122, 135, 148, 58);"
    "  border-radius: 6px;}"
    "QLabel { background: transparent; }"
    "#standaloneMessageDialogTitle {  color: #E8EDF2;  font-size: 15px;  font-weight: 700;}"
    "#standaloneMessageDialogMessage {  color: #AEB7C2;  font-size: 12px;  line-height: 18px;}"
    "QPushButton#standaloneMessageDialogConfirmButton {  min-width: 76px;  min-height: 30px;  max-height: 30px;"
    "  padding: 0px 16px;  border: none;  border-radius: 4px;  background-color: #5ACCE6;  color: #172026;"
    "  font-size: 12px;  font-weight: 700;}"
    "QPushButton#standaloneMessageDialogConfirmButton:hover { background-color: #6ADCF6; }"
    "QPushButton#standaloneMessageDialogCancelButton, QPushButton#standaloneMessageDialogAlternativeButton {"
    "  min-width: 76px;  min-height: 30px;  max-height: 30px;"
    "  padding: 0px 16px;  border: 1px solid rgba(122, 135, 148, 70);  border-radius: 4px;"
    "  background-color: #252B33;  color: #AEB7C2;  font-size: 12px;  font-weight: 600;}"
    "QPushButton#standaloneMessageDialogCancelButton:hover, QPushButton#standaloneMessageDialogAlternativeButton:hover {"
    "  color: #E8EDF2;  border-color: #566272;"
    "  background-color: #2A313A;}";

// Only a blank or whitespace-only text falls back to the key's translation, and any other text is
// shown trimmed. For example, "  Save  " shows "Save", while "   " shows the default.
QString textOr(const QString& given, const char* key)
{
    const QString trimmed = given.trimmed();
    return trimmed.isEmpty() ? services::LanguageService::instance().text(QString::fromLatin1(key)) : trimmed;
}

} // namespace

StandaloneMessageDialog::StandaloneMessageDialog(StandaloneMessageDialogOptions options, QWidget* parent)
    : QDialog(parent), options(std::move(options))
{
    setupUi();
}

StandaloneMessageDialog::~StandaloneMessageDialog() = default;

bool StandaloneMessageDialog::showDialog(QWidget* parent, const StandaloneMessageDialogOptions& options)
{
    StandaloneMessageDialog dialog(options, parent);
    return dialog.exec() == QDialog::Accepted;
}

StandaloneMessageDialog::Answer StandaloneMessageDialog::showChoice(QWidget* parent,
                                                                    const StandaloneMessageDialogOptions& options)
{
    StandaloneMessageDialog dialog(options, parent);
    // accept() ends exec with QDialog::Accepted (1), the same value as Confirmed. The alternative
    // button ends it with 2 and reject with 0. Any other code also counts as Cancelled.
    switch (dialog.exec()) {
    case Confirmed: return Confirmed;
    case Alternative: return Alternative;
    default: return Cancelled;
    }
}

QString StandaloneMessageDialog::iconFileName() const
{
    // Kind 0, negative values and anything above 4 all get the information icon.
    switch (options.iconKind) {
    case 1: return QStringLiteral("icon_circle_check.svg");
    case 2: return QStringLiteral("icon_triangle_alert.svg");
    case 3: return QStringLiteral("icon_circle_x.svg");
    case 4: return QStringLiteral("icon_circle_help.svg");
    default: return QStringLiteral("icon_info.svg");
    }
}

QPixmap StandaloneMessageDialog::buildIconPixmap() const
{
    // An invalid QColor keeps the SVG's own colours. A missing file yields a null pixmap, and the
    // label then shows nothing.
    return dialogIconPixmap(iconFileName(), kIconSize, devicePixelRatioF(), QColor());
}

void StandaloneMessageDialog::setupUi()
{
    const QString title = textOr(options.title, "dialog.common.notice");
    setWindowTitle(title);
    // The width stays between 420 and 520 px; the height follows the wrapped title and message.
    setMinimumWidth(420);
    setMaximumWidth(520);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    QFrame* panel = installFramelessDialogPanel(this, QStringLiteral("standaloneMessageDialogPanel"),
                                                QString::fromUtf8(kStyleSheet));

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(22, 20, 22, 18);
    // The 18 px spacing separates the text block from the button row; inside the text block,
    // header and message are 10 px apart.
    panelLayout->setSpacing(18);
    auto* contentLayout = new QVBoxLayout();
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(10);
    panelLayout->addLayout(contentLayout);

    auto* headerLayout = new QHBoxLayout();
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(kHeaderSpacing);
    iconLabel = new QLabel(panel);
    iconLabel->setObjectName(QStringLiteral("standaloneMessageDialogIcon"));
    iconLabel->setFixedSize(kIconSize, kIconSize);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(buildIconPixmap());
    headerLayout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    titleLabel = new QLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("standaloneMessageDialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    headerLayout->addWidget(titleLabel, 1, Qt::AlignVCenter);
    contentLayout->addLayout(headerLayout);

    messageLabel = new QLabel(textOr(options.message, "dialog.common.done"), panel);
    messageLabel->setObjectName(QStringLiteral("standaloneMessageDialogMessage"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    // Mouse selection lets the user copy a shown path or error text.
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message starts under the title text, not under the icon.
    messageLabel->setContentsMargins(kHeaderSpacing + kIconSize, 0, 0, 0);
    contentLayout->addWidget(messageLabel);

    auto* buttonLayout = new QHBoxLayout();
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(8);
    // Whitespace-only alternativeText adds no button, and alternativeButton then stays null.
    if (!options.alternativeText.trimmed().isEmpty()) {
        alternativeButton = new QPushButton(options.alternativeText.trimmed(), panel);
        alternativeButton->setObjectName(QStringLiteral("standaloneMessageDialogAlternativeButton"));
        alternativeButton->setFixedHeight(30);
        alternativeButton->setAutoDefault(false);
        // done(Alternative) ends exec with 2. showChoice returns Alternative, while showDialog
        // counts it as not accepted.
        connect(alternativeButton, &QPushButton::clicked, this, [this] { done(Alternative); });
        buttonLayout->addWidget(alternativeButton);
    }
    // The stretch keeps the alternative button at the left and pushes cancel and confirm to the
    // right.
    buttonLayout->addStretch(1);
    // Without showCancel, cancelButton stays null, though Escape still rejects through QDialog.
    if (options.showCancel) {
        cancelButton = new QPushButton(textOr(options.cancelText, "dialog.common.cancel"), panel);
        cancelButton->setObjectName(QStringLiteral("standaloneMessageDialogCancelButton"));
        cancelButton->setFixedHeight(30);
        // Return always answers with the confirm button, even while the cancel button has focus.
        cancelButton->setAutoDefault(false);
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        buttonLayout->addWidget(cancelButton);
    }
    confirmButton = new QPushButton(textOr(options.confirmText, "dialog.common.ok"), panel);
    confirmButton->setObjectName(QStringLiteral("standaloneMessageDialogConfirmButton"));
    confirmButton->setFixedHeight(30);
    // As the default button, confirm answers Return. Focus is moved to it at the end of setupUi.
    confirmButton->setDefault(true);
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    buttonLayout->addWidget(confirmButton);
    panelLayout->addLayout(buttonLayout);
    confirmButton->setFocus();
}

} // namespace app::standalone::ui
