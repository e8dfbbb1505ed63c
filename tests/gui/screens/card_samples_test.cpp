/*
 * Builds the sample views, writes each to a PNG in a temporary folder with Snapshot::write, then
 * reads the file back to check its size and, for the reminder, its transparency. The widgets'
 * texts are checked first, so a wrong sample shows up apart from a wrong picture.
 */
#include "student/screens/cards/card_samples.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "student/screens/cards/countdown_bar.hpp"
#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/reference/reference_controls_bar.hpp"
#include "student/screens/reference/reference_image_window.hpp"
#include "student/screens/window/snapshot.hpp"
#include "tests/gui/screens/qt_path.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::TempDir;

using sonorvale::testing::qtPath;

TEST(CardSamples, ReminderSnapshotShowsTheSampleCard) {
    TempDir dir;
    auto view = CardSamples::reminderPopup();
    // A cast to a reference throws when the view has another type, which fails the test here.
    auto& card = dynamic_cast<ReminderCard&>(*view);
    EXPECT_EQ(card.messageText(), QStringLiteral("请看黑板 · 注意观察 ESP32 接地线位置"));
    EXPECT_EQ(card.counterText(), QStringLiteral("2 秒"));
    EXPECT_DOUBLE_EQ(card.bar().fraction(), 0.66);

    Snapshot::write(*view, qtPath(dir / "reminder_popup.png"));
    QImage png(qtPath(dir / "reminder_popup.png"));
    // Stops the test if the file is missing or unreadable, as the pixel checks below need a loaded
    // image.
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.width(), 568);
    EXPECT_GT(png.height(), 200);
    // Transparent around the rounded card, opaque inside it.
    EXPECT_EQ(qAlpha(png.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(png.pixel(24 + 3, 24 + 3)), 0);
    EXPECT_EQ(qAlpha(png.pixel(png.width() / 2, png.height() / 2)), 255);
    // No temporary file may remain beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(dir / "reminder_popup.png.tmp"));
}

TEST(CardSamples, ViewerSnapshotShowsTheWiringDiagramFitted) {
    TempDir dir;
    auto view = CardSamples::referenceViewer();
    auto& window = dynamic_cast<ReferenceImageWindow&>(*view);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("课堂参考图 — ESP32-OLED与超声波接线图.png"));
    EXPECT_EQ(window.controls().zoomText(), QStringLiteral("适应窗口"));

    Snapshot::write(*view, qtPath(dir / "reference_image_viewer.png"));
    QImage png(qtPath(dir / "reference_image_viewer.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(691, 520));
    // The diagram is 800 wide and the snapshot only 691, so it cannot appear at full size.
    EXPECT_EQ(CardSamples::wiringDiagram().size(), QSize(800, 500));
}

TEST(Snapshot, WritesNothingWhereItCannot) {
    TempDir dir;
    auto view = CardSamples::reminderPopup();
    // The parent folder does not exist: the call must return without throwing and without creating
    // it.
    Snapshot::write(*view, qtPath(dir / "missing-folder" / "reminder_popup.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace sonorvale::student
