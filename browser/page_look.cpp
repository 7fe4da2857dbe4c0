#include "browser/page_look.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace quillet {

namespace {

constexpr int kSide = 32; // the grey picture the transform reads
constexpr int kLow = 8;   // the frequencies the fingerprint keeps, each way
// A pixel this close to the picture's usual colour in every channel is of
// that colour; a picture that nearly all is, is one colour: room for a
// thin border or a small spinner, none for a line of text.
constexpr int kSameColour = 12;
constexpr double kFlatShare = 0.985;

using Grey = std::array<std::array<double, kSide>, kSide>;

// Each cell the mean luma of its box of pixels.
Grey GreyOf(const std::uint8_t* rgb, int width, int height, int stride) {
    Grey grey{};
    for (int gy = 0; gy < kSide; ++gy) {
        const int y0 = gy * height / kSide, y1 = std::max((gy + 1) * height / kSide, y0 + 1);
        for (int gx = 0; gx < kSide; ++gx) {
            const int x0 = gx * width / kSide, x1 = std::max((gx + 1) * width / kSide, x0 + 1);
            double sum = 0;
            for (int y = y0; y < std::min(y1, height); ++y) {
                const std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(y) * stride + x0 * 3;
                for (int x = x0; x < std::min(x1, width); ++x, p += 3)
                    sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            }
            grey[gy][gx] = sum / ((y1 - y0) * (x1 - x0));
        }
    }
    return grey;
}

// The 8 x 8 lowest frequencies of the transform of the grey picture.
std::array<double, kLow * kLow> LowFrequencies(const Grey& grey) {
    // cos((2x + 1) u pi / 2N) for the first frequencies, once.
    static const auto cosines = [] {
        std::array<std::array<double, kSide>, kLow> c{};
        for (int u = 0; u < kLow; ++u)
            for (int x = 0; x < kSide; ++x)
                c[u][x] = std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kSide));
        return c;
    }();
    // Rows first, then columns: 8 x 32 x 32 and 8 x 8 x 32 products.
    std::array<std::array<double, kSide>, kLow> rows{};
    for (int v = 0; v < kLow; ++v)
        for (int y = 0; y < kSide; ++y) {
            double sum = 0;
            for (int x = 0; x < kSide; ++x)
                sum += grey[y][x] * cosines[v][x];
            rows[v][y] = sum;
        }
    std::array<double, kLow * kLow> low{};
    for (int u = 0; u < kLow; ++u)
        for (int v = 0; v < kLow; ++v) {
            double sum = 0;
            for (int y = 0; y < kSide; ++y)
                sum += rows[v][y] * cosines[u][y];
            low[u * kLow + v] = sum;
        }
    return low;
}

bool Flat(const std::uint8_t* rgb, int width, int height, int stride) {
    // The picture's usual colour: the median of a sample of its pixels,
    // channel by channel.
    std::array<std::vector<int>, 3> sample;
    for (int y = 0; y < height; y += std::max(height / 16, 1))
        for (int x = 0; x < width; x += std::max(width / 16, 1))
            for (int c = 0; c < 3; ++c)
                sample[c].push_back(rgb[static_cast<std::ptrdiff_t>(y) * stride + x * 3 + c]);
    int usual[3];
    for (int c = 0; c < 3; ++c) {
        auto& s = sample[c];
        std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end());
        usual[c] = s[s.size() / 2];
    }
    long long same = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 3)
            same += std::abs(p[0] - usual[0]) <= kSameColour &&
                    std::abs(p[1] - usual[1]) <= kSameColour &&
                    std::abs(p[2] - usual[2]) <= kSameColour;
    }
    return static_cast<double>(same) >= kFlatShare * static_cast<double>(width) * height;
}

} // namespace

PageLook LookOfPicture(const std::uint8_t* rgb, int width, int height, int stride) {
    if (!rgb || width < 1 || height < 1)
        return {};
    const auto low = LowFrequencies(GreyOf(rgb, width, height, stride));
    auto sorted = low;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::uint64_t fingerprint = 0;
    for (std::size_t i = 0; i < low.size(); ++i)
        if (low[i] > median)
            fingerprint |= std::uint64_t{1} << (low.size() - 1 - i);
    return {fingerprint, Flat(rgb, width, height, stride)};
}

} // namespace quillet
