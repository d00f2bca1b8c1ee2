/*
 * Tests the right panel's info view: its seven value rows, the DICOM tag button, the series note
 * editor and the about section. The fixture hosts the view in a dark host window, collects its
 * InfoValueLabel rows, which the Row enum indexes, and finds the note editor. showDataSet
 * registers a built data set under a fresh image id in MetaDataManager and passes a one-image
 * display set to updateInformation. TearDown destroys the host and then purges the metadata and
 * data-set caches, so no test sees images from an earlier one.
 */
#include "ui/rightPanel/StandaloneInfoPanelView.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "services/models/DisplaySet.h"
#include "tests/support/GdcmDataSets.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/RightPanelTestSupport.h"
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"

#include <QtEndian>

#include <memory>

using namespace rightpaneltest;
using services::models::DisplaySet;

namespace {

// Positions of the seven value labels; the checks rely on findChildren returning the labels in
// this order.
enum Row { SeriesName, Modality, ImageCount, PixelSpacing, SliceThickness, Resolution, ScanTime };

// Encodes a US value as the two little-endian bytes an element holds.
QByteArray us(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

class InfoPanelViewTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        QWidget* content = nullptr;
        // darkHost builds the view through the factory inside a 274 x 700 host and hands the view
        // back through content.
        host = darkHost(&content, [](QWidget* parent) { return new StandaloneInfoPanelView(parent); }, QSize(274, 700));
        view = static_cast<StandaloneInfoPanelView*>(content);
        values = view->findChildren<InfoValueLabel*>();
        ASSERT_EQ(values.size(), 7);
        noteEdit = view->findChild<WrappedPlaceholderTextEdit*>();
        ASSERT_TRUE(noteEdit);
    }
    void TearDown() override
    {
        host.reset();
        data::dicom::MetaDataManager::instance().purge();
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
        LanguageFixture::TearDown();
    }

    // Compared through fullText, since the shown text() can be elided to fit the row.
    QString value(Row row) const { return values.at(row)->fullText(); }

    // Finds a button by its current translated label, or returns null; it must be called after the
    // language in use is set.
    QPushButton* textButton(const char* key) const
    {
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->text() == text(key)) return button;
        }
        return nullptr;
    }

    // Shows an image whose data set holds just these elements.
    void showDataSet(const gdcm::DataSet& dataSet)
    {
        // The counter gives each call a new id, so a later call cannot pick up an earlier call's
        // data set.
        const QString imageId = QStringLiteral("wadors:test/%1").arg(++imageCounter);
        data::dicom::MetaDataManager::instance().add(imageId, dataSet);
        DisplaySet displaySet;
        displaySet.imageIds = {imageId};
        view->updateInformation(displaySet, imageId);
    }

    std::unique_ptr<QWidget> host;
    StandaloneInfoPanelView* view = nullptr;
    QList<InfoValueLabel*> values;
    WrappedPlaceholderTextEdit* noteEdit = nullptr;
    int imageCounter = 0;
};

} // namespace

TEST_F(InfoPanelViewTest, StartsEmptyWithDisabledControls)
{
    showAndWait(host.get());
    // Before any data, every row shows "-".
    for (int row = SeriesName; row <= ScanTime; ++row) EXPECT_EQ(values.at(row)->text(), QStringLiteral("-"));
    EXPECT_FALSE(dicomTagButton(view)->isEnabled());
    EXPECT_TRUE(noteEdit->toPlainText().isEmpty());
    EXPECT_TRUE(noteEdit->isReadOnly());
    EXPECT_FALSE(textButton("right.info.edit")->isEnabled());
    EXPECT_FALSE(textButton("right.info.confirm")->isVisible());

    // The about section is expected to hold a single label, the version text.
    QStringList versions;
    for (QLabel* label : view->findChild<StandaloneAboutPanelWidget*>()->findChildren<QLabel*>()) {
        versions << label->text();
    }
    EXPECT_EQ(versions, QStringList{QStringLiteral("v1.0.0")});
    saveShot(host.get(), QStringLiteral("info-empty"));
}

