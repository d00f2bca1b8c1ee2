#pragma once

#include <QWidget>

#include <functional>

class InfoValueLabel;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class WrappedPlaceholderTextEdit;

namespace services::models {
struct DisplaySet;
}

// The information page of the right panel: seven rows about the selected series, the button
// that opens the DICOM tag dialog, the series' local note with its editor, and the version.
class StandaloneInfoPanelView : public QWidget {
    Q_OBJECT

public:
    using ViewDicomTagsCallback = std::function<void()>;
    using SeriesNoteChangedCallback = std::function<void(const QString& note)>;

    explicit StandaloneInfoPanelView(QWidget* parent = nullptr);
    ~StandaloneInfoPanelView() override;

    void updateInformation(const services::models::DisplaySet& displaySet, const QString& imageId);
    void updateInformationEmpty();
    void updateSeriesNote(const QString& note, bool editable);
    void refreshTexts();
    void updateViewDicomTagsCallback(ViewDicomTagsCallback callback);
    void updateSeriesNoteChangedCallback(SeriesNoteChangedCallback callback);

    // Shows a value trimmed, or "-" when it is blank.
    static void updateInfoValue(QLabel* label, const QString& text);
    // The series date and time as "YYYY-MM-DD HH:MM:SS" where they are DICOM dates and times.
    static QString formatDicomDateTime(const QString& date, const QString& time);
    // Sets a text button's caption and widens it to fit (never narrower than 34 px).
    static void updateTextButton(QPushButton* button, const QString& text);

private:
    void addSeriesInfoSection(QVBoxLayout* layout);
    void addLocalNoteSection(QVBoxLayout* layout);
    void addAboutSection(QVBoxLayout* layout);
    InfoValueLabel* addInfoRow(QVBoxLayout* layout, QLabel** captionOut, const QString& caption,
                               const QString& value);
    QWidget* createSectionHeader(const QString& title, QLabel** titleOut, QWidget* trailing);
    void addDicomTagButton(QVBoxLayout* layout);
    void updateNoteEditing(bool editing);

    InfoValueLabel* seriesNameValueLabel = nullptr;
    QLabel* seriesNameCaptionLabel = nullptr;
    InfoValueLabel* modalityValueLabel = nullptr;
    QLabel* modalityCaptionLabel = nullptr;
    InfoValueLabel* imageCountValueLabel = nullptr;
    QLabel* imageCountCaptionLabel = nullptr;
    InfoValueLabel* pixelSpacingValueLabel = nullptr;
    QLabel* pixelSpacingCaptionLabel = nullptr;
    InfoValueLabel* sliceThicknessValueLabel = nullptr;
    QLabel* sliceThicknessCaptionLabel = nullptr;
    InfoValueLabel* resolutionValueLabel = nullptr;
    QLabel* resolutionCaptionLabel = nullptr;
    InfoValueLabel* scanTimeValueLabel = nullptr;
    QLabel* scanTimeCaptionLabel = nullptr;
    QLabel* seriesInfoTitleLabel = nullptr;
    QLabel* localNoteTitleLabel = nullptr;
    QLabel* dicomTagButtonLabel = nullptr;
    QPushButton* dicomTagButton = nullptr;
    WrappedPlaceholderTextEdit* noteEdit = nullptr;
    QString seriesNote;
    bool noteEditable = false;
    QPushButton* editNoteButton = nullptr;
    QPushButton* cancelNoteButton = nullptr;
    QPushButton* confirmNoteButton = nullptr;
    ViewDicomTagsCallback viewDicomTagsCallback;
    SeriesNoteChangedCallback seriesNoteChangedCallback;
};
