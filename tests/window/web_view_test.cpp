// The browser layer on its own: a new view's first page and the requests
// made while it is still on its way.
#include "base/utf.h"
#include "lists/domain_forms.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "webkit/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::SpinUntil;

// Every load event of one view.
struct Events {
    explicit Events(WebView& view)
        : on_end(view.OnLoadEnd.Connect([this](LoadId id, const PageEnd& end) {
              ends.push_back({id, to_utf8(end.url), end.status, end.shows, end.retry_after});
          })),
          on_error(view.OnLoadError.Connect(
              [this](LoadId id, const std::u16string& reason, bool cancelled) {
                  errors.push_back({id, cancelled, to_utf8(reason)});
              })),
          on_note(view.OnPageNote.Connect([this](LoadId id, const std::u16string& note) {
              notes.push_back({id, to_utf8(note)});
          })) {}
    struct End {
        LoadId id;
        std::string url;
        int status;
        PageShows shows;
        int retry_after;
    };
    struct Failure {
        LoadId id;
        bool cancelled;
        std::string reason;
    };
    struct Note {
        LoadId id;
        std::string text;
    };
    std::vector<End> ends;
    std::vector<Failure> errors;
    std::vector<Note> notes;
    bool ended(LoadId id) const {
        return std::any_of(ends.begin(), ends.end(), [&](const End& e) { return e.id == id; });
    }
    Connection on_end, on_error, on_note;
};

TEST(WebView, ARequestMadeAtOnceEndsWithItsOwnPageNotTheFirstOne) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>page", 300});
    // Several fresh views, each asked before its own empty first page ended.
    std::vector<std::unique_ptr<WebView>> views;
    std::vector<std::unique_ptr<Events>> events;
    std::vector<LoadId> asked;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_unique<WebView>());
        events.push_back(std::make_unique<Events>(*views.back()));
        asked.push_back(views.back()->Load(from_utf8(server.url("/page?v=" + std::to_string(i)))));
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& e = *events[static_cast<std::size_t>(i)];
        const LoadId id = asked[static_cast<std::size_t>(i)];
        ASSERT_TRUE(SpinUntil([&] {
            return std::any_of(e.ends.begin(), e.ends.end(),
                               [&](const Events::End& end) { return end.id == id; });
        }));
        // The only end told is the request's: the empty first page it
        // waited for is nobody's news.
        ASSERT_EQ(e.ends.size(), 1u);
        EXPECT_EQ(e.ends[0].url, server.url("/page?v=" + std::to_string(i)));
        EXPECT_EQ(e.ends[0].status, 200);
        EXPECT_TRUE(e.errors.empty());
    }
    EXPECT_EQ(server.requests("/page").size(), 4u);
}

TEST(WebView, ARequestReplacedOrStoppedBeforeTheFirstPageEndedIsCancelled) {
    HttpServer server;
    WebView view;
    Events events(view);
    const LoadId replaced = view.Load(from_utf8(server.url("/replaced")));
    const LoadId stopped = view.Load(from_utf8(server.url("/stopped")));
    view.Stop();
    ASSERT_TRUE(SpinUntil([&] { return events.errors.size() == 2; }));
    EXPECT_EQ(events.errors[0].id, replaced);
    EXPECT_EQ(events.errors[1].id, stopped);
    EXPECT_TRUE(events.errors[0].cancelled && events.errors[1].cancelled);
    // The view goes on as usual; neither request reached the server.
    const LoadId next = view.Load(from_utf8(server.url("/next")));
    ASSERT_TRUE(SpinUntil([&] { return !events.ends.empty() && events.ends.back().id == next; }));
    EXPECT_EQ(server.requests("/replaced").size() + server.requests("/stopped").size(), 0u);
}

