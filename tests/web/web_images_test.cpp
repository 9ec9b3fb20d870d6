// The built-in images: the table, the lookup by name, and each file read as
// the format it claims (PNG chunks with their checksums, the GIF header),
// with the pixel size and colour form the pages rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_images.h"

namespace {

using namespace web;

// Reads the four bytes from at as an unsigned big-endian number, so the bytes 00 00 00 0D give 13;
// four bytes must follow at.
uint32_t big_endian(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// CRC-32 as the PNG standard defines it (reflected polynomial 0xEDB88320).
uint32_t png_crc(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed only after a one bit is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// data views the file's bytes, so the file must outlive the chunk.
struct PngChunk {
    std::string type;
    std::string_view data;
};

// The file's chunks, or an empty list when its structure or a checksum is wrong.
std::vector<PngChunk> png_chunks(std::string_view file) {
    std::vector<PngChunk> chunks;
    if (file.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return {};
    std::size_t at = 8;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum over type and
    // data. A 13-byte IHDR right after the signature spans 25 bytes, so the next chunk starts at
    // 33.
    while (at + 12 <= file.size()) {
        uint32_t length = big_endian(file, at);
        if (at + 12 + length > file.size()) return {};
        std::string_view typed = file.substr(at + 4, 4 + length);
        if (png_crc(typed) != big_endian(file, at + 8 + length)) return {};
        chunks.push_back({std::string(typed.substr(0, 4)), typed.substr(4)});
        at += 12 + length;
    }
    // Bytes left after the last whole chunk, no chunks at all, or a last chunk other than IEND all
    // count as a broken file.
    if (at != file.size() || chunks.empty() || chunks.back().type != "IEND") return {};
    return chunks;
}

struct Expected {
    const char* name;
    uint32_t width;
    uint32_t height;
    int colour_type;  // 2 RGB, 3 palette; 0 for the GIF
};

// Entries must stay in the order of web_images, since the tests pair the two tables by index.
const Expected expected_images[web_image_count] = {
    {"web__bg_container.png", 50, 50, 2},
    {"web__bg_containerHeader.png", 18, 19, 2},
    {"web__bg_small.png", 2, 2, 2},
    {"web__s.gif", 1, 1, 0},
    {"web__sliderback.png", 21, 21, 2},
    {"web__sliderback-disabled.png", 60, 60, 2},
    {"web__sliderbar.png", 60, 60, 2},
    {"web__sliderbar-disabled.png", 60, 60, 2},
    {"web__widget_off.png", 150, 54, 3},
    {"web__widget_off-disabled.png", 150, 54, 3},
    {"web__widget_on.png", 150, 54, 3},
    {"web__widget_on-disabled.png", 150, 54, 3},
    {"web__widget_panel2.png", 48, 48, 2},
};

TEST(WebImages, TableListsThirteenFilesBackToBack) {
    int32_t offset = 0;
    // Each offset must equal the sum of the lengths before it, so the files lie back to back with
    // no gaps, and the sum must end at the block size.
    for (int i = 0; i < web_image_count; ++i) {
        EXPECT_STREQ(web_images[i].name, expected_images[i].name);
        EXPECT_EQ(web_images[i].offset, offset) << web_images[i].name;
        EXPECT_GT(web_images[i].length, 0);
        offset += web_images[i].length;
    }
    EXPECT_EQ(offset, web_image_block_size);
}

TEST(WebImages, EachFileIsTheFormatAndSizeItsNameSays) {
    for (int i = 0; i < web_image_count; ++i) {
        const Expected& want = expected_images[i];
        std::string_view file = web_image_bytes(web_images[i]);
        SCOPED_TRACE(want.name);
        if (want.colour_type == 0) {
            ASSERT_EQ(file.size(), 43u);
            EXPECT_EQ(file.substr(0, 6), "GIF89a");
            EXPECT_EQ(file[6], 1);   // width 1, little-endian
            EXPECT_EQ(file[8], 1);   // height 1
            EXPECT_EQ(file.substr(19, 3), std::string_view("\x21\xF9\x04", 3));  // graphic control block
            EXPECT_EQ(file[22] & 1, 1);   // with a transparent colour
            EXPECT_EQ(file[25], 0);       // and that colour is entry 0
            EXPECT_EQ(file.back(), ';');
            continue;
        }
        std::vector<PngChunk> chunks = png_chunks(file);
        ASSERT_GE(chunks.size(), 3u);
        ASSERT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(big_endian(chunks[0].data, 0), want.width);
        EXPECT_EQ(big_endian(chunks[0].data, 4), want.height);
        // In IHDR, width and height take bytes 0 to 7, bit depth is byte 8 and colour type is byte
        // 9.
        EXPECT_EQ(chunks[0].data[8], 8);  // 8 bits per sample
        EXPECT_EQ(chunks[0].data[9], want.colour_type);
        if (want.colour_type == 3) {
            ASSERT_EQ(chunks[1].type, "PLTE");
            // For palette images, tRNS holds one alpha byte per palette entry, and its first byte
            // being 0 makes entry 0 fully transparent.
            ASSERT_EQ(chunks[2].type, "tRNS");
            EXPECT_EQ(chunks[2].data[0], 0) << "palette entry 0 is the transparent one";
        }
    }
}

TEST(WebImages, ButtonPicturesCarryTheirColours) {
    auto palette = [](const char* name) {
        const WebImage* image = find_web_image(name);
        EXPECT_NE(image, nullptr);
        // Chunk 1 is PLTE for these palette images, so the result is the palette's RGB bytes.
        return std::string(png_chunks(web_image_bytes(*image))[1].data);
    };
    const std::string blue("\x10\x4E\xC9", 3);      // (16, 78, 201)
    const std::string grey_fill("\x29\x2D\x34", 3);  // (41, 45, 52)
    EXPECT_NE(palette("web__widget_on.png").find(blue), std::string::npos);
    EXPECT_NE(palette("web__widget_off.png").find(grey_fill), std::string::npos);
    EXPECT_EQ(palette("web__widget_off.png").find(blue), std::string::npos);
    EXPECT_NE(palette("web__widget_on-disabled.png").find(grey_fill), std::string::npos);
    // The off picture and its disabled form must be byte for byte the same file.
    EXPECT_EQ(web_image_bytes(*find_web_image("web__widget_off.png")),
              web_image_bytes(*find_web_image("web__widget_off-disabled.png")));
}

TEST(WebImages, LookupMatchesWholeNamesExactly) {
    // The lookup must return the address of the table entry itself, not a copy.
    for (const WebImage& image : web_images) EXPECT_EQ(find_web_image(image.name), &image);
    // Different case, an extra or missing last character, an empty name and names not in the table
    // all give nullptr.
    for (const char* name : {"WEB__S.GIF", "web__s.gifx", "web__s.gi", "", "web__widget_closed.png",
                             "web__widget_opened.png", "web__widget_empty.png"}) {
        EXPECT_EQ(find_web_image(name), nullptr) << name;
    }
}

}  // namespace
