// A page's picture and look from the view's drawn frame, as a run asks for
// them at pause 0: the next page asked for as soon as the last has ended,
// and every picture its own page's.
#include "base/utf.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/solid_pages.h"
#include "webkit/thumbnail_writer.h"
#include "webkit/web_view.h"

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/window.h>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::SpinUntil;

// What a view told, in order: each end, and each look.
struct Told {
    explicit Told(WebView& view)
        : on_end(view.OnLoadEnd.Connect([this](LoadId id, const PageEnd&) {
              events.push_back({id, false, std::nullopt});
          })),
          on_look(view.OnPageLook.Connect([this](LoadId id, const std::optional<PageLook>& look) {
              events.push_back({id, true, look});
              ++looks;
          })) {}
    struct Event {
        LoadId id;
        bool look; // or the end
        std::optional<PageLook> seen;
    };
    std::vector<Event> events;
    std::size_t looks = 0;
    Connection on_end, on_look;
};

enum class Asked { FromTheEnd, FromTheLoop };

// Asks `view` for `urls`, each once the one before has ended, with its
// picture in `folder` and its look; returns the ids once every look is in
// and every picture written.
std::vector<LoadId> AskInTurn(WebView& view, const Told& told, const std::vector<std::string>& urls,
                              const std::filesystem::path& folder, Asked how) {
    std::vector<LoadId> asked;
    const auto question = [&](std::size_t i) {
        PageQuestion q;
        q.picture = (folder / (std::to_string(i) + ".jpg")).string();
        q.look = true;
        return q;
    };
    const auto ask = [&] {
        const std::size_t i = asked.size();
        asked.push_back(view.Load(from_utf8(urls[i]), question(i)));
    };
    sigc::connection waiting;
    const Connection next = view.OnLoadEnd.Connect([&](LoadId id, const PageEnd&) {
        if (asked.empty() || id != asked.back() || asked.size() == urls.size())
            return;
        if (how == Asked::FromTheEnd)
            return ask();
        waiting = Glib::signal_idle().connect([&] {
            ask();
            return false;
        });
    });
    ask();
    EXPECT_TRUE(SpinUntil(
        [&] { return told.looks >= urls.size() && !ThumbnailWriter::Shared().Owes(folder); },
        60'000));
    waiting.disconnect();
    return asked;
}

// Each load's end, then its one look, a look of a solid page; each picture
// of its own page's colour.
void ExpectEachPictureItsOwn(const Told& told, const std::vector<LoadId>& asked,
                             const std::vector<testing::Rgb>& colours,
                             const std::filesystem::path& folder) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1) + ", " + testing::ColourName(colours[i]));
        std::vector<Told::Event> of_page;
        for (const auto& e : told.events)
            if (e.id == asked[i])
                of_page.push_back(e);
        ASSERT_EQ(of_page.size(), 2u);
        EXPECT_FALSE(of_page[0].look);
        ASSERT_TRUE(of_page[1].look);
        ASSERT_TRUE(of_page[1].seen.has_value());
        EXPECT_TRUE(of_page[1].seen->flat);
        EXPECT_EQ(testing::PictureFault(testing::read_bytes(folder / (std::to_string(i) + ".jpg")),
                                        colours[i]),
                  "");
    }
}