TEST_F(InfoPanelViewTest, RealFileShowsItsGeometryAndFormattedSeriesDateTime)
{
    const QString path = testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
    ASSERT_FALSE(path.isEmpty());
    DisplaySet displaySet;
    displaySet.modality = QStringLiteral("CT");
    // The surrounding spaces of the description are trimmed away when it is shown.
    displaySet.seriesDescription = QStringLiteral("  Axial chest  ");
    // The image id for frame 1 of the file.
    displaySet.imageIds = {data::dicom::wadouri::buildFileImageId(path, 1)};
    view->updateInformation(displaySet, displaySet.imageIds.first());
    showAndWait(host.get());

    // CT_small: pixel spacing 0.661468\0.661468, slice thickness 5.000000, 128 x 128,
    // series date 19970430, series time 112749.
    EXPECT_EQ(value(SeriesName), QStringLiteral("Axial chest"));
    EXPECT_EQ(value(Modality), QStringLiteral("CT"));
    EXPECT_EQ(value(ImageCount), QStringLiteral("1"));
    // 0.661468 is shown with three decimals as 0.661, and 5.000000 is shown as 5.
    EXPECT_EQ(value(PixelSpacing), QStringLiteral("0.661 x 0.661 mm"));
    EXPECT_EQ(value(SliceThickness), QStringLiteral("5 mm"));
    EXPECT_EQ(value(Resolution), QStringLiteral("128 x 128"));
    EXPECT_EQ(value(ScanTime), QStringLiteral("1997-04-30 11:27:49"));
    EXPECT_TRUE(dicomTagButton(view)->isEnabled());
    saveShot(host.get(), QStringLiteral("info-ct-small"));

    // Clearing resets the rows and disables the tag button.
    view->updateInformationEmpty();
    EXPECT_EQ(value(PixelSpacing), QStringLiteral("-"));
    EXPECT_FALSE(dicomTagButton(view)->isEnabled());
}

TEST_F(InfoPanelViewTest, MetadataRowsFormatTheirNumbers)
{
    using testsupport::element;
    // A data set holding only spacing, thickness, rows (512) and columns (256).
    showDataSet(testsupport::dataSetWith({element(0x0028, 0x0030, "0.703125\\0.703125", gdcm::VR::DS),
                                          element(0x0018, 0x0050, "5.0 ", gdcm::VR::DS),
                                          element(0x0028, 0x0010, us(512), gdcm::VR::US),
                                          element(0x0028, 0x0011, us(256), gdcm::VR::US)}));
    // 0.703125 is shown as 0.703, and "5.0 " as 5.
    EXPECT_EQ(value(PixelSpacing), QStringLiteral("0.703 x 0.703 mm"));
    EXPECT_EQ(value(SliceThickness), QStringLiteral("5 mm"));
    // The resolution reads columns x rows: 256 x 512.
    EXPECT_EQ(value(Resolution), QStringLiteral("256 x 512"));

    // One spacing value, rows without columns and no series module values leave "-".
    showDataSet(testsupport::dataSetWith({element(0x0028, 0x0030, "0.5 ", gdcm::VR::DS),
                                          element(0x0018, 0x0050, "1.25", gdcm::VR::DS),
                                          element(0x0028, 0x0010, us(512), gdcm::VR::US)}));
    EXPECT_EQ(value(PixelSpacing), QStringLiteral("-"));
    EXPECT_EQ(value(SliceThickness), QStringLiteral("1.25 mm"));
    EXPECT_EQ(value(Resolution), QStringLiteral("-"));
    EXPECT_EQ(value(ScanTime), QStringLiteral("-"));
    // The count comes from the display set's single image id, not from the data set.
    EXPECT_EQ(value(ImageCount), QStringLiteral("1"));

    showDataSet(testsupport::dataSetWith({element(0x0018, 0x0050, "0.12345", gdcm::VR::DS),
                                          element(0x0008, 0x0021, "20240102", gdcm::VR::DA),
                                          element(0x0008, 0x0031, "101010.123456", gdcm::VR::TM)}));
    // 0.12345 rounds to 0.123, and the time's fraction is dropped from the scan time.
    EXPECT_EQ(value(SliceThickness), QStringLiteral("0.123 mm"));
    EXPECT_EQ(value(ScanTime), QStringLiteral("2024-01-02 10:10:10"));

    // A display set without images: count 0, no tag button.
    view->updateInformation(DisplaySet{}, QString());
    EXPECT_EQ(value(ImageCount), QStringLiteral("0"));
    EXPECT_EQ(value(PixelSpacing), QStringLiteral("-"));
    EXPECT_FALSE(dicomTagButton(view)->isEnabled());
}

