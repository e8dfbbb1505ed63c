// Real decoding: ffmpeg-made streams through the renderer into display layers, compared with
// ffmpeg's own decode of the same frames.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

#include "student/app/qt_main_queue.hpp"
#include "student/video/display_layer.hpp"
#include "student/video/h264_decoder.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/support/access_units.hpp"
#include "tests/support/fake_video_sink.hpp"
#include "tests/support/ffmpeg_streams.hpp"
#include "tests/support/still_clock.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {

using student::DisplayLayer;
using student::VideoGravity;
using student::VideoRenderer;
using student::VideoSink;

constexpr double minimumPSNR = 40;

// How long a test waits for the renderer to get somewhere, in milliseconds.
constexpr int waitLimitMs = 10'000;

// A row of the picture that is black from end to end.
bool blackRow(const QImage& image, int y) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
        if ((row[x] & 0xFFFFFF) != 0) return false;
    }
    return true;
}

class RendererDecodingTest : public ::testing::Test {
  protected:
    RendererDecodingTest() {
        layer->widget()->resize(1280, 720);
        layer->widget()->show();
        attachAll();
    }

    void attachAll() { renderer->attach({layer, recorder}); }

    // Feeds the file in network-sized pieces, as a live stream arrives.
    void feedFile(const std::filesystem::path& file) {
        Bytes stream = fileBytes(file);
        constexpr std::size_t piece = 1316;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t end = std::min(stream.size(), at + piece);
            renderer->feed(Bytes(stream.begin() + at, stream.begin() + end));
        }
        attachAll();  // the same layers again: returns once the queue is idle
        QCoreApplication::processEvents();
    }

    // The samples the renderer hands on for a 640x360 stream of `frames` pictures, recorded
    // without a layer decoding them.
    std::vector<std::shared_ptr<const student::CompressedSample>> samplesOfAStream(int frames) {
        renderer->attach({recorder});
        renderer->feed(fileBytes(transportStream({.width = 640, .height = 360, .frames = frames})));
        renderer->attach({recorder});  // returns once the renderer's queue is idle
        QCoreApplication::processEvents();
        return recorder->samples;
    }

    template <class Samples>
    bool shows(const Samples& samples) const {
        return !samples.empty() && layer->picturePts() == samples.back()->pts;
    }
    // Waits until the layer shows the picture of the last sample handed to it.
    bool showsLastSample() {
        return QTest::qWaitFor([this] { return shows(recorder->samples); }, waitLimitMs);
    }

    TempDir dir;
    std::filesystem::path dumpFile = dir / "last.png";
    ScopedEnv dump{"SONORVALE_DUMP_FRAME", dumpFile.string()};
    student::QtMainQueue main;
    std::unique_ptr<VideoRenderer> renderer = std::make_unique<VideoRenderer>(main);
    // On a clock that stands still no sample is ever late, so the layer shows the last
    // picture however loaded the machine is.
    std::shared_ptr<DisplayLayer> layer =
        std::make_shared<DisplayLayer>(main, nullptr, &sonorvale::testing::stillClock);
    std::shared_ptr<FakeVideoSink> recorder = std::make_shared<FakeVideoSink>();
};

// Streams whose pictures are tagged with different colour matrices and ranges.
struct ColourCase {
    const char* name;
    const char* options;
};

void PrintTo(const ColourCase& test, std::ostream* out) {
    *out << test.name;
}

class RendererColourTest : public RendererDecodingTest,
                           public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RendererColourTest, LastPictureMatchesFfmpegsDecodeOfTheSameFrame) {
    const auto& file =
        transportStream({.width = 1280, .height = 720, .frames = 45, .colour = GetParam().options});
    feedFile(file);
    ASSERT_TRUE(showsLastSample());

    auto [saved, errors] = renderer->dumpLastFrame();
    EXPECT_TRUE(saved);
    EXPECT_EQ(errors, 0);
    const int shown = static_cast<int>(recorder->samples.size());
    ASSERT_GT(shown, 30);  // past the second key frame
    QImage reference = referencePicture(file, shown - 1);
    EXPECT_GT(psnr(QImage(QString::fromStdString(dumpFile.string())), reference), minimumPSNR);
    EXPECT_GT(psnr(layer->picture(), reference), minimumPSNR);
    EXPECT_EQ(layer->status(), VideoSink::Status::rendering);
}

