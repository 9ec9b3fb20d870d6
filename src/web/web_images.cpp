/*
 * Finds built-in images by exact name with a linear search of the table.
 */
#include "web/web_images.h"

#include "web/web_server.h"

namespace web {

const WebImage* find_web_image(std::string_view name) {
    for (const WebImage& image : web_images) {
        if (name == image.name) return &image;
    }
    return nullptr;
}

void send_builtin_image(WebSink& out, const char* name) {
    if (!name) return;
    for (const WebImage& image : web_images) {
        // Each matching entry is sent; an unknown name sends nothing.
        if (std::string_view(name) == image.name) out.text(web_image_bytes(image));
    }
}

}  // namespace web