// The cases show the rules: an 8-digit date becomes yyyy-MM-dd and a 6-digit time, with or without
// a fraction, becomes hh:mm:ss, joined by a space, after trimming. Any other text is kept as it
// is, and a kept date and time are still joined by a space.
TEST(InfoPanelDateTimeTest, FormatsOnlyDigitDatesAndTimes)
{
    const struct {
        const char* date;
        const char* time;
        const char* expected;
    } cases[] = {
        {"20240102", "101010.123456", "2024-01-02 10:10:10"},
        {" 20240102 ", "", "2024-01-02"},
        {"2024", "1230", "2024 1230"},
        {"", "101010", "10:10:10"},
        {"", "", ""},
        // Texts that are not DICOM dates and times stay as they are.
        {"", "10:10:10", "10:10:10"},
        {"2024.01.02", "", "2024.01.02"},
        {"2024-1-2", "", "2024-1-2"},
        {"", "10h10m10", "10h10m10"},
        {"", "1010101", "1010101"},
        {"", "101010.", "10:10:10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandaloneInfoPanelView::formatDicomDateTime(QString::fromLatin1(c.date), QString::fromLatin1(c.time)),
                  QString::fromLatin1(c.expected))
            << c.date << " / " << c.time;
    }
}

TEST_F(InfoPanelViewTest, FileTextsShowAsPlainTextElidedWithTooltip)
{
    DisplaySet displaySet;
    displaySet.seriesDescription = QStringLiteral("<b>X</b>");
    // A modality of only spaces shows as "-".
    displaySet.modality = QStringLiteral("   ");
    view->updateInformation(displaySet, QString());
    showAndWait(host.get());
    QLabel* name = values.at(SeriesName);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b>X</b>"));
    // The tooltip escapes the brackets so that they show as typed.
    EXPECT_TRUE(name->toolTip().contains(QStringLiteral("&lt;b&gt;X&lt;/b&gt;"))) << name->toolTip().toStdString();
    EXPECT_EQ(value(Modality), QStringLiteral("-"));
    saveShot(host.get(), QStringLiteral("info-plain-text"));

    const QString longName = QStringLiteral("A very long series description that cannot fit into the row at all");
    displaySet.seriesDescription = longName;
    view->updateInformation(displaySet, QString());
    // A description too long for the row is cut to end in an ellipsis, fits the label's width, and
    // keeps the full text as its tooltip.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(name->toolTip(), longName);
}

