/*
 * Paints a wiring diagram into an in-memory image and builds two widgets with fixed sample
 * content, one of which shows that diagram. The diagram uses absolute pixel coordinates and is
 * painted back to front: grid, modules with their pads, wires, joints, callout. Pad centres appear
 * twice, in the pin lists and as wire end points, so moving a pin means changing both. The
 * painter's pen, brush and font carry over from step to step, so each step sets those it depends
 * on.
 */
#include "student/screens/cards/card_samples.hpp"

#include <QPainter>
#include <QPainterPath>
#include <array>

#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/reference/reference_controls_bar.hpp"
#include "student/screens/reference/reference_image_controller.hpp"
#include "student/screens/reference/reference_image_window.hpp"
#include "student/screens/reference/zoomable_image_canvas.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "student/screens/window/screen_area.hpp"

namespace sonorvale::student::CardSamples {
namespace {

// The position is the centre of the pad, and the label is placed relative to it.
struct Pin {
    QString name;
    QPointF at;
};

// A gold solder pad centred on `at`.
void drawPad(QPainter& painter, QPointF at) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(214, 170, 60));
    painter.drawRoundedRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)), 2, 2);
}

void drawPins(QPainter& painter, const std::vector<Pin>& pins, bool labelsLeft) {
    painter.setFont(TolmaStyle::systemFont(12, QFont::DemiBold));
    for (const auto& pin : pins) {
        drawPad(painter, pin.at);
        // Set again for each pin because drawPad leaves the painter without a pen, and text drawn
        // without one would not appear.
        painter.setPen(QColor(255, 255, 255, 230));
        // The box stops 10 px from the pad's centre, 5 px clear of its edge. For a pin at x = 250
        // with its label on the left it spans 172 to 240, and right alignment puts the end of each
        // name at 240.
        QRectF text = labelsLeft ? QRectF(pin.at.x() - 78, pin.at.y() - 9, 68, 18)
                                 : QRectF(pin.at.x() + 10, pin.at.y() - 9, 60, 18);
        painter.drawText(text, (labelsLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                         pin.name);
    }
}

// Draws straight segments through the points, which must hold at least one since the first is read
// unchecked.
void drawWire(QPainter& painter, const QColor& color, std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    // Without this the brush left by an earlier step would fill the area enclosed by the bent
    // line.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shadow is 7 px wide and moved down by 1.5, under a wire of 5. On a horizontal run it
    // reaches 5 px below the centre line against the wire's 2.5, and stays hidden above it; on a
    // vertical run 1 px shows on either side.
    painter.drawPath(path.translated(0, 1.5));
    painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

}  // namespace

QImage wiringDiagram() {
    QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be filled before anything is blended onto
    // it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A faint grid like the paper of a lab sheet.
    painter.setPen(QPen(QColor(232, 238, 245), 1));
    // Starting at 20 keeps lines off the image's border: 39 vertical ones up to x = 780, then 24
    // horizontal ones up to y = 480.
    for (int x = 20; x < 800; x += 20) painter.drawLine(x, 0, x, 500);
    for (int y = 20; y < 500; y += 20) painter.drawLine(0, y, 800, y);

    // The controller board.
    const QRectF board(50, 150, 210, 280);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(38, 48, 61));
    painter.drawRoundedRect(board, 12, 12);
    painter.setBrush(QColor(201, 206, 214));
    painter.drawRoundedRect(QRectF(80, 178, 120, 86), 6, 6);
    painter.setPen(QColor(70, 78, 90));
    painter.setFont(TolmaStyle::systemFont(20, QFont::Bold));
    painter.drawText(QRectF(80, 178, 120, 86), Qt::AlignCenter, QStringLiteral("ESP32"));
    painter.setPen(QColor(150, 162, 178));
    painter.setFont(TolmaStyle::systemFont(12, QFont::Medium));
    painter.drawText(QRectF(62, 396, 120, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("DevKit V1"));
    // The pins sit 24 px apart and 10 px inside the board's right edge at 260, so each pad, 245 to
    // 255, lies wholly on the board.
    const std::vector<Pin> boardPins{
        {QStringLiteral("3V3"), {250, 290}},    {QStringLiteral("GND"), {250, 314}},
        {QStringLiteral("GPIO22"), {250, 338}}, {QStringLiteral("GPIO21"), {250, 362}},
        {QStringLiteral("GPIO5"), {250, 386}},  {QStringLiteral("GPIO18"), {250, 410}},
    };
    drawPins(painter, boardPins, true);

    // The display module.
    const QRectF display(520, 70, 220, 150);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(29, 79, 145));
    painter.drawRoundedRect(display, 10, 10);
    painter.setBrush(QColor(12, 16, 24));
    painter.drawRoundedRect(QRectF(560, 88, 164, 92), 4, 4);
    painter.setPen(QColor(120, 220, 255));
    painter.setFont(TolmaStyle::systemFont(15, QFont::DemiBold));
    painter.drawText(QRectF(560, 88, 164, 92), Qt::AlignCenter, QStringLiteral("距离 23.5 cm"));
    const std::vector<Pin> displayPins{
        {QStringLiteral("VCC"), {530, 110}},
        {QStringLiteral("GND"), {530, 134}},
        {QStringLiteral("SCL"), {530, 158}},
        {QStringLiteral("SDA"), {530, 182}},
    };
    for (const auto& pin : displayPins) drawPad(painter, pin.at);
    painter.setPen(QColor(200, 220, 245));
    painter.setFont(TolmaStyle::systemFont(10, QFont::DemiBold));
    for (const auto& pin : displayPins) {
        // Only 22 px are free between the label's start at 538 and the dark screen at 560, hence
        // the smaller font and narrower box than drawPins uses.
        painter.drawText(QRectF(538, pin.at.y() - 7, 22, 14), Qt::AlignLeft | Qt::AlignVCenter,
                         pin.name);
    }

    // The ultrasonic sensor.
    const QRectF sensor(520, 300, 220, 130);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(24, 120, 140));
    painter.drawRoundedRect(sensor, 10, 10);
    // Two rings of radius 34 leave a gap of 22 px between them, 634 to 656, and end at y = 399,
    // just above the caption's box at 404.
    for (qreal x : {600.0, 690.0}) {
        painter.setBrush(QColor(205, 212, 220));
        painter.drawEllipse(QPointF(x, 365), 34, 34);
        painter.setBrush(QColor(60, 66, 74));
        painter.drawEllipse(QPointF(x, 365), 24, 24);
    }
    const std::vector<Pin> sensorPins{
        {QStringLiteral("VCC"), {530, 322}},
        {QStringLiteral("Trig"), {530, 346}},
        {QStringLiteral("Echo"), {530, 370}},
        {QStringLiteral("GND"), {530, 394}},
    };
    // These pads get no names on the picture; the names only tell the entries apart here.
    for (const auto& pin : sensorPins) drawPad(painter, pin.at);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.setFont(TolmaStyle::systemFont(12, QFont::Bold));
    painter.drawText(QRectF(520, 404, 220, 22), Qt::AlignCenter, QStringLiteral("HC-SR04"));

    // The wires, each in the colour of its signal.
    const QColor power(214, 48, 49), ground(45, 52, 54), clock(230, 160, 0), data(0, 160, 100),
        trigger(9, 132, 227), echo(142, 68, 173);
    // Each wire leaves its pin to the right, runs vertically in a lane of its own and turns into
    // the target pin. The lanes are at x = 330, 350, 370, 390, 440, 460 and 480, so vertical runs
    // of different signals never lie on each other. Where wires cross, the one drawn later is on
    // top.
    drawWire(painter, power, {{250, 290}, {330, 290}, {330, 110}, {530, 110}});
    // Branches off the first power wire at its bend (330, 290) instead of starting at the board;
    // the second ground wire likewise starts at (350, 314).
    drawWire(painter, power, {{330, 290}, {330, 322}, {530, 322}});
    drawWire(painter, ground, {{250, 314}, {350, 314}, {350, 134}, {530, 134}});
    drawWire(painter, ground, {{350, 314}, {480, 314}, {480, 394}, {530, 394}});
    drawWire(painter, clock, {{250, 338}, {370, 338}, {370, 158}, {530, 158}});
    drawWire(painter, data, {{250, 362}, {390, 362}, {390, 182}, {530, 182}});
    drawWire(painter, trigger, {{250, 386}, {440, 386}, {440, 346}, {530, 346}});
    drawWire(painter, echo, {{250, 410}, {460, 410}, {460, 370}, {530, 370}});
    painter.setPen(Qt::NoPen);
    for (QPointF joint : {QPointF(330, 290), QPointF(350, 314)}) {
        // The height tells the two joints apart: 290 takes the power colour, 314 the ground
        // colour. They are drawn after the wires so that the dots cover the branching points.
        painter.setBrush(joint.y() < 300 ? power : ground);
        painter.drawEllipse(joint, 6, 6);
    }

    // The callout.
    const QRectF callout(40, 24, 250, 96);
    painter.setPen(QPen(QColor(11, 99, 199, 90), 1.5));
    painter.setBrush(QColor(240, 246, 255));
    painter.drawRoundedRect(callout, 10, 10);
    painter.setPen(QColor(16, 32, 51));
    painter.setFont(TolmaStyle::systemFont(17, QFont::DemiBold));
    // The margins leave the text the area from (56, 34) to (280, 110).
    painter.drawText(callout.adjusted(16, 10, -10, -10), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("OLED 显示屏\nGPIO22 → SCL\nGPIO21 → SDA"));
    return image;
}

std::unique_ptr<QWidget> reminderPopup() {
    auto card = std::make_unique<ReminderCard>(false);
    card->setAttribute(Qt::WA_TranslucentBackground);
    card->setModel({QStringLiteral("请看黑板 · 注意观察 ESP32 接地线位置"), 0.66, 2});
    // The height is asked for once the model is in place, and the width stays as the card was
    // constructed.
    card->resize(card->width(), card->fittingHeight());
    return card;
}

std::unique_ptr<QWidget> referenceViewer() {
    auto window = std::make_unique<ReferenceImageWindow>();
    // Sized from the fallback area rather than the actual screen, so the result does not depend on
    // the machine's display.
    window->resize(ReferenceImageController::initialFrame(ScreenArea::fallback).size());
    window->setPictureName(QStringLiteral("ESP32-OLED与超声波接线图.png"));
    window->canvas().setImage(wiringDiagram());
    // Read after the size and the picture are set, since the zoom of a fitted picture depends on
    // both.
    window->controls().setZoomText(window->canvas().zoom().label());
    return window;
}

}  // namespace sonorvale::student::CardSamples
