// The view through real proxies on loopback: each view only through its own
// proxy, credentials that reach the proxy alone, and a load's failure told as
// the proxy's only where the proxy is to blame.
#include "base/error.h"
#include "base/utf.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/https_server.h"
#include "support/proxy_servers.h"
#include "support/temp_dir.h"
#include "webkit/proxy_relay.h"
#include "webkit/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::HttpsServer;
using testing::Microsocks;
using testing::SilentListener;
using testing::SpinUntil;
using testing::Tinyproxy;

// What a view told of its loads, in the order it told it.
struct Told {
    explicit Told(WebView& view)
        : on_end(view.OnLoadEnd.Connect([this](LoadId id, const PageEnd& end) {
              said.push_back({id, Kind::End, end.status, {}, false, {}});
          })),
          on_error(view.OnLoadError.Connect(
              [this](LoadId id, const std::u16string& reason, bool cancelled) {
                  said.push_back({id, Kind::Error, 0, {}, cancelled, to_utf8(reason)});
              })),
          on_fault(view.OnProxyFault.Connect([this](LoadId id, ProxyFault fault) {
              said.push_back({id, Kind::Fault, 0, fault, false, {}});
          })),
          on_note(view.OnPageNote.Connect(
              [this](LoadId, const std::u16string& note) { notes.push_back(to_utf8(note)); })) {}
    enum class Kind { End, Error, Fault };
    struct Event {
        LoadId id;
        Kind kind;
        int status;
        std::optional<ProxyFault> fault;
        bool cancelled;
        std::string reason;
    };
    bool over(LoadId id) const {
        return std::any_of(said.begin(), said.end(),
                           [&](const Event& e) { return e.id == id && e.kind != Kind::Fault; });
    }
    std::vector<Event> of(LoadId id) const {
        std::vector<Event> out;
        std::copy_if(said.begin(), said.end(), std::back_inserter(out),
                     [&](const Event& e) { return e.id == id; });
        return out;
    }
    std::vector<Event> said;
    std::vector<std::string> notes;
    Connection on_end, on_error, on_fault, on_note;
};

// A view of its own network side, through `proxy`, with what it tells.
struct ProxiedView {
    explicit ProxiedView(const std::optional<Proxy>& proxy) : told(view) {
        view.SetProxy(proxy);
        // The test's HTTPS server has a certificate nobody trusts.
        WebKitWebView* engine = WEBKIT_WEB_VIEW(view.widget().gobj());
        webkit_website_data_manager_set_tls_errors_policy(
            webkit_web_view_get_website_data_manager(engine), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    }
    WebView view{WebView::Network::Own};
    Told told;
};

// How a load through a proxy should end: loaded with `status`, failed for
// its proxy with `fault`, or failed as the site's failure (status 0, no
// fault).
struct Expected {
    int status = 0;
    std::optional<ProxyFault> fault;
    // What the page did on the way: a proxy's asking is no page's doing.
    std::vector<std::string> notes = {};
    std::string reason = {}; // of the failure, where it matters
};

std::string Describe(const std::vector<Told::Event>& events) {
    std::string out;
    for (const Told::Event& e : events)
        out += (e.kind == Told::Kind::End ? "end " + std::to_string(e.status)
                : e.kind == Told::Kind::Error
                    ? "error '" + e.reason + "'" + (e.cancelled ? " cancelled" : "")
                    : "fault " + std::to_string(static_cast<int>(*e.fault))) +
               "; ";
    return out;
}

// The load's events, as expected: an end, or a fault told first and then
// its failure, or a failure alone; never a cancellation.
void ExpectEnd(const Told& told, LoadId id, const Expected& expected) {
    const std::vector<Told::Event> events = told.of(id);
    SCOPED_TRACE(Describe(events));
    if (expected.status != 0) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Told::Kind::End);
        EXPECT_EQ(events[0].status, expected.status);
        return;
    }
    ASSERT_EQ(events.size(), expected.fault ? 2u : 1u);
    if (expected.fault) {
        EXPECT_EQ(events[0].kind, Told::Kind::Fault);
        EXPECT_EQ(events[0].fault, expected.fault);
    }
    EXPECT_EQ(events.back().kind, Told::Kind::Error);
    EXPECT_FALSE(events.back().cancelled);
    if (!expected.reason.empty()) {
        EXPECT_EQ(events.back().reason, expected.reason);
    }
}

// Every case loads at once in a view of its own; each ends as expected.
struct Case {
    std::string name;
    std::optional<Proxy> proxy;
    std::string url;
    Expected expected;
};

