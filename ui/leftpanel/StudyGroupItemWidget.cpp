/*
 * Builds one group row of the study list as a rounded card. The card holds an expand arrow, the
 * group's title and date, a line of coloured modalities with the counts, and a trash button pinned
 * to its bottom-right corner. update fills the labels from a StandaloneSeriesGroup, and
 * ElidedLabel lets the title, modalities and counts shrink with the row. Hovering shows the delete
 * button in place of the counts. The first click arms it into a confirm word; the second disarms
 * it and calls the delete handler. A press anywhere else on the row calls the toggle handler.
 */
#include "ui/leftpanel/StudyGroupItemWidget.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"
#include "ui/leftpanel/ModalityBadgeColors.h"
#include "ui/leftpanel/StudyListGrouping.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui::leftpanel {

// A label that never wraps and elides its plain text at the right to its width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~ElidedLabel() override = default;

    void setFullText(const QString& text)
    {
        // The full text is kept so that each resize elides again from the original, not from an
        // already shortened string.
        fullText = text;
        // The tooltip shows the whole text; plain text passes through plainToolTip so markup-like
        // characters appear as typed.
        setToolTip(textFormat() == Qt::RichText ? text : plainToolTip(text));
        refreshElidedText();
    }

    // A plain text asks for its whole width but may be given less, and then elides.
    QSize sizeHint() const override
    {
        QSize hint = QLabel::sizeHint();
        if (textFormat() != Qt::RichText) {
            const QMargins margins = contentsMargins();
            // For plain text the preferred width is the full advance rounded up, plus one pixel
            // and the margins. For example, a 97.3 px text with no margins asks for 99 px.
            const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText))) + 1;
            hint.setWidth(textWidth + margins.left() + margins.right() + 2 * margin());
        }
        return hint;
    }
    QSize minimumSizeHint() const override
    {
        QSize hint = QLabel::minimumSizeHint();
        // A minimum width of 0 lets layouts squeeze a plain label to nothing, and the text then
        // elides to fit.
        if (textFormat() != Qt::RichText) hint.setWidth(0);
        return hint;
    }

    void refreshElidedText()
    {
        // Rich text, and a label not yet laid out (width 0), show the full text. Elision works on
        // the plain characters, so rich text is never cut.
        if (width() <= 0 || textFormat() == Qt::RichText) {
            setText(fullText);
            return;
        }
        // The available width is the contents rect less the margin on both sides, matching the
        // allowance in sizeHint.
        setText(fontMetrics().elidedText(fullText, Qt::ElideRight, contentsRect().width() - 2 * margin()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Each new width elides the full text again.
        refreshElidedText();
    }
    // The style sheet's font arrives when the label is polished, possibly without a resize.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refreshElidedText();
    }

private:
    QString fullText;
};

QString plainToolTip(const QString& text)
{
    // Text Qt would not take as rich is returned unchanged. Otherwise it is escaped and wrapped in
    // a pre-whitespace paragraph, so "<b>" shows literally and on one line.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString modalityRichText(const QStringList& modalities)
{
    // An empty list shows a grey "--".
    if (modalities.isEmpty()) return QStringLiteral("<span style=\"color:#A8B3C2;\">--</span>");
    QStringList spans;
    for (const QString& modality : modalities) {
        // Each code is trimmed and upper-cased for both the colour lookup and the display; for
        // example, "ct" becomes a span "CT" in the CT text colour.
        const QString m = modality.trimmed().toUpper();
        spans << QStringLiteral("<span style=\"color:%1;\">%2</span>")
                     .arg(modalityBadgeColors(m).text.name(), m.toHtmlEscaped());
    }
    // Codes are joined by a grey " / ".
    return spans.join(QStringLiteral("<span style=\"color:#8D98A8;\"> / </span>"));
}

} // namespace ui::leftpanel

