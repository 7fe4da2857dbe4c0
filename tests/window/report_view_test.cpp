// The report pages as a user sees them: opened from the file system in a
// real browser engine after a run of the window, with a picture of every
// page that loaded.
#include "base/utf.h"
#include "reports/look_groups.h"
#include "reports/report_page.h"
#include "reports/visits_report.h"
#include "support/gui_support.h"
#include "support/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/offscreenwindow.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>

namespace quillet {
namespace {

using ::testing::ElementsAreArray;
using testing::HttpServer;
using testing::MainWindow;
using testing::read_bytes;
using testing::SpinUntil;

// A plain engine view, as any browser opens a file: no rules of the program.
class PlainBrowser {
public:
    PlainBrowser() {
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        g_object_ref_sink(view_);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(&PlainBrowser::dialog), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&PlainBrowser::changed), this);
        window_.set_default_size(1200, 900);
        window_.add(*Glib::wrap(GTK_WIDGET(view_)));
        window_.show_all();
    }
    ~PlainBrowser() {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_unref(view_);
    }
    PlainBrowser(const PlainBrowser&) = delete;
    PlainBrowser& operator=(const PlainBrowser&) = delete;

    bool Open(const std::string& uri) {
        finished_ = false;
        webkit_web_view_load_uri(view_, uri.c_str());
        return SpinUntil([this] { return finished_; });
    }
    // What `script` gives, as a string (in a world of its own: the page's
    // rules about scripts are the page's own).
    std::string Eval(const std::string& script) {
        struct Answer {
            bool done = false;
            std::string value;
        } answer;
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), -1, "report-test", nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* a = static_cast<Answer*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                             result, &error);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    a->value = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                if (error) {
                    a->value = std::string("error: ") + error->message;
                    g_error_free(error);
                }
                a->done = true;
            },
            &answer);
        SpinUntil([&] { return answer.done; });
        return answer.value;
    }
    int dialogs = 0;

private:
    static gboolean dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self) {
        ++static_cast<PlainBrowser*>(self)->dialogs;
        return TRUE;
    }
    static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED)
            static_cast<PlainBrowser*>(self)->finished_ = true;
    }
    Gtk::OffscreenWindow window_;
    WebKitWebView* view_ = nullptr;
    bool finished_ = false;
};

// The mean colour of a picture file: red, green, blue from 0 to 255.
std::array<double, 3> MeanColour(const std::filesystem::path& file) {
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> picture(
        gdk_pixbuf_new_from_file(file.c_str(), nullptr), &g_object_unref);
    if (!picture)
        return {-1, -1, -1};
    const int w = gdk_pixbuf_get_width(picture.get()), h = gdk_pixbuf_get_height(picture.get());
    const int channels = gdk_pixbuf_get_n_channels(picture.get());
    const int stride = gdk_pixbuf_get_rowstride(picture.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(picture.get());
    std::array<double, 3> sum{};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += pixels[y * stride + x * channels + c];
    for (double& s : sum)
        s /= w * h;
    return sum;
}

std::string Joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids)
        out += (out.empty() ? "" : ",") + id;
    return out;
}

