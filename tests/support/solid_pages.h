// Pages each of one solid colour, no two of a run alike, and the check that
// a picture is of its own page: not black, not blank, not of the page
// before, not partly drawn.
#pragma once

#include "support/http_server.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quillet::testing {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colours of {0, 128, 255} in each channel but white (an empty page)
// and black: 25 colours, any two 127 apart in some channel at least.
inline constexpr int kSolidColours = 25;
inline Rgb SolidColour(int n) {
    const int levels[3] = {0, 128, 255};
    const int k = n % kSolidColours + 1; // 0 is black; 26, the last, is white
    return {levels[k / 9], levels[k / 3 % 3], levels[k % 3]};
}

inline std::string ColourName(Rgb c) {
    char name[32];
    std::snprintf(name, sizeof name, "rgb(%d,%d,%d)", c.r, c.g, c.b);
    return name;
}

inline std::string SolidPage(Rgb c) {
    return "<!DOCTYPE html><html style='background:" + ColourName(c) +
           "'><title>colour</title><body></body></html>";
}

// What is wrong with `jpeg` as a picture of a page of colour `want`: "" when
// every point of a 16 x 16 grid over it is that colour (JPEG moves a solid
// colour by a few levels at most).
inline std::string PictureFault(const std::string& jpeg, Rgb want) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg.data()),
                                              jpeg.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::string fault = pixbuf ? "" : "not a JPEG";
    if (pixbuf) {
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int i = 0; i < 16 && fault.empty(); ++i)
            for (int j = 0; j < 16 && fault.empty(); ++j) {
                const int x = (2 * i + 1) * w / 32, y = (2 * j + 1) * h / 32;
                const guchar* p = pixels + y * stride + x * channels;
                const Rgb got{p[0], p[1], p[2]};
                if (std::abs(got.r - want.r) > 24 || std::abs(got.g - want.g) > 24 ||
                    std::abs(got.b - want.b) > 24)
                    fault = ColourName(got) + " at " + std::to_string(x) + "," + std::to_string(y) +
                            " of " + std::to_string(w) + "x" + std::to_string(h) + ", not " +
                            ColourName(want);
            }
    }
    g_object_unref(loader);
    return fault;
}

// A run's services on `server`, one a host in turn, each with a page of a
// colour of its own for each of `domains`: no two pages of the run alike,
// so no two a lane loads one after another. Returns the services' list,
// one template a line.
inline std::string ServeSolidRun(HttpServer& server, int hosts, int services,
                                 const std::vector<std::string>& domains) {
    std::string good;
    const int n = static_cast<int>(domains.size());
    for (int i = 0; i < services; ++i) {
        const std::string path = "/c" + std::to_string(i) + "/";
        for (int d = 0; d < n; ++d)
            server.add(path + domains[static_cast<std::size_t>(d)],
                       {SolidPage(SolidColour(i * n + d))});
        good += server.url(path + "site.ru", i % hosts) + "\r\n";
    }
    return good;
}

// Every picture of a run of ServeSolidRun's pages in `result`, each visit
// loaded at its first try, is there and of its own page's colour.
inline void ExpectEverySolidPicture(const std::filesystem::path& result, int services,
                                    const std::vector<std::string>& domains) {
    const int n = static_cast<int>(domains.size());
    for (int d = 0; d < n; ++d)
        for (int i = 0; i < services; ++i) {
            const Rgb want = SolidColour(i * n + d);
            const auto file = result / "thumbs" / domains[static_cast<std::size_t>(d)] /
                              (std::to_string(i + 1) + "-1.jpg");
            std::ifstream in(file, std::ios::binary);
            const std::string jpeg((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(PictureFault(jpeg, want), "") << file << " of " << ColourName(want);
        }
}

} // namespace quillet::testing