namespace {

using ui::leftpanel::ElidedLabel;

using ui::uiText;

const char* const kDateStyle = "color: #8D98A8; font-size: 11px; font-weight: 400;";
const char* const kNormalDeleteStyle =
    "QPushButton { background: transparent; border: none; color: #C9CCD4; font-size: 11px; font-weight: 600; "
    "padding: 0; }QPushButton:hover { background: transparent; border: none; }";
// The armed look has a tinted background and a yellow confirm word, and keeps the same look on
// hover.
const char* const kArmedDeleteStyle =
    "QPushButton { background-color: rgba(124, 131, 151, 38); border: none; border-radius: 3px; color: #F2C94C; "
    "font-size: 11px; font-weight: 600; padding: 0; }QPushButton:hover { background-color: rgba(124, 131, 151, 38); "
    "border-radius: 3px; }";

QString fallbackTitle(StandaloneSeriesGroupMode mode)
{
    switch (mode) {
    case StandaloneSeriesGroupMode::Study: return uiText("left.fallback.unnamedStudy");
    case StandaloneSeriesGroupMode::Patient: return uiText("left.fallback.unknownPatient");
    case StandaloneSeriesGroupMode::Modality: return uiText("left.fallback.unknownModality");
    case StandaloneSeriesGroupMode::Time: return uiText("left.fallback.unknownTime");
    }
    // Reached only for a mode value outside the four cases above.
    return uiText("left.fallback.unnamedGroup");
}

QPixmap arrowPixmap(bool expanded)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#7C8397"));
        const QPointF points[] = {QPointF(1, 2), QPointF(7, 2), QPointF(4, 6)};
        painter.drawPolygon(points, 3);
    }
    if (expanded) return pixmap;
    // The triangle is drawn pointing down for an expanded group; rotating it by -90 degrees makes
    // it point right for a collapsed one.
    return pixmap.transformed(QTransform().rotate(-90), Qt::SmoothTransformation);
}

} // namespace

