#pragma once

#include <QLabel>
#include <QTextEdit>
#include <QWidget>

// A one-line value that shows its full text elided at the right end to its width, as plain
// text, with the full text as its tooltip.
class InfoValueLabel : public QLabel {
    Q_OBJECT

public:
    explicit InfoValueLabel(QWidget* parent = nullptr);
    ~InfoValueLabel() override;

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElidedText();

    QString fullText_;
};

// A text editor whose placeholder is painted word-wrapped while the document is empty (the
// toolkit's own placeholder stays empty).
class WrappedPlaceholderTextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit WrappedPlaceholderTextEdit(QWidget* parent = nullptr);
    ~WrappedPlaceholderTextEdit() override;

    void setWrappedPlaceholderText(const QString& text);
    const QString& wrappedPlaceholderText() const { return placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString placeholder;
};

// The container of the version line.
class StandaloneAboutPanelWidget : public QWidget {
    Q_OBJECT

public:
    explicit StandaloneAboutPanelWidget(QWidget* parent = nullptr);
    ~StandaloneAboutPanelWidget() override;
};