INSTANTIATE_TEST_SUITE_P(Colour, RendererColourTest,
                         ::testing::Values(ColourCase{"UntaggedLimitedRange", ""},
                                           ColourCase{
                                               "BT709FullRange",
                                               "-vf scale=out_color_matrix=bt709:out_range=full "
                                               "-colorspace bt709 -color_range pc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererDecodingTest, ResolutionChangeKeepsShowingPictures) {
    layer->widget()->resize(640, 480);
    const auto& wide = transportStream({.width = 640, .height = 360, .frames = 30});
    const auto& narrow =
        transportStream({.width = 320, .height = 240, .frames = 30, .startSeconds = 10});

    feedFile(wide);
    ASSERT_TRUE(showsLastSample());
    EXPECT_EQ(layer->picture().size(), QSize(640, 360));  // 16:9 fitted into 640 × 480
    feedFile(narrow);
    ASSERT_TRUE(showsLastSample());
    EXPECT_EQ(layer->picture().size(), QSize(640, 480));  // 4:3 fills it

    auto [saved, errors] = renderer->dumpLastFrame();
    EXPECT_TRUE(saved);
    EXPECT_EQ(errors, 0);
    const auto& samples = recorder->samples;
    auto firstNarrow = std::ranges::find_if(
        samples, [&](const auto& sample) { return *sample->format != *samples.front()->format; });
    ASSERT_NE(firstNarrow, samples.end());
    const int narrowShown = static_cast<int>(samples.end() - firstNarrow);
    EXPECT_GT(psnr(QImage(QString::fromStdString(dumpFile.string())),
                   referencePicture(narrow, narrowShown - 1)),
              minimumPSNR);
}

TEST_F(RendererDecodingTest, BrokenStreamFailsTheLayerAndTheNextKeyFrameRecoversIt) {
    namespace AU = AccessUnits;
    // Parameter sets and slices that no decoder can make sense of.
    renderer->feed(AU::transportStream({AU::sps(), AU::pps(), AU::idr(1, 2000)}, 0));
    // Not every broken slice is an error to the decoder; none of them yields a picture.
    for (std::uint8_t tag = 2; tag < 2 + 4 * DisplayLayer::maxErrorsWithoutPicture; ++tag) {
        renderer->feed(AU::transportStream({AU::slice(tag, 2000)}, tag * 3000));
    }
    attachAll();
    ASSERT_TRUE(QTest::qWaitFor([this] { return layer->status() == VideoSink::Status::failed; },
                                waitLimitMs));
    EXPECT_TRUE(layer->error().has_value());

    feedFile(transportStream({.width = 1280, .height = 720, .frames = 45}));
    ASSERT_TRUE(showsLastSample());
    EXPECT_EQ(layer->status(), VideoSink::Status::rendering);
    EXPECT_FALSE(layer->picture().isNull());
}

TEST_F(RendererDecodingTest, LayerReleasedWhileDecodingLeavesNothingBehind) {
    const Bytes stream = fileBytes(transportStream({.width = 1280, .height = 720, .frames = 45}));
    renderer->feed(stream);
    attachAll();
    QCoreApplication::processEvents();  // the samples are now with the layer's workers
    renderer->attach({recorder});
    std::weak_ptr<DisplayLayer> released = layer;
    layer.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return released.expired(); }, waitLimitMs));

    // Pictures finished by the workers before they stopped find nobody to show them.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The pictures of every sample, by time stamp, from a decoder with `frameThreads`.
std::map<std::int64_t, Bytes> decodedLuma(
    const std::vector<std::shared_ptr<const student::CompressedSample>>& samples,
    int frameThreads) {
    std::map<std::int64_t, Bytes> pictures;
    auto decoder =
        student::H264Decoder::open(samples.front()->format, {.frameThreads = frameThreads});
    if (!decoder) return pictures;
    for (const auto& sample : samples) {
        auto picture = decoder->decode(sample->data, sample->pts);
        if (!picture || !*picture) continue;
        const AVFrame& frame = **picture;
        Bytes& luma = pictures[frame.pts];
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row =
                frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
            luma.insert(luma.end(), row, row + frame.width);
        }
    }
    return pictures;
}