void LoadEach(const std::vector<Case>& cases, int timeout_ms = 15'000) {
    std::vector<std::unique_ptr<ProxiedView>> views;
    std::vector<LoadId> ids;
    for (const Case& c : cases) {
        views.push_back(std::make_unique<ProxiedView>(c.proxy));
        ids.push_back(views.back()->view.Load(from_utf8(c.url)));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const Told& told = views[k]->told;
        ASSERT_TRUE(SpinUntil([&] { return told.over(ids[k]); }, timeout_ms));
        ExpectEnd(told, ids[k], cases[k].expected);
        EXPECT_EQ(told.notes, cases[k].expected.notes);
    }
}

TEST(ProxyView, ViewsLoadingAtOnceGoOutEachThroughItsOwnProxyOnly) {
    HttpServer server;
    // Answered once all three are in: the loads go out together.
    server.add("/together", {"<!DOCTYPE html><title>together</title>together", 0,
                             "text/html; charset=utf-8", "", 200, 3});
    Tinyproxy http("127.0.0.11");
    Microsocks socks("127.0.0.21");
    ASSERT_TRUE(http.running() && socks.running());
    ProxiedView through_http(http.proxy()), through_socks(socks.proxy());
    WebView direct; // on the shared network side, as a run without proxies
    Told direct_told(direct);
    const LoadId a = through_http.view.Load(from_utf8(server.url("/together?by=http")));
    const LoadId b = through_socks.view.Load(from_utf8(server.url("/together?by=socks")));
    const LoadId c = direct.Load(from_utf8(server.url("/together?by=direct")));
    ASSERT_TRUE(SpinUntil([&] {
        return through_http.told.over(a) && through_socks.told.over(b) && direct_told.over(c);
    }));
    ExpectEnd(through_http.told, a, {200, {}});
    ExpectEnd(through_socks.told, b, {200, {}});
    ExpectEnd(direct_told, c, {200, {}});
    std::vector<std::pair<std::string, std::string>> seen;
    for (const HttpServer::Request& r : server.requests("/together"))
        seen.emplace_back(r.target, r.peer);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre(
                          std::pair{std::string("/together?by=http"), std::string("127.0.0.11")},
                          std::pair{std::string("/together?by=socks"), std::string("127.0.0.21")},
                          std::pair{std::string("/together?by=direct"), std::string("127.0.0.1")}));
    // A view on the shared side would set every such view's proxy.
    EXPECT_THROW(direct.SetProxy(http.proxy()), Error);
}

// The user's own proxy settings: a view told to go directly ignores them.
class UsersProxy {
public:
    explicit UsersProxy(const std::string& address) {
        ::setenv("http_proxy", address.c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    ~UsersProxy() { ::unsetenv("http_proxy"); }
};

TEST(ProxyView, AViewGoesOnFromProxyToProxyAndDirectlyWhateverTheUsersProxy) {
    HttpServer server;
    server.add("/step", {"<!DOCTYPE html><title>step</title>step"});
    server.add("/untold", {"<!DOCTYPE html><title>untold</title>untold"});
    Tinyproxy first("127.0.0.11"), users("127.0.0.12");
    Microsocks second("127.0.0.21");
    ASSERT_TRUE(first.running() && users.running() && second.running());
    const UsersProxy settings("http://127.0.0.1:" + std::to_string(users.port()));
    WebView never_told(WebView::Network::Own);
    Told never_told_told(never_told);
    WebView view(WebView::Network::Own);
    Told told(view);
    const std::vector<std::pair<std::optional<Proxy>, std::string>> steps = {
        {first.proxy(), "127.0.0.11"},
        {second.proxy(), "127.0.0.21"},
        {std::nullopt, "127.0.0.1"},
        {first.proxy(), "127.0.0.11"},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        view.SetProxy(steps[k].first);
        const LoadId id = view.Load(from_utf8(server.url("/step?" + std::to_string(k))));
        ASSERT_TRUE(SpinUntil([&] { return told.over(id); }));
        ExpectEnd(told, id, {200, {}});
        const auto requests = server.requests("/step?" + std::to_string(k));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].peer, steps[k].second);
    }
    // A local file goes through no proxy, even one that is not there.
    testing::TempDir dir;
    const std::string file = "file://" + dir.write("start.html", "<!DOCTYPE html>start").string();
    view.SetProxy(testing::ProxyAt(Proxy::Kind::Http, testing::FreePort()));
    const LoadId local = view.Load(from_utf8(file));
    ASSERT_TRUE(SpinUntil([&] { return told.over(local); }));
    ASSERT_EQ(told.of(local).size(), 1u) << Describe(told.of(local));
    EXPECT_EQ(told.of(local)[0].kind, Told::Kind::End);
    // Where it matters: a view given no setting at all follows the user's.
    const LoadId id = never_told.Load(from_utf8(server.url("/untold")));
    ASSERT_TRUE(SpinUntil([&] { return never_told_told.over(id); }));
    ASSERT_EQ(server.requests("/untold").size(), 1u);
    EXPECT_EQ(server.requests("/untold")[0].peer, "127.0.0.12");
}

