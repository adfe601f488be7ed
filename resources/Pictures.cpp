// The program's pictures, drawn in code so that no binary asset is needed: icon 128 is a
// pressure gauge, bitmap 135 a banner with a gauge and a trace of readings.

#include <algorithm>
#include <cmath>

#include "platform/Resources.h"
#include "resources/ResourceIds.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1, and colour is not premultiplied by alpha.
struct Rgba {
    double r, g, b, a;
};

// Where a shape can have samples, in unit coordinates; pixels outside get no hit either way, so
// they are not tested.
struct Bounds {
    // The defaults cover the whole canvas, because Fill cuts them to the image.
    double x0 = 0, y0 = 0, x1 = 1e9, y1 = 1e9;
};

// A canvas that fills shapes given as inside-tests in unit coordinates (0..1 across the width),
// sampled 4 x 4 per pixel for smooth edges.
class Canvas {
  public:
    // Pixels start at 0, which is fully transparent, so whatever no shape covers stays
    // see-through.
    Canvas(int width, int height)
        : image_{width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                            static_cast<std::size_t>(height))} {}

    template <typename Inside, typename Colour>
    void Fill(const Inside& inside, const Colour& colour, Bounds bounds = {}) {
        // The width sets the scale of both axes, so circles stay round; on a 160 x 42 canvas y
        // ends at 0.2625.
        const double scale = 1.0 / image_.width;
        // One extra pixel on each side absorbs rounding, and bounds left of or above the canvas
        // are raised to 0.
        const int pxFirst = std::max(0, static_cast<int>(std::floor(bounds.x0 / scale)) - 1);
        const int pyFirst = std::max(0, static_cast<int>(std::floor(bounds.y0 / scale)) - 1);
        // The limit is applied as a double before the cast: the default 1e9 on 160 pixels is
        // 1.6e11, too large for an int.
        const int pxEnd = static_cast<int>(
            std::min<double>(image_.width, std::ceil(std::min(bounds.x1 / scale, 1e7)) + 1));
        const int pyEnd = static_cast<int>(
            std::min<double>(image_.height, std::ceil(std::min(bounds.y1 / scale, 1e7)) + 1));
        for (int py = pyFirst; py < pyEnd; ++py) {
            for (int px = pxFirst; px < pxEnd; ++px) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel in each
                        // direction.
                        hits += inside((px + (sx + 0.5) / 4) * scale, (py + (sy + 0.5) / 4) * scale)
                                    ? 1
                                    : 0;
                    }
                }
                // The colour is taken once, at the pixel's centre; only coverage varies, so 8 hits
                // of 16 blend at half strength.
                if (hits > 0) {
                    Blend(px, py, colour((px + 0.5) * scale, (py + 0.5) * scale), hits / 16.0);
                }
            }
        }
    }

    // The lambda is not an Rgba, so the call lands in the overload above and does not recurse.
    template <typename Inside>
    void Fill(const Inside& inside, Rgba colour, Bounds bounds = {}) {
        Fill(
            inside, [colour](double, double) { return colour; }, bounds);
    }

    // Moves the pixels out, so it must be the last call on a canvas.
    platform::Image Take() { return std::move(image_); }

  private:
    void Blend(int x, int y, Rgba c, double coverage) {
        std::uint32_t& p = image_.pixels[static_cast<std::size_t>(y) * image_.width + x];
        // Source-over blending: white with alpha 0.6 on opaque black gives outA = 0.6 + 1 * 0.4 =
        // 1 and channels of 0.6. Dividing by outA restores the unmultiplied colour, and the test
        // for 0 avoids dividing by nothing.
        const double srcA = c.a * coverage;
        const double dstA = ((p >> 24) & 0xFF) / 255.0;
        const double outA = srcA + dstA * (1 - srcA);
        auto channel = [&](int shift, double src) {
            const double dst = ((p >> shift) & 0xFF) / 255.0;
            return outA > 0 ? (src * srcA + dst * dstA * (1 - srcA)) / outA : 0.0;
        };
        auto byte = [](double v) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        // Packed as alpha, red, green, blue from the high byte down, the order in which the shifts
        // above read it back.
        p = (byte(outA) << 24) | (byte(channel(16, c.r)) << 16) | (byte(channel(8, c.g)) << 8) |
            byte(channel(0, c.b));
    }

    platform::Image image_;
};

constexpr Rgba kBlue{3 / 255.0, 82 / 255.0, 157 / 255.0, 1};
constexpr Rgba kFace{0.97, 0.98, 1.0, 1};
constexpr Rgba kNeedle{0.86, 0.16, 0.12, 1};
constexpr Rgba kWhite{1, 1, 1, 1};

// t is the nearest point's position along the segment. Clamping it to 0..1 gives round ends: for
// (0,0) to (1,0), the point (1.5,0) has t = 1 and distance 0.5. The end points must differ, or the
// division is by zero.
bool OnSegment(double x, double y, double x0, double y0, double x1, double y1, double halfWidth) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= halfWidth;
}

Bounds Around(double cx, double cy, double r) {
    return {cx - r, cy - r, cx + r, cy + r};
}