TEST_F(InfoPanelViewTest, NoteIsEditedConfirmedAndCancelled)
{
    QStringList confirmed;
    // The callback records every confirmed note, in order.
    view->updateSeriesNoteChangedCallback([&confirmed](const QString& note) { confirmed << note; });
    // The second argument makes the note editable, which enables the edit button.
    view->updateSeriesNote(QStringLiteral("first note"), true);
    showAndWait(host.get());
    // The window must be active before the editor can take keyboard focus.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QPushButton* edit = textButton("right.info.edit");
    QPushButton* cancel = textButton("right.info.cancel");
    QPushButton* confirm = textButton("right.info.confirm");
    ASSERT_TRUE(edit && cancel && confirm);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(noteEdit->toPlainText(), QStringLiteral("first note"));

    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_FALSE(noteEdit->isReadOnly());
    EXPECT_TRUE(noteEdit->property("editing").toBool());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_TRUE(noteEdit->hasFocus());
    // Selecting everything makes the typed text replace the old note.
    noteEdit->selectAll();
    QTest::keyClicks(noteEdit, QStringLiteral("  typed note "));
    saveShot(host.get(), QStringLiteral("info-note-editing"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Reported as typed; shown as kept.
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("  typed note ")});
    EXPECT_EQ(noteEdit->toPlainText(), QStringLiteral("  typed note "));
    EXPECT_TRUE(noteEdit->isReadOnly());
    EXPECT_TRUE(edit->isVisible());

    // Cancel brings back the last confirmed note.
    QTest::mouseClick(edit, Qt::LeftButton);
    // Without a selection, the typed text is appended, and cancel then discards it.
    QTest::keyClicks(noteEdit, QStringLiteral(" and more"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(noteEdit->toPlainText(), QStringLiteral("  typed note "));
    // Cancel reports nothing.
    EXPECT_EQ(confirmed.size(), 1);

    // A blank note is reported as typed and leaves the editor empty, placeholder painted.
    QTest::mouseClick(edit, Qt::LeftButton);
    noteEdit->selectAll();
    QTest::keyClicks(noteEdit, QStringLiteral("   "));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(confirmed.last(), QStringLiteral("   "));
    // A blank confirmed note leaves the editor empty, so the placeholder is what gets painted.
    EXPECT_TRUE(noteEdit->toPlainText().isEmpty());
    const QImage shot = saveShot(noteEdit, QStringLiteral("info-note-placeholder"));
    bool placeholderPainted = false;
    for (int y = 0; y < shot.height() && !placeholderPainted; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // Text pixels blend #5F6B76 into the #1F2326 background: bluish grey well above it.
            if (pixel.red() > 0x45 && pixel.blue() > pixel.red()) {
                placeholderPainted = true;
                break;
            }
        }
    }
    EXPECT_TRUE(placeholderPainted);
    // The placeholder is held in wrappedPlaceholderText while QTextEdit's own placeholderText
    // stays empty.
    EXPECT_EQ(noteEdit->wrappedPlaceholderText(), text("right.info.notePlaceholder"));
    EXPECT_TRUE(noteEdit->placeholderText().isEmpty());
}

TEST_F(InfoPanelViewTest, EditDoesNothingWhileTheNoteIsNotEditable)
{
    // Passing false makes the note read-only and disables the edit button.
    view->updateSeriesNote(QStringLiteral("stored"), false);
    showAndWait(host.get());
    QPushButton* edit = textButton("right.info.edit");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->cursor().shape(), Qt::ArrowCursor);
    // A click on the disabled button changes nothing.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(noteEdit->isReadOnly());
    EXPECT_FALSE(textButton("right.info.confirm")->isVisible());
}

TEST_F(InfoPanelViewTest, LanguageChangeResizesTheTextButtons)
{
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("de"));
    view->refreshTexts();
    QPushButton* edit = textButton("right.info.edit");
    ASSERT_TRUE(edit);
    const int advance = edit->fontMetrics().horizontalAdvance(edit->text());
    // The width is max(34, advance + 10): an advance of 40 gives 50, while an advance of 20 keeps
    // 34.
    EXPECT_EQ(edit->width(), std::max(34, advance + 10));
    EXPECT_GT(edit->width(), 34);
    EXPECT_EQ(values.size(), 7);
    showAndWait(host.get());
    saveShot(host.get(), QStringLiteral("info-german"));

    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("zh-Hans"));
    view->refreshTexts();
    // The two-character Chinese label fits within the 34-pixel minimum.
    EXPECT_EQ(textButton("right.info.edit")->width(), 34);
    EXPECT_EQ(textButton("right.info.edit")->text(), QStringLiteral("编辑"));
}
