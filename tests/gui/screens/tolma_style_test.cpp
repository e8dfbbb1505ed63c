#include "student/screens/style/tolma_style.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace sonorvale::student {
namespace {

TEST(TolmaStyle, FontsAreScaledByTheTextSizeFactor) {
    // No preferences store exists in the student program: the factor stays 1.26.
    EXPECT_EQ(TolmaStyle::scaledSystemFont(24, QFont::Bold).pixelSize(), 30);
    EXPECT_EQ(TolmaStyle::scaledSystemFont(11).pixelSize(), 14);
    EXPECT_EQ(TolmaStyle::scaledSystemFont(13).pixelSize(), 16);
    EXPECT_EQ(TolmaStyle::scaledSystemFont(24, QFont::Bold).weight(), QFont::Bold);
    EXPECT_EQ(TolmaStyle::systemFont(12).pixelSize(), 12);
}

TEST(TolmaStyle, DarkWhenTheWindowIsDarkerThanItsText) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(36, 36, 38));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    EXPECT_FALSE(TolmaStyle::prefersDark(light));
    EXPECT_TRUE(TolmaStyle::prefersDark(dark));
    EXPECT_EQ(TolmaStyle::color(Tolma::blue, false), QColor(11, 99, 199));
    EXPECT_EQ(TolmaStyle::color(Tolma::blue, true), QColor(61, 139, 255));
}

TEST(TolmaStyle, BrandBadgeIsARoundedGradientSquareWithAWhiteSymbol) {
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TolmaStyle::paintBrandBadge(painter, QRectF(10, 10, 100, 100), TolmaSymbol::bell);
    }
    // Outside the rounded corner nothing is painted; inside, the gradient runs from the
    // bright blue at the top left to the deep blue at the bottom right.
    EXPECT_EQ(qAlpha(image.pixel(12, 12)), 0);
    const QColor topLeft = image.pixelColor(24, 24);
    const QColor bottomRight = image.pixelColor(100, 100);
    EXPECT_GT(topLeft.blue(), bottomRight.blue());
    EXPECT_NEAR(bottomRight.blue(), 140, 20);
    EXPECT_NEAR(topLeft.blue(), 232, 20);
    // The bell's body is white in the middle.
    EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::white));
}

TEST(TolmaStyle, GlassIsOpaqueUnlessTranslucent) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(239, 239, 239));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    for (bool translucent : {false, true}) {
        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            TolmaStyle::paintGlass(painter, QRectF(0, 0, 100, 60), 20, palette, translucent,
                                   QColor(11, 99, 199));
        }
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
        const QColor middle = image.pixelColor(50, 30);
        EXPECT_EQ(middle.alpha() == 255, !translucent);
        EXPECT_GT(middle.alpha(), 230);
        // The tint shows through at 35 %.
        EXPECT_GT(middle.blue(), middle.red() + 40);
    }
}

}  // namespace
}  // namespace sonorvale::student