TEST_F(MainWindow, TheReportOpensInABrowserWithEveryPictureAndItsFiltersAndRunsNoScript) {
    HttpServer server;
    server.add("/red", {"<!DOCTYPE html><body style='margin:0;background:#f00'></body>"});
    server.add("/shows", {"<!DOCTYPE html><body style='background:#fff'><h1>Hello "
                          "ex.com</h1></body>"});
    server.add("/echo", {"<!DOCTYPE html><body>nothing here</body>"});
    // A vendor's check, a refusal, and a page that links to the domain.
    server.add("/check",
               {"<!DOCTYPE html><html><head><title>Just a moment...</title></head><body>"
                "<div class='main-wrapper'><h1>ex.com</h1><h2 id='challenge-running'>Checking "
                "if the site connection is secure</h2><div id='turnstile-wrapper'>"
                "<iframe src='https://challenges.cloudflare.com/cdn-cgi/challenge-platform/h/b/"
                "turnstile/if/ov2/av0/0/x' width='300' height='65'></iframe></div></div>"
                "</body></html>",
                0, "text/html; charset=utf-8", "", 403});
    server.add("/denied", {"<!DOCTYPE html><title>Access denied</title><h1>Access denied</h1>"
                           "<p>You don't have permission to access this resource.</p>",
                           0, "text/html; charset=utf-8", "", 403});
    server.add("/links", {"<!DOCTYPE html><title>Sites like these</title><h1>Reviews</h1><p>" +
                          std::string(40, ' ') +
                          "The shop at <a href='https://www.ex.com/'>ex.com</a> sells tea, "
                          "and its neighbours sell coffee and biscuits.</p>"});
    // A page that loads, one the domain is on, one it is not, a 404, a
    // service that does not answer, a template with markup in it, a bot
    // check, a refusal, and a link to the domain.
    dir.write("good.txt",
              server.url("/red?d=site.ru") + "\r\n" + server.url("/shows?d=site.ru") + "\r\n" +
                  server.url("/echo?d=site.ru") + "\r\n" + server.url("/missing?d=site.ru") +
                  "\r\n" + "http://127.0.0.1:1/x?d=site.ru\r\n" +
                  server.url("/echo?q=<script>alert(1)</script>&d=site.ru") + "\r\n" +
                  server.url("/check?d=site.ru") + "\r\n" + server.url("/denied?d=site.ru") +
                  "\r\n" + server.url("/links?d=site.ru") + "\r\n");
    open();
    form->Edit2.set_text("0");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("ex.com\n");
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    const auto result = dir.path() / "prog" / "result";
    const auto report = result / "report-ex.com.html";
    ASSERT_TRUE(std::filesystem::exists(report));

    // The run ended without a box.
    for (const auto& box : boxes.boxes)
        ADD_FAILURE() << "box: " << box.title << ": " << box.text;
    // The window offers it beside the summary.
    EXPECT_TRUE(form->ReportLink.get_visible());
    EXPECT_NE(form->ReportLink.get_label().find(file_uri(report)), std::string::npos);

    // A page that is all red gives a red picture; a white one a light one.
    const auto red = MeanColour(result / "thumbs" / "ex.com" / "1-1.jpg");
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);
    const auto white = MeanColour(result / "thumbs" / "ex.com" / "2-1.jpg");
    EXPECT_GT(white[0], 200);
    EXPECT_GT(white[1], 200);
    EXPECT_GT(white[2], 200);
    for (const auto& entry : std::filesystem::directory_iterator(result / "thumbs" / "ex.com"))
        EXPECT_LE(std::filesystem::file_size(entry.path()), 20u * 1024) << entry.path();

    // The rows the cards must match.
    StringList list;
    list.LoadFromFile(dir.path() / "good.txt", code_page);
    const std::vector<Visit> rows = ReadVisitsCsv(read_bytes(result / "visits-ex.com.csv"), list);
    // Nine first tries, and a second for the service that did not answer.
    ASSERT_EQ(rows.size(), 10u);
    // Every page that loaded has its look, and its card stands with the
    // pages that look like it, in the order of each group's first page.
    for (const Visit& v : rows)
        EXPECT_EQ(v.look.has_value(), v.outcome == VisitOutcome::Loaded)
            << "s" << v.service + 1 << '-' << v.attempt;
    std::vector<Visit> cards_order;
    for (const auto& group : GroupsByLook(rows))
        for (const std::size_t i : group)
            cards_order.push_back(rows[i]);

    PlainBrowser browser;
    ASSERT_TRUE(browser.Open(file_uri(report)));
    // Every picture decodes.
    ASSERT_TRUE(SpinUntil(
        [&] { return browser.Eval("[...document.images].every(i => i.complete)") == "true"; }));
    // One for each page that loaded, 404 included.
    EXPECT_EQ(browser.Eval("[...document.images].filter(i => i.naturalWidth > 0).length"), "8");
    EXPECT_EQ(browser.Eval("document.images.length"), "8");

    // The cards, row for row: the template as text, the try, the mark.
    const std::string cards = browser.Eval(
        "JSON.stringify([...document.querySelectorAll('article.card')].map(c => [c.id, "
        "c.querySelector('.template').textContent, c.querySelector('.mark').className]))");
    std::string expected = "[";
    for (const Visit& v : cards_order) {
        // A page that is not the service's own is marked for what it is.
        const bool other =
            v.outcome == VisitOutcome::Loaded && v.page && *v.page != PageKind::Content;
        const std::string mark = other ? std::string("mark ") + PageKindName(*v.page)
                                 : v.domain_shown == PageShows::Yes     ? "mark yes"
                                 : v.domain_shown == PageShows::No      ? "mark no"
                                 : v.domain_shown == PageShows::Unknown ? "mark unknown"
                                                                        : "mark unread";
        expected += std::string(expected.size() > 1 ? "," : "") + "[\"s" +
                    std::to_string(v.service + 1) + '-' + std::to_string(v.attempt) + "\",\"" +
                    to_utf8(v.service_template) + "\",\"" + mark + "\"]";
    }
    EXPECT_EQ(cards, expected + "]");

    // Each filter shows the cards it names, and only those.
    const std::map<std::string, std::function<bool(const Visit&)>> filters = {
        {"", [](const Visit&) { return true; }},
        {"#shown", [](const Visit& v) { return v.domain_shown == PageShows::Yes; }},
        {"#not-shown", [](const Visit& v) { return v.domain_shown == PageShows::No; }},
        {"#failed", [](const Visit& v) { return !Opened(v); }},
        {"#challenge", [](const Visit& v) { return v.page == PageKind::Challenge; }},
        {"#blocked", [](const Visit& v) { return v.page == PageKind::Blocked; }},
        {"#error", [](const Visit& v) { return v.page == PageKind::Error; }},
        {"#linked", [](const Visit& v) { return v.link != DomainLink::None; }},
    };
    std::set<std::string> seen;
    for (const auto& [hash, names] : filters) {
        std::vector<std::string> want;
        for (const Visit& v : cards_order)
            if (names(v))
                want.push_back("s" + std::to_string(v.service + 1) + '-' +
                               std::to_string(v.attempt));
        const std::string shown = browser.Eval(
            "location.hash = '" + hash +
            "'; [...document.querySelectorAll('article.card')]"
            ".filter(c => getComputedStyle(c).display != 'none').map(c => c.id).join(',')");
        EXPECT_EQ(shown, Joined(want)) << "filter '" << hash << "'";
        seen.insert(shown);
    }
    EXPECT_EQ(seen.size(), filters.size()); // the filters tell the cards apart
    // The pages are what they were made to be.
    const auto kind_of = [&](const char* path) {
        for (const Visit& v : rows)
            if (to_utf8(v.address).find(path) != std::string::npos)
                return std::string(v.page ? PageKindName(*v.page) : "");
        return std::string("none");
    };
    EXPECT_EQ(kind_of("/check?"), "challenge");
    EXPECT_EQ(kind_of("/denied?"), "blocked");
    EXPECT_EQ(kind_of("/missing?"), "error");
    EXPECT_EQ(kind_of("/shows?"), "content");

    // The template's markup is text: no script element, no dialog.
    EXPECT_EQ(browser.Eval("document.querySelectorAll('script').length"), "0");
    EXPECT_EQ(browser.dialogs, 0);

    // The services' page opens too, and links to the report's cards.
    ASSERT_TRUE(browser.Open(file_uri(result / "services.html")));
    EXPECT_EQ(browser.Eval("document.querySelectorAll('tbody tr').length"), "9");
    // A square per outcome (two for the service tried twice) and a report
    // link per service.
    EXPECT_EQ(browser.Eval("document.querySelectorAll('a[href^=\"report-ex.com.html#s\"]').length"),
              "19");
    EXPECT_EQ(browser.dialogs, 0);
}

} // namespace
} // namespace quillet