TEST(ProxyView, AProxyThatWantsCredentialsGetsThemOrIsToBlame) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>page"});
    HttpsServer tls;
    Tinyproxy http("127.0.0.14", {"BasicAuth quill secretpw"});
    // A name and a password that an address would misread, unescaped.
    Microsocks socks("127.0.0.24", "qu ill", "p@ss:w/rd%");
    ASSERT_TRUE(tls.running() && http.running() && socks.running());
    const std::string page = server.url("/page"), secure = tls.url("/page");
    const Expected loaded{200, {}}, credentials{0, ProxyFault::Credentials};
    LoadEach({
        {"http, right", http.proxy("quill", "secretpw"), page, loaded},
        {"http, right, https site", http.proxy("quill", "secretpw"), secure, loaded},
        {"http, none", http.proxy(), page, credentials},
        {"http, none, https site", http.proxy(), secure, credentials},
        {"http, wrong", http.proxy("quill", "wrong"), page, credentials},
        {"http, wrong, https site", http.proxy("quill", "wrong"), secure, credentials},
        {"socks, right", socks.proxy("qu ill", "p@ss:w/rd%"), page, loaded},
        {"socks, none", socks.proxy(), page, credentials},
        {"socks, wrong", socks.proxy("qu ill", "wrong"), page, credentials},
    });
    std::vector<std::string> peers;
    for (const HttpServer::Request& r : server.requests("/page"))
        peers.push_back(r.peer);
    EXPECT_THAT(peers, ::testing::UnorderedElementsAre("127.0.0.14", "127.0.0.24"));
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests()[0].peer, "127.0.0.14");
}

TEST(ProxyView, AProxyOutOfReachOrRefusingIsToBlame) {
    HttpServer server;
    HttpsServer tls;
    SilentListener silent;
    const std::uint16_t closed = testing::FreePort();
    // Tunnels to port 443 only.
    Tinyproxy strict("127.0.0.15", {"ConnectPort 443"});
    ASSERT_TRUE(tls.running() && strict.running());
    const std::string page = server.url("/page");
    const Expected refused{0, ProxyFault::Refused}, unreachable{0, ProxyFault::Unreachable};
    using Kind = Proxy::Kind;
    LoadEach(
        {
            {"http, port closed", testing::ProxyAt(Kind::Http, closed), page, refused},
            {"socks, port closed", testing::ProxyAt(Kind::Socks5, closed), page, refused},
            {"http with credentials, port closed",
             testing::ProxyAt(Kind::Http, closed, "quill", "secretpw"), page, refused},
            {"http, never answers", testing::ProxyAt(Kind::Http, silent.port()), page, unreachable},
            {"socks, never answers", testing::ProxyAt(Kind::Socks5, silent.port()), page,
             unreachable},
            {"http with credentials, never answers",
             testing::ProxyAt(Kind::Http, silent.port(), "quill", "secretpw"), page, unreachable},
            {"tunnel refused", strict.proxy(), tls.url("/page"), refused},
        },
        40'000);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tls.requests().empty());
}

TEST(ProxyView, ASiteOutOfReachThroughAWorkingProxyIsTheSitesFailure) {
    HttpServer server;
    server.add("/failing", {"<!DOCTYPE html><title>failing</title>failing", 0,
                            "text/html; charset=utf-8", "", 502});
    server.add("/login", {"<!DOCTYPE html><title>login</title>login", 0, "text/html; charset=utf-8",
                          "WWW-Authenticate: Basic realm=\"site\"\r\n", 401});
    const Expected login{401, {}, {"login"}};
    Tinyproxy http("127.0.0.11"), authenticated("127.0.0.14", {"BasicAuth quill secretpw"});
    Microsocks socks("127.0.0.21");
    ASSERT_TRUE(http.running() && authenticated.running() && socks.running());
    const std::string port = std::to_string(testing::FreePort());
    const std::string down = "http://127.0.0.1:" + port + "/",
                      secure_down = "https://127.0.0.1:" + port + "/";
    const Expected site_failed{0, {}},
        tunnel_failed{0, {}, {}, "Прокси не соединился с сайтом: ответ 500"};
    const Proxy with_credentials = authenticated.proxy("quill", "secretpw");
    LoadEach({
        // tinyproxy's own page, "Unable to connect".
        {"tinyproxy, http", http.proxy(), down, {500, {}}},
        {"tinyproxy, https", http.proxy(), secure_down, tunnel_failed},
        {"tinyproxy with credentials, http", with_credentials, down, {500, {}}},
        {"tinyproxy with credentials, https", with_credentials, secure_down, tunnel_failed},
        {"microsocks, http", socks.proxy(), down, site_failed},
        {"microsocks, https", socks.proxy(), secure_down, site_failed},
        {"the site's own 502", http.proxy(), server.url("/failing"), {502, {}}},
        // A site's login is the site's, however the proxy asks for its own.
        {"a login, through tinyproxy", http.proxy(), server.url("/login"), login},
        {"a login, through tinyproxy with credentials", with_credentials, server.url("/login"),
         login},
        {"a login, through microsocks", socks.proxy(), server.url("/login"), login},
    });
}

// Standard output and error, from the processes started while they are
// caught too (GLib writes its debug messages to the output).
class CaughtOutput {
public:
    CaughtOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = ::open((dir_ / "caught").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        for (const int fd : {1, 2}) {
            saved_.push_back(::dup(fd));
            ::dup2(file, fd);
        }
        ::close(file);
    }
    ~CaughtOutput() { Release(); }
    CaughtOutput(const CaughtOutput&) = delete;
    CaughtOutput& operator=(const CaughtOutput&) = delete;
    std::string Release() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (std::size_t k = 0; k < saved_.size(); ++k) {
            ::dup2(saved_[k], static_cast<int>(k) + 1);
            ::close(saved_[k]);
        }
        saved_.clear();
        return testing::read_bytes(dir_ / "caught");
    }

private:
    testing::TempDir dir_;
    std::vector<int> saved_;
};

