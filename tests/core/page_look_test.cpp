// A page's look from its picture: pictures drawn here as pages are laid out,
// blocks of "text" and boxes on a background.
#include "browser/page_look.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace quillet {
namespace {

// A 320 px wide picture, RGB.
class Picture {
public:
    Picture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
        : width_(width), height_(height), rgb_(static_cast<std::size_t>(width * height) * 3) {
        Fill(0, 0, width, height, r, g, b);
    }
    void Fill(int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int y = std::max(y0, 0); y < std::min(y0 + h, height_); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, width_); ++x) {
                std::uint8_t* p = &rgb_[static_cast<std::size_t>((y * width_ + x) * 3)];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    }
    // A line of "text": glyph-sized dark boxes from a seed, so that two
    // lines of one seed are the same text.
    void Text(int x, int y, int glyphs, unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < glyphs; ++i) {
            const int w = 2 + static_cast<int>(random() % 3);
            Fill(x, y + static_cast<int>(random() % 2), w, 5, 30, 30, 30);
            x += w + 1;
        }
    }
    PageLook Look() const { return LookOfPicture(rgb_.data(), width_, height_, width_ * 3); }

private:
    int width_, height_;
    std::vector<std::uint8_t> rgb_;
};

// A service's result page: a header bar, a title line, the domain in a
// line of text, paragraphs.
Picture ResultPage(unsigned domain_seed) {
    Picture p(320, 200, 255, 255, 255);
    p.Fill(0, 0, 320, 24, 20, 60, 140);
    p.Text(10, 34, 30, 1);
    p.Text(10, 48, 12, domain_seed); // the domain's line
    for (int line = 0; line < 8; ++line)
        p.Text(10, 70 + line * 12, 55, 100 + static_cast<unsigned>(line));
    return p;
}

int Bits(const PageLook& a, const PageLook& b) {
    return std::popcount(a.fingerprint ^ b.fingerprint);
}

TEST(PageLook, ThePagePicturedTwiceLooksTheSame) {
    EXPECT_EQ(Bits(ResultPage(7).Look(), ResultPage(7).Look()), 0);
}

TEST(PageLook, AnotherDomainOfTheSameLengthMovesAFewBits) {
    const PageLook first = ResultPage(7).Look();
    for (unsigned seed : {8u, 9u, 10u, 11u, 12u})
        EXPECT_LE(Bits(first, ResultPage(seed).Look()), 6) << seed;
}

TEST(PageLook, PagesLaidOutOtherwiseAreFarApart) {
    std::vector<Picture> pages;
    pages.push_back(ResultPage(7));
    {
        // A bot check: a box in the middle of an empty page.
        Picture p(320, 200, 250, 250, 250);
        p.Fill(100, 70, 120, 60, 255, 255, 255);
        p.Text(110, 90, 20, 3);
        pages.push_back(p);
    }
    {
        // Two columns of text under a wide image.
        Picture p(320, 200, 255, 255, 255);
        p.Fill(0, 0, 320, 90, 180, 140, 90);
        for (int line = 0; line < 8; ++line) {
            p.Text(10, 100 + line * 12, 25, 200 + static_cast<unsigned>(line));
            p.Text(170, 100 + line * 12, 25, 300 + static_cast<unsigned>(line));
        }
        pages.push_back(p);
    }
    {
        // A dark page with a bright table on the left.
        Picture p(320, 200, 24, 24, 28);
        p.Fill(0, 0, 140, 200, 230, 230, 230);
        pages.push_back(p);
    }
    {
        // A grid of tiles.
        Picture p(320, 200, 255, 255, 255);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                p.Fill(10 + col * 78, 10 + row * 64, 70, 56, 90, 90, 200);
        pages.push_back(p);
    }
    for (std::size_t i = 0; i < pages.size(); ++i)
        for (std::size_t j = i + 1; j < pages.size(); ++j)
            EXPECT_GE(Bits(pages[i].Look(), pages[j].Look()), 16) << i << " and " << j;
}

TEST(PageLook, OneColourIsFlatAndTextIsNot) {
    struct Case {
        const char* what;
        Picture picture;
        bool flat;
    };
    Picture spinner(320, 200, 255, 255, 255);
    spinner.Fill(150, 90, 16, 16, 160, 160, 160);
    Picture dark(320, 200, 17, 17, 17);
    Picture line(320, 200, 255, 255, 255);
    line.Text(10, 10, 60, 5);
    line.Text(10, 24, 60, 6);
    const Case cases[] = {{"white", Picture(320, 200, 255, 255, 255), true},
                          {"dark", dark, true},
                          {"a small spinner", spinner, true},
                          {"two lines of text", line, false},
                          {"a result page", ResultPage(7), false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.picture.Look().flat, c.flat) << c.what;
}

} // namespace
} // namespace quillet
