// Single-image pictures through a temporary off-screen stack viewport.
#include "render/core/stack/LoadImageToQImageFeature.h"

#include "tests/render/StackViewportTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

using namespace stacktest;
using render::core::LoadImageToQImageFeature;

namespace {

// Temporary viewports are registered under ids with this prefix, which offscreenIds uses to count
// them.
const QString kPrefix = QStringLiteral("renderGPUViewport-");

QStringList offscreenIds()
{
    QStringList ids;
    for (const QString& id : render::core::RenderingEngine::instance()->viewportIds()) {
        if (id.startsWith(kPrefix)) ids.append(id);
    }
    return ids;
}

// Enabled/disabled events and inverted VOI events on the application-wide target.
class EngineEvents {
public:
    EngineEvents()
    {
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        // Each listener only counts events; invertEvents counts only VOI events whose invert state
        // changed.
        subs_.push_back(target.addEventListener<render::events::ViewportEnabledEvent>(
            [this](const render::events::ViewportEnabledEvent&) { ++enabled; }));
        subs_.push_back(target.addEventListener<render::events::ViewportDisabledEvent>(
            [this](const render::events::ViewportDisabledEvent&) { ++disabled; }));
        subs_.push_back(target.addEventListener<render::events::VoiModifiedEvent>(
            [this](const render::events::VoiModifiedEvent& e) {
                if (e.invertStateChanged) ++invertEvents;
            }));
    }
    int enabled = 0;
    int disabled = 0;
    int invertEvents = 0;

private:
    std::vector<render::events::Subscription> subs_;
};

struct Delivery {
    int calls = 0;
    QImage picture;
};

LoadImageToQImageFeature::Callback collect(Delivery& delivery)
{
    // The callback captures delivery by reference, so the Delivery must outlive the request.
    return [&delivery](const QImage& picture) {
        ++delivery.calls;
        delivery.picture = picture;
    };
}

double meanGrey(const QImage& picture)
{
    double sum = 0.0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) sum += qGray(picture.pixel(x, y));
    }
    return sum / (picture.width() * picture.height());
}

class LoadImageToQImage : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OPENGL(); }
    void TearDown() override
    {
        // Hosts are deleted through the event loop.
        testsupport::drainEvents();
    }
};

TEST_F(LoadImageToQImage, EmptyIdAnswersAtOnceWithoutViewport)
{
    LoadImageToQImageFeature feature;
    EngineEvents events;
    const int idsBefore = render::core::RenderingEngine::instance()->viewportIds().size();
    Delivery delivery;
    // An empty id is answered at once with a null picture and no viewport is made, and a null
    // callback is accepted as well.
    feature.requestImage(QString(), collect(delivery), false);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_TRUE(delivery.picture.isNull());
    EXPECT_EQ(render::core::RenderingEngine::instance()->viewportIds().size(), idsBefore);
    feature.requestImage(QString(), nullptr, false);
    // The built id is the prefix plus the image id; the concurrent test shows that the live
    // viewports add a '-' and a suffix to it.
    EXPECT_EQ(feature.buildViewportId(QStringLiteral("a:b")), QStringLiteral("renderGPUViewport-a:b"));
}

TEST_F(LoadImageToQImage, RealImageBecomesASeventyPixelPicture)
{
    LoadImageToQImageFeature feature;
    EngineEvents events;
    const QString id = fileId(QStringLiteral("MR_small.dcm"));
    // Removing the image from the cache forces a real load, so the temporary viewport is alive
    // while the load runs.
    render::cache::IImageCache::instance()->removeImage(id);

    Delivery delivery;
    feature.requestImage(id, collect(delivery), false);
    EXPECT_EQ(offscreenIds().size(), 1) << "one temporary viewport while loading";
    ASSERT_TRUE(waitUntil([&] { return delivery.calls > 0; }));
    testsupport::drainEvents();

    EXPECT_EQ(delivery.calls, 1);
    ASSERT_FALSE(delivery.picture.isNull());
    EXPECT_EQ(delivery.picture.size(), QSize(70, 70));
    // A ratio of 1 makes the 70 x 70 size physical pixels.
    EXPECT_DOUBLE_EQ(delivery.picture.devicePixelRatio(), 1.0);
    EXPECT_GT(greySpread(delivery.picture), 10.0) << "the picture shows the image, not a blank square";
    EXPECT_TRUE(offscreenIds().isEmpty()) << "the viewport is removed after delivery";
    // The temporary viewport raises neither enabled nor disabled events.
    EXPECT_EQ(events.enabled, 0);
    EXPECT_EQ(events.disabled, 0);
}

