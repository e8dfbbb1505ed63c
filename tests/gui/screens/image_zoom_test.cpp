/*
 * Checks the zoom arithmetic of a picture view without a widget: ImageZoom is given a view size
 * and a picture size, taken through zoom, wheel, pinch and drag steps, and then asked for its
 * scale, mode, label and picture rectangle. A table covers the scale after single steps and short
 * chains, including pictures whose fitted scale lies outside the usual range of 0.25 to 6.
 * Separate tests follow the pan offset, which is added to the centred position of the picture.
 */
#include "student/screens/reference/image_zoom.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace sonorvale::student {
namespace {

// One row of the table. A `picture` of nullopt means that no picture is loaded; `steps` runs after
// both sizes are set and may hold expectations of its own.
struct ZoomCase {
    const char* name;
    std::optional<QSizeF> picture;
    QSizeF view;
    std::function<void(ImageZoom&)> steps;
    double scale;  // effective scale afterwards
    bool fit;
    QString label;
};

class ImageZoomTable : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ImageZoomTable, GivesTheScaleAndLabel) {
    ImageZoom zoom;
    zoom.setViewSize(GetParam().view);
    zoom.setPicture(GetParam().picture);
    GetParam().steps(zoom);
    // The tolerance is tight enough to pin the step factors themselves, not just the rounded
    // label.
    EXPECT_NEAR(zoom.effectiveScale(), GetParam().scale, 1e-9);
    EXPECT_EQ(zoom.isFitMode(), GetParam().fit);
    EXPECT_EQ(zoom.label(), GetParam().label);
}

const QSizeF photo{4000, 3000};
const QSizeF canvas{700, 500};
// For cases that look at the fitted state as it is.
void nothing(ImageZoom&) {}
// Free mode at 5.5 and at 0.3: from 1:1, a pinch of m scales by 1 + m.
void at5_5(ImageZoom& zoom) {
    zoom.actualSize();
    zoom.pinch(4.5);
}
void at0_3(ImageZoom& zoom) {
    zoom.actualSize();
    zoom.pinch(-0.7);
}

