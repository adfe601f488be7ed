// Writes the program's icon as a Windows .ico file, drawn by the same code as the window's icon:
// vellicor-icon-ico FILE SIZE... writes one 32-bit image with alpha per size. Built for the
// build machine, so that the Windows build can put the file into the program's resources.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Resources.h"
#include "resources/ResourceIds.h"

namespace {

class Bytes {
  public:
    void U8(unsigned value) { data.push_back(static_cast<std::uint8_t>(value)); }
    void U16(unsigned value) {
        U8(value & 0xFF);
        U8((value >> 8) & 0xFF);
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    std::vector<std::uint8_t> data;
};

// A BITMAPINFOHEADER of twice the height (colour and mask), the colour rows from the bottom as
// BGRA, then the 1-bit mask, set where the picture is fully transparent.
std::vector<std::uint8_t> IconImage(const platform::Image& icon) {
    Bytes out;
    const int size = icon.width;
    const int maskStride = ((size + 31) / 32) * 4;
    out.U32(40);
    out.U32(static_cast<std::uint32_t>(size));
    out.U32(static_cast<std::uint32_t>(size * 2));
    out.U16(1);
    out.U16(32);
    out.U32(0);  // BI_RGB
    out.U32(static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i) {
        out.U32(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            out.U32(icon.pixels[static_cast<std::size_t>(y) * size + x]);  // 0xAARRGGBB is BGRA
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            if ((icon.pixels[static_cast<std::size_t>(y) * size + x] >> 24) == 0) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.data.insert(out.data.end(), row.begin(), row.end());
    }
    return out.data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vellicor-icon-ico FILE SIZE...\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const platform::Image icon = platform::RenderIconResource(resources::IDR_MAINFRAME, size);
        if (size > 256 || icon.width != size || icon.height != size) {
            std::fprintf(stderr, "vellicor-icon-ico: no icon of size %s\n", argv[i]);
            return 1;
        }
        sizes.push_back(size);
        images.push_back(IconImage(icon));
    }
    Bytes file;
    file.U16(0);
    file.U16(1);  // an icon
    file.U16(static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        file.U8(sizes[i] == 256 ? 0 : static_cast<unsigned>(sizes[i]));  // 0 means 256
        file.U8(sizes[i] == 256 ? 0 : static_cast<unsigned>(sizes[i]));
        file.U8(0);
        file.U8(0);
        file.U16(1);
        file.U16(32);
        file.U32(static_cast<std::uint32_t>(images[i].size()));
        file.U32(offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) {
        file.data.insert(file.data.end(), image.begin(), image.end());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr ||
        std::fwrite(file.data.data(), 1, file.data.size(), out) != file.data.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "vellicor-icon-ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