TEST_F(LoadImageToQImage, ConcurrentRequestsForOneImageUseTheirOwnViewports)
{
    LoadImageToQImageFeature feature;
    ManualLoads loads;
    const QString id = uniqueId(QStringLiteral("manual"), QStringLiteral("thumb"));
    Delivery first;
    Delivery second;
    feature.requestImage(id, collect(first), false);
    feature.requestImage(id, collect(second), false);
    const QStringList ids = offscreenIds();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids.at(0), ids.at(1));
    // Each request gets a viewport of its own, named with the image id followed by '-', so the two
    // requests never share one.
    for (const QString& viewportId : ids) EXPECT_TRUE(viewportId.startsWith(kPrefix + id + QLatin1Char('-')));

    ASSERT_TRUE(loads.waitStarted(id));
    // ManualLoads holds the load until this call, so both viewports exist at the same time.
    loads.deliver(id, 300);
    ASSERT_TRUE(waitUntil([&] { return first.calls > 0 && second.calls > 0; }));
    EXPECT_EQ(first.picture.size(), QSize(70, 70));
    EXPECT_EQ(second.picture.size(), QSize(70, 70));
    testsupport::drainEvents();
    EXPECT_TRUE(offscreenIds().isEmpty());
}

TEST_F(LoadImageToQImage, InvertedPictureAndNoInvertEvent)
{
    LoadImageToQImageFeature feature;
    EngineEvents events;
    const QList<QString> ids = cachedStack(1, 16, 16);
    Delivery plain;
    Delivery inverted;
    feature.requestImage(ids.at(0), collect(plain), false);
    feature.requestImage(ids.at(0), collect(inverted), true);
    // A cached image is delivered before requestImage returns.
    ASSERT_EQ(plain.calls, 1) << "a cached image is delivered before the call returns";
    ASSERT_EQ(inverted.calls, 1);
    EXPECT_EQ(events.invertEvents, 0) << "setting the inversion raises no VOI event";

    // Samples rise from left to right: the inverted picture falls instead.
    const int row = 35;
    EXPECT_LT(qGray(plain.picture.pixel(12, row)), qGray(plain.picture.pixel(55, row)));
    EXPECT_GT(qGray(inverted.picture.pixel(12, row)), qGray(inverted.picture.pixel(55, row)));
    // Inverting maps each grey g to about 255 - g, so the two means add up to about 255.
    EXPECT_NEAR(meanGrey(plain.picture) + meanGrey(inverted.picture), 255.0, 20.0);
    // The corners are background: dark, or white when inverted; opaque either way.
    EXPECT_EQ(inverted.picture.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(plain.picture.pixel(1, 1)), 255);
    EXPECT_LT(qGray(plain.picture.pixel(1, 1)), 12);
}

TEST_F(LoadImageToQImage, FailuresAndEmptyCallbacksStillTearDown)
{
    LoadImageToQImageFeature feature;
    ManualLoads loads;
    const QString bad = uniqueId(QStringLiteral("manual"), QStringLiteral("bad"));
    Delivery failed;
    feature.requestImage(bad, collect(failed), false);
    ASSERT_TRUE(loads.waitStarted(bad));
    // A failed load still calls the callback once, with a null picture, and tears down its
    // viewport.
    loads.fail(bad, "unreadable");
    ASSERT_TRUE(waitUntil([&] { return failed.calls > 0; }));
    EXPECT_TRUE(failed.picture.isNull());

    const QList<QString> cached = cachedStack(1);
    // A null callback with a cached image still removes the temporary viewport.
    feature.requestImage(cached.at(0), nullptr, false);
    testsupport::drainEvents();
    EXPECT_TRUE(offscreenIds().isEmpty());
}

// Runs in a child process with QT_SCALE_FACTOR=2 (see below); in the normal run it checks
// the same contract at ratio 1.
TEST_F(LoadImageToQImage, PictureIsSeventyPixelsAtAnyScreenRatio)
{
    LoadImageToQImageFeature feature;
    const QList<QString> ids = cachedStack(1, 16, 16);
    Delivery delivery;
    feature.requestImage(ids.at(0), collect(delivery), false);
    ASSERT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.picture.size(), QSize(70, 70));
    EXPECT_DOUBLE_EQ(delivery.picture.devicePixelRatio(), 1.0);
    EXPECT_GT(greySpread(delivery.picture), 10.0);
    // The variable is set only in the child run, where the application's ratio must be 2.
    if (qEnvironmentVariableIsSet("SEREVIN_EXPECT_SCALE_2")) {
        EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "the child runs on a ratio-2 screen";
    }
}

TEST_F(LoadImageToQImage, ScaledScreenStillGivesSeventyPixels)
{
    // The child also runs this file's tests, so skipping here keeps it from starting another
    // child.
    if (qEnvironmentVariableIsSet("SEREVIN_EXPECT_SCALE_2")) GTEST_SKIP() << "already the child";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_SCALE_FACTOR=2 gives the child a ratio-2 screen, and the picture must still be 70 pixels
    // at ratio 1.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("SEREVIN_EXPECT_SCALE_2"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LoadImageToQImage.PictureIsSeventyPixelsAtAnyScreenRatio")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
