/*
 * Builds picture bytes in memory for the tests. AnimatedGif writes a GIF89a file byte by byte,
 * with one full-screen frame per loop turn whose pixel data comes from FrameData. StillPicture
 * paints a gradient into a QImage and has Qt encode it in the named format.
 */
#include "picture_files.h"

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace tumoli::gui_test {

namespace {

// Appends v as two bytes, low byte first, the order GIF uses for its 16-bit fields.
void Le16(std::string& out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The frame's pixels (2-bit colour indexes) as LZW codes of 3 bits: a clear
// code before every two pixels keeps the table from ever widening them.
std::string FrameData(int width, int height, int shift) {
    constexpr int kClear = 4, kEnd = 5;
    std::vector<int> codes;
    const int pixels = width * height;
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0) codes.push_back(kClear);
        // Gives a colour index per 4 x 4 block, stepping diagonally and moved one colour per frame
        // by shift; e.g. width 8, i = 13 (x 5, y 1), shift 0 gives (1 + 0 + 0) % 4 = 1.
        codes.push_back(((i % width) / 4 + i / width / 4 + shift) % 4);
    }
    codes.push_back(kEnd);
    std::string packed;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        // Packs codes least significant bit first: clear 4 then 0 leave bits 000100 with count 6,
        // and a third code lifts count to 9, so one byte goes out and 1 bit stays.
        bits |= static_cast<uint32_t>(code) << count;
        count += 3;
        while (count >= 8) {
            packed += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed += static_cast<char>(bits & 0xFF);
    std::string out(1, '\x02'); // the minimum code size
    // The data goes out in sub-blocks of at most 255 bytes, each led by its length, and the zero
    // byte after them ends the frame.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
    return out;
}

} // namespace

std::string AnimatedGif(int width, int height, int frames) {
    std::string gif = "GIF89a";
    Le16(gif, width);
    Le16(gif, height);
    gif += "\xF1";  // a global table of 4 colours
    gif += "\0\0"s; // background, aspect
    gif += "\xE0\x40\x30\xF0\xC0\x20\x20\x80\xF0\xFF\xFF\xFF"s;
    gif += "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"s; // loop for ever
    for (int f = 0; f < frames; ++f) {
        // Each frame is a graphic control extension carrying its delay, then an image descriptor
        // covering the whole screen from 0, 0.
        gif += "\x21\xF9\x04\x04"s;
        Le16(gif, 10); // 0.1 s a frame
        gif += "\0\0"s;
        gif += '\x2C';
        Le16(gif, 0);
        Le16(gif, 0);
        Le16(gif, width);
        Le16(gif, height);
        gif += '\0';
        gif += FrameData(width, height, f);
    }
    return gif + "\x3B";
}

std::string StillPicture(const char* format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + x % 200, 90 + y % 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

} // namespace tumoli::gui_test
