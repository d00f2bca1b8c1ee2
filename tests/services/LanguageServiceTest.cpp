/*
 * Tests the process-wide language service: its fixed option list, how it normalises system and
 * configured language strings, the change flag returned when a configured language is applied, key
 * lookup, and placeholder and count formatting. The fixture saves the configured language in SetUp
 * and restores it in TearDown, so a test that switches languages does not leak into the next one.
 * Tests that depend on the system's interface languages re-run this same binary as a child process
 * with a chosen LANGUAGE. The child runs only the disabled probe test, which prints
 * "probe:name=value" lines that the parent parses into a map and checks.
 */
#include "services/language/LanguageService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariantList>

#include <cstdio>

namespace {

using services::LanguageService;

// Restores the configured language after each test: the service is process-wide.
class LanguageServiceTest : public ::testing::Test {
protected:
    // Saves the configured value rather than the active one, so a saved "auto" is restored as
    // "auto" and resolves against the system again instead of pinning the language it resolved to.
    void SetUp() override { saved_ = LanguageService::instance().configuredLanguage(); }
    // The returned change flag is ignored here; only the restored state matters.
    void TearDown() override { LanguageService::instance().applyConfiguredLanguage(saved_); }

    // Static helper so test bodies can write service() instead of repeating the instance() call;
    // every call reaches the same instance.
    static LanguageService& service() { return LanguageService::instance(); }

private:
    QString saved_;
};

TEST_F(LanguageServiceTest, LanguageOptionsListTenCodesWithFixedLabels)
{
    // EXPECT_EQ on a QList compares element by element, so both the order of the ten codes and
    // each label are pinned. The order after "auto" is the same as the language columns of the
    // text table, zh-Hans first and ko last.
    const QList<QPair<QString, QString>> expected = {
        {"auto", "跟随系统"}, {"zh-Hans", "简体中文"}, {"en", "English"},  {"ja", "日本語"},
        {"zh-Hant", "繁體中文"}, {"es", "Español"},     {"fr", "Français"}, {"de", "Deutsch"},
        {"pt", "Português"},     {"ko", "한국어"},
    };
    EXPECT_EQ(LanguageService::languageOptions(), expected);
}

TEST_F(LanguageServiceTest, NormalizedSystemLanguageUsesPrefixRules)
{
    // The cases pin these rules: a Traditional Chinese region (TW, HK, MO) or an explicit Hant
    // script gives zh-Hant; an explicit Hans script wins over a Traditional region (zh-Hans-HK
    // gives zh-Hans); bare Chinese gives zh-Hans. Case, '_' versus '-' and surrounding spaces do
    // not matter, and matching is by prefix ("english" gives en). Unsupported, blank or "C" input
    // gives an empty string.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"zh_TW", "zh-Hant"},      {"zh-HK", "zh-Hant"},    {"zh-MO", "zh-Hant"},   {"zh-Hant-TW", "zh-Hant"},
        {"zh_Hant_TW", "zh-Hant"}, {"zh-Hans-HK", "zh-Hans"}, {"zh-CN", "zh-Hans"}, {"ZH", "zh-Hans"},
        {"zh", "zh-Hans"},         {"en-US", "en"},          {"EN_gb", "en"},        {"english", "en"},
        {"  ja-JP  ", "ja"},       {"pt-BR", "pt"},          {"ko-KR", "ko"},        {"de-CH", "de"},
        {"fr_CA", "fr"},           {"es-419", "es"},         {"nl-NL", ""},          {"", ""},
        {"   ", ""},               {"C", ""},
    };
    for (const auto& c : cases) {
        // Streaming the raw name into the failure message identifies which case failed inside the
        // loop.
        EXPECT_EQ(LanguageService::normalizedSystemLanguage(QString::fromUtf8(c.name)), QString::fromUtf8(c.code))
            << c.name;
    }
}

