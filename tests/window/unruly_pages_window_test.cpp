// Service pages that misbehave, through the real window and browser: none
// of them may hold up the run, put a window in front of the user or reach
// the desktop, and the report says what each did.
#include "base/utf.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/tls_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace quillet {
namespace {

using ::testing::HasSubstr;
using testing::HttpServer;
using testing::MainWindow;
using testing::SpinUntil;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// An ordinary page, which tells the server that it has loaded.
const HttpServer::Page kOrdinary{
    "<!DOCTYPE html><script>onload = () => fetch('/loaded' + location.search)</script>ok"};

// The kinds of misbehaving page, by path.
std::map<std::string, HttpServer::Page> UnrulyPages() {
    // Twenty megabytes to fetch, little to lay out.
    std::string huge = "<!DOCTYPE html><title>huge</title>huge<!--";
    huge.append(20 << 20, 'x');
    huge += "-->";
    return {
        {"/alert", {"<!DOCTYPE html><script>alert('a')</script>alert"}},
        {"/confirm",
         {"<!DOCTYPE html><script>fetch('/answers?c=' + confirm('c') + '&p=' + "
          "encodeURIComponent(prompt('p', 'given')))</script>confirm"}},
        {"/login",
         {"<!DOCTYPE html>denied", 0, "text/html", "WWW-Authenticate: Basic realm=\"x\"\r\n", 401}},
        {"/print", {"<!DOCTYPE html><script>print()</script>print"}},
        {"/hang", {"<!DOCTYPE html><script>for (;;) {}</script>hang"}},
        {"/mailto",
         {"<!DOCTYPE html><script>location.href = 'mailto:a@example.org'</script>mailto"}},
        {"/tel-redirect", {"", 0, "text/html", "Location: tel:+100\r\n", 302}},
        {"/file", {"<!DOCTYPE html><script>location.href = 'file:///etc/hostname'</script>f"}},
        {"/popup",
         {"<!DOCTYPE html><a id=a href='/popup-target' target=_blank>a</a><script>"
          "document.getElementById('a').click(); open('/popup-window')</script>popup"}},
        {"/loop", {"", 0, "text/html", "Location: /loop\r\n", 302}},
        {"/huge", {huge}},
    };
}

// Notes every toplevel window that shows itself while it runs, but the main
// window and the run's own finishing message.
class WindowWatcher {
public:
    explicit WindowWatcher(Gtk::Window& main) : main_(main) {
        source_ = g_timeout_add(50, &WindowWatcher::poll, this);
    }
    ~WindowWatcher() { g_source_remove(source_); }
    std::set<std::string> others;

private:
    static gboolean poll(gpointer self) {
        auto* w = static_cast<WindowWatcher*>(self);
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (window == &w->main_ || !window->get_visible())
                continue;
            auto* box = dynamic_cast<Gtk::MessageDialog*>(window);
            if (box && box->property_text().get_value().rfind("Прогон сайта", 0) == 0)
                continue;
            w->others.insert(window->get_title() + " (" + G_OBJECT_TYPE_NAME(window->gobj()) + ")");
        }
        return G_SOURCE_CONTINUE;
    }
    Gtk::Window& main_;
    guint source_ = 0;
};

// A report's rows by the path of their address.
std::map<std::string, std::string> RowsByPath(const std::string& report, const HttpServer& server) {
    std::map<std::string, std::string> rows;
    const std::string prefix = server.url("");
    for (std::size_t at = report.find('\n') + 1, end; (end = report.find('\n', at)) != report.npos;
         at = end + 1) {
        const std::string row = report.substr(at, end - at);
        const std::size_t path = row.find(prefix, row.find(',') + 1) + prefix.size();
        rows[row.substr(path, row.find_first_of("?,", path) - path)] = row;
    }
    return rows;
}

class UnrulyPagesWindow : public MainWindow {
protected:
    void SetUp() override {
        for (const auto& [path, page] : UnrulyPages())
            server.add(path, page);
        server.add("/ok", kOrdinary);
    }
    HttpServer server{8};
};