TEST_F(RendererDecodingTest, FrameThreadsGiveTheSamePicturesOneSampleLaterPerExtraThread) {
    feedFile(transportStream({.width = 1280, .height = 720, .frames = 45}));
    const auto& samples = recorder->samples;
    ASSERT_GE(samples.size(), 40u);

    const auto single = decodedLuma(samples, 1);
    const auto threaded = decodedLuma(samples, 3);
    ASSERT_EQ(single.size(), samples.size());
    ASSERT_EQ(threaded.size(), samples.size() - 2);  // the last two are still in the pipeline
    for (const auto& [pts, luma] : threaded) {
        ASSERT_TRUE(single.contains(pts));
        EXPECT_EQ(luma, single.at(pts)) << "picture at " << pts;
    }
}

struct GravityCase {
    const char* name;
    VideoGravity gravity;
    bool barsAboveAndBelow;
};

void PrintTo(const GravityCase& test, std::ostream* out) {
    *out << test.name;
}

class LayerGravityTest : public RendererDecodingTest,
                         public ::testing::WithParamInterface<GravityCase> {};

TEST_P(LayerGravityTest, WidePictureInASquareWidget) {
    layer->widget()->resize(400, 400);
    layer->setVideoGravity(GetParam().gravity);
    feedFile(transportStream({.width = 1280, .height = 720, .frames = 45}));
    ASSERT_TRUE(showsLastSample());

    QImage shown = layer->widget()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(400, 400));
    EXPECT_EQ(blackRow(shown, 20), GetParam().barsAboveAndBelow);
    EXPECT_EQ(blackRow(shown, 380), GetParam().barsAboveAndBelow);
    EXPECT_FALSE(blackRow(shown, 200));
}

INSTANTIATE_TEST_SUITE_P(
    Gravity, LayerGravityTest,
    ::testing::Values(GravityCase{"FitShowsBars", VideoGravity::resizeAspect, true},
                      GravityCase{"FillCoversAll", VideoGravity::resizeAspectFill, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pixels of `image` inside `area` that differ from `reference` (of the area's size) by more
// than `tolerance` in a colour channel, except those inside `skipped` (in the image's
// coordinates).
int differingPixels(const QImage& image, const QRect& area, const QImage& reference,
                    const QRect& skipped = {}, int tolerance = 0) {
    const QImage shown = image.convertToFormat(QImage::Format_RGB32);
    const QImage expected = reference.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            if (skipped.contains(area.x() + x, area.y() + y)) continue;
            const QRgb got = shown.pixel(area.x() + x, area.y() + y);
            const QRgb want = expected.pixel(x, y);
            if (std::abs(qRed(got) - qRed(want)) > tolerance ||
                std::abs(qGreen(got) - qGreen(want)) > tolerance ||
                std::abs(qBlue(got) - qBlue(want)) > tolerance) {
                ++differing;
            }
        }
    }
    return differing;
}

// A part of a scaled picture is scaled on its own: its pixels are within a few levels of the
// whole picture's.
constexpr int scaledPartTolerance = 12;

TEST_F(RendererDecodingTest, PictureIsPaintedWhereTheWidgetSitsAndOnlyWhereAPaintReaches) {
    QWidget window;
    window.resize(640, 480);
    const QRect videoArea(40, 30, 320, 180);  // 16:9, so the picture covers it whole
    layer->widget()->setParent(&window);
    layer->widget()->setGeometry(videoArea);
    auto* badge = new QWidget(&window);
    badge->setGeometry(60, 50, 50, 40);
    badge->setAutoFillBackground(true);
    badge->setPalette(QPalette(Qt::red));
    badge->raise();
    window.show();
    feedFile(transportStream({.width = 1280, .height = 720, .frames = 45}));
    ASSERT_TRUE(showsLastSample());
    const QImage reference = layer->picture();
    ASSERT_EQ(reference.size(), videoArea.size());

    // The picture lands at the widget's place in the window; the badge above it stays.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(differingPixels(shown, videoArea, reference, badge->geometry(), scaledPartTolerance),
              0);
    EXPECT_EQ(shown.pixel(80, 70) & 0xFFFFFF, 0xFF0000u);

    // A paint of part of the picture writes that part and nothing around it.
    QImage canvas(videoArea.size(), QImage::Format_RGB32);
    canvas.fill(Qt::green);
    const QRect part(100, 60, 50, 40);
    layer->widget()->render(&canvas, part.topLeft(), QRegion(part));  // at its own place
    EXPECT_EQ(differingPixels(canvas, part, reference.copy(part), {}, scaledPartTolerance), 0);
    EXPECT_EQ(canvas.pixel(part.left() - 1, part.top()) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.pixel(part.right() + 1, part.bottom()) & 0xFFFFFF, 0x00FF00u);
}

// Counts the paints of a widget that reach only part of it.
class PartialPaints : public QObject {
  public:
    explicit PartialPaints(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->region() != QRegion(widget_->rect())) {
            ++count;
        }
        return false;
    }

  private:
    QWidget* widget_;
};