TEST_F(LanguageServiceTest, NormalizedConfiguredLanguageFallsBackToAuto)
{
    // Unlike the system rule, a blank or unsupported value comes back as "auto" rather than empty,
    // and "auto" itself is accepted in any case and with surrounding spaces. Region suffixes are
    // dropped as with system names (de-CH gives de).
    const struct {
        const char* value;
        const char* code;
    } cases[] = {
        {"", "auto"},        {"   ", "auto"},       {"auto", "auto"},    {" auto ", "auto"},
        {"AUTO", "auto"},    {"nl", "auto"},        {"de-CH", "de"},     {"ja-JP", "ja"},
        {"zh_TW", "zh-Hant"}, {"pt-BR", "pt"},      {"zh-Hans", "zh-Hans"}, {"zh-Hant", "zh-Hant"},
        {"ko", "ko"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageService::normalizedConfiguredLanguage(QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.code))
            << c.value;
    }
}

TEST_F(LanguageServiceTest, ApplyReportsOnlyChangesOfTheActiveLanguage)
{
    // The result is ignored; this only sets a known start that differs from "de", so the next call
    // must report a change.
    service().applyConfiguredLanguage("ja");
    EXPECT_TRUE(service().applyConfiguredLanguage("de"));
    EXPECT_EQ(service().configuredLanguage(), "de");
    EXPECT_EQ(service().activeLanguage(), "de");

    // Applying the value that is already configured changes nothing, so the flag is false.
    EXPECT_FALSE(service().applyConfiguredLanguage("de"));
    // A different stored value that names the same language changes nothing visible.
    EXPECT_FALSE(service().applyConfiguredLanguage(" de-CH "));
    // What is stored is the normalised code, not the raw " de-CH " that was passed in.
    EXPECT_EQ(service().configuredLanguage(), "de");

    // zh_TW is normalised before it is stored, and the active language moves with it, so the flag
    // is true.
    EXPECT_TRUE(service().applyConfiguredLanguage("zh_TW"));
    EXPECT_EQ(service().configuredLanguage(), "zh-Hant");
    EXPECT_EQ(service().activeLanguage(), "zh-Hant");
}

TEST_F(LanguageServiceTest, UnsupportedValueIsConfiguredAsAutoAndResolvedAgainstTheSystem)
{
    // nl-NL is unsupported, so it is stored as "auto". The active language is then compared with
    // resolveSystemLanguage rather than a fixed code, because in this process it depends on the
    // environment the tests were started in.
    service().applyConfiguredLanguage("nl-NL");
    EXPECT_EQ(service().configuredLanguage(), "auto");
    EXPECT_EQ(service().activeLanguage(), LanguageService::resolveSystemLanguage());
}

TEST_F(LanguageServiceTest, TextReadsTheColumnOfTheActiveLanguage)
{
    // The expected texts are the nine language cells of the top.leftPanel row; the table test pins
    // the same row in kFullRows.
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"en", "Left"}, {"zh-Hans", "左栏"}, {"ko", "왼쪽"},  {"ja", "左"},    {"zh-Hant", "左欄"},
        {"es", "Izq"},  {"fr", "Gche"},     {"de", "Links"}, {"pt", "Esq"},
    };
    for (const auto& c : cases) {
        // Each iteration switches language before the lookup, so the order of the cases does not
        // affect the result.
        service().applyConfiguredLanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(service().text("top.leftPanel"), QString::fromUtf8(c.text)) << c.language;
    }
}

TEST_F(LanguageServiceTest, KeyWithoutRowComesBackUnchanged)
{
    service().applyConfiguredLanguage("en");
    // Lookup is exact: a different case, a leading or trailing space, a bare family name and the
    // empty key all miss, and a miss returns the key itself. A toolName key without a row misses
    // like any other key.
    for (const QString& key : {QString("no.such.key"), QString("top.LeftPanel"), QString("top.leftPanel "),
                              QString(" top.leftPanel"), QString("top"), QString(""),
                              QString("toolName.SplineContourSegmentationTool")}) {
        EXPECT_EQ(service().text(key), key);
    }
    // A toolName key that does have a row resolves, so the misses above come from the missing row,
    // not from the prefix.
    EXPECT_EQ(service().text("toolName.Length"), "Length");
}

