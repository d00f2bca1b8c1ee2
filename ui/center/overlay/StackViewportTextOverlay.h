#pragma once

#include <QList>
#include <QWidget>

class QBoxLayout;
class QLabel;

// Base of the corner overlays that show lines of text from a data record: the labels,
// the two colour schemes and the show-when-it-has-a-line rule.
class StackViewportTextOverlay : public QWidget {
    Q_OBJECT

public:
    ~StackViewportTextOverlay() override;

    virtual void applyData() = 0;
    // Sets the style sheet of every label for the current colour scheme.
    void applyTextStyle();
    // Switches between the normal and the inverted (light image) colour scheme.
    virtual void updateInverted(bool inverted);

protected:
    StackViewportTextOverlay(int fontPixelSize, QWidget* parent);

    // Adds one line label to the layout; plain text for texts taken from the file.
    QLabel* addLine(QBoxLayout* layout, Qt::TextFormat format, Qt::Alignment labelAlignment = {},
                    Qt::Alignment layoutAlignment = {});
    // Shows the overlay, sized to its contents, when at least one line is shown.
    void finishApply(bool anyLineShown);

    bool inverted = false;

private:
    int fontPixelSize;
    QList<QLabel*> labels;
};