TEST_F(UnrulyPagesWindow, NoPageHoldsUpTheRunAndTheReportSaysWhatEachDid) {
    testing::TlsServer tls;
    ASSERT_TRUE(tls.running()) << "openssl s_server did not start";
    std::string good;
    std::vector<std::string> kinds;
    for (const auto& [path, page] : UnrulyPages())
        kinds.push_back(path);
    for (const auto& kind : kinds)
        good += server.url(kind + "?d=site.ru") + "\r\n" +
                server.url("/ok?after=" + kind.substr(1)) + "\r\n";
    good += tls.url("/tls") + "\r\n" + server.url("/ok?after=tls") + "\r\n";
    dir.write("good.txt", good);
    open();
    WindowWatcher windows(*form);
    form->Edit1.set_text("ex.com");
    form->Edit2.set_text("1");
    const auto started = Clock::now();
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 120'000));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(boxes.boxes[0].text, "Прогон сайта ex.com Закончен");

    // Every ordinary page after a misbehaving one loaded.
    kinds.push_back("/tls");
    for (const auto& kind : kinds)
        EXPECT_TRUE(SpinUntil(
            [&] { return !server.requests("/loaded?after=" + kind.substr(1)).empty(); }, 3000))
            << "after " << kind;
    // At the run's rhythm: a visit a second, the hung page given up after
    // the page wait (8 s here) and a second to see its process does not
    // answer, and again on its second try; the four that failed (hung,
    // redirected to tel:, looping, TLS) tried again at a second each. Not a
    // page wait for every later page.
    const double services = static_cast<double>(2 * kinds.size());
    EXPECT_LT(seconds, services + 2 * (8 + 1) + 4 + 6) << seconds;
    EXPECT_TRUE(windows.others.empty()) << *windows.others.begin();
    EXPECT_TRUE(desktop.events.empty());
    EXPECT_TRUE(server.requests("/popup-target").empty() &&
                server.requests("/popup-window").empty());
    // The page got its answers at once: "no", and an empty text.
    ASSERT_EQ(server.requests("/answers").size(), 1u);
    EXPECT_EQ(server.requests("/answers")[0].target, "/answers?c=false&p=");

    const auto rows = RowsByPath(
        testing::read_bytes(dir.path() / "prog" / "result" / "visits-ex.com.csv"), server);
    EXPECT_THAT(rows.at("/alert"), HasSubstr(",loaded,200,"));
    EXPECT_THAT(rows.at("/alert"), HasSubstr(",alert,"));
    EXPECT_THAT(rows.at("/confirm"), HasSubstr(",confirm; prompt,"));
    EXPECT_THAT(rows.at("/login"), HasSubstr(",loaded,401,"));
    EXPECT_THAT(rows.at("/login"), HasSubstr(",login,"));
    EXPECT_THAT(rows.at("/print"), HasSubstr(",print,"));
    EXPECT_THAT(rows.at("/hang"), HasSubstr(",timeout,"));
    EXPECT_THAT(rows.at("/hang"), HasSubstr(",process ended,"));
    EXPECT_THAT(rows.at("/mailto"), HasSubstr(",mailto: refused,"));
    EXPECT_THAT(rows.at("/tel-redirect"), HasSubstr(",failed,,"));
    EXPECT_THAT(rows.at("/tel-redirect"), HasSubstr("Переход по адресу tel: запрещён"));
    // The engine itself keeps a web page from opening a local file, or a
    // window without a click: those pages stay what they were.
    EXPECT_THAT(rows.at("/file"), HasSubstr(",loaded,200,"));
    EXPECT_THAT(rows.at("/popup"), HasSubstr(",loaded,200,"));
    EXPECT_THAT(rows.at("/loop"), HasSubstr(",failed,,"));
    EXPECT_THAT(rows.at("/huge"), HasSubstr(",loaded,200,"));
    for (const auto& kind : kinds)
        EXPECT_THAT(rows.at("/ok"), HasSubstr(",loaded,200,")) << kind;
    const std::string report =
        testing::read_bytes(dir.path() / "prog" / "result" / "visits-ex.com.csv");
    EXPECT_THAT(report, HasSubstr(tls.url("/tls") + "," + tls.url("/tls") + ",failed,,"));
}

TEST_F(UnrulyPagesWindow, AHungPageHoldsUpOnlyItsOwnLane) {
    // The hung page on one web host, the ordinary ones each on another.
    std::string good = server.url("/hang?d=site.ru") + "\r\n";
    for (int i = 0; i < 7; ++i)
        good += server.url("/ok?s=" + std::to_string(i) + "&d=site.ru", i + 1) + "\r\n";
    dir.write("good.txt", good);
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("ex.com\n");
    form->Form2().Lanes.set_value(4);
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    // The other lanes got through the seven ordinary pages while the hung
    // one was still waiting out its limit.
    const auto hung_asked = server.requests("/hang").at(0).at;
    const auto loaded = server.requests("/loaded");
    ASSERT_EQ(loaded.size(), 7u);
    for (const auto& r : loaded)
        EXPECT_LT(r.at - hung_asked, std::chrono::milliseconds(testing::kTestLimits.page_wait))
            << r.target;
    const std::string report =
        testing::read_bytes(dir.path() / "prog" / "result" / "visits-ex.com.csv");
    EXPECT_THAT(report, HasSubstr("/hang?d=ex.com,timeout,,"));
    // The header, eight first tries and the hung page's second.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 10) << report;
}

} // namespace
} // namespace quillet