// Widened by halfWidth so that the round ends are not cut off.
Bounds AroundSegment(double x0, double y0, double x1, double y1, double halfWidth) {
    return {std::min(x0, x1) - halfWidth, std::min(y0, y1) - halfWidth,
            std::max(x0, x1) + halfWidth, std::max(y0, y1) + halfWidth};
}

// A gauge centred at (cx, cy) with radius r, its needle at 'fraction' of the scale.
void DrawGauge(Canvas& canvas, double cx, double cy, double r, double fraction) {
    // Later shapes cover earlier ones: the face leaves a blue rim of 0.2 r, and the hub hides the
    // needle's base.
    canvas.Fill([=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; }, kBlue,
                Around(cx, cy, r));
    canvas.Fill([=](double x, double y) { return std::hypot(x - cx, y - cy) <= r * 0.80; }, kFace,
                Around(cx, cy, r * 0.80));
    // Scale from 225 degrees (lower left) clockwise to -45 degrees (lower right).
    for (int i = 0; i <= 8; ++i) {
        // i = 0 gives 225 degrees, 4 gives 90 (top) and 8 gives -45. The sine is subtracted
        // because y grows downwards.
        const double a = (225.0 - i * 270.0 / 8) * kPi / 180;
        // Even marks start further in and so are longer than odd ones.
        const double r0 = r * (i % 2 == 0 ? 0.52 : 0.60), r1 = r * 0.72;
        const double x0 = cx + r0 * std::cos(a), y0 = cy - r0 * std::sin(a);
        const double x1 = cx + r1 * std::cos(a), y1 = cy - r1 * std::sin(a);
        const double halfWidth = r * 0.035;
        canvas.Fill([=](double x, double y) { return OnSegment(x, y, x0, y0, x1, y1, halfWidth); },
                    kBlue, AroundSegment(x0, y0, x1, y1, halfWidth));
    }
    // A fraction of 0.6 gives 225 - 162 = 63 degrees, right of the top.
    const double a = (225.0 - fraction * 270.0) * kPi / 180;
    const double tipX = cx + r * 0.66 * std::cos(a), tipY = cy - r * 0.66 * std::sin(a);
    const double halfWidth = r * 0.055;
    canvas.Fill([=](double x, double y) { return OnSegment(x, y, cx, cy, tipX, tipY, halfWidth); },
                kNeedle, AroundSegment(cx, cy, tipX, tipY, halfWidth));
    canvas.Fill([=](double x, double y) { return std::hypot(x - cx, y - cy) <= r * 0.12; }, kBlue,
                Around(cx, cy, r * 0.12));
}

platform::Image RenderGaugeIcon(int size) {
    Canvas canvas(size, size);
    DrawGauge(canvas, 0.5, 0.5, 0.47, 0.68);
    return canvas.Take();
}

// 160 x 42 pixels: a blue band fading to teal, a gauge at the left and a trace of readings.
platform::Image RenderBanner() {
    constexpr int kWidth = 160, kHeight = 42;
    constexpr double h = static_cast<double>(kHeight) / kWidth;  // height in unit coordinates
    Canvas canvas(kWidth, kHeight);
    // Must come first, since it paints every pixel opaque; red, green and blue go from 3, 82, 157
    // at the left towards 13, 152, 167.
    canvas.Fill(
        [](double, double) { return true; },
        [](double x, double) {
            return Rgba{(3 + x * 10) / 255.0, (82 + x * 70) / 255.0, (157 + x * 10) / 255.0, 1};
        });
    DrawGauge(canvas, h / 2, h / 2, h * 0.42, 0.6);
    // A fading wave around 0.55 h that starts its upward swing at x = 0.3.
    auto trace = [=](double x) {
        return h * (0.55 - 0.22 * std::sin((x - 0.3) * 14) * std::exp(-(x - 0.3) * 1.2));
    };
    // The bounds allow 0.23 h around the middle line, just over the wave's 0.22 h; a larger wave
    // needs wider bounds.
    canvas.Fill([=](double x,
                    double y) { return x > h * 1.1 && x < 0.97 && std::abs(y - trace(x)) < 0.009; },
                kWhite, {h * 1.1, h * (0.55 - 0.23) - 0.009, 0.97, h * (0.55 + 0.23) + 0.009});
    canvas.Fill([=](double x,
                    double y) { return x > h * 1.1 && x < 0.97 && std::abs(y - h * 0.86) < 0.004; },
                Rgba{1, 1, 1, 0.6}, {h * 1.1, h * 0.86 - 0.004, 0.97, h * 0.86 + 0.004});
    return canvas.Take();
}

}  // namespace

namespace platform {

bool HasIconResource(UINT iconId) {
    return iconId == resources::IDR_MAINFRAME;
}
bool HasBitmapResource(UINT bitmapId) {
    return bitmapId == resources::IDB_BANNER;
}

// A size of 0 or less is refused because Fill divides by the width.
Image RenderIconResource(UINT iconId, int sizePixels) {
    if (!HasIconResource(iconId) || sizePixels <= 0) {
        return {};
    }
    return RenderGaugeIcon(sizePixels);
}

Image RenderBitmapResource(UINT bitmapId) {
    if (!HasBitmapResource(bitmapId)) {
        return {};
    }
    return RenderBanner();
}

}  // namespace platform