// A zoom step multiplies or divides by 1.25, so the fitted 0.16 goes to 0.2. That is still under
// the lower limit of 0.25 but is not raised to it. The range stretches to take in the fitted
// scale: 0.16 becomes the floor for the photo, and 30 the ceiling for the 16-pixel icon.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageZoomTable,
    ::testing::Values(
        // min(680 / 4000, 480 / 3000)
        ZoomCase{"FitsWithTenPixelMargins", photo, canvas, nothing, 0.16, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"ZoomInContinuesFromTheFittedScale", photo, canvas,
                 [](ImageZoom& z) { z.zoomIn(); }, 0.2, false, QStringLiteral("20%")},
        ZoomCase{"ZoomOutFromAScaleInRange", photo, canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     // 1 / 1.25 = 0.8.
                     z.zoomOut();
                 },
                 0.8, false, QStringLiteral("80%")},
        ZoomCase{"ZoomInClampsAtSix", photo, canvas,
                 [](ImageZoom& z) {
                     at5_5(z);
                     // 5.5 * 1.25 = 6.875, which is cut to 6.
                     z.zoomIn();
                 },
                 6.0, false, QStringLiteral("600%")},
        ZoomCase{"ZoomOutClampsAtAQuarter", QSizeF(1400, 1000), canvas,
                 [](ImageZoom& z) {
                     at0_3(z);
                     // 0.3 / 1.25 = 0.24 is raised to 0.25, because this picture fits at 0.48 and
                     // so does not lower the floor.
                     z.zoomOut();
                 },
                 0.25, false, QStringLiteral("25%")},
        // The fitted scale is below the lower limit; zooming out must not enlarge it, and
        // zooming back out after zooming in returns to it.
        ZoomCase{"ZoomOutFromAFitBelowTheLimitKeepsTheSize", photo, canvas,
                 [](ImageZoom& z) { z.zoomOut(); }, 0.16, false, QStringLiteral("16%")},
        ZoomCase{"ZoomOutBelowTheLimitStopsAtTheFit", photo, canvas,
                 [](ImageZoom& z) {
                     at0_3(z);
                     // The same 0.24 stands here, since the photo's fitted 0.16 is the floor.
                     z.zoomOut();
                 },
                 0.24, false, QStringLiteral("24%")},
        ZoomCase{"ZoomOutBelowTheLimitStopsAtTheFitAgain", photo, canvas,
                 [](ImageZoom& z) {
                     z.zoomIn();
                     z.zoomOut();
                     // 0.16 goes to 0.2 and back to 0.16; this third step would give 0.128 and is
                     // held at the fit.
                     z.zoomOut();
                 },
                 0.16, false, QStringLiteral("16%")},
        // A 16-pixel icon fits at 30; zooming in must not shrink it, zooming out does.
        ZoomCase{"ZoomInFromAFitAboveTheLimitKeepsTheSize", QSizeF(16, 16), canvas,
                 [](ImageZoom& z) { z.zoomIn(); }, 30.0, false, QStringLiteral("3000%")},
        ZoomCase{"ZoomOutFromAFitAboveTheLimitShrinks", QSizeF(16, 16), canvas,
                 [](ImageZoom& z) { z.zoomOut(); }, 24.0, false, QStringLiteral("2400%")},
        ZoomCase{"WheelUp", photo, canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     // The size of the delta does not count, only its sign: 3 gives one step of
                     // 1.12.
                     EXPECT_TRUE(z.wheel(3));
                 },
                 1.12, false, QStringLiteral("112%")},
        ZoomCase{"WheelDown", photo, canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     // A step down multiplies by 0.89. This is not the inverse of 1.12, so one
                     // step up and one down end at 0.9968 rather than 1.
                     EXPECT_TRUE(z.wheel(-0.5));
                 },
                 0.89, false, QStringLiteral("89%")},
        ZoomCase{"WheelWithoutVerticalDeltaIgnored", photo, canvas,
                 [](ImageZoom& z) { EXPECT_FALSE(z.wheel(0)); }, 0.16, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"WheelAndPinchWithoutPictureIgnored", std::nullopt, canvas,
                 [](ImageZoom& z) {
                     // The return value tells whether the gesture was used. Without a picture both
                     // are refused and the scale stays at 1.
                     EXPECT_FALSE(z.wheel(10));
                     EXPECT_FALSE(z.pinch(0.5));
                 },
                 1.0, true, QStringLiteral("适应窗口")},
        ZoomCase{"PinchScalesByOnePlusMagnification", photo, canvas,
                 [](ImageZoom& z) { z.pinch(0.25); }, 0.2, false, QStringLiteral("20%")},
        ZoomCase{"PinchPastZeroStaysPositive", QSizeF(1400, 1000), canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     // The factor 1 + m would be -2 here; the result ends at the lower limit
                     // instead of turning negative.
                     z.pinch(-3);
                 },
                 0.25, false, QStringLiteral("25%")},
        ZoomCase{"ActualSize", photo, canvas, [](ImageZoom& z) { z.actualSize(); }, 1.0, false,
                 QStringLiteral("100%")},
        ZoomCase{"FitAfterZooming", photo, canvas,
                 [](ImageZoom& z) {
                     z.zoomIn();
                     z.zoomIn();
                     // Two steps in led to 0.25; fit() drops that scale and goes back to the
                     // computed one.
                     z.fit();
                 },
                 0.16, true, QStringLiteral("适应窗口")},
        ZoomCase{"LabelRoundsThePercentage", photo, canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     z.wheel(1);
                     // 1.12 * 1.12 = 1.2544, shown as 125%.
                     z.wheel(1);
                 },
                 1.2544, false, QStringLiteral("125%")},
        ZoomCase{"ViewOfSixteenPixelsGivesOne", photo, QSizeF(16, 16), nothing, 1.0, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"ViewSixteenPixelsHighGivesOne", photo, QSizeF(700, 16), nothing, 1.0, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"ViewWithinItsMarginsGivesOne", QSizeF(7, 7), QSizeF(20, 300), nothing, 1.0, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"ViewOfSeventeenPixelsZooms", photo, QSizeF(17, 17),
                 [](ImageZoom& z) {
                     // The margins take 20 pixels from each side length, more than this view has,
                     // so its fitted scale would be no use; explicit zooming from 1:1 still works.
                     z.actualSize();
                     z.zoomIn();
                 },
                 1.25, false, QStringLiteral("125%")},
        ZoomCase{"SmallViewFits", QSizeF(10, 5), QSizeF(40, 40), nothing, 2.0, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"EmptyPictureGivesOne", QSizeF(0, 300), canvas, nothing, 1.0, true,
                 QStringLiteral("适应窗口")},
        ZoomCase{"NewPictureReturnsToFit", photo, canvas,
                 [](ImageZoom& z) {
                     z.actualSize();
                     // min(680 / 1400, 480 / 1000) = 0.48. The 1:1 scale chosen for the earlier
                     // picture is not carried over.
                     z.setPicture(QSizeF(1400, 1000));
                 },
                 0.48, true, QStringLiteral("适应窗口")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageZoom, FittedPictureIsCentred) {
    ImageZoom zoom;
    zoom.setViewSize(canvas);
    zoom.setPicture(photo);
    // At 0.16 the photo measures 640 by 480, which leaves (700 - 640) / 2 = 30 at the sides and
    // (500 - 480) / 2 = 10 above and below.
    EXPECT_EQ(zoom.pictureRect(), QRectF(30, 10, 640, 480));
}

