#pragma once
// The reminder card and the reference viewer with sample content, for the snapshot files
// "reminder_popup.png" and "reference_image_viewer.png" (write them with Snapshot::write).

#include <QImage>
#include <memory>

class QWidget;

namespace sonorvale::student::CardSamples {

// The card with "请看黑板 · 注意观察 ESP32 接地线位置", the bar at 66 % and "2 秒".
std::unique_ptr<QWidget> reminderPopup();

// The viewer titled "课堂参考图 — ESP32-OLED与超声波接线图.png" with the wiring diagram fitted,
// at the size it opens with on a 1440 × 900 screen; not shown.
std::unique_ptr<QWidget> referenceViewer();

// An 800 × 500 wiring diagram on white: a controller board wired to a display and an
// ultrasonic sensor with coloured lines, labelled "OLED 显示屏\nGPIO22 → SCL\nGPIO21 → SDA".
QImage wiringDiagram();

}  // namespace sonorvale::student::CardSamples
