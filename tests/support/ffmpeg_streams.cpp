/*
 * Makes H.264 test streams and reference frames by running ffmpeg through the shell, and measures
 * how close two pictures are. Files go to the process's scratch folder; streams are remembered by
 * shape, while a reference frame is decoded anew on each call.
 */
#include "tests/support/ffmpeg_streams.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
const std::filesystem::path& transportStream(const StreamShape& shape) {
    static std::map<std::string, std::filesystem::path> made;
    // The name is both cache key and file name, so every field that changes the stream must be in
    // it. The default shape gives "1280x720-45-30-0"; free-form options are hashed to keep them
    // out of the path.
    const std::string name =
        std::to_string(shape.width) + "x" + std::to_string(shape.height) + "-" +
        std::to_string(shape.frames) + "-" + std::to_string(shape.keyFrameInterval) + "-" +
        std::to_string(shape.startSeconds) +
        (shape.colour.empty() ? "" : "-" + std::to_string(std::hash<std::string>{}(shape.colour))) +
        (shape.picture.empty() ? ""
                               : "-" + std::to_string(std::hash<std::string>{}(shape.picture)));
    if (auto found = made.find(name); found != made.end()) return found->second;
    std::filesystem::path file = processScratch() / (name + ".ts");
    const std::string picture = shape.picture.empty()
                                    ? "testsrc2=size=" + std::to_string(shape.width) + "x" +
                                          std::to_string(shape.height) + ":rate=30"
                                    : shellQuoted(shape.picture);
    CommandResult result =
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + picture + " -frames:v " +
                   std::to_string(shape.frames) + " -c:v libx264 -preset veryfast -bf 0 -g " +
                   std::to_string(shape.keyFrameInterval) + " -pix_fmt yuv420p " + shape.colour +
                   " -output_ts_offset " + std::to_string(shape.startSeconds) + " -f mpegts " +
                   shellQuoted(file));
    // A failure marks the test as failed but does not stop it; the path is returned either way.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // References to std::map elements stay valid when more streams are added.
    return made.emplace(name, file).first->second;
}

QImage referencePicture(const std::filesystem::path& file, int index) {
    std::filesystem::path png =
        processScratch() / (file.stem().string() + "-frame" + std::to_string(index) + ".png");
    // The backslash keeps ffmpeg from taking the comma inside eq() as the start of another filter.
    CommandResult result =
        runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(file) + " -vf 'select=eq(n\\," +
                   std::to_string(index) + ")' -vsync 0 -frames:v 1 " + shellQuoted(png));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return QImage(QString::fromStdString(png.string()));
}

double psnr(const QImage& a, const QImage& b) {
    // Two null images have equal sizes, so the null check is what prevents a division by zero
    // below.
    if (a.isNull() || a.size() != b.size()) return 0;
    QImage first = a.convertToFormat(QImage::Format_RGB32);
    QImage second = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x) {
            const int dr = qRed(p[x]) - qRed(q[x]);
            const int dg = qGreen(p[x]) - qGreen(q[x]);
            const int db = qBlue(p[x]) - qBlue(q[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = squares / (3.0 * first.width() * first.height());
    if (mse == 0) return std::numeric_limits<double>::infinity();
    // If every channel is off by 5, mse is 25 and the result about 34.2 dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

Bytes fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace sonorvale::testing