struct RepaintCase {
    const char* name;
    QSize widget;
    int tolerance;  // of the pixels held after the partial paints, against the whole picture
};

void PrintTo(const RepaintCase& test, std::ostream* out) {
    *out << test.name;
}

class RepaintTest : public RendererDecodingTest,
                    public ::testing::WithParamInterface<RepaintCase> {};

TEST_P(RepaintTest, PicturesRepaintOnlyWhatChangedYetEndWhole) {
    // Pictures after the first repaint only what their changed tiles change on screen: the
    // tiles themselves when each pixel of the picture is one of the screen, and what the
    // scaler makes of them when the picture is scaled. The moving test picture sweeps across
    // a still one full of sharp edges, as a video plays on a desktop (a picture that changes
    // all over is repainted whole when scaled, which costs less).
    layer->widget()->resize(GetParam().widget);
    PartialPaints partial(layer->widget());
    // Picture by picture, each shown and painted before the next arrives.
    const char* graph =
        "smptehdbars=s=1280x720:r=30[still];testsrc2=s=240x136:r=30[moving];"
        "[still][moving]overlay=x=mod(n*20\\,1000):y=mod(n*6\\,560):shortest=1";
    const Bytes stream =
        fileBytes(transportStream({.width = 1280, .height = 720, .frames = 45, .picture = graph}));
    constexpr std::size_t piece = 1316;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        renderer->feed(
            Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
        attachAll();  // returns once the renderer's queue is idle
        if (!recorder->samples.empty()) {
            ASSERT_TRUE(showsLastSample());
        }
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_GT(partial.count, 10);

    // What the window holds after all those partial paints is the last picture, whole.
    const QImage held = layer->widget()->screen()->grabWindow(layer->widget()->winId()).toImage();
    const QImage expected = layer->picture();
    ASSERT_EQ(expected.size(), GetParam().widget);
    EXPECT_EQ(differingPixels(held, QRect(QPoint(0, 0), expected.size()), expected, {},
                              GetParam().tolerance),
              0);
}

INSTANTIATE_TEST_SUITE_P(Placements, RepaintTest,
                         ::testing::Values(RepaintCase{"PixelForPixel", {1280, 720}, 0},
                                           RepaintCase{"Reduced", {960, 540}, scaledPartTolerance},
                                           RepaintCase{
                                               "Enlarged", {1600, 900}, scaledPartTolerance}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererDecodingTest, PicturesThatChangeEverywhereAndThenSettleAreWholeOnScreenEachTime) {
    // Twenty pictures that change in every pixel (a scrolling texture), then a still picture
    // with a small box moving across it: the comparisons pause and then resume, and no
    // picture may leave a part of the one before it on screen.
    constexpr int frames = 50;
    const char* graph =
        "color=c=navy:s=640x360:r=30[still];color=c=yellow:s=40x40:r=30[box];"
        "[still][box]overlay=x=mod(n*8\\,600):y=100:shortest=1[settled];"
        "color=c=gray:s=640x360:r=30,noise=alls=80,gblur=sigma=1.5,scroll=h=0.01[moving];"
        "[settled][moving]overlay=enable=lt(n\\,20):shortest=1";
    layer->widget()->resize(640, 360);
    const Bytes stream = fileBytes(
        transportStream({.width = 640, .height = 360, .frames = frames, .picture = graph}));
    constexpr std::size_t piece = 1316;
    std::size_t checked = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        renderer->feed(
            Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
        attachAll();                        // returns once the renderer's queue is idle
        QCoreApplication::processEvents();  // the samples it handed on reach the layers
        if (recorder->samples.size() == checked) continue;
        checked = recorder->samples.size();
        ASSERT_TRUE(showsLastSample());
        QCoreApplication::sendPostedEvents();
        const QImage held =
            layer->widget()->screen()->grabWindow(layer->widget()->winId()).toImage();
        const QImage expected = layer->picture();
        ASSERT_EQ(expected.size(), QSize(640, 360));
        ASSERT_EQ(differingPixels(held, QRect(QPoint(0, 0), expected.size()), expected), 0)
            << "picture " << checked;
    }
    EXPECT_GE(checked, std::size_t{frames - 1});  // the last one waits for more of the stream
}

TEST_F(RendererDecodingTest, PicturesDroppedWhileTheDecoderIsBehindCountAsDecodedOnly) {
    const auto samples = samplesOfAStream(45);
    ASSERT_GT(samples.size(), 40u);

    // To the decoding worker every sample waited twice as long as a decoder that keeps up
    // lets one wait, yet not so long that it skips to the next key frame.
    static_assert(2 * DisplayLayer::behindAfter < DisplayLayer::maxSampleWait);
    const auto mainThread = std::this_thread::get_id();
    const std::chrono::steady_clock::time_point start{};
    DisplayLayer behind(main, nullptr, [=] {
        return std::this_thread::get_id() == mainThread ? start
                                                        : start + 2 * DisplayLayer::behindAfter;
    });
    int decoded = 0;
    int shown = 0;
    behind.onPicturesDecoded = [&](int pictures) {
        decoded += pictures;
    };
    behind.onPictureShown = [&] {
        ++shown;
    };
    for (const auto& sample : samples) behind.enqueue(sample);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return behind.picturePts() == samples.back()->pts; }, waitLimitMs));
    EXPECT_EQ(decoded, static_cast<int>(samples.size())) << "every picture decoded, once";
    EXPECT_LT(shown, decoded);
}