// In a window, in the offscreen window of the run without one, and in a
// window hidden, where the view draws nothing and the engine's snapshot
// takes the picture.
TEST(DrawnFrame, EveryPictureAskedForAtPauseZeroIsOfItsOwnPage) {
    HttpServer server;
    constexpr int kPages = 40;
    std::vector<std::string> urls;
    std::vector<testing::Rgb> colours;
    // Every fourth page keeps its process busy after its load, longer
    // than the view waits for its paint: the engine's snapshot takes it,
    // while the next page, asked for meanwhile, waits.
    const std::string busy = "<script>onload = () => setTimeout(() => {"
                             "  for (const end = Date.now() + 150; Date.now() < end;) {}"
                             "}, 0)</script>";
    for (int i = 0; i < kPages; ++i) {
        colours.push_back(testing::SolidColour(i));
        const std::string path = "/c" + std::to_string(i);
        server.add(path, {testing::SolidPage(colours.back()) + (i % 4 == 3 ? busy : "")});
        urls.push_back(server.url(path));
    }
    enum class Place { Window, Offscreen, Hidden };
    const struct {
        const char* what;
        Place place;
        Asked how;
    } cases[] = {
        {"in a window, asked from the end", Place::Window, Asked::FromTheEnd},
        {"in a window, asked from the loop", Place::Window, Asked::FromTheLoop},
        {"in an offscreen window", Place::Offscreen, Asked::FromTheEnd},
        {"in a hidden window", Place::Hidden, Asked::FromTheEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        Gtk::Window window;
        Gtk::OffscreenWindow offscreen;
        WebView view;
        Gtk::Window& holder = c.place == Place::Offscreen ? offscreen : window;
        holder.set_default_size(900, 600);
        holder.add(view.widget());
        holder.show_all();
        ASSERT_TRUE(SpinUntil([&] { return view.Ready(); }));
        if (c.place == Place::Hidden)
            holder.hide();
        Told told(view);
        const auto asked = AskInTurn(view, told, urls, dir.path(), c.how);
        ExpectEachPictureItsOwn(told, asked, colours, dir.path());
        holder.remove();
    }
}

// The look the view tells of `url`, loaded in it on its own.
std::uint64_t LookOf(WebView& view, const std::string& url) {
    LoadId id = 0;
    std::optional<std::optional<PageLook>> told;
    const Connection on_look =
        view.OnPageLook.Connect([&](LoadId load, const std::optional<PageLook>& look) {
            if (load == id)
                told = look;
        });
    PageQuestion question;
    question.look = true;
    id = view.Load(from_utf8(url), question);
    EXPECT_TRUE(SpinUntil([&] { return told.has_value(); }, 20'000)) << url;
    EXPECT_TRUE(told && told->has_value()) << url << ": no look";
    return told && *told ? (*told)->fingerprint : 0;
}

int Apart(std::uint64_t a, std::uint64_t b) {
    return std::popcount(a ^ b);
}

// A results page of a service that names the domain asked for.
std::string ResultsOf(const std::string& domain) {
    std::string page = "<!DOCTYPE html><body style='margin:0;font:16px sans-serif'>"
                       "<div style='background:#2b5797;color:#fff;padding:18px;font-size:26px'>"
                       "Site check</div><div style='padding:20px'><h2>Results for " +
                       domain + "</h2>";
    for (int i = 0; i < 6; ++i)
        page += "<div style='margin:14px 0;padding:10px;border-bottom:1px solid #ccc'>"
                "<a href='#' style='color:#1a0dab;font-size:19px'>" +
                domain + " - entry " + std::to_string(i + 1) + "</a><p>Seen on " + domain +
                ": pages, links and the date of the last visit.</p></div>";
    return page + "</div></body></html>";
}

// Pages unlike each other, as services show them.
const std::pair<const char*, const char*> kUnlikePages[] = {
    {"/results", nullptr}, // ResultsOf
    {"/login",
     "<!DOCTYPE html><body style='margin:0;background:#e8e8e8;font:16px sans-serif'>"
     "<form style='width:360px;margin:180px auto;background:#fff;padding:30px;"
     "box-shadow:0 2px 8px #888'><h2>Sign in</h2><input style='width:100%;height:34px'><br><br>"
     "<input type=password style='width:100%;height:34px'><br><br>"
     "<button style='width:100%;height:40px;background:#2e7d32;color:#fff;border:0'>Go</button>"
     "</form></body></html>"},
    {"/missing", "<!DOCTYPE html><body style='margin:0;font:16px serif'><h1 style='font-size:140px;"
                 "margin:40px 60px'>404</h1><p style='margin:0 60px;font-size:28px'>Not Found</p>"
                 "<hr style='margin:40px 60px'><p style='margin:0 60px'>nginx</p></body></html>"},
    {"/article",
     "<!DOCTYPE html><body style='margin:0;font:15px Georgia,serif'><div style='display:flex'>"
     "<div style='width:45%;height:900px;background:linear-gradient(#335,#88a)'></div>"
     "<div style='padding:30px;width:50%'><h1>Harbour reopens after storm</h1>"
     "<p>Boats returned to the quay on Monday, as crews cleared the last of the debris and "
     "the harbour master lifted the closure that had kept the fleet ashore.</p>"
     "<p>Traders said the week had cost them dearly.</p></div></div></body></html>"},
    {"/dashboard",
     "<!DOCTYPE html><body style='margin:0;background:#111;color:#ddd;font:14px monospace'>"
     "<div style='display:grid;grid-template-columns:repeat(3,1fr);gap:20px;padding:20px'>"
     "<div style='height:180px;background:#c62828'></div><div style='height:180px;"
     "background:#f9a825'></div><div style='height:180px;background:#1565c0'></div>"
     "<div style='grid-column:span 3;height:320px;background:#333'></div></div></body></html>"},
    {"/check",
     "<!DOCTYPE html><body style='margin:0;height:100vh;display:flex;align-items:center;"
     "justify-content:center;background:#fff;font:22px sans-serif'><div style='text-align:center'>"
     "<div style='width:120px;height:120px;border-radius:50%;border:14px solid #f48120;"
     "margin:0 auto 30px'></div>Checking your browser before accessing the site</div>"
     "</body></html>"},
};

// The same page gives the same look; pages that differ in a domain's name
// are a few bits apart; unlike pages are far apart.
TEST(DrawnFrame, LooksOfLikePagesAreCloseAndOfUnlikePagesFar) {
    HttpServer server;
    for (const auto& [path, body] : kUnlikePages)
        server.add(path, {body ? body : ResultsOf("example.com")});
    server.add("/results-other", {ResultsOf("samples.net")});
    Gtk::Window window;
    window.set_default_size(1024, 700);
    WebView view;
    window.add(view.widget());
    window.show_all();
    ASSERT_TRUE(SpinUntil([&] { return view.Ready(); }));

    std::vector<std::uint64_t> looks;
    for (const auto& page : kUnlikePages)
        looks.push_back(LookOf(view, server.url(page.first)));
    const std::uint64_t again = LookOf(view, server.url("/results"));
    const std::uint64_t other = LookOf(view, server.url("/results-other"));
    EXPECT_LE(Apart(looks[0], again), 2);
    EXPECT_LE(Apart(looks[0], other), 6);
    for (std::size_t i = 0; i < looks.size(); ++i)
        for (std::size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_GE(Apart(looks[i], looks[j]), 16)
                << kUnlikePages[i].first << " and " << kUnlikePages[j].first;
}

} // namespace
} // namespace quillet
