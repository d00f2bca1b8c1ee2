/*
 * Collects the words the window shows and checks them against the interface text table. shownTexts
 * walks a root widget and all its descendants. For each visible widget it takes the strings the
 * widget holds, then renders the widget into a TextRecordingDevice whose engine keeps only the
 * text runs drawn. Both lists are trimmed and deduplicated. TableTexts, tableText, noticeText and
 * simplifiedChineseOnly each rebuild the table with services::buildTextTable and read one language
 * column or the Simplified Chinese one, so a journey can tell which language a shown text belongs
 * to.
 */
#include "tests/e2e/E2eShownTexts.h"

#include "services/language/TextTable.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/topbar/TopNavToolButton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextItem>

#include <climits>

namespace e2e {

namespace {

// Records the text runs drawn on it and nothing else.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claims every feature, and every drawing call except drawTextItem is a no-op, so text runs
    // are the only trace a paint leaves.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    // Each call adds one untrimmed run; shownTexts trims the runs and drops blank ones.
    void drawTextItem(const QPointF&, const QTextItem& item) override { runs << item.text(); }
    Type type() const override { return QPaintEngine::User; }

    QStringList runs;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    // A widget of zero width or height still gets a drawable area: 0x20 becomes 1x20.
    explicit TextRecordingDevice(const QSize& size) : area(size.expandedTo(QSize(1, 1))) {}
    // paintEngine is const, so the engine is mutable; it is owned by the device and lives exactly
    // as long as it.
    QPaintEngine* paintEngine() const override { return &engine; }
    QStringList runs() const { return engine.runs; }

protected:
    // Describes a 96 dpi surface of the widget's size with pixel ratio 1, so text is laid out as
    // on a plain screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return area.width();
        case PdmHeight:
            return area.height();
        case PdmWidthMM:
            // Pixels to millimetres at 96 dpi, 25.4 / 96 = 254 / 960: a 960 px width gives 254 mm.
            return area.width() * 254 / 960;
        case PdmHeightMM:
            return area.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize area;
    mutable TextRecordingEngine engine;
};

// Text that looks like rich text goes through an HTML fragment first, so "<b>Open</b>" yields
// "Open"; the result is trimmed either way.
QString plain(const QString& text)
{
    const QString shown = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    return shown.trimmed();
}

void addWholeTexts(QWidget* widget, QStringList& texts)
{
    const auto add = [&](const QString& text) {
        const QString shown = plain(text);
        if (!shown.isEmpty()) texts << shown;
    };
    add(widget->toolTip());
    if (widget->isWindow()) add(widget->windowTitle());
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    // Mnemonic ampersands are removed, so "&Open" is recorded as "Open".
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text().remove(QLatin1Char('&')));
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit->placeholderText());
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) add(edit->placeholderText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) add(edit->placeholderText());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
    }
    // These two widget types are read through their own accessors for their caption and tab
    // titles.
    if (auto* button = qobject_cast<TopNavToolButton*>(widget)) add(button->text());
    if (auto* tabs = qobject_cast<StandaloneRightPanelTabs*>(widget)) {
        for (const QString& title : tabs->tabTitles()) add(title);
    }
}

} // namespace

// Tests each UTF-16 unit on its own; a character outside the Basic Multilingual Plane is a
// surrogate pair and matches none of these ranges.
bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

bool hasHan(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)) return true;
    }
    return false;
}

// Deduplicating after the append keeps each text's first place, so texts already held stay ahead
// of new ones.
void ShownTexts::append(const ShownTexts& more)
{
    whole << more.whole;
    painted << more.painted;
    whole.removeDuplicates();
    painted.removeDuplicates();
}

QStringList ShownTexts::all() const
{
    // A text present both as a whole text and as a painted run appears once, in its whole-text
    // position.
    QStringList texts = whole + painted;
    texts.removeDuplicates();
    return texts;
}

ShownTexts shownTexts(QWidget* root)
{
    ShownTexts shown;
    // findChildren is recursive, so every descendant is visited, with the root first.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        addWholeTexts(widget, shown.whole);
        // Render windows still give their whole texts above but are never rendered.
        if (qobject_cast<QOpenGLWidget*>(widget)) continue;
        TextRecordingDevice device(widget->size());
        // Empty render flags draw neither background nor children, so only this widget's own
        // painting is recorded; its children are visited on their own.
        widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        for (const QString& run : device.runs()) {
            if (!run.trimmed().isEmpty()) shown.painted << run.trimmed();
        }
    }
    shown.whole.removeDuplicates();
    shown.painted.removeDuplicates();
    return shown;
}

// Scans the whole table; a missing key leaves its part empty while the newline stays. For a
// message "Saved %1 of %2" with arguments {"3", "5"} the message part becomes "Saved 3 of 5".
QString noticeText(const QString& key, const QStringList& arguments, const QString& titleKey)
{
    QString title;
    QString message;
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key == titleKey) title = row.zhHans;
        if (row.key == key) message = row.zhHans;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        message.replace(QLatin1Char('%') + QString::number(i + 1), arguments.at(i));
    }
    return title + QLatin1Char('\n') + message;
}

// Only non-empty trimmed texts are kept; a text with a %N place is also turned into a whole-string
// pattern matched with DotMatchesEverythingOption.
TableTexts::TableTexts(int column)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    for (const services::TextTableRow& row : services::buildTextTable()) {
        const QString text = row.column(column).trimmed();
        if (text.isEmpty()) continue;
        texts.insert(text);
        if (text.contains(placeholder)) {
            QString pattern = QRegularExpression::escape(text);
            pattern.replace(placeholder, QStringLiteral(".*"));
            patterns << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                                           QRegularExpression::DotMatchesEverythingOption);
        }
    }
}

// Tried in order: the exact text, the placeholder patterns, then an ellipsis-shortened prefix.
bool TableTexts::explains(const QString& text) const
{
    if (texts.contains(text)) return true;
    for (const QRegularExpression& pattern : patterns) {
        if (pattern.match(text).hasMatch()) return true;
    }
    // A text ending in U+2026 is accepted when some literal starts with the rest: "Import fol…" is
    // explained by "Import folder".
    if (text.endsWith(QChar(0x2026))) {
        const QString start = text.chopped(1);
        for (const QString& literal : texts) {
            if (literal.startsWith(start)) return true;
        }
    }
    return false;
}

// The first row with the key wins; the column text is returned untrimmed.
QString tableText(const char* key, int column)
{
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key == QLatin1String(key)) return row.column(column);
    }
    return {};
}

// Compares the trimmed Simplified Chinese text with the column's trimmed literals; anything the
// column lacks is kept.
QSet<QString> simplifiedChineseOnly(int column)
{
    const TableTexts language(column);
    QSet<QString> chinese;
    for (const services::TextTableRow& row : services::buildTextTable()) {
        const QString text = row.zhHans.trimmed();
        if (!language.literals().contains(text)) chinese.insert(text);
    }
    return chinese;
}

} // namespace e2e