StudyGroupItemWidget::StudyGroupItemWidget(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("background: transparent;"));

    rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(10, 6, 8, 0);
    rootLayout->setSpacing(0);
    cardWidget = new QWidget(this);
    cardWidget->setObjectName(QStringLiteral("studyGroupCard"));
    cardWidget->setStyleSheet(QStringLiteral("background-color: #1F2326; border-radius: 6px;"));
    rootLayout->addWidget(cardWidget, 0);

    cardLayout = new QVBoxLayout(cardWidget);
    cardLayout->setContentsMargins(8, 8, 10, 8);
    cardLayout->setSpacing(4);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    expandButton = new QPushButton(cardWidget);
    expandButton->setMinimumSize(14, 18);
    expandButton->setMaximumSize(14, 18);
    expandButton->setFocusPolicy(Qt::NoFocus);
    expandButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    titleLabel = new ElidedLabel(cardWidget);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(false);
    titleLabel->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 12px; font-weight: 600;"));
    titleLabel->setMinimumWidth(0);
    // The Ignored horizontal policy lets the title take the stretch space without widening the
    // row, so a long title elides instead of pushing the date aside.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    studyDateLabel = new QLabel(cardWidget);
    studyDateLabel->setTextFormat(Qt::PlainText);
    studyDateLabel->setStyleSheet(QString::fromLatin1(kDateStyle));
    header->addWidget(expandButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(titleLabel, 1, Qt::AlignVCenter);
    header->addWidget(studyDateLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
    cardLayout->addLayout(header);

    auto* second = new QHBoxLayout();
    second->setContentsMargins(20, 0, 0, 0);
    second->setSpacing(7);
    modalityLabel = new ElidedLabel(cardWidget);
    modalityLabel->setStyleSheet(QStringLiteral("color: #C9CCD4; font-size: 11px; font-weight: 600;"));
    modalityLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    modalityLabel->setWordWrap(false);
    // The counts give way (eliding) before the coloured modalities when the row is narrow.
    modalityLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* counts = new ElidedLabel(cardWidget);
    counts->setTextFormat(Qt::PlainText);
    counts->setWordWrap(false);
    // Held as a QLabel member; update casts it back to ElidedLabel to set its full text.
    countLabel = counts;
    countLabel->setStyleSheet(QString::fromLatin1(kDateStyle));
    second->addWidget(modalityLabel, 1, Qt::AlignLeft | Qt::AlignVCenter);
    second->addStretch(1);
    second->addWidget(countLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
    cardLayout->addLayout(second);

    deleteButton = new QPushButton(cardWidget);
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setFocusPolicy(Qt::NoFocus);
    const QString trashPath = common::utils::resolveIconPath(QStringLiteral("icon_trash2.svg"));
    // Without the icon file, applyNormalDeleteLook falls back to a short text.
    if (!trashPath.isEmpty()) deleteIcon = QIcon(trashPath);
    applyNormalDeleteLook();
    // Hidden until the pointer enters the row.
    deleteButton->hide();
    // Clamped to 0 while the card has no size yet; resizeEvent moves it again later.
    positionDeleteButton();

    QObject::connect(expandButton, &QPushButton::clicked, this, [this] { triggerToggle(); });
    QObject::connect(deleteButton, &QPushButton::clicked, this, [this] { handleDeleteButtonClicked(); });
    // Rows start expanded, with the downward arrow.
    updateExpanded(true);
}

StudyGroupItemWidget::~StudyGroupItemWidget() = default;

void StudyGroupItemWidget::update(const StandaloneSeriesGroup& group)
{
    if (!modalityLabel || !countLabel || !studyDateLabel || !titleLabel) return;

    const QString title = group.title.trimmed();
    // A blank title falls back to a placeholder for the group's mode.
    titleLabel->setFullText(title.isEmpty() ? fallbackTitle(group.mode) : title);

    auto& language = services::LanguageService::instance();
    // The study count appears only for groups that span two or more studies.
    const bool withStudies = group.studyCount >= 2;
    QString counts;
    // When neither count takes the singular, a single plural template formats all the numbers; for
    // example, 3 series and 120 images fill the seriesImages text with {3, 120}.
    if (!language.takesSingular(group.seriesCount) && !language.takesSingular(group.imageCount)) {
        counts = withStudies ? language.formatText(QStringLiteral("left.count.studySeriesImages"),
                                                   {group.studyCount, group.seriesCount, group.imageCount})
                             : language.formatText(QStringLiteral("left.count.seriesImages"),
                                                   {group.seriesCount, group.imageCount});
    } else {
        // A singular count: each count with its own noun form, joined as the plural text joins them.
        const QString series = language.formatCountText(QStringLiteral("left.count.series"), group.seriesCount);
        const QString images = language.formatCountText(QStringLiteral("left.count.images"), group.imageCount);
        counts = withStudies
                     ? language.formatText(
                           QStringLiteral("left.count.studySeriesImages.joined"),
                           {language.formatCountText(QStringLiteral("left.count.studies"), group.studyCount), series,
                            images})
                     : language.formatText(QStringLiteral("left.count.seriesImages.joined"), {series, images});
    }
    // Set as full text so that the counts elide when the row is narrow.
    static_cast<ElidedLabel*>(countLabel)->setFullText(counts);

    const QString date =
        group.mode == StandaloneSeriesGroupMode::Time ? QString() : ui::leftpanel::groupRowDateText(group.date);
    studyDateLabel->setText(date);
    studyDateLabel->setVisible(!date.isEmpty());

    QString modalityLine;
    if (group.mode == StandaloneSeriesGroupMode::Modality) {
        // Modality mode shows the group's description as plain text, while other modes show
        // coloured codes as rich text. The format is therefore reset on every update before the
        // text is set.
        modalityLabel->setTextFormat(Qt::PlainText);
        modalityLine = group.description.trimmed();
        modalityLabel->setFullText(modalityLine);
    } else {
        modalityLabel->setTextFormat(Qt::RichText);
        modalityLine = ui::leftpanel::modalityRichText(group.modalities);
        modalityLabel->setFullText(modalityLine);
        // Replaces the tooltip that setFullText built from the markup with the plain codes joined
        // by " / ", or "--" when there are none.
        modalityLabel->setToolTip(ui::leftpanel::plainToolTip(
            group.modalities.isEmpty() ? QStringLiteral("--") : group.modalities.join(QStringLiteral(" / "))));
    }
    // Only a blank description in modality mode hides the line, because modalityRichText never
    // returns an empty string.
    modalityLabel->setVisible(!modalityLine.isEmpty());
}

void StudyGroupItemWidget::refreshTexts(const StandaloneSeriesGroup& group)
{
    // Counts, fallback titles and tooltips all come from the language service, so a full update
    // reads them again.
    update(group);
}

void StudyGroupItemWidget::updateExpanded(bool expanded)
{
    if (!expandButton) return;
    // The arrow is drawn again on each call and set as an 8x8 icon.
    expandButton->setIcon(QIcon(arrowPixmap(expanded)));
    expandButton->setIconSize(QSize(8, 8));
}

void StudyGroupItemWidget::setToggleHandler(std::function<void()> handler)
{
    toggleHandler = std::move(handler);
}

void StudyGroupItemWidget::setDeleteHandler(std::function<void()> handler)
{
    deleteHandler = std::move(handler);
}

void StudyGroupItemWidget::triggerToggle() const
{
    if (toggleHandler) toggleHandler();
}

bool StudyGroupItemWidget::isDeleteButtonHit(const QPoint& point) const
{
    // point is in this widget's coordinates and is mapped into the button's; a hidden button never
    // counts as hit.
    return deleteButton && deleteButton->isVisible() && deleteButton->rect().contains(deleteButton->mapFrom(this, point));
}

void StudyGroupItemWidget::applyNormalDeleteLook()
{
    // Also resets the size that the armed look widened.
    deleteButton->setFixedSize(18, 18);
    deleteButton->setStyleSheet(QString::fromLatin1(kNormalDeleteStyle));
    if (!deleteIcon.isNull()) {
        deleteButton->setIcon(deleteIcon);
        deleteButton->setIconSize(QSize(14, 14));
        deleteButton->setText(QString());
    } else {
        deleteButton->setIcon(QIcon());
        deleteButton->setText(uiText("left.delete.short"));
    }
}

void StudyGroupItemWidget::updateDeleteState(bool visible, bool armed)
{
    if (!deleteButton) return;
    // A hidden button is never armed, so armed is ignored when visible is false.
    deleteArmed = armed && visible;
    deleteButton->setVisible(visible);
    // The button and the counts share the bottom-right corner, so showing one hides the other.
    if (countLabel) countLabel->setVisible(!visible);
    if (deleteArmed) {
        // 42 px holds the confirm word of most languages; a longer one widens the button.
        QFont confirmFont = deleteButton->font();
        confirmFont.setPixelSize(11);
        confirmFont.setWeight(QFont::DemiBold);
        // The width is the confirm word plus 8 px, at least 42; a 50 px word gives 58 px, and a 20
        // px word still gets 42.
        const int textWidth = QFontMetrics(confirmFont).horizontalAdvance(uiText("left.delete.confirm"));
        deleteButton->setFixedSize(std::max(42, textWidth + 8), 18);
        deleteButton->setIcon(QIcon());
        deleteButton->setText(uiText("left.delete.confirm"));
        deleteButton->setStyleSheet(QString::fromLatin1(kArmedDeleteStyle));
    } else {
        applyNormalDeleteLook();
    }
    // Re-anchors the button after its size change so it stays at the corner.
    positionDeleteButton();
}

void StudyGroupItemWidget::handleDeleteButtonClicked()
{
    // The first click only arms the button. updateDeleteState also sets the flag again from its
    // arguments.
    if (!deleteArmed) {
        deleteArmed = true;
        updateDeleteState(true, true);
        return;
    }
    // Disarms and hides the button before calling the handler.
    updateDeleteState(false, false);
    if (deleteHandler) deleteHandler();
}

void StudyGroupItemWidget::positionDeleteButton()
{
    if (!deleteButton || !cardWidget) return;
    // Keeps a 6 px gap from the card's right and bottom edges, clamped at 0. For example, a 260x60
    // card puts the 18x18 button at (236, 36).
    deleteButton->move(std::max(cardWidget->width() - deleteButton->width() - 6, 0),
                       std::max(cardWidget->height() - deleteButton->height() - 6, 0));
    // Raised so the button paints above the labels it overlaps.
    deleteButton->raise();
}

QLabel* StudyGroupItemWidget::titleText() const
{
    return titleLabel;
}

QLabel* StudyGroupItemWidget::dateText() const
{
    return studyDateLabel;
}

QLabel* StudyGroupItemWidget::modalityText() const
{
    return modalityLabel;
}

QLabel* StudyGroupItemWidget::countText() const
{
    return countLabel;
}

QPushButton* StudyGroupItemWidget::expandControl() const
{
    return expandButton;
}

QPushButton* StudyGroupItemWidget::deleteControl() const
{
    return deleteButton;
}

bool StudyGroupItemWidget::isDeleteArmed() const
{
    return deleteArmed;
}

void StudyGroupItemWidget::mousePressEvent(QMouseEvent* event)
{
    // Presses over the visible delete button do not toggle the group.
    if (isDeleteButtonHit(event->position().toPoint())) return;
    QWidget::mousePressEvent(event);
    // Kept from the list behind the row: there it would select the group row and drop the
    // current series' highlight.
    event->accept();
    // The group toggles on press rather than on release.
    triggerToggle();
}

void StudyGroupItemWidget::enterEvent(QEnterEvent* event)
{
    // Entering shows the button and keeps any armed state that is still set.
    updateDeleteState(true, deleteArmed);
    QWidget::enterEvent(event);
}

void StudyGroupItemWidget::leaveEvent(QEvent* event)
{
    // Leaving always disarms, so a confirm needs both clicks within one hover.
    updateDeleteState(false, false);
    QWidget::leaveEvent(event);
}

void StudyGroupItemWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The card resizes with the row through the layout, so the button is anchored again.
    positionDeleteButton();
}
