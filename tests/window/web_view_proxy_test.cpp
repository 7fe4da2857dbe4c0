// The view through real proxies on loopback: each view only through its own
// proxy, credentials that reach the proxy, and a load's failure told as the
// proxy's only where the proxy is to blame.
#include "base/error.h"
#include "base/utf.h"
#include "support/http_server.h"
#include "support/https_server.h"
#include "support/proxied_views.h"
#include "support/proxy_servers.h"
#include "support/temp_dir.h"
#include "webkit/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet {
namespace {

using testing::Case;
using testing::Describe;
using testing::Expected;
using testing::ExpectEnd;
using testing::HttpServer;
using testing::HttpsServer;
using testing::LoadEach;
using testing::Microsocks;
using testing::ProxiedView;
using testing::SilentListener;
using testing::SpinUntil;
using testing::Tinyproxy;
using testing::Told;

// Sends real page loads through tinyproxy and microsocks on loopback and checks both how each load
// ends and what the target servers saw. Each proxy goes out from its own 127.0.0.x address, so the
// peer a server records tells which route a request took. The first two tests drive the views by
// hand: they start servers and proxies, load, spin until the load is told over, then read the
// server's record. The others hand LoadEach a table whose rows pair a proxy and an address with
// the expected status and ProxyFault.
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
    // The query names the route, so the server's record can pair each target with the peer it came
    // from although all three ask for the same path.
    const LoadId a = through_http.view.Load(from_utf8(server.url("/together?by=http")));
    const LoadId b = through_socks.view.Load(from_utf8(server.url("/together?by=socks")));
    const LoadId c = direct.Load(from_utf8(server.url("/together?by=direct")));
    // One wait covers all three loads. The server holds its answers until the third request is in,
    // so waiting for one load before asking for the next would never end.
    ASSERT_TRUE(SpinUntil([&] {
        return through_http.told.over(a) && through_socks.told.over(b) && direct_told.over(c);
    }));
    ExpectEnd(through_http.told, a, {200, {}});
    ExpectEnd(through_socks.told, b, {200, {}});
    ExpectEnd(direct_told, c, {200, {}});
    std::vector<std::pair<std::string, std::string>> seen;
    for (const HttpServer::Request& r : server.requests("/together"))
        seen.emplace_back(r.target, r.peer);
    // The order of arrival is open, but the list must match whole: a request sent twice, or once
    // more by another route, would add a pair and fail here.
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre(
                          std::pair{std::string("/together?by=http"), std::string("127.0.0.11")},
                          std::pair{std::string("/together?by=socks"), std::string("127.0.0.21")},
                          std::pair{std::string("/together?by=direct"), std::string("127.0.0.1")}));
    // A view on the shared side would set every such view's proxy.
    EXPECT_THROW(direct.SetProxy(http.proxy()), Error);
}

