// The built-in images of the web settings interface: thirteen small PNG and
// GIF files held as read-only data and served under "/image/" by name. The
// style sheet and the widget script name them; their bytes come from
// tools/make_web_images.py (web_image_data.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace web {

struct WebImage {
    const char* name;
    int32_t length;   // bytes of the file
    int32_t offset;   // into web_image_block: the sum of the lengths before it
};

inline constexpr int web_image_count = 13;

// The files back to back, in table order.
extern const unsigned char web_image_block[];
extern const int32_t web_image_block_size;
extern const WebImage web_images[web_image_count];

// The image whose name equals `name` exactly (byte for byte, case-sensitive),
// or null: a request for any other name gets no body.
const WebImage* find_web_image(std::string_view name);

// Sends the bytes of every image whose name equals `name` (declared with the
// server): send_builtin_image(out, name).

// The file's bytes inside the block.
inline std::string_view web_image_bytes(const WebImage& image) {
    return {reinterpret_cast<const char*>(web_image_block) + image.offset,
            static_cast<std::size_t>(image.length)};
}

}  // namespace web
