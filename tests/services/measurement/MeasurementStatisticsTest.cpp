// The statistics JSON text of a stored measurement, written and read back, and the tools'
// display names.

#include "services/measurement/MeasurementStatistics.h"
#include "tests/support/FutureWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using standalone::services::models::MeasurementRecord;
namespace ms = services::measurement;

// The statistics JSON is compact with keys sorted; only the statistics that are present are
// written, and empty text stands for none.
TEST(MeasurementStatisticsJson, WrittenCompactWithSortedKeysAndOnlyWhatIsPresent)
{
    struct Case {
        const char* name;
        std::function<void(MeasurementRecord&)> fill;
        QString json;
    };
    // Whole numbers keep ".0"; doubles use the shortest text that reads back exactly, so 0.1 + 0.2
    // gives 0.30000000000000004 and -1e-7 gives -1e-07; NaN and infinity become null; quotes are
    // escaped and CJK is written as UTF-8. An empty or null unit is treated as absent, so a record
    // with only those gives empty text rather than "{}".
    const QList<Case> cases{
        {"length", [](MeasurementRecord& r) { r.length = 12.5; r.unit = QStringLiteral("mm"); },
         QStringLiteral(R"({"length":12.5,"unit":"mm"})")},
        {"whole numbers keep .0", [](MeasurementRecord& r) { r.length = 25.0; }, QStringLiteral(R"({"length":25.0})")},
        {"shortest round trip", [](MeasurementRecord& r) { r.mean = 0.1 + 0.2; r.min = -1e-7; },
         QStringLiteral(R"({"mean":0.30000000000000004,"min":-1e-07})")},
        {"every key in byte order",
         [](MeasurementRecord& r) {
             // Each value is distinct, so the expected text shows that keys are sorted by byte:
             // "area" comes before "areaUnit".
             r.length = 1; r.width = 2; r.area = 3; r.mean = 4; r.max = 5; r.min = 6; r.stdDev = 7; r.angle = 8;
             r.diameter = 9; r.radius = 10; r.perimeter = 11; r.unit = QStringLiteral("mm");
             r.radiusUnit = QStringLiteral("mm"); r.widthUnit = QStringLiteral("mm"); r.areaUnit = QStringLiteral("mm²");
             r.modalityUnit = QStringLiteral("HU");
         },
         QStringLiteral(R"({"angle":8.0,"area":3.0,"areaUnit":"mm²","diameter":9.0,"length":1.0,"max":5.0,"mean":4.0,)"
                        R"("min":6.0,"modalityUnit":"HU","perimeter":11.0,"radius":10.0,"radiusUnit":"mm","stdDev":7.0,)"
                        R"("unit":"mm","width":2.0,"widthUnit":"mm"})")},
        {"not finite is null", [](MeasurementRecord& r) { r.mean = std::numeric_limits<double>::quiet_NaN(); r.max = INFINITY; },
         QStringLiteral(R"({"max":null,"mean":null})")},
        {"quotes escaped, CJK as UTF-8", [](MeasurementRecord& r) { r.unit = QStringLiteral("毫米 \"x\""); },
         QStringLiteral(R"({"unit":"毫米 \"x\""})")},
        {"nothing present", [](MeasurementRecord&) {}, QString()},
        {"empty units only", [](MeasurementRecord& r) { r.unit = QString(); r.areaUnit = QStringLiteral(""); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementRecord record;
        c.fill(record);
        EXPECT_EQ(ms::statisticsJsonText(record), c.json);
    }
}

// Reading accepts numbers and numeric strings and turns any other scalar or object unit into text.
// Whitespace, text that is not JSON, truncated JSON, or a top-level array or number leaves every
// statistic cleared.
TEST(MeasurementStatisticsJson, ReadBackLeniently)
{
    struct Case {
        const char* text;
        std::optional<double> length;
        QString unit;
        std::optional<double> area;
    };
    const QList<Case> cases{
        {R"({"length":12.5,"unit":"mm"})", 12.5, QStringLiteral("mm"), std::nullopt},
        {R"({"length":"12.5"})", 12.5, QString(), std::nullopt},
        {R"({"length":"twelve","unit":3})", std::nullopt, QStringLiteral("3"), std::nullopt},
        {R"({"length":7,"unit":true,"area":null})", 7.0, QStringLiteral("true"), std::nullopt},
        {R"({"length":[1],"unit":{"a":1},"area":1e2})", std::nullopt, QStringLiteral(R"({"a":1})"), 100.0},
        {R"({"length":false,"other":5})", std::nullopt, QString(), std::nullopt},
        {"  \n ", std::nullopt, QString(), std::nullopt},
        {"not json", std::nullopt, QString(), std::nullopt},
        {R"({"length":12.5)", std::nullopt, QString(), std::nullopt},
        {"[12.5]", std::nullopt, QString(), std::nullopt},
        {"12.5", std::nullopt, QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MeasurementRecord record;
        record.length = 99.0; // replaced by what the text holds
        // Both fields start with values that every case must replace or clear, so leftover data
        // would fail the check.
        record.unit = QStringLiteral("old");
        ms::applyStatisticsJsonText(QString::fromUtf8(c.text), record);
        EXPECT_EQ(record.length, c.length);
        EXPECT_EQ(record.unit, c.unit);
        EXPECT_EQ(record.area, c.area);
        // Mean is never in any input and stays unset.
        EXPECT_FALSE(record.mean.has_value());
    }
}

TEST(MeasurementStatisticsJson, WrittenTextReadsBackToTheSameValues)
{
    MeasurementRecord written;
    // 1/3 needs all its digits, 1e-300 is close to the bottom of the double range, and
    // 123456789.125 is exact in binary; each must read back bit for bit.
    written.length = 1.0 / 3.0;
    written.stdDev = 1e-300;
    written.perimeter = 123456789.125;
    written.areaUnit = QStringLiteral("mm²");
    written.modalityUnit = QStringLiteral("SUV");
    MeasurementRecord read;
    ms::applyStatisticsJsonText(ms::statisticsJsonText(written), read);
    EXPECT_EQ(read.length, written.length);
    EXPECT_EQ(read.stdDev, written.stdDev);
    EXPECT_EQ(read.perimeter, written.perimeter);
    EXPECT_EQ(read.areaUnit, written.areaUnit);
    EXPECT_EQ(read.modalityUnit, written.modalityUnit);
    // statisticsMap holds only the present statistics, keyed in sorted order, and is the same on
    // both sides of the round trip.
    EXPECT_EQ(ms::statisticsMap(read), ms::statisticsMap(written));
    EXPECT_EQ(ms::statisticsMap(read).keys(),
              (QList<QString>{QStringLiteral("areaUnit"), QStringLiteral("length"), QStringLiteral("modalityUnit"),
                              QStringLiteral("perimeter"), QStringLiteral("stdDev")}));
}

TEST(MeasurementStatisticsJson, DisplayNamesOfTheTools)
{
    // Names with no entry, such as Probe or a lower-case length, come back unchanged.
    const QList<std::pair<QString, QString>> names{
        {QStringLiteral("Length"), QStringLiteral("长度")},
        {QStringLiteral("Angle"), QStringLiteral("角度")},
        {QStringLiteral("Bidirectional"), QStringLiteral("双径")},
        {QStringLiteral("CircleROI"), QStringLiteral("圆形 ROI")},
        {QStringLiteral("EllipticalROI"), QStringLiteral("椭圆 ROI")},
        {QStringLiteral("RectangleROI"), QStringLiteral("矩形 ROI")},
        {QStringLiteral("ArrowAnnotate"), QStringLiteral("箭头标注")},
        {QStringLiteral("SplineROI"), QStringLiteral("轮廓")},
        {QStringLiteral("SplineContourSegmentationTool"), QStringLiteral("轮廓")},
        {QStringLiteral("Probe"), QStringLiteral("Probe")},
        {QStringLiteral("length"), QStringLiteral("length")},
    };
    for (const auto& [tool, name] : names) EXPECT_EQ(ms::measurementToolDisplayName(tool), name) << tool.toStdString();
}