TEST(ImageZoom, DraggingFromFitMovesThePictureWithoutAJump) {
    ImageZoom zoom;
    zoom.setViewSize(canvas);
    zoom.setPicture(photo);
    const QRectF before = zoom.pictureRect();

    zoom.beginDrag({100, 100});
    EXPECT_TRUE(zoom.dragTo({130, 90}));
    EXPECT_FALSE(zoom.isFitMode());
    // Leaving fit mode takes the fitted scale over as the free one; any other value would make the
    // picture jump in size at the first move.
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 0.16);
    EXPECT_EQ(zoom.pictureRect(), before.translated(30, -10));
    EXPECT_TRUE(zoom.dragTo({140, 95}));
    // The offset is measured from where the drag began: (140, 95) - (100, 100) = (40, -5), not
    // added to the move before.
    EXPECT_EQ(zoom.pictureRect(), before.translated(40, -5));
    zoom.endDrag();
    // Once the drag has ended, moves are refused and the offset stays where it was.
    EXPECT_FALSE(zoom.dragTo({300, 300}));
    EXPECT_EQ(zoom.panOffset(), QPointF(40, -5));
}

TEST(ImageZoom, FitAndActualSizeClearThePan) {
    ImageZoom zoom;
    zoom.setViewSize(canvas);
    zoom.setPicture(photo);
    zoom.beginDrag({0, 0});
    zoom.dragTo({50, 50});
    zoom.endDrag();
    zoom.actualSize();
    EXPECT_EQ(zoom.panOffset(), QPointF());
    // At 1:1 the centred left edge is (700 - 4000) / 2 = -1650 and the top is (500 - 3000) / 2 =
    // -1250.
    EXPECT_EQ(zoom.pictureRect(), QRectF(-1650, -1250, 4000, 3000));

    zoom.beginDrag({0, 0});
    zoom.dragTo({-20, 0});
    zoom.fit();
    EXPECT_EQ(zoom.panOffset(), QPointF());
    EXPECT_EQ(zoom.pictureRect(), QRectF(30, 10, 640, 480));
}

TEST(ImageZoom, ZoomKeepsThePanOffset) {
    ImageZoom zoom;
    zoom.setViewSize(canvas);
    zoom.setPicture(photo);
    zoom.actualSize();
    zoom.beginDrag({0, 0});
    zoom.dragTo({100, 0});
    zoom.zoomIn();
    // The picture grows to 5000 by 3750 around the view's centre at (350, 250). The pan of 100 is
    // added as it is, not multiplied by 1.25.
    EXPECT_EQ(zoom.pictureRect(), QRectF(350 - 2500 + 100, 250 - 1875, 5000, 3750));
}

}  // namespace
}  // namespace sonorvale::student
