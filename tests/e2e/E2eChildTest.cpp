// One start of the real program inside a journey: the launcher that main() runs, on the
// journey's home folder, with the journey's phase driving its window. Skipped unless a journey
// starts it (Session::start).
#include "app/ApplicationLauncher.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eProtocol.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdlib>

namespace {

void useJourneyHome(const QString& home)
{
    const QByteArray root = home.toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
}

} // namespace

TEST(E2eChild, RunsOnePhase)
{
    const QString name = qEnvironmentVariable(e2e::kPhaseVariable);
    if (name.isEmpty()) GTEST_SKIP() << "runs only as a start of the program inside a journey";
    const e2e::Phase phase = e2e::findPhase(name);
    ASSERT_NE(phase, nullptr) << "no phase " << name.toStdString();
    // Connected to the display already, this process becomes "nobody" with the home of its own
    // that the test main made.
    if (!qEnvironmentVariableIsEmpty(e2e::kUnprivilegedVariable)) {
        ASSERT_TRUE(testsupport::becomeUnprivilegedUser({qEnvironmentVariable("HOME")}));
    }
    useJourneyHome(qEnvironmentVariable(e2e::kHomeVariable));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Serevin"));

    e2e::Driver driver(name,
                       QJsonDocument::fromJson(qEnvironmentVariable(e2e::kParametersVariable).toUtf8()).object(),
                       qEnvironmentVariable(e2e::kOutputVariable));
    std::unique_ptr<app::ApplicationLauncher> launcher = app::createApplicationLauncher();
    QTimer::singleShot(0, qApp, [&driver, phase] {
        if (!e2e::Driver::waitFor([&] { return driver.window() != nullptr; }, 60000)) {
            ADD_FAILURE() << "the main window did not appear";
            QApplication::exit(2);
            return;
        }
        phase(driver);
        if (::testing::Test::HasFailure()) driver.shot(QStringLiteral("failure"), nullptr);
        driver.closeWindow();
    });
    EXPECT_EQ(launcher->run(*qApp), 0);
    launcher.reset();
}

// The import of Session::importIntoLibrary, on the journey's home.
TEST(E2eChild, ImportsFolders)
{
    const QString folders = qEnvironmentVariable(e2e::kImportVariable);
    if (folders.isEmpty()) GTEST_SKIP() << "runs only as an import inside a journey";
    useJourneyHome(qEnvironmentVariable(e2e::kHomeVariable));
    const auto result = services::standalone::StandaloneDicomImportService::runImport(folders.split(u'\n'));
    EXPECT_EQ(result.failedFileCount, 0);
    EXPECT_GT(result.importedFileCount, 0);
}