// The processes below this one whose name starts with `name`.
std::vector<pid_t> Descendants(const std::string& name) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const pid_t p = std::stoi(pid);
        names[p] = line.substr(open + 1, close - open - 1);
        parent[p] = std::atoi(line.c_str() + close + 4); // ") S ppid"
    }
    std::vector<pid_t> found;
    for (const auto& [p, n] : names) {
        if (n.rfind(name, 0) != 0)
            continue;
        for (pid_t up = parent[p]; up > 1; up = parent[up])
            if (up == ::getpid()) {
                found.push_back(p);
                break;
            }
    }
    return found;
}

TEST(WebView, APageWhoseProcessCrashedFailsAndTheNextOneLoads) {
    HttpServer server;
    server.add("/slow", {"<!DOCTYPE html>slow", 5000});
    WebView view;
    Events events(view);
    const LoadId slow = view.Load(from_utf8(server.url("/slow")));
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/slow").empty(); }));
    const auto processes = Descendants("WebKitWebProces");
    ASSERT_FALSE(processes.empty());
    for (const pid_t p : processes)
        ::kill(p, SIGKILL);
    ASSERT_TRUE(SpinUntil([&] { return !events.errors.empty(); }));
    EXPECT_EQ(events.errors[0].id, slow);
    EXPECT_FALSE(events.errors[0].cancelled);
    EXPECT_EQ(events.errors[0].reason, "Процесс страницы аварийно завершился");
    const LoadId next = view.Load(from_utf8(server.url("/next")));
    EXPECT_TRUE(SpinUntil([&] { return events.ended(next); }));
}

TEST(WebView, AGivenUpPageWhoseScriptNeverYieldsLosesItsProcess) {
    HttpServer server;
    // It tells the server it runs (a synchronous request is sent before
    // the loop), then never ends.
    server.add("/hang", {"<!DOCTYPE html><script>const started = new XMLHttpRequest();"
                         "started.open('GET', '/hang-started', false); started.send();"
                         "for (;;) {}</script>hang"});
    server.add("/slow", {"<!DOCTYPE html>slow", 30'000});
    WebView view;
    Events events(view);
    // A page that merely takes long keeps its process.
    const LoadId slow = view.Load(from_utf8(server.url("/slow")));
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/slow").empty(); }));
    view.GiveUp();
    const LoadId after_slow = view.Load(from_utf8(server.url("/next?after=slow")));
    ASSERT_TRUE(SpinUntil([&] { return events.ended(after_slow); }));
    EXPECT_TRUE(events.notes.empty());
    // One whose script holds its process: the process goes, with a note for
    // its page, and the next page loads in a fresh one.
    const LoadId hang = view.Load(from_utf8(server.url("/hang")));
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/hang-started").empty(); }));
    view.GiveUp();
    const LoadId after_hang = view.Load(from_utf8(server.url("/next?after=hang")));
    EXPECT_TRUE(SpinUntil([&] { return events.ended(after_hang); }));
    ASSERT_EQ(events.notes.size(), 1u);
    EXPECT_EQ(events.notes[0].id, hang);
    EXPECT_EQ(events.notes[0].text, "process ended");
    EXPECT_FALSE(events.ended(slow) || events.ended(hang));
}

TEST(WebView, TheLeavePageQuestionIsAnsweredLeave) {
    HttpServer server;
    server.add("/leave",
               {"<!DOCTYPE html><body style='height: 100vh'><script>"
                "addEventListener('beforeunload', e => { e.preventDefault(); "
                "e.returnValue = 'stay'; }); onmousedown = () => fetch('/touched')</script>leave"});
    Gtk::Window window;
    WebView view;
    window.set_default_size(400, 300);
    window.add(view.widget());
    window.show_all();
    Events events(view);
    const LoadId leave = view.Load(from_utf8(server.url("/leave")));
    ASSERT_TRUE(SpinUntil([&] { return events.ended(leave); }));
    // The engine only asks on behalf of a page someone has touched.
    GdkWindow* surface = view.widget().get_window()->gobj();
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(surface));
        event->button.x = event->button.y = 100;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, pointer);
        gtk_widget_event(view.widget().gobj(), event);
        gdk_event_free(event);
    }
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/touched").empty(); }, 3000));
    const LoadId next = view.Load(from_utf8(server.url("/next")));
    EXPECT_TRUE(SpinUntil([&] { return events.ended(next); }, 5000));
    ASSERT_EQ(events.notes.size(), 1u);
    EXPECT_EQ(events.notes[0].id, leave);
    EXPECT_EQ(events.notes[0].text, "leave page");
}