TEST_F(LanguageServiceTest, FormatTextFillsNumberedPlaceholders)
{
    service().applyConfiguredLanguage("en");
    const struct {
        const char* key;
        QVariantList arguments;
        const char* text;
    } cases[] = {
        {"left.count.seriesImages", {3, 120}, "3 series / 120 images"},
        {"left.count.studySeriesImages", {2, 3, 40}, "2 studies / 3 series / 40 images"},
        {"settings.storage.summary", {2, 3, 40, 5, 41, "1.5 MB"},
         "Currently 2 studies / 3 series / 40 instances / 5 markers, 41 local files, total size 1.5 MB."},
        {"left.cache.progress", {42}, "Caching 42%"},
        {"segmentation3d.detailsWithCount", {2}, "Details  2 labels"},
        {"segmentation3d.labelFallback", {7}, "Label #7"},
        // Fewer arguments than placeholders: the higher ones stay.
        {"dialog.message.dicomFilesExported", {3}, "Exported 3 DICOM files: %2"},
        // Extra arguments are ignored.
        {"left.count.images", {4, 9}, "4 images"},
        {"top.leftPanel", {1}, "Left"},
        // A key without a row is its own text, placeholders included.
        {"Saved to %1", {"/tmp/a.png"}, "Saved to /tmp/a.png"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1 and %1 then %3", {"x", "y"}, "x and x then y"},
        {"100% of %1", {"it"}, "100% of it"},
        {"no placeholder", {"x"}, "no placeholder"},
        {"%1", {2.5}, "2.5"},
        // Only ASCII numbers from 1 up are placeholders.
        {"%0 %１ %1", {"a"}, "%0 %１ a"},
    };
    // Worked case: "%2 before %1" with {"a", "b"} puts argument 2 first and gives "b before a". A
    // '%' that is not followed by a digit, as in "100% of %1", stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(service().formatText(QString::fromUtf8(c.key), c.arguments), QString::fromUtf8(c.text)) << c.key;
    }
}

TEST_F(LanguageServiceTest, FormatTextDoesNotFillPlaceholdersInsideArguments)
{
    service().applyConfiguredLanguage("en");
    // Substitution is a single pass over the template: the argument "%2" is inserted literally and
    // is not filled by argument 2 afterwards, so this gives "Exported %2 DICOM files: 5".
    EXPECT_EQ(service().formatText("dialog.message.dicomFilesExported", {"%2", 5}), "Exported %2 DICOM files: 5");
    // The first argument "%1%2" is kept literally, and only the template's own %2 takes "b".
    EXPECT_EQ(service().formatText("%1 / %2", {"%1%2", "b"}), "%1%2 / b");

    service().applyConfiguredLanguage("zh-Hans");
    // The same holds for a path argument that contains placeholders, in a template whose text is
    // Chinese.
    EXPECT_EQ(service().formatText("dialog.message.dicomFilesExported", {12, "/tmp/%1/Series-%2.zip"}),
              QString::fromUtf8("已导出 12 个 DICOM 文件：/tmp/%1/Series-%2.zip"));
    EXPECT_EQ(service().formatText("settings.storage.summary", {"%2", "b", "c", "d", "e", "1.5 MB"}),
              QString::fromUtf8("当前共 %2 个检查 / b 个序列 / c 条实例 / d 条标记，本地文件 e 个，文件大小 1.5 MB。"));
}

