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

#include <map>
#include <optional>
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

} // namespace
} // namespace quillet