// Whether a page shows a domain, as each visit's page is read once it has
// loaded.
TEST(WebView, ThePageIsReadForTheDomain) {
    HttpServer server;
    std::string huge = "<!DOCTYPE html><p>example.org<p>";
    for (int i = 0; i < 200'000; ++i)
        huge += "many words of a long page ";
    const struct {
        const char* path;
        std::string page;
        const char16_t* domain;
        PageShows shows;
    } cases[] = {
        {"/text", "<!DOCTYPE html><p>Report for Example.ORG: fine", u"example.org", PageShows::Yes},
        {"/title", "<!DOCTYPE html><title>example.org</title><p>nothing", u"example.org",
         PageShows::Yes},
        {"/www", "<!DOCTYPE html><p>www.example.org", u"example.org", PageShows::Yes},
        {"/sub", "<!DOCTYPE html><p>mail.example.org", u"www.example.org", PageShows::Yes},
        {"/ascii", "<!DOCTYPE html><meta charset=utf-8><p>XN--E1AFMKFD.XN--P1AI", u"пример.рф",
         PageShows::Yes},
        {"/unicode", "<!DOCTYPE html><meta charset=utf-8><p>Пример.РФ", u"xn--e1afmkfd.xn--p1ai",
         PageShows::Yes},
        {"/absent", "<!DOCTYPE html><p>invalid domain", u"example.org", PageShows::No},
        {"/longer", "<!DOCTYPE html><p>myexample.org and example.org-x", u"example.org",
         PageShows::No},
        {"/hidden", "<!DOCTYPE html><p>x<!-- example.org --><script>'example.org'</script>",
         u"example.org", PageShows::No},
        {"/onload",
         "<!DOCTYPE html><body><script>onload = () => document.body.append('example.org')</script>",
         u"example.org", PageShows::Yes},
        {"/later",
         "<!DOCTYPE html><body><script>onload = () => setTimeout(() => "
         "document.body.append('example.org'), 1500)</script>",
         u"example.org", PageShows::No},
    };
    WebView view;
    Events events(view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.add(c.path, {c.page});
        const LoadId id = view.Load(from_utf8(server.url(c.path)), {DomainForms(c.domain), 2'000});
        ASSERT_TRUE(SpinUntil([&] { return events.ended(id); }));
        EXPECT_EQ(events.ends.back().shows, c.shows);
    }
    // Not asked, not read.
    const LoadId plain = view.Load(from_utf8(server.url("/text")));
    ASSERT_TRUE(SpinUntil([&] { return events.ended(plain); }));
    EXPECT_EQ(events.ends.back().shows, PageShows::NotAsked);
    // A page of megabytes is read, or given up within the limit.
    server.add("/huge", {huge});
    const LoadId big = view.Load(from_utf8(server.url("/huge")), {{u"example.org"}, 2'000});
    // Megabytes take their time on a busy machine: a deadline, not a goal.
    ASSERT_TRUE(SpinUntil([&] { return events.ended(big); }, 60'000));
    EXPECT_NE(events.ends.back().shows, PageShows::No);
}

// A page is read as its load event ends, so a script that takes the page's
// process for good only after that does not keep the answer; a page that
// keeps its load event from the reader is read after its end, within the
// limit, and a page that never yields then is told unread.
TEST(WebView, APageWhoseScriptNeverYieldsAfterItsLoadStillHasItsEndAndAnswer) {
    HttpServer server;
    server.add("/busy", {"<!DOCTYPE html><p>example.org<script>onload = () => "
                         "setTimeout(() => { for (;;) {} }, 0)</script>"});
    server.add("/blocked", {"<!DOCTYPE html><p>example.org<script>addEventListener('load', e => "
                            "{ e.stopImmediatePropagation(); setTimeout(() => { for (;;) {} }, 0) "
                            "})</script>"});
    // The page that keeps its load event hangs in a timer it sets then: a
    // reading that comes before that timer finds the domain, one after it
    // is told unread. Which comes first is the web process's to say.
    const struct {
        const char* path;
        std::vector<PageShows> shows;
    } cases[] = {{"/busy", {PageShows::Yes}}, {"/blocked", {PageShows::Unknown, PageShows::Yes}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WebView view;
        Events events(view);
        const auto asked = std::chrono::steady_clock::now();
        const LoadId id = view.Load(from_utf8(server.url(c.path)), {{u"example.org"}, 1'000});
        ASSERT_TRUE(SpinUntil([&] { return events.ended(id); }, 10'000));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        EXPECT_THAT(events.ends.back().shows, ::testing::AnyOfArray(c.shows));
        view.GiveUp(); // its process goes, and the next page loads
        const LoadId next = view.Load(from_utf8(server.url("/next")));
        EXPECT_TRUE(SpinUntil([&] { return events.ended(next); }));
    }
}

TEST(WebView, RetryAfterComesWithThePage) {
    HttpServer server;
    server.add("/busy", {"slow down", 0, "text/html", "Retry-After: 7\r\n", 429});
    server.add("/date",
               {"later", 0, "text/html", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", 503});
    WebView view;
    Events events(view);
    const LoadId busy = view.Load(from_utf8(server.url("/busy")));
    ASSERT_TRUE(SpinUntil([&] { return events.ended(busy); }));
    EXPECT_EQ(events.ends.back().status, 429);
    EXPECT_EQ(events.ends.back().retry_after, 7);
    const LoadId date = view.Load(from_utf8(server.url("/date")));
    ASSERT_TRUE(SpinUntil([&] { return events.ended(date); }));
    EXPECT_EQ(events.ends.back().retry_after, 0); // a date gone by: now
}

} // namespace
} // namespace quillet
namespace quillet {
namespace {

// One request of a chain, and whether it loads (a page, with status 200,
// at its address as the engine writes it) or fails.
struct Step {
    std::u16string address;
    bool loads;
    std::u16string shown = {}; // where it ends, where the engine writes it otherwise
};

// How the next request of a chain is asked for once the one before has
// ended: from inside the end; from an idle callback; once the loop's
// iteration that told the end is over, as the run's lanes ask (at pause
// 0); after a failure, only once the engine has decided on the note it
// leaves, as a lane busy writing its records may ask (after a page that
// loaded, as the lanes do); or a second later (at pause 1).
enum class Asked { FromTheEnd, FromAnIdle, AfterTheIteration, AfterTheNoteIsDecided, ASecondLater };

std::string Name(Asked how) {
    switch (how) {
    case Asked::FromTheEnd:
        return "asked from the end";
    case Asked::FromAnIdle:
        return "asked from the loop";
    case Asked::AfterTheIteration:
        return "asked after the loop's iteration";
    case Asked::AfterTheNoteIsDecided:
        return "asked once the note is decided";
    case Asked::ASecondLater:
        return "asked a second later";
    }
    return {};
}

// Asks `view` for the chain, each request once the one before has been
// told, and returns the requests' ids once the last one has been.
std::vector<LoadId> AskInTurn(WebView& view, const Events& events, const std::vector<Step>& chain,
                              Asked how) {
    std::vector<LoadId> asked;
    std::optional<std::u16string> due; // to ask for once the iteration is over
    // To ask for as soon as the engine's decision has been taken, before
    // anything else the engine has to tell.
    std::function<bool()> at_decision;
    std::vector<sigc::connection> waiting; // asks to come, none of them after the view
    const auto decided = +[](GObject*, GObject*, int type, gpointer ask) -> gboolean {
        auto& at = *static_cast<std::function<bool()>*>(ask);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && at)
            Glib::signal_idle().connect(std::exchange(at, nullptr), Glib::PRIORITY_HIGH);
        return FALSE;
    };
    const gulong decisions =
        g_signal_connect(view.widget().gobj(), "decide-policy", G_CALLBACK(decided), &at_decision);
    const auto next = [&](LoadId id) {
        if (id == 0 || asked.empty() || id != asked.back() || asked.size() == chain.size())
            return;
        const bool after_failure = !chain[asked.size() - 1].loads;
        const std::u16string address = chain[asked.size()].address;
        if (how == Asked::FromTheEnd)
            return asked.push_back(view.Load(address));
        asked.push_back(0); // taken, asked for in a moment
        const auto ask = [&, address] {
            asked.back() = view.Load(address);
            return false; // once
        };
        if (how == Asked::FromAnIdle)
            waiting.push_back(Glib::signal_idle().connect(ask));
        else if (how == Asked::ASecondLater)
            waiting.push_back(Glib::signal_timeout().connect(ask, 1000));
        else if (how == Asked::AfterTheNoteIsDecided && after_failure)
            at_decision = ask;
        else
            due = address;
    };
    const Connection on_end = view.OnLoadEnd.Connect([&](LoadId id, const PageEnd&) { next(id); });
    const Connection on_error =
        view.OnLoadError.Connect([&](LoadId id, const std::u16string&, bool) { next(id); });
    asked.push_back(view.Load(chain.front().address));
    const auto told = [&](LoadId id) {
        return events.ended(id) ||
               std::any_of(events.errors.begin(), events.errors.end(),
                           [&](const Events::Failure& f) { return f.id == id; });
    };
    EXPECT_TRUE(SpinUntil(
        [&] {
            if (due)
                asked.back() = view.Load(*std::exchange(due, std::nullopt));
            return asked.size() == chain.size() && asked.back() != 0 && told(asked.back());
        },
        30'000));
    testing::Spin(300); // for an end or a failure told late
    g_signal_handler_disconnect(view.widget().gobj(), decisions);
    for (sigc::connection& ask : waiting)
        ask.disconnect();
    asked.resize(chain.size());
    return asked;
}

// Asks a fresh view for the chain; each request ends as itself, once: a
// page with its own end, anything else with one failure of its own.
void ExpectEachRequestEndsAsItself(const std::vector<Step>& chain, Asked how) {
    WebView view;
    Events events(view);
    ASSERT_TRUE(SpinUntil([&] { return view.Ready(); }));
    const std::vector<LoadId> asked = AskInTurn(view, events, chain, how);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1) + ", " + to_utf8(chain[i].address));
        const LoadId id = asked[i];
        std::vector<Events::End> ends;
        std::copy_if(events.ends.begin(), events.ends.end(), std::back_inserter(ends),
                     [&](const Events::End& e) { return e.id == id; });
        const auto failures = [&](bool cancelled) {
            return std::count_if(
                events.errors.begin(), events.errors.end(),
                [&](const Events::Failure& f) { return f.id == id && f.cancelled == cancelled; });
        };
        EXPECT_EQ(failures(true), 0);
        if (!chain[i].loads) {
            EXPECT_TRUE(ends.empty()) << ends.front().url << " " << ends.front().status;
            EXPECT_EQ(failures(false), 1);
            continue;
        }
        EXPECT_EQ(failures(false), 0);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].status, 200);
        EXPECT_EQ(from_utf8(ends[0].url),
                  chain[i].shown.empty() ? chain[i].address : chain[i].shown);
    }
}

constexpr Asked kEveryWay[] = {Asked::FromTheEnd, Asked::FromAnIdle, Asked::AfterTheIteration,
                               Asked::AfterTheNoteIsDecided, Asked::ASecondLater};

// The run asks for its next page as soon as the last one has ended: at
// pause 0 from the end itself, or from the loop a moment later, while the
// engine is still telling that end (and, after a failure, starting the note
// it leaves); at pause 1 a second later. Each request ends as itself, once:
// an address the engine will not open fails, and neither the empty page it
// is shown as, nor the note, nor the page shown before is taken for a page
// it loaded.
TEST(WebView, ARequestAskedForAtOnceAfterAPageEndsAsItself) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>page"});
    const Step page{from_utf8(server.url("/page")), true};
    const Step blocked{u"http://127.0.0.1:1/x", false}; // a port the engine refuses
    const Step refused{u"http://127.0.0.1:2/x", false}; // nothing listens there
    const struct {
        const char* what;
        std::vector<Step> chain; // each asked for once the one before has ended
    } cases[] = {
        {"a blocked address after a page that loaded", {page, blocked}},
        {"a blocked address after a blocked address", {blocked, blocked}},
        {"a blocked address after a refused one", {refused, blocked}},
        {"a blocked address after a refused one, a page shown before", {page, refused, blocked}},
        {"a refused address after a blocked one", {blocked, refused}},
        {"a page after a blocked address", {blocked, page}},
    };
    for (const Asked how : kEveryWay)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + Name(how));
            ExpectEachRequestEndsAsItself(c.chain, how);
        }
}

// A query as the engine writes it: UTF-8 bytes beyond ASCII percent-encoded.
std::string Encoded(const std::string& query) {
    std::string out;
    for (const char ch : query) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out += ch;
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
    return out;
}

// A run of several domains asks a domain's services again where they
// failed: after that domain's first tries, or after every domain's. Pages
// on one site, a blocked port and a closed one on others, as in a run's
// list; each try of each domain ends as itself, for a domain in Cyrillic
// too, whose addresses the engine writes otherwise than they were asked.
TEST(WebView, SecondTriesAcrossDomainsEndAsThemselves) {
    HttpServer server(2);
    for (const char* path : {"/a", "/b"})
        server.add(path, {"<!DOCTYPE html><title>page</title>page"});
    std::vector<Step> each_domain, all_domains, second_tries;
    for (const std::string domain : {"one.example", "пример.рф"}) {
        const std::string query = "?d=" + domain;
        const Step blocked{from_utf8("http://127.0.0.3:1/refused" + query), false};
        const Step refused{from_utf8("http://127.0.0.4:2/refused" + query), false};
        const auto page = [&](const std::string& path) {
            return Step{from_utf8(server.url(path + query, 1)), true,
                        from_utf8(server.url(path + Encoded(query), 1))};
        };
        const std::vector<Step> firsts = {page("/a"), blocked, refused, page("/b")};
        const std::vector<Step> seconds = {blocked, refused};
        for (const auto& steps : {firsts, seconds})
            each_domain.insert(each_domain.end(), steps.begin(), steps.end());
        all_domains.insert(all_domains.end(), firsts.begin(), firsts.end());
        second_tries.insert(second_tries.end(), seconds.begin(), seconds.end());
    }
    all_domains.insert(all_domains.end(), second_tries.begin(), second_tries.end());
    for (const Asked how : kEveryWay) {
        SCOPED_TRACE(Name(how));
        {
            SCOPED_TRACE("second tries after each domain's first ones");
            ExpectEachRequestEndsAsItself(each_domain, how);
        }
        {
            SCOPED_TRACE("second tries after every domain's first ones");
            ExpectEachRequestEndsAsItself(all_domains, how);
        }
    }
}

} // namespace
} // namespace quillet
