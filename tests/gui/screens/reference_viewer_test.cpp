/*
 * Checks the reference picture viewer from the file on disk to the window. Helpers write good,
 * broken and oversized pictures into a temporary directory; the loader tests read them directly,
 * while the fixture's tests hand them to the controller, which shows them on a canvas with a
 * control bar. Clicks and synthetic events go in at the bar or the canvas, and results are read
 * back from the canvas scale, the bar's text and the lists filled by the controller's callbacks.
 * The window exists only once a picture has loaded, so a test must show one before it uses canvas
 * or bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImageWriter>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <array>

#include "student/screens/reference/reference_controls_bar.hpp"
#include "student/screens/reference/reference_image_controller.hpp"
#include "student/screens/reference/reference_image_loader.hpp"
#include "student/screens/reference/reference_image_window.hpp"
#include "student/screens/reference/zoomable_image_canvas.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "tests/gui/screens/qt_path.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::TempDir;
using sonorvale::testing::writeFile;

using sonorvale::testing::qtPath;

// Writes a picture of one flat colour and returns its path. A failed save is reported with EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::filesystem::path writePicture(const TempDir& dir, const std::string& name, QSize size,
                                   const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    EXPECT_TRUE(image.save(qtPath(dir / name), format));
    return dir / name;
}

// The CRC that PNG puts at the end of each chunk, worked out bit by bit without a table. It starts
// from all ones and is inverted at the end, so empty input gives 0.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is a mask: all ones when the low bit is set, zero otherwise. The
        // polynomial is therefore mixed in only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
// The shifts give that order whatever the byte order of the machine.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts only the data, while the CRC covers type and data together. A chunk with no
// data, such as IEND, still takes 12 bytes: length, type and CRC.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crc32(body));
}

// A PNG claiming `width` × `height` with a few bytes of picture data: under a hundred bytes
// on disk that would decode to gigabytes.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // The explicit lengths matter: these literals contain zero bytes, and a std::string built from
    // the pointer alone would stop at the first one. The whole file comes to 8 + 25 + 20 + 12 = 65
    // bytes.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           pngChunk("IHDR",
                    bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5)) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + pngChunk("IEND", "");
}

TEST(ReferenceImageLoader, ReadsPicturesAndRefusesTheRest) {
    TempDir dir;
    auto png = writePicture(dir, "plan.png", {64, 48});
    auto jpeg = writePicture(dir, "photo.jpg", {64, 48}, "JPEG");
    // A .png name on plain text: the content has to decide, not the extension.
    writeFile(dir / "notes.png", "这不是图片，只是一段文字。\n");
    writeFile(dir / "empty.jpg", "");
    // 20000 × 10000 is 200 million pixels, about 800 MB at four bytes each.
    writeFile(dir / "bomb.png", pngHeaderOnly(20000, 10000));

    auto loaded = ReferenceImageLoader::load(png);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(64, 48));
    EXPECT_TRUE(ReferenceImageLoader::load(jpeg));
    EXPECT_EQ(ReferenceImageLoader::load(dir / "notes.png").error(), ImageLoadFailure::unreadable);
    EXPECT_EQ(ReferenceImageLoader::load(dir / "empty.jpg").error(), ImageLoadFailure::unreadable);
    EXPECT_EQ(ReferenceImageLoader::load(dir / "missing.png").error(),
              ImageLoadFailure::unreadable);
    // The file holds next to no picture data, so tooLarge has to come from the size its header
    // claims. A loader that decoded first would have nothing to measure.
    EXPECT_EQ(ReferenceImageLoader::load(dir / "bomb.png").error(), ImageLoadFailure::tooLarge);
}

TEST(ReferenceImageLoader, TurnsCameraPhotosUpright) {
    TempDir dir;
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QImageWriter writer(qtPath(dir / "camera.jpg"), "JPEG");
    // The JPEG keeps its 80 × 40 pixels and only carries a note to turn them, as cameras do. The
    // loader must apply that note, which swaps the sides to 40 × 80.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    auto loaded = ReferenceImageLoader::load(dir / "camera.jpg");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(40, 80));
}

// One screen area and the window frame expected on it; the name becomes the suffix of the test's
// name, so it must be unique and made of letters and digits.
struct FrameCase {
    const char* name;
    QRect area;
    QRect frame;
};

class ReferenceViewerFrame : public ::testing::TestWithParam<FrameCase> {};

// The frame ends 28 pixels before the area's right edge and starts 44 below its top. On the laptop
// 721 + 691 = 1412, which is 1440 - 28; below a panel the top is 27 + 44 = 71, since the area's
// own origin counts.
TEST_P(ReferenceViewerFrame, OpensInTheTopRightCorner) {
    EXPECT_EQ(ReferenceImageController::initialFrame(GetParam().area), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceViewerFrame,
    ::testing::Values(FrameCase{"Laptop", {0, 0, 1440, 900}, {721, 44, 691, 520}},
                      FrameCase{"LargeScreenCapsTheSize", {0, 0, 2560, 1440}, {1812, 44, 720, 520}},
                      FrameCase{"BelowAPanel", {0, 27, 1920, 1053}, {1172, 71, 720, 520}},
                      FrameCase{
                          "SmallScreenKeepsTheMinimum", {0, 0, 800, 480}, {352, 44, 420, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

class ReferenceViewerTest : public ::testing::Test {
  protected:
    // The callbacks only record the paths they get, so no outside program is started. The fixed
    // area keeps the window's place independent of the real screen.
    ReferenceViewerTest()
        : viewer(FileActions{.open = [this](const auto& file) { opened.push_back(file); },
                             .reveal =
                                 [this](const auto& file) {
                                     revealed.push_back(file);
                                 }},
                 [] { return QRect(0, 0, 1440, 900); }) {}

    // Both shortcuts dereference window(), which is null until a picture has been shown
    // successfully.
    ZoomableImageCanvas& canvas() { return viewer.window()->canvas(); }
    ReferenceControlsBar& controls() { return viewer.window()->controls(); }

    // The lists are declared before the viewer, so they are built before it and destroyed after
    // it; its callbacks write into them.
    TempDir dir;
    std::vector<std::filesystem::path> opened;
    std::vector<std::filesystem::path> revealed;
    ReferenceImageController viewer;
};

TEST_F(ReferenceViewerTest, ShowsAPictureFittedWithItsName) {
    auto file = writePicture(dir, "plan.png", {1600, 900});
    // The display name is passed apart from the path and differs from it here, so the title check
    // shows which of the two is used.
    ASSERT_TRUE(viewer.showImage(file, QStringLiteral("接线图.png")));
    ReferenceImageWindow* window = viewer.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("课堂参考图 — 接线图.png"));
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(721, 44));
    EXPECT_EQ(window->size(), QSize(691, 520));
    EXPECT_EQ(canvas().image().size(), QSize(1600, 900));
    EXPECT_TRUE(canvas().zoom().isFitMode());
    EXPECT_EQ(controls().zoomText(), QStringLiteral("适应窗口"));
    // The canvas lies inside the window and the bar floats over its bottom edge.
    const QRect canvasFrame = canvas().geometry();
    const QRect barFrame = controls().geometry();
    EXPECT_TRUE(window->rect().contains(canvasFrame));
    EXPECT_TRUE(canvasFrame.contains(barFrame));
    EXPECT_EQ(barFrame.center().x(), canvasFrame.center().x());
    EXPECT_LT(canvasFrame.bottom() - barFrame.bottom(), 10);
}

TEST_F(ReferenceViewerTest, ControlBarZoomsFitsAndReveals) {
    auto file = writePicture(dir, "plan.png", {4000, 3000});
    ASSERT_TRUE(viewer.showImage(file, QStringLiteral("plan.png")));
    // The fitted scale depends on the canvas size, so later values are checked relative to it
    // instead of as fixed numbers.
    const double fitted = canvas().currentEffectiveScale();

    controls().zoomInButton()->click();
    EXPECT_NEAR(canvas().currentEffectiveScale(), fitted * 1.25, 1e-9);
    // One step is a factor of 1.25, so the percentage is fitted × 1.25 × 100. A fitted scale of
    // 0.16, for example, would read 20%.
    EXPECT_EQ(controls().zoomText(), QStringLiteral("%1%").arg(std::lround(fitted * 125)));
    controls().zoomOutButton()->click();
    EXPECT_NEAR(canvas().currentEffectiveScale(), fitted, 1e-9);
    controls().actualSizeButton()->click();
    EXPECT_EQ(controls().zoomText(), QStringLiteral("100%"));
    controls().fitButton()->click();
    EXPECT_EQ(controls().zoomText(), QStringLiteral("适应窗口"));

    EXPECT_TRUE(revealed.empty());
    controls().revealButton()->click();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(opened.empty());
}

TEST_F(ReferenceViewerTest, WheelPinchAndDragOnTheCanvas) {
    auto file = writePicture(dir, "plan.png", {1600, 1200});
    ASSERT_TRUE(viewer.showImage(file, QStringLiteral("plan.png")));
    const double fitted = canvas().currentEffectiveScale();
    const QPointF centre = QRectF(canvas().rect()).center();
    // Pixel and angle deltas are passed separately because the canvas treats a precise touchpad
    // scroll differently from wheel notches.
    auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent event(centre, canvas().mapToGlobal(centre), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas(), &event);
    };
    // A scroll with no vertical part must not even leave fit mode, which the unchanged text shows.
    wheel({}, {0, 0});
    wheel({}, {120, 0});
    EXPECT_EQ(controls().zoomText(), QStringLiteral("适应窗口"));
    // One notch up is an angle of 120 and scales by 1.12.
    wheel({}, {0, 120});
    EXPECT_NEAR(canvas().currentEffectiveScale(), fitted * 1.12, 1e-9);
    wheel({0, -4}, {0, 120});  // precise deltas win over the notches
    EXPECT_NEAR(canvas().currentEffectiveScale(), fitted * 1.12 * 0.89, 1e-9);

    // A touchpad pinch of magnification 0.25 scales by 1.25.
    controls().fitButton()->click();
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              centre, centre, canvas().mapToGlobal(centre), 0.25, QPointF());
    QApplication::sendEvent(&canvas(), &pinch);
    EXPECT_NEAR(canvas().currentEffectiveScale(), fitted * 1.25, 1e-9);

    controls().fitButton()->click();
    const QRectF before = canvas().zoom().pictureRect();
    // The buttons argument is the state after the event: left is held during the move, but none is
    // on release.
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas().mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&canvas(), &event);
    };
    mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(QEvent::MouseMove, centre + QPointF(25, -15), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, centre + QPointF(25, -15), Qt::NoButton);
    // The drag moves the picture by exactly the pointer's path, with no change of size.
    EXPECT_EQ(canvas().zoom().pictureRect(), before.translated(25, -15));
    // The scale is still the fitted one, yet the bar now shows a percentage: dragging ends fit
    // mode.
    EXPECT_EQ(controls().zoomText(), QStringLiteral("%1%").arg(std::lround(fitted * 100)));
}

TEST_F(ReferenceViewerTest, NewPictureReplacesTheLastInFitMode) {
    auto first = writePicture(dir, "a.png", {800, 600});
    auto second = writePicture(dir, "b.png", {300, 900});
    ASSERT_TRUE(viewer.showImage(first, QStringLiteral("a.png")));
    // Leaves fit mode first, so the check after the second picture proves that the mode is reset.
    controls().zoomInButton()->click();
    viewer.closeWindow();
    // Closing hides the window but keeps the object, so window() stays usable and the next picture
    // appears in it.
    EXPECT_FALSE(viewer.window()->isVisible());

    ASSERT_TRUE(viewer.showImage(second, QStringLiteral("b.png")));
    EXPECT_TRUE(viewer.window()->isVisible());
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("课堂参考图 — b.png"));
    EXPECT_EQ(canvas().image().size(), QSize(300, 900));
    EXPECT_EQ(controls().zoomText(), QStringLiteral("适应窗口"));
    controls().revealButton()->click();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{second});
}

TEST_F(ReferenceViewerTest, AFileThatIsNoPictureIsLeftToTheCaller) {
    writeFile(dir / "lab.png", "not a picture");
    auto shown = viewer.showImage(dir / "lab.png", QStringLiteral("lab.png"));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), ImageLoadFailure::unreadable);
    // No window is created for a file that fails to load.
    EXPECT_EQ(viewer.window(), nullptr);

    // With a picture on screen, a later unreadable file leaves it as it was.
    auto good = writePicture(dir, "good.png", {200, 100});
    ASSERT_TRUE(viewer.showImage(good, QStringLiteral("good.png")));
    writeFile(dir / "bomb.png", pngHeaderOnly(12000, 9000));
    EXPECT_EQ(viewer.showImage(dir / "bomb.png", QStringLiteral("bomb.png")).error(),
              ImageLoadFailure::tooLarge);
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("课堂参考图 — good.png"));
    // The reveal button must still point at the picture on screen, not at the file just refused.
    controls().revealButton()->click();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{good});
}

}  // namespace
}  // namespace sonorvale::student
