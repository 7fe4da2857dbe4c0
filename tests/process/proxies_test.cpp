// Runs from the command line through real proxies on loopback: Debian's
// tinyproxy and microsocks, each carrying requests on from an address of
// its own, so that the test server sees which proxy carried each one.
#include "support/process_support.h"
#include "support/proxy_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "pr0xy-s3cret";
constexpr int kHosts = 3;
constexpr int kServices = 9; // three a host
const std::vector<std::string> kDomains = {"one.com", "two.com"};

// A CSV line's fields; a quoted one unquoted.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// A visits report's rows, each its columns by the header's names.
using Row = std::map<std::string, std::string>;
std::vector<Row> Rows(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = Fields(line);
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = Fields(line);
        Row row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

// How proxies.txt names a proxy, and how the reports do.
std::string Line(const ProxyProcess& proxy, const std::string& credentials = "") {
    const bool socks = proxy.proxy().kind == quillet::Proxy::Kind::Socks5;
    return (socks ? "socks5://" : "http://") + credentials +
           "127.0.0.1:" + std::to_string(proxy.port());
}
std::string Name(const ProxyProcess& proxy) {
    return "127.0.0.1:" + std::to_string(proxy.port());
}

class ThroughProxies : public ::testing::Test {
protected:
    ThroughProxies() : server(kHosts), prog(CopyOfTheProgram(dir)) {
        for (int s = 0; s < kServices; ++s) {
            const std::string path = "/s" + std::to_string(s);
            server.add(path, {"<!DOCTYPE html><title>service</title><p>a report</p>", 100});
            good += server.url(path + "?d=site.ru", s % kHosts) + "\r\n";
        }
        dir.write("good.txt", good);
        std::string domains;
        for (const std::string& d : kDomains)
            domains += d + "\n";
        dir.write("domains.txt", domains);
        launch.executable = prog / "quillet";
        launch.stdout_file = dir.path() / "out.txt";
        launch.stderr_file = dir.path() / "err.txt";
    }
    // The program's exit status, the test failing where it does not end.
    int Finish(Program& program) {
        const auto status = program.wait(110s);
        EXPECT_TRUE(status) << "still running";
        return status.value_or(-1);
    }
    std::string Said() const {
        return read_bytes(dir.path() / "out.txt") + read_bytes(dir.path() / "err.txt");
    }
    // What the program printed, and every file it left in result/.
    std::string Everything() const {
        std::string all = Said();
        for (const auto& entry : fs::recursive_directory_iterator(prog / "result"))
            if (entry.is_regular_file())
                all += read_bytes(entry.path());
        return all;
    }
    std::vector<Row> Report(const std::string& domain) const {
        return Rows(read_bytes(prog / "result" / ("visits-" + domain + ".csv")));
    }
    // Every service of every domain has one row, loaded with 200.
    void ExpectEveryServiceLoaded() const {
        for (const std::string& domain : kDomains) {
            SCOPED_TRACE(domain);
            const std::vector<Row> rows = Report(domain);
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(kServices));
            std::set<std::string> addresses;
            for (const Row& row : rows) {
                EXPECT_EQ(row.at("outcome") + " " + row.at("status"), "loaded 200")
                    << row.at("address") << ": " << row.at("error");
                addresses.insert(row.at("address"));
            }
            EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kServices));
        }
    }
    // The proxy the server saw carry the last request for each address,
    // by the name the reports give it.
    std::map<std::string, std::string>
    LastCarrier(const std::map<std::string, std::string>& proxy_of_peer) const {
        std::map<std::string, std::string> carrier;
        for (const HttpServer::Request& r : server.requests("/s")) {
            const auto proxy = proxy_of_peer.find(r.peer);
            carrier[server.url(r.target, r.host)] =
                proxy == proxy_of_peer.end() ? "direct from " + r.peer : proxy->second;
        }
        return carrier;
    }
    // Each row names the proxy the server saw carry its request.
    void ExpectEachRowNamesItsCarrier(const std::map<std::string, std::string>& proxy_of_peer) {
        const auto carrier = LastCarrier(proxy_of_peer);
        for (const std::string& domain : kDomains)
            for (const Row& row : Report(domain)) {
                ASSERT_TRUE(carrier.count(row.at("address"))) << row.at("address");
                EXPECT_EQ(row.at("proxy"), carrier.at(row.at("address"))) << row.at("address");
            }
    }

    HttpServer server;
    TempDir dir;
    fs::path prog;
    std::string good;
    Launch launch;
};