// One takes the singular text where the language has one: 1 in English, German and Spanish, 0
// and 1 in French and Portuguese, never in Chinese, Japanese and Korean.
TEST_F(LanguageServiceTest, CountsTakeTheLanguagesSingularForm)
{
    // The count is qint64, so a negative count is allowed; -1 in English takes the plural form.
    const struct {
        const char* language;
        qint64 count;
        const char* text;
    } cases[] = {
        {"en", 1, "1 label"},    {"en", 0, "0 labels"},      {"en", 2, "2 labels"},     {"en", -1, "-1 labels"},
        {"de", 1, "1 Label"},    {"de", 21, "21 Labels"},    {"es", 1, "1 etiqueta"},   {"es", 0, "0 etiquetas"},
        {"fr", 0, "0 libellé"},  {"fr", 1, "1 libellé"},     {"fr", 2, "2 libellés"},   {"pt", 1, "1 rótulo"},
        {"pt", 0, "0 rótulo"},   {"pt", 3, "3 rótulos"},     {"zh-Hans", 1, "1 个标签"}, {"ja", 1, "1 ラベル"},
        {"zh-Hant", 1, "1 個標籤"}, {"ko", 1, "라벨 1개"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels every failure with the language and count of the current case.
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        service().applyConfiguredLanguage(QString::fromUtf8(c.language));
        // With no argument list, the count is the only argument and fills %1; the count also
        // selects the singular row where one applies.
        EXPECT_EQ(service().formatCountText("right.segmentation.labelCount", c.count), QString::fromUtf8(c.text));
    }

    // The count need not be the first argument; a key without a singular row, or no row at all,
    // is formatted as it is.
    service().applyConfiguredLanguage("de");
    // With an explicit list, the count only selects the singular row and the list fills the
    // placeholders; here 1 in German selects the singular file text.
    EXPECT_EQ(service().formatCountText("dialog.message.dicomFilesExported", 1, {1, "/tmp/a.zip"}),
              QString::fromUtf8("1 DICOM-Datei exportiert: /tmp/a.zip"));
    // left.cache.progress has no singular row, so counting gives the same text as plain formatting
    // with the count as the only argument.
    EXPECT_EQ(service().formatCountText("left.cache.progress", 1), service().formatText("left.cache.progress", {1}));
    // A key without a row comes back unchanged, as with text().
    EXPECT_EQ(service().formatCountText("no.such.key", 1), "no.such.key");
}

// The system's interface languages are read by the toolkit once per process, so each case runs
// the probe below in a child process with its own LANGUAGE.
QMap<QString, QString> runSystemLanguageProbe(const QString& language)
{
    // Starts from the parent's environment, then removes LC_ALL and LC_MESSAGES and pins LANG to
    // C, so that between cases only LANGUAGE varies.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    environment.insert("LANG", "C");
    // The offscreen platform plugin lets the child start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A null QString, passed for the nullptr case, removes LANGUAGE altogether instead of setting
    // it to an empty value.
    if (language.isNull()) {
        environment.remove("LANGUAGE");
    } else {
        environment.insert("LANGUAGE", language);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // Re-runs this executable with disabled tests enabled and filtered down to the probe, so the
    // child only prints the probe lines.
    process.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_LanguageServiceSystemProbe.*"});
    QMap<QString, QString> values;
    // After 60 seconds the child is killed and reaped, and an empty map is returned; a child that
    // never starts also gives an empty map. Callers treat an empty map as a failure with
    // ASSERT_FALSE.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return values;
    }
    // Only standard output is read. The test framework's own lines lack the "probe:" prefix and
    // are skipped below.
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith("probe:")) {
            const qsizetype equals = line.indexOf('=');
            // "probe:" is 6 characters, so the key runs from index 6 to the first '=' and the
            // value is everything after it. For example, "probe:resolved=zh-Hant" stores "zh-Hant"
            // under "resolved".
            values.insert(line.mid(6, equals - 6), line.mid(equals + 1));
        }
    }
    return values;
}