// Counts the paints of a widget.
class Paints : public QObject {
  public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

TEST_F(RendererDecodingTest, EveryPictureCountedAsShownIsPainted) {
    const auto samples = samplesOfAStream(45);
    ASSERT_GT(samples.size(), 40u);

    // All at once, faster than the main side shows them: pictures wait for it in turn.
    layer->widget()->resize(640, 360);
    QCoreApplication::sendPostedEvents();
    Paints paints(layer->widget());
    int shown = 0;
    layer->onPictureShown = [&] {
        ++shown;
    };
    for (const auto& sample : samples) layer->enqueue(sample);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return layer->picturePts() == samples.back()->pts; }, waitLimitMs));
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(shown, 1);
    EXPECT_GE(paints.count, shown) << "a picture replaced before its paint";
}

struct FlushCase {
    const char* name;
    void (DisplayLayer::*flush)();
    bool pictureKept;
};

void PrintTo(const FlushCase& test, std::ostream* out) {
    *out << test.name;
}

class LayerFlushTest : public RendererDecodingTest,
                       public ::testing::WithParamInterface<FlushCase> {};

TEST_P(LayerFlushTest, PictureKeptOrRemoved) {
    feedFile(transportStream({.width = 1280, .height = 720, .frames = 45}));
    ASSERT_TRUE(showsLastSample());

    ((*layer).*GetParam().flush)();
    QCoreApplication::processEvents();
    EXPECT_EQ(!layer->picture().isNull(), GetParam().pictureKept);
    EXPECT_EQ(blackRow(layer->widget()->grab().toImage(), 360), !GetParam().pictureKept);
    EXPECT_EQ(layer->status(), VideoSink::Status::unknown);
}

INSTANTIATE_TEST_SUITE_P(Flush, LayerFlushTest,
                         ::testing::Values(FlushCase{"FlushKeepsThePicture", &DisplayLayer::flush,
                                                     true},
                                           FlushCase{"FlushAndRemoveImageClearsIt",
                                                     &DisplayLayer::flushAndRemoveImage, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RendererDumpTest, UnwritableDumpPathIsNotReportedAsSaved) {
    TempDir dir;
    ScopedEnv dump{"SONORVALE_DUMP_FRAME", (dir / "missing" / "last.png").string()};
    student::QtMainQueue main;
    VideoRenderer renderer(main);
    renderer.feed(fileBytes(transportStream({.width = 1280, .height = 720, .frames = 45})));

    auto [saved, errors] = renderer.dumpLastFrame();
    EXPECT_FALSE(saved);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace sonorvale::testing
