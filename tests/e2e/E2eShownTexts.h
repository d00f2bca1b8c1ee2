#pragma once

// What the window shows a user in words, for the journeys that check its language: the texts
// the widgets hold (whole) and the runs of text they paint, custom-painted widgets included.
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace e2e {

// Han ideographs, kana, Hangul, CJK punctuation or full-width forms.
bool hasCjk(const QString& text);
// Han ideographs only.
bool hasHan(const QString& text);

struct ShownTexts {
    // Each visible widget's own texts: tooltip, label, button caption, placeholder, combo box
    // items, tab titles, window title.
    QStringList whole;
    // The runs of text the visible widgets paint, each widget painted alone into a recording
    // device (the render windows themselves are skipped: their picture holds no text; the
    // labels laid over them are widgets of their own). A run is a piece of one line in one
    // script and font, so a mixed-script line comes as several runs.
    QStringList painted;

    void append(const ShownTexts& more);
    QStringList all() const;
};

ShownTexts shownTexts(QWidget* root);

// A dialog's title and text, a line apart, as the program shows them in its starting language,
// Simplified Chinese, with the arguments in the text's %N places.
QString noticeText(const QString& key, const QStringList& arguments,
                   const QString& titleKey = QStringLiteral("dialog.message.localLibrary"));

// The texts of one language column of the interface text table.
class TableTexts {
public:
    explicit TableTexts(int column);
    // The text is one of the column's: literally, through its %N placeholders, or cut short
    // with an ellipsis.
    bool explains(const QString& text) const;
    const QSet<QString>& literals() const { return texts; }

private:
    QSet<QString> texts;
    QList<QRegularExpression> patterns;
};

// The text of a key in one language column of the interface text table (empty when missing).
QString tableText(const char* key, int column);

// Simplified Chinese texts of the table that the language's column does not share: shown in that
// language they are Chinese left behind.
QSet<QString> simplifiedChineseOnly(int column);

} // namespace e2e