// The user's own proxy settings, which a view told of no proxy follows, as
// a run without a list of proxies does.
class UsersProxy {
public:
    explicit UsersProxy(const std::string& address) {
        ::setenv("http_proxy", address.c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    // Leaves the variable unset, so tests that run later in this process do not pick up a proxy
    // that is gone.
    ~UsersProxy() { ::unsetenv("http_proxy"); }
};

TEST(ProxyView, AViewGoesOnFromProxyToProxyAndBackToTheUsersSettings) {
    HttpServer server;
    server.add("/step", {"<!DOCTYPE html><title>step</title>step"});
    server.add("/untold", {"<!DOCTYPE html><title>untold</title>untold"});
    Tinyproxy first("127.0.0.11"), users("127.0.0.12");
    Microsocks second("127.0.0.21");
    ASSERT_TRUE(first.running() && users.running() && second.running());
    const UsersProxy settings("http://127.0.0.1:" + std::to_string(users.port()));
    // SetProxy is never called on this view, so its request shows the default itself, not what a
    // reset with nullopt leaves behind. The other view needs a network side of its own because
    // SetProxy throws on the shared one.
    WebView never_told(WebView::Network::Own);
    Told never_told_told(never_told);
    WebView view(WebView::Network::Own);
    Told told(view);
    const std::vector<std::pair<std::optional<Proxy>, std::string>> steps = {
        {first.proxy(), "127.0.0.11"}, {second.proxy(), "127.0.0.21"}, {std::nullopt, "127.0.0.12"},
        {first.proxy(), "127.0.0.11"}, {first.proxy(), "127.0.0.11"}, // told again, it stays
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
    // Nothing listens at this port, so a load that did go to the proxy would fail; a single End
    // event shows that it was not used.
    view.SetProxy(testing::ProxyAt(Proxy::Kind::Http, testing::FreePort()));
    const LoadId local = view.Load(from_utf8(file));
    ASSERT_TRUE(SpinUntil([&] { return told.over(local); }));
    ASSERT_EQ(told.of(local).size(), 1u) << Describe(told.of(local));
    EXPECT_EQ(told.of(local)[0].kind, Told::Kind::End);
    // A view given no setting at all follows the user's too.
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
    // Status 0 means that no page counts as loaded. An HTTP proxy turns a request down with an
    // answer of its own, and that answer must not pass for the site's page.
    const Expected loaded{200, {}}, credentials{0, ProxyFault::Credentials};
    // An http address is asked of the proxy directly, while an https one needs a CONNECT tunnel
    // first, so a refusal arrives at a different stage; hence both kinds of site for the HTTP
    // proxy.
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
    // Six rows ask for this page, but only the two with the right credentials may reach the
    // server, one through each proxy.
    EXPECT_THAT(peers, ::testing::UnorderedElementsAre("127.0.0.14", "127.0.0.24"));
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests()[0].peer, "127.0.0.14");
}

TEST(ProxyView, AProxyOutOfReachOrRefusingIsToBlame) {
    HttpServer server;
    HttpsServer tls;
    SilentListener silent;
    // Connecting here is refused at once, whereas the silent listener leaves the load waiting; the
    // two must be told apart as Refused and Unreachable.
    const std::uint16_t closed = testing::FreePort();
    // Tunnels to port 443 only.
    Tinyproxy strict("127.0.0.15", {"ConnectPort 443"});
    ASSERT_TRUE(tls.running() && strict.running());
    const std::string page = server.url("/page");
    const Expected refused{0, ProxyFault::Refused}, unreachable{0, ProxyFault::Unreachable};
    using Kind = Proxy::Kind;
    // The rows with credentials expect the same faults as those without: having credentials to
    // offer must not turn a proxy that was never reached into a Credentials fault. The last row
    // reaches a working proxy that denies the tunnel, which counts as Refused like a closed port.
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
    // No request may arrive at all: a view whose proxy fails must not fall back to going out
    // directly.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tls.requests().empty());
}

TEST(ProxyView, ASiteOutOfReachThroughAWorkingProxyIsTheSitesFailure) {
    HttpServer server;
    // A 502 is also what a gateway would send for a failure of its own; coming from the site, it
    // has to stay an ordinary page with its status and no proxy fault.
    server.add("/failing", {"<!DOCTYPE html><title>failing</title>failing", 0,
                            "text/html; charset=utf-8", "", 502});
    // 401 with WWW-Authenticate is a site asking for a login; a proxy asks with 407 and
    // Proxy-Authenticate. Only the latter may become a Credentials fault.
    server.add("/login", {"<!DOCTYPE html><title>login</title>login", 0, "text/html; charset=utf-8",
                          "WWW-Authenticate: Basic realm=\"site\"\r\n", 401});
    const Expected login{401, {}, {"login"}};
    Tinyproxy http("127.0.0.11"), authenticated("127.0.0.14", {"BasicAuth quill secretpw"});
    Microsocks socks("127.0.0.21");
    ASSERT_TRUE(http.running() && authenticated.running() && socks.running());
    const std::string port = std::to_string(testing::FreePort());
    // Both addresses share one closed port and differ only in scheme, so a different outcome comes
    // from the way the proxy carries the request.
    const std::string down = "http://127.0.0.1:" + port + "/",
                      secure_down = "https://127.0.0.1:" + port + "/";
    // Both have status 0 and no proxy fault. The tunnel case also expects a reason that carries
    // the status the proxy gave to CONNECT.
    const Expected site_failed{0, {}},
        tunnel_failed{0, {}, {}, "Прокси не соединился с сайтом: ответ 500"};
    const Proxy with_credentials = authenticated.proxy("quill", "secretpw");
    // The same dead site ends in three ways. Over http tinyproxy answers with a page, so the load
    // ends with 500; over https that 500 answers the CONNECT, before any page can come, so the
    // load fails with the tunnel's reason; microsocks has no page to send, so both schemes just
    // fail.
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

} // namespace
} // namespace quillet
