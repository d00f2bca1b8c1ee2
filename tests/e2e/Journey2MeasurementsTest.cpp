// Journey 2: a length on the generated CT and an ellipse ROI on pydicom's CT_small, drawn with
// the mouse; their cards show the values; after a restart both come back with the same values.
#include "render/core/stack/StackViewport.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>

using e2e::Driver;

namespace {

// Each card's values as the user reads them: "key value unit" per value, cards sorted.
QJsonArray cardValues(Driver& driver)
{
    QStringList all;
    for (MeasurementCardWidget* card : e2e::measurementCards(driver)) {
        QStringList values;
        const QList<QLabel*> keys = card->findChildren<QLabel*>(QStringLiteral("measurementValueKeyLabel"));
        const QList<QLabel*> primaries = card->findChildren<QLabel*>(QStringLiteral("measurementValuePrimaryLabel"));
        const QList<QLabel*> units = card->findChildren<QLabel*>(QStringLiteral("measurementValueUnitLabel"));
        for (int i = 0; i < primaries.size(); ++i) {
            values << QStringLiteral("%1 %2 %3")
                          .arg(i < keys.size() ? keys[i]->text() : QString(), primaries[i]->text(),
                               i < units.size() ? units[i]->text() : QString())
                          .simplified();
        }
        all << values.join(QStringLiteral("; "));
    }
    all.sort();
    return QJsonArray::fromStringList(all);
}

void openInCell(Driver& driver, int column, const QString& seriesUid)
{
    // A right click selects the cell without drawing (the right button zooms on a drag).
    Driver::click(driver.cell(1, column), Qt::RightButton, driver.cell(1, column)->rect().center());
    Driver::settle();
    e2e::clickStudyListRow(driver, seriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, seriesUid, 1, column))
        << "cell 1-" << column << " shows " << e2e::cellSeries(driver, 1, column).toStdString();
}

} // namespace

E2E_PHASE(journey2_draw)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    openInCell(driver, 1, e2e::kCtSeriesUid);
    ASSERT_EQ(e2e::measurementCards(driver).size(), 0);

    // A length on the CT, chosen in the tool strip.
    e2e::chooseStripTool(driver, QStringLiteral("length"));
    render::core::StackViewport* ct = driver.cellViewport(1, 1);
    const QPoint centre = ct->rect().center();
    Driver::drag(ct, Qt::LeftButton, centre - QPoint(60, 10), centre + QPoint(50, 30));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 1; })) << "no card for the length";

    // An ellipse ROI on CT_small, opened in the same cell.
    openInCell(driver, 1, e2e::ctSmallSeriesUid());
    e2e::chooseStripTool(driver, QStringLiteral("elliptical"));
    render::core::StackViewport* small = driver.cellViewport(1, 1);
    const QPoint middle = small->rect().center();
    Driver::drag(small, Qt::LeftButton, middle - QPoint(40, 30), middle + QPoint(40, 30));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 2; })) << "no card for the ellipse";
    // Let the statistics arrive on the card.
    Driver::waitFor([&] { return cardValues(driver).size() == 2 && !cardValues(driver).contains(QString()); }, 5000);
    driver.report(QStringLiteral("cards"), cardValues(driver));
    driver.shot(QStringLiteral("drawn"));
}

E2E_PHASE(journey2_restart)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    const int expected = driver.parameter(QStringLiteral("cards")).toInt();
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == expected; }))
        << e2e::measurementCards(driver).size() << " cards after the restart";
    Driver::waitFor([&] { return !cardValues(driver).contains(QString()); }, 5000);
    driver.report(QStringLiteral("cards"), cardValues(driver));
    driver.shot(QStringLiteral("restored"));
}

TEST(Journey2, LengthAndEllipseComeBackWithTheirValues)
{
    e2e::Session session(QStringLiteral("journey2-measurements"));
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;

    const e2e::StartResult drawn = session.start(QStringLiteral("journey2_draw"));
    E2E_EXPECT_STARTED_WELL(drawn);
    const QJsonArray values = drawn.report.value(QStringLiteral("cards")).toArray();
    ASSERT_EQ(values.size(), 2) << drawn.output.toStdString();
    for (const auto& value : values) EXPECT_FALSE(value.toString().isEmpty());

    // The library file holds both, each on its own series, each with its points.
    EXPECT_EQ(session.sql(QStringLiteral("SELECT tool_name || '|' || series_instance_uid FROM standalone_measurements "
                                         "ORDER BY tool_name")),
              (QStringList{QStringLiteral("EllipticalROI|") + e2e::ctSmallSeriesUid(),
                           QStringLiteral("Length|") + e2e::kCtSeriesUid}));
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM standalone_measurement_points")),
              QStringLiteral("2"));

    const e2e::StartResult restored =
        session.start(QStringLiteral("journey2_restart"), {{QStringLiteral("cards"), QStringLiteral("2")}});
    E2E_EXPECT_STARTED_WELL(restored);
    EXPECT_EQ(restored.report.value(QStringLiteral("cards")).toArray(), values);
}