TEST(ProxyView, AProxysPasswordReachesNoSiteAndNoOutput) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>page"});
    HttpsServer tls;
    Tinyproxy http("127.0.0.14", {"BasicAuth quill secretpw"});
    Microsocks socks("127.0.0.24", "quill", "secretpw");
    ASSERT_TRUE(tls.running() && http.running() && socks.running());
    std::string output;
    {
        CaughtOutput caught;
        ::setenv("G_MESSAGES_DEBUG", "all", 1);
        LoadEach({
            {"http", http.proxy("quill", "secretpw"), server.url("/page"), {200, {}}},
            {"https", http.proxy("quill", "secretpw"), tls.url("/page"), {200, {}}},
            {"socks, https", socks.proxy("quill", "secretpw"), tls.url("/page"), {200, {}}},
            {"http, wrong",
             http.proxy("quill", "secretpw-not"),
             server.url("/page"),
             {0, ProxyFault::Credentials}},
        });
        ::unsetenv("G_MESSAGES_DEBUG");
        output = caught.Release();
    }
    // The password as it is, as Basic sends it, and escaped.
    const std::vector<std::string> secrets = {"secretpw", "cXVpbGw6c2VjcmV0cHc",
                                              "cXVpbGw6c2VjcmV0cHctbm90"};
    ASSERT_EQ(tls.requests().size(), 2u);
    for (const HttpsServer::Request& r : tls.requests()) {
        std::string head = r.head;
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(head.find("proxy-authorization"), std::string::npos) << r.head;
        for (const std::string& secret : secrets)
            EXPECT_EQ(r.head.find(secret), std::string::npos) << r.head;
    }
    ASSERT_EQ(server.requests("/page").size(), 1u);
    EXPECT_EQ(server.requests("/page")[0].head.find("Proxy-Authorization"), std::string::npos);
    EXPECT_THAT(output, ::testing::HasSubstr("GSocketClient")); // the engine's own was caught
    for (const std::string& secret : secrets)
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    if (HasFailure()) { // what the loads told while it was caught, the secrets masked
        for (const std::string& secret : secrets)
            for (std::size_t at; (at = output.find(secret)) != std::string::npos;)
                output.replace(at, secret.size(), "***");
        std::fputs(output.c_str(), stderr);
    }
}

// What a request to the relay gets back, asked as `user` (a child process
// that becomes that user first); -1 where it could not ask.
int AnswerBytes(std::uint16_t port, const std::string& request, std::optional<uid_t> user) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Everything made before the fork: the child of a process with threads
    // may only call what is safe in a signal handler.
    const pid_t child = ::fork();
    if (child == 0) {
        if (user && ::setuid(*user) != 0)
            ::_exit(255);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            ::_exit(255);
        char buffer[4096];
        ssize_t got = 0, all = 0;
        while ((got = ::read(s, buffer, sizeof buffer)) > 0)
            all += got;
        ::_exit(all > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(ProxyRelay, ServesItsOwnUserOnly) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can ask as another user";
    HttpServer server;
    Tinyproxy http("127.0.0.14", {"BasicAuth quill secretpw"});
    ASSERT_TRUE(http.running());
    const ProxyRelay relay(http.proxy("quill", "secretpw"));
    const std::string address = relay.Address();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    const std::string request =
        "GET " + server.url("/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(AnswerBytes(port, request, std::nullopt), 1);
    EXPECT_EQ(AnswerBytes(port, request, 65534), 0); // nobody
    EXPECT_EQ(server.requests("/page").size(), 1u);
}

} // namespace
} // namespace quillet
