#pragma once

// Small widgets shared by the segmentation tab's view, cards and segment rows: single-colour
// icon buttons, eliding name labels and the inline name editor.

#include "ui/rightPanel/MeasurementCard.h"

#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QColor;
class QPushButton;
class QSize;
class QToolButton;

namespace segmentationPanel {

// The icon file of that name; an empty icon when the file is missing.
QIcon loadIcon(const QString& iconName);

// tintedIconPixmap (ui/common) of the icon in one colour at the size; a null picture when the
// icon cannot be loaded. Pictures
// are kept per name, size, colour and pixel ratio, since every rebuild asks for the same few.
QPixmap cachedTintedIconPixmap(const QString& iconName, const QSize& size, const QColor& color);

// A 20 x 20 icon-only tool button with a 13 x 13 icon in the colour.
QToolButton* createIconToolButton(QWidget* parent, const QString& iconName, const QColor& color,
                                  const QString& toolTip);

// The small yellow "confirm" button that stands in for a delete awaiting confirmation: 40 x 20,
// wider when the caption of the language needs it.
QPushButton* createDeleteConfirmButton(QWidget* parent, const QString& toolTip);

// The segmentation name in a card header, elided at its right end to the label's width.
class ElidedTextLabel : public ElidedLabel {
public:
    explicit ElidedTextLabel(QWidget* parent = nullptr) : ElidedLabel(QString(), parent) {}
    ~ElidedTextLabel() override = default;
};

// The segment name in a segment row, elided at its right end to the label's width.
class SegmentNameLabel : public ElidedLabel {
public:
    explicit SegmentNameLabel(QWidget* parent = nullptr) : ElidedLabel(QString(), parent) {}
    ~SegmentNameLabel() override = default;
};

// What an open name edit holds, so that a rebuild can open it again in the new card or row.
struct SegmentNameEditState {
    QString segmentationId;
    std::optional<int> segmentIndex; // empty for the segmentation's own name
    QString text;
    int cursorPosition = 0;
    int selectionStart = -1;
    int selectionLength = 0;
};

// The inline editor of a segmentation or segment name. Enter and its confirm button commit,
// Escape cancels, and a mouse press anywhere in the application outside the editor and its
// owner commits.
class SegmentNameEditor : public QLineEdit {
    Q_OBJECT

public:
    SegmentNameEditor(const QString& text, QWidget* parent);
    ~SegmentNameEditor() override;

    QWidget* owner = nullptr;                 // presses inside it do not end the edit
    std::function<void(bool commit)> onFinished;

    // The name this editor changes, for taking the edit over into a rebuilt card.
    QString segmentationId;
    std::optional<int> segmentIndex;

    // Calls onFinished unless the editor was abandoned.
    void finish(bool commit);
    // Makes every later way of ending this edit do nothing (the edit moved to a new editor).
    void abandon();
    bool isAbandoned() const { return abandoned; }

    SegmentNameEditState editState() const;
    void restoreEditState(const SegmentNameEditState& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool filtering = false;
    bool abandoned = false;
};

} // namespace segmentationPanel
