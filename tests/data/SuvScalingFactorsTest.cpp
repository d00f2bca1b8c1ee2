/*
 * Tests the SUV scaling-factor calculation on rows of PET instance metadata, along with the DICOM
 * date and time readers it relies on. Most cases start from one template row of a BQML series
 * scanned exactly one half-life after injection, so the body-weight factor is the weight in grams
 * over half the dose. Each test copies that row and changes fields to reach one rule: series-level
 * consistency, the order in which failures are reported, the choice of scan and injection time,
 * the units, or the body-size factors. The date and time tests run once per local time zone.
 */
#include "data/dicom/suv/CalculateSuv.h"
#include "data/dicom/suv/SuvDateTime.h"

#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

using namespace data::dicom::calculate_suv;

namespace {

using testsupport::ScopedTimeZone;

// In seconds: 12:00:00 minus 10:10:13.8 is 1 h 49 min 46.2 s, which is 6586.2 s, so the template's
// scan is exactly one half-life after injection.
constexpr double kHalfLife = 6586.2;
// Total dose in Bq; after one half-life it is 185000000, the divisor of kExpectedBodyWeight.
constexpr double kDose = 370000000.0;
// Dose decayed by exactly one half-life: the reference value of every BQML case below.
constexpr double kExpectedBodyWeight = 70000.0 / 185000000.0;

// BQML series; injection (10:10:13.8) lies one half-life before the scan (12:00:00).
InstanceMetadata petRow()
{
    InstanceMetadata row;
    row.correctedImage = QStringLiteral("ATTN\\DECY");
    row.units = QStringLiteral("BQML");
    row.radionuclideHalfLife = kHalfLife;
    row.radionuclideTotalDose = kDose;
    row.decayCorrection = QStringLiteral("START");
    // In kilograms; the expected factors divide 70000, the weight in grams, by the decayed dose.
    row.patientWeight = 70;
    row.seriesDate = QStringLiteral("20200101");
    row.seriesTime = QStringLiteral("120000");
    row.acquisitionDate = QStringLiteral("20200101");
    row.acquisitionTime = QStringLiteral("120000");
    row.radiopharmaceuticalStartTime = QStringLiteral("101013.8");
    return row;
}

QList<InstanceMetadata> series(int count = 3)
{
    // Identical copies keep every series-level field equal, so a test breaks consistency only by
    // changing single rows.
    return QList<InstanceMetadata>(count, petRow());
}

std::string errorOf(const QList<InstanceMetadata>& rows)
{
    // Returns the thrown message so the tests compare exact texts; the text returned without a
    // throw is one no case expects, so a missing error fails the comparison.
    try {
        calculateSUVScalingFactors(rows);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

void expectRelativelyNear(double actual, double expected)
{
    // The tolerance scales with the expected value: for kExpectedBodyWeight, about 3.78e-4, it is
    // about 3.8e-13.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-9);
}

} // namespace

TEST(SuvScalingFactors, EmptyInputGivesEmptyResult)
{
    // No rows is not an error; the result is simply empty.
    EXPECT_TRUE(calculateSUVScalingFactors({}).isEmpty());
}

TEST(SuvScalingFactors, BodyWeightAfterOneHalfLifeForEveryRow)
{
    // One factor set comes back per input row, in the same order.
    const QList<ScalingFactors> factors = calculateSUVScalingFactors(series(3));
    ASSERT_EQ(factors.size(), 3);
    for (const ScalingFactors& f : factors) {
        expectRelativelyNear(f.suvbw, kExpectedBodyWeight);
        // The template has no patient size or sex, so only the body-weight factor is present.
        EXPECT_FALSE(f.suvbsa.has_value());
        EXPECT_FALSE(f.suvlbm.has_value());
        EXPECT_FALSE(f.suvlbmJanmahasatian.has_value());
    }
}

TEST(SuvScalingFactors, CorrectedImageNeedsBothFlagsInFirstRow)
{
    QList<InstanceMetadata> rows = series(2);
    for (auto& row : rows)
        row.correctedImage = QStringLiteral("DECY\\ATTN");
    // The order of the flags does not matter; DECY\\ATTN passes as well.
    EXPECT_EQ(calculateSUVScalingFactors(rows).size(), 2);

    // Only the first row is checked for the flags; the rest must then carry the same text.
    rows[1].correctedImage = QStringLiteral("NORM");
    // A later row with different text is reported as a series mismatch, not as a missing-flag
    // error.
    EXPECT_EQ(errorOf(rows), "The set of instances does not appear to come from one Series. Every instance "
                             "must have identical values for series-level metadata properties");
}

TEST(SuvScalingFactors, Failures)
{
    struct Case {
        const char* name;
        // Mutates a fresh three-row series to reach exactly one failure.
        std::function<void(QList<InstanceMetadata>&)> change;
        std::string message;
    };
    const std::string notOneSeries = "The set of instances does not appear to come from one Series. Every "
                                     "instance must have identical values for series-level metadata properties";
    const std::string cnts = "Units are in CNTS, but PhilipsPETPrivateGroup has invalid values";
    // Several cases pin the order of checks: weight is checked before dose, and zeroing both dose
    // and half-life reports the dose. A start time 1 ms after the 12:00 scan gives a negative
    // decay time. Whitespace-only start texts count as absent. The three CNTS cases share one
    // message.
    const Case cases[] = {
        {"attn only", [](auto& r) { for (auto& x : r) x.correctedImage = "ATTN"; },
         "CorrectedImage must contain \"ATTN\" and \"DECY\": ATTN"},
        {"flags are case-sensitive", [](auto& r) { for (auto& x : r) x.correctedImage = "attn\\decy"; },
         "CorrectedImage must contain \"ATTN\" and \"DECY\": attn\\decy"},
        {"series time differs", [](auto& r) { r[1].seriesTime = "120001"; }, notOneSeries},
        {"patient size only in one row", [](auto& r) { r[2].patientSize = 1.8; }, notOneSeries},
        {"weight missing", [](auto& r) { for (auto& x : r) x.patientWeight = 0; },
         "PatientWeight value is missing. It is not possible to calculate the SUV factors"},
        {"weight checked before dose", [](auto& r) { for (auto& x : r) { x.patientWeight = 0; x.radionuclideTotalDose = 0; } },
         "PatientWeight value is missing. It is not possible to calculate the SUV factors"},
        {"dose missing", [](auto& r) { for (auto& x : r) { x.radionuclideTotalDose = 0; x.radionuclideHalfLife = 0; } },
         "calculateDecayCorrection : RadionuclideTotalDose value not found."},
        {"half-life missing", [](auto& r) { for (auto& x : r) x.radionuclideHalfLife = 0; },
         "calculateDecayCorrection : RadionuclideHalfLife value not found."},
        {"injection after scan", [](auto& r) { for (auto& x : r) x.radiopharmaceuticalStartTime = "120000.001"; },
         "Decay time cannot be less than zero"},
        {"no start time", [](auto& r) { for (auto& x : r) x.radiopharmaceuticalStartTime.reset(); },
         "Invalid SUV start time input"},
        {"blank start texts", [](auto& r) { for (auto& x : r) { x.radiopharmaceuticalStartTime = "  "; x.radiopharmaceuticalStartDateTime = " "; } },
         "Invalid SUV start time input"},
        {"start date-time of a date only",
         [](auto& r) { for (auto& x : r) x.radiopharmaceuticalStartDateTime = "20200101"; },
         "invalid TM field radiopharmaceuticalStartDateTime: ''"},
        {"start date-time too short",
         [](auto& r) { for (auto& x : r) x.radiopharmaceuticalStartDateTime = "2020"; },
         "invalid DT field radiopharmaceuticalStartDateTime: dateTime not defined."},
        {"series date of seven digits", [](auto& r) { for (auto& x : r) x.seriesDate = "2020011"; },
         "invalid DA '2020011'"},
        {"series date not in the calendar", [](auto& r) { for (auto& x : r) x.seriesDate = "20200230"; },
         "invalid DA '20200230'"},
        {"series time of one digit", [](auto& r) { for (auto& x : r) x.seriesTime = "1"; },
         "invalid TM field seriesTime: '1'"},
        {"acquisition hour 25", [](auto& r) { r[1].acquisitionTime = "2500"; },
         "invalid TM field acquisitionTime: '2500'"},
        {"acquisition from year 3000 on", [](auto& r) { for (auto& x : r) x.acquisitionDate = "30000101"; },
         "Earliest acquisition time or date could not be parsed."},
        {"unknown units", [](auto& r) { for (auto& x : r) x.units = "bqml"; }, "Units has an invalid value: bqml"},
        {"counts without Philips values", [](auto& r) { for (auto& x : r) x.units = "CNTS"; }, cnts},
        {"counts with mixed Philips values",
         [](auto& r) {
             for (auto& x : r) x.units = "CNTS";
             // Rows 0 and 2 carry only the first value and row 1 only the second; this mix is
             // refused with the CNTS message.
             r[0].philipsPETPrivateGroup = PhilipsPETPrivateGroup{0.5, std::nullopt};
             r[1].philipsPETPrivateGroup = PhilipsPETPrivateGroup{std::nullopt, 2.0};
             r[2].philipsPETPrivateGroup = PhilipsPETPrivateGroup{0.5, std::nullopt};
         },
         cnts},
        {"counts with a zero SUV scale factor",
         [](auto& r) { for (auto& x : r) { x.units = "CNTS"; x.philipsPETPrivateGroup = PhilipsPETPrivateGroup{0.0, 2.0}; } },
         cnts},
        {"invalid sex", [](auto& r) { for (auto& x : r) { x.patientSize = 1.75; x.patientSex = " O "; } },
         "PatientSex is an invalid value: O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the series so that one case's changes do not leak into the next.
        QList<InstanceMetadata> rows = series(3);
        c.change(rows);
        EXPECT_EQ(errorOf(rows), c.message);
    }
}

TEST(SuvScalingFactors, RowsDifferingOnlyInAcquisitionTimeAreOneSeries)
{
    QList<InstanceMetadata> rows = series(3);
    // Row 1 keeps 12:00:00, so the earliest acquisition equals the series time.
    rows[0].acquisitionTime = QStringLiteral("120500");
    rows[2].acquisitionTime = QStringLiteral("121000");
    // The series time is not later than the earliest acquisition, so it stays the scan time.
    const auto factors = calculateSUVScalingFactors(rows);
    ASSERT_EQ(factors.size(), 3);
    for (const auto& f : factors)
        expectRelativelyNear(f.suvbw, kExpectedBodyWeight);
}

TEST(SuvScalingFactors, ScanTimeRules)
{
    // Series time (12:30) later than the earliest acquisition (12:15).
    QList<InstanceMetadata> rows = series(2);
    for (auto& row : rows)
        row.seriesTime = QStringLiteral("123000");
    rows[0].acquisitionTime = QStringLiteral("121500");
    rows[1].acquisitionTime = QStringLiteral("122000");

    // Without the GE value the earliest acquisition is the scan time: 15 minutes past one half-life.
    const double seconds = kHalfLife + 15 * 60;
    // 6586.2 + 900 s is about 1.137 half-lives, so the dose decays to about 168.3e6 Bq and the
    // factor is about 4.16e-4.
    const double expected = 70000.0 / (kDose * std::pow(2.0, -seconds / kHalfLife));
    // Row 1's own acquisition is 12:20, yet the factor uses the series-wide earliest time, 12:15
    // from row 0.
    expectRelativelyNear(calculateSUVScalingFactors(rows).at(1).suvbw, expected);

    // With it, the GE post-injection date-time is taken.
    rows[0].gePrivatePostInjectionDateTime = QStringLiteral("20200101120000");
    expectRelativelyNear(calculateSUVScalingFactors(rows).at(0).suvbw, kExpectedBodyWeight);
}

TEST(SuvScalingFactors, StartDateTimeWinsOverStartTime)
{
    QList<InstanceMetadata> rows = series(1);
    // The start time alone would give one second of decay; the result of exactly one half-life
    // shows the date-time's 10:10:13.8 is used instead.
    rows[0].radiopharmaceuticalStartTime = QStringLiteral("115959");
    rows[0].radiopharmaceuticalStartDateTime = QStringLiteral("20200101101013.8");
    expectRelativelyNear(calculateSUVScalingFactors(rows).at(0).suvbw, kExpectedBodyWeight);

    // Injected on the previous day: a full day of decay.
    rows[0].radiopharmaceuticalStartDateTime = QStringLiteral("20191231120000");
    // From 2019-12-31 12:00 to 2020-01-01 12:00 is 86400 s, about 13.1 half-lives, so the date
    // must be honoured, not just the time of day.
    const double expected = 70000.0 / (kDose * std::pow(2.0, -86400.0 / kHalfLife));
    expectRelativelyNear(calculateSUVScalingFactors(rows).at(0).suvbw, expected);
}

TEST(SuvScalingFactors, UnitsRules)
{
    QList<InstanceMetadata> rows = series(2);
    for (auto& row : rows)
        row.units = QStringLiteral("GML");
    // With GML the factor is exactly 1.0, with no weight or decay involved.
    for (const auto& f : calculateSUVScalingFactors(rows))
        EXPECT_EQ(f.suvbw, 1.0);

    // Philips SUV scale factors are taken as they are, row by row.
    for (auto& row : rows)
        row.units = QStringLiteral("CNTS");
    rows[0].philipsPETPrivateGroup = PhilipsPETPrivateGroup{0.25, 9.0};
    rows[1].philipsPETPrivateGroup = PhilipsPETPrivateGroup{0.5, std::nullopt};
    auto factors = calculateSUVScalingFactors(rows);
    // Row 0 also carries 9.0 in the second value; the first value alone decides its factor.
    EXPECT_EQ(factors.at(0).suvbw, 0.25);
    EXPECT_EQ(factors.at(1).suvbw, 0.5);

    // Activity concentration factors go through weight and decay.
    rows[0].philipsPETPrivateGroup = PhilipsPETPrivateGroup{std::nullopt, 2.0};
    rows[1].philipsPETPrivateGroup = PhilipsPETPrivateGroup{std::nullopt, 3.0};
    factors = calculateSUVScalingFactors(rows);
    // With only the second value, that value multiplies the body-weight factor of weight over
    // decayed dose.
    expectRelativelyNear(factors.at(0).suvbw, 2.0 * kExpectedBodyWeight);
    expectRelativelyNear(factors.at(1).suvbw, 3.0 * kExpectedBodyWeight);
}

TEST(SuvScalingFactors, BodySizeFactors)
{
    // 70 kg, 1.75 m. Lean body mass after James: men 1.10 W - 128 (W/H)^2, women 1.07 W - 148 (W/H)^2.
    struct Case {
        const char* sex;
        double james;
        double janmahasatian;
    };
    // Expected surface area in square centimetres: 0.007184 × 70^0.425 × 175^0.725 × 10000, about
    // 1.848 m².
    const double bsa = 18481.43018121346;
    // James with H in cm: men 77 − 128 × 0.16 = 56.52 and women 74.9 − 148 × 0.16 = 51.22. The
    // last values equal 9270·W/(6680 + 216·BMI) and 9270·W/(8780 + 244·BMI) with BMI 22.857. " F "
    // shows the sex text is trimmed.
    const Case cases[] = {{"M", 56.52, 55.857107722577474}, {" F ", 51.22, 45.19701492537313}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sex);
        QList<InstanceMetadata> rows = series(2);
        for (auto& row : rows) {
            row.patientSize = 1.75;
            row.patientSex = QString::fromLatin1(c.sex);
        }
        for (const auto& f : calculateSUVScalingFactors(rows)) {
            expectRelativelyNear(f.suvbw, kExpectedBodyWeight);
            ASSERT_TRUE(f.suvbsa && f.suvlbm && f.suvlbmJanmahasatian);
            expectRelativelyNear(*f.suvbsa, bsa / 185000000.0);
            // Lean masses are in kilograms, so they are turned into grams before dividing by the
            // decayed dose.
            expectRelativelyNear(*f.suvlbm, c.james * 1000.0 / 185000000.0);
            expectRelativelyNear(*f.suvlbmJanmahasatian, c.janmahasatian * 1000.0 / 185000000.0);
        }
    }
}

TEST(SuvScalingFactors, SizeWithoutSexGivesOnlySurfaceArea)
{
    QList<InstanceMetadata> rows = series(1);
    // Height without a sex gives surface area, but neither lean-body-mass factor.
    rows[0].patientSize = 1.75;
    const auto f = calculateSUVScalingFactors(rows).at(0);
    ASSERT_TRUE(f.suvbsa.has_value());
    EXPECT_FALSE(f.suvlbm.has_value());
    EXPECT_FALSE(f.suvlbmJanmahasatian.has_value());
}

TEST(SuvScalingFactors, ZeroSizeIsTreatedAsUnknown)
{
    // A height of 0 would give an infinite James factor and a zero surface-area factor.
    QList<InstanceMetadata> rows = series(1);
    rows[0].patientSize = 0.0;
    // A sex is given, so the missing lean-body-mass factors come from the zero height alone.
    rows[0].patientSex = QStringLiteral("M");
    const auto f = calculateSUVScalingFactors(rows).at(0);
    expectRelativelyNear(f.suvbw, kExpectedBodyWeight);
    EXPECT_FALSE(f.suvbsa.has_value());
    EXPECT_FALSE(f.suvlbm.has_value());
    EXPECT_FALSE(f.suvlbmJanmahasatian.has_value());
}

// Date and time reading is always UTC; these run under more than one local zone.
class SuvDateTimeZones : public ::testing::TestWithParam<const char*> {
protected:
    // Each test keeps the parameter's zone for its whole run; TearDown destroys the holder before
    // the next parameter starts.
    void SetUp() override { zone_ = std::make_unique<ScopedTimeZone>(GetParam()); }
    void TearDown() override { zone_.reset(); }
    std::unique_ptr<ScopedTimeZone> zone_;
};

TEST_P(SuvDateTimeZones, TimeTexts)
{
    struct Case {
        const char* text;
        QTime expected;
    };
    // Fractions are kept to milliseconds: .5 becomes 500 ms and .123456 becomes 123 ms. A text of
    // only an hour means that hour on the minute.
    const Case cases[] = {
        {"12", QTime(12, 0)},
        {"1230", QTime(12, 30)},
        {"123045", QTime(12, 30, 45)},
        {"123045.5", QTime(12, 30, 45, 500)},
        {"123045.123456", QTime(12, 30, 45, 123)},
        {"101013.8", QTime(10, 10, 13, 800)},
        // The colon form of older files reads as the same time.
        {"12:30:00", QTime(12, 30, 0)},
        {"12:30", QTime(12, 30, 0)},
        {"12:30:45.25", QTime(12, 30, 45, 250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime read = readDateAndTime(QStringLiteral("20200315"), QString::fromLatin1(c.text),
                                               QStringLiteral("d"), QStringLiteral("t"));
        EXPECT_EQ(read.timeSpec(), Qt::UTC);
        EXPECT_EQ(read.date(), QDate(2020, 3, 15));
        EXPECT_EQ(read.time(), c.expected);
        // Comparing epoch milliseconds, not just fields, shows the text was read as UTC whatever
        // the local zone is.
        EXPECT_EQ(read.toMSecsSinceEpoch(),
                  QDateTime(QDate(2020, 3, 15), c.expected, Qt::UTC).toMSecsSinceEpoch());
    }
    // One digit is not a valid hour, and minute 61 is out of range in the colon form too.
    EXPECT_THROW(readDateAndTime("20200315", "1", "d", "t"), std::runtime_error);
    EXPECT_THROW(readDateAndTime("20200315", "12:61", "d", "t"), std::runtime_error);
}

TEST_P(SuvDateTimeZones, DateTimeTexts)
{
    // 02:30 on this day does not exist in Europe/Berlin local time, where clocks jump from 02:00
    // to 03:00; read as UTC, it is still valid.
    const QDateTime expected(QDate(2021, 3, 28), QTime(2, 30, 15), Qt::UTC);
    EXPECT_EQ(readDateTime(QStringLiteral("20210328023015"), "f"), expected);
    // An offset after a full time is ignored.
    EXPECT_EQ(readDateTime(QStringLiteral("20210328023015+0100"), "f"), expected);
    // A fraction of zero and a negative offset are dropped the same way.
    EXPECT_EQ(readDateTime(QStringLiteral("20210328023015.000000-0500"), "f"), expected);
}

TEST_P(SuvDateTimeZones, DecayIgnoresLocalDaylightSaving)
{
    // 01:30 to 03:30 on the day Central European clocks jump forward is two hours in UTC.
    QList<InstanceMetadata> rows = series(1);
    // A two-hour half-life makes 01:30 to 03:30 UTC exactly one half-life; on Berlin's clock that
    // span is one hour, which would give a different factor.
    rows[0].radionuclideHalfLife = 7200;
    rows[0].seriesDate = rows[0].acquisitionDate = QStringLiteral("20210328");
    rows[0].seriesTime = rows[0].acquisitionTime = QStringLiteral("033000");
    rows[0].radiopharmaceuticalStartTime = QStringLiteral("013000");
    expectRelativelyNear(calculateSUVScalingFactors(rows).at(0).suvbw, kExpectedBodyWeight);
}

INSTANTIATE_TEST_SUITE_P(Zones, SuvDateTimeZones, ::testing::Values("UTC", "Europe/Berlin"),
                         [](const auto& info) {
                             // '/' cannot appear in a test name, so Europe/Berlin becomes
                             // Europe_Berlin.
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '/') ch = '_';
                             return name;
                         });