TEST(LanguageServiceSystemTest, AutoFollowsTheSystemLanguages)
{
    // LANGUAGE can hold a colon-separated list, and the first supported entry decides
    // ("nl_NL:fr_CA:en_US" gives fr). With no supported entry, or with LANGUAGE unset and LANG=C,
    // resolution falls back to zh-Hans.
    const struct {
        const char* language; // nullptr: LANGUAGE unset, LANG=C
        const char* resolved;
        const char* leftPanel;
    } cases[] = {
        {"zh_TW", "zh-Hant", "左欄"},
        {"zh_HK", "zh-Hant", "左欄"},
        {"zh_CN", "zh-Hans", "左栏"},
        {"pt_BR", "pt", "Esq"},
        {"nl_NL:fr_CA:en_US", "fr", "Gche"},
        {"nl_NL", "zh-Hans", "左栏"},
        {nullptr, "zh-Hans", "左栏"},
    };
    for (const auto& c : cases) {
        const QString language = c.language ? QString::fromUtf8(c.language) : QString();
        const QMap<QString, QString> probe = runSystemLanguageProbe(language);
        SCOPED_TRACE(c.language ? c.language : "(unset)");
        // ASSERT ends the test here, since every later check would only compare against missing
        // values.
        ASSERT_FALSE(probe.isEmpty());
        EXPECT_EQ(probe.value("resolved"), QString::fromUtf8(c.resolved));
        // After "auto" is applied, the configured value stays "auto" while the active language and
        // the looked-up text follow the resolved system language.
        EXPECT_EQ(probe.value("autoConfigured"), "auto");
        EXPECT_EQ(probe.value("autoActive"), QString::fromUtf8(c.resolved));
        EXPECT_EQ(probe.value("autoText"), QString::fromUtf8(c.leftPanel));
    }
}

TEST(LanguageServiceSystemTest, FreshInstanceStartsInSimplifiedChinese)
{
    // An English system is used so that the fresh default (active zh-Hans) differs from what
    // "auto" resolves to.
    const QMap<QString, QString> probe = runSystemLanguageProbe("en_US");
    ASSERT_FALSE(probe.isEmpty());
    EXPECT_EQ(probe.value("initialConfigured"), "auto");
    EXPECT_EQ(probe.value("initialActive"), "zh-Hans");
    EXPECT_EQ(probe.value("initialText"), QString::fromUtf8("左栏"));
    // zh-Hans is already active, so applying it reports no change even though the configured value
    // moves from "auto" to zh-Hans.
    EXPECT_EQ(probe.value("applyZhHans"), "false");
    EXPECT_EQ(probe.value("applyEn"), "true");
    EXPECT_EQ(probe.value("applyEnAgain"), "false");
    // From "en" to "auto" on an English system: only the configured value changes.
    EXPECT_EQ(probe.value("applyAutoAfterEn"), "false");
    EXPECT_EQ(probe.value("configuredAfterAuto"), "auto");
}

void printProbe(const char* name, const QString& value)
{
    // The line format must match the parser in runSystemLanguageProbe: the prefix, the name, '='
    // and the UTF-8 value.
    std::printf("probe:%s=%s\n", name, value.toUtf8().constData());
}

const char* yesNo(bool value)
{
    // The parent compares these exact strings.
    return value ? "true" : "false";
}

// Run only as the child process of the tests above.
TEST(DISABLED_LanguageServiceSystemProbe, Report)
{
    // The probe runs in a fresh process, so the instance is new. The initial values must be
    // printed before any apply call changes its state.
    LanguageService& service = LanguageService::instance();
    printProbe("initialConfigured", service.configuredLanguage());
    printProbe("initialActive", service.activeLanguage());
    printProbe("initialText", service.text("top.leftPanel"));
    printProbe("resolved", LanguageService::resolveSystemLanguage());
    printProbe("applyZhHans", yesNo(service.applyConfiguredLanguage("zh-Hans")));
    printProbe("applyEn", yesNo(service.applyConfiguredLanguage("en")));
    printProbe("applyEnAgain", yesNo(service.applyConfiguredLanguage("en")));
    printProbe("applyAutoAfterEn", yesNo(service.applyConfiguredLanguage("auto")));
    printProbe("configuredAfterAuto", service.configuredLanguage());
    // Applies "auto" again so that the auto values printed below are read with "auto" configured.
    service.applyConfiguredLanguage("auto");
    printProbe("autoConfigured", service.configuredLanguage());
    printProbe("autoActive", service.activeLanguage());
    printProbe("autoText", service.text("top.leftPanel"));
    // Flushes the buffered printf output so the probe lines reach the pipe before the framework
    // writes more or the process exits.
    std::fflush(stdout);
}

} // namespace