// Three live proxies (one asking for credentials, one SOCKS) and a dead
// one: every request comes through a live one, each carries some, no
// service loses its visit, each row names the proxy the server saw, the
// password is nowhere, and one host is never asked through one proxy
// closer together than the pause.
TEST_F(ThroughProxies, EveryRequestComesThroughALiveProxyAndEachRowNamesIt) {
    Tinyproxy guarded("127.0.0.11", {std::string("BasicAuth quill ") + kPassword});
    Tinyproxy open("127.0.0.12");
    Microsocks socks("127.0.0.13");
    ASSERT_TRUE(guarded.running() && open.running() && socks.running());
    const std::uint16_t dead = FreePort();
    dir.write("my-proxies.txt", "# the dead one second: lanes given it go again elsewhere\n" +
                                    Line(guarded, "quill:" + std::string(kPassword) + "@") +
                                    "\nhttp://127.0.0.1:" + std::to_string(dead) + "\n\n" +
                                    Line(open) + "\n" + Line(socks) + "\n");
    launch.args = {"--domains", "domains.txt", "--lanes",        "4",     "--pause",
                   "1",         "--proxies",   "my-proxies.txt", "--json"};
    Program program(dir.path(), launch);
    ASSERT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");

    const std::map<std::string, std::string> proxy_of_peer = {{guarded.outgoing(), Name(guarded)},
                                                              {open.outgoing(), Name(open)},
                                                              {socks.outgoing(), Name(socks)}};
    std::map<std::string, int> carried;
    std::map<std::pair<int, std::string>, std::vector<Clock::time_point>> asked;
    for (const HttpServer::Request& r : server.requests("/s")) {
        EXPECT_TRUE(proxy_of_peer.count(r.peer)) << r.target << " came from " << r.peer;
        ++carried[r.peer];
        asked[{r.host, r.peer}].push_back(r.at);
    }
    for (const auto& [peer, name] : proxy_of_peer)
        EXPECT_GT(carried[peer], 0) << name << " carried nothing";
    for (const auto& [host_and_proxy, at] : asked)
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], 1000ms)
                << "host " << host_and_proxy.first << " through " << host_and_proxy.second;
    ExpectEveryServiceLoaded();
    ExpectEachRowNamesItsCarrier(proxy_of_peer);
    // The JSON line of each visit names its proxy too, never the dead one.
    const std::string out = read_bytes(dir.path() / "out.txt");
    EXPECT_THAT(out, Not(HasSubstr("\"proxy\":null")));
    EXPECT_THAT(out, Not(HasSubstr(":" + std::to_string(dead) + "\"")));
    for (const ProxyProcess* proxy :
         {static_cast<const ProxyProcess*>(&guarded), static_cast<const ProxyProcess*>(&open),
          static_cast<const ProxyProcess*>(&socks)})
        EXPECT_THAT(out, HasSubstr("\"proxy\":\"" + Name(*proxy) + "\"}"));
    // No try of a service was spent on the dead proxy: a visit a domain,
    // each loaded.
    const std::vector<Row> services = Rows(read_bytes(prog / "result" / "services.csv"));
    ASSERT_EQ(services.size(), static_cast<std::size_t>(kServices));
    for (const Row& service : services)
        EXPECT_EQ(service.at("visits") + " " + service.at("loaded") + " " +
                      service.at("failed_or_timed_out"),
                  "2 2 0")
            << service.at("template");
    EXPECT_THAT(Everything(), Not(HasSubstr(kPassword)));
    // The proxy with credentials had them, from the relay: it turned
    // nobody away.
    EXPECT_GT(carried[guarded.outgoing()], 0);
}

// A proxy that stops during the run is set aside, and the run finishes
// through the other with every service's visit.
TEST_F(ThroughProxies, AProxyThatDiesDuringTheRunIsSetAside) {
    Tinyproxy first("127.0.0.11");
    Microsocks second("127.0.0.12");
    ASSERT_TRUE(first.running() && second.running());
    dir.write("proxies.txt", Line(first) + "\n" + Line(second) + "\n");
    launch.args = {"--domains", "domains.txt", "--lanes", "2", "--pause", "0"};
    Program program(dir.path(), launch);
    // Once it has carried a few, it goes.
    const auto carried_by_first = [&] {
        std::size_t count = 0;
        for (const HttpServer::Request& r : server.requests("/s"))
            count += r.peer == first.outgoing();
        return count;
    };
    const auto until = Clock::now() + 60s;
    while (carried_by_first() < 3 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(carried_by_first(), 3u);
    first.Stop();
    const std::size_t at_its_end = server.requests("/s").size();
    ASSERT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");
    const auto requests = server.requests("/s");
    ASSERT_LT(at_its_end, requests.size()) << "the run was over before the proxy went";
    for (std::size_t i = at_its_end; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].peer, second.outgoing()) << requests[i].target;
    ExpectEveryServiceLoaded();
    ExpectEachRowNamesItsCarrier(
        {{first.outgoing(), Name(first)}, {second.outgoing(), Name(second)}});
}

// With every proxy dead the run stops with its journal, says why, and
// exits with 1; continued once a proxy works, it finishes and loses
// nothing.
TEST_F(ThroughProxies, WithEveryProxyDeadTheRunStopsAndContinuesOnceOneIsBack) {
    dir.write("proxies.txt", "http://quill:" + std::string(kPassword) +
                                 "@127.0.0.1:" + std::to_string(FreePort()) +
                                 "\nsocks5://127.0.0.1:" + std::to_string(FreePort()) + "\n");
    launch.args = {"--domains", "domains.txt", "--lanes", "2", "--pause", "0"};
    {
        Program program(dir.path(), launch);
        EXPECT_EQ(Finish(program), 1);
    }
    EXPECT_THAT(read_bytes(dir.path() / "err.txt"), HasSubstr("Все прокси из списка не работают"));
    EXPECT_TRUE(fs::exists(prog / "result" / "run-journal.sqlite"));
    EXPECT_TRUE(server.requests("/").empty());
    EXPECT_THAT(Everything(), Not(HasSubstr(kPassword))); // the journal included

    Microsocks back("127.0.0.12");
    ASSERT_TRUE(back.running());
    dir.write("proxies.txt", Line(back) + "\n");
    launch.args = {"--continue"};
    Program program(dir.path(), launch);
    ASSERT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");
    EXPECT_FALSE(fs::exists(prog / "result" / "run-journal.sqlite"));
    ExpectEveryServiceLoaded();
    for (const std::string& domain : kDomains)
        for (const Row& row : Report(domain))
            EXPECT_EQ(row.at("proxy"), Name(back)) << row.at("address");
    for (const HttpServer::Request& r : server.requests("/"))
        EXPECT_EQ(r.peer, back.outgoing()) << r.target;
}

} // namespace
