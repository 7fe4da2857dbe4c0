// The window's runs through proxies.txt, with real proxies on loopback: the
// main browser through them in the single-site run and the manual one, the
// lanes of a multi-site run each through its own, and every browser as
// before once the list is gone.
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/proxy_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::MainWindow;
using testing::Microsocks;
using testing::SpinUntil;
using testing::Tinyproxy;

// Where the server saw the requests for `prefix` come from; for one
// domain's alone, where `domain` is given.
std::set<std::string> Peers(const HttpServer& server, const std::string& prefix,
                            const std::string& domain = "") {
    std::set<std::string> peers;
    for (const HttpServer::Request& r : server.requests(prefix))
        if (domain.empty() || r.target.find("d=" + domain) != std::string::npos)
            peers.insert(r.peer);
    return peers;
}

TEST_F(MainWindow, EveryRunGoesThroughTheProxiesOfTheListWhileThereIsOne) {
    HttpServer server;
    // Slow enough that every lane of the multi-site run gets a page.
    for (const char* path : {"/s1", "/s2", "/m1"})
        server.add(path, {"<!DOCTYPE html><title>service</title>service", 300});
    dir.write("good.txt",
              server.url("/s1?d=site.ru") + "\r\n" + server.url("/s2?d=site.ru") + "\r\n");
    dir.write("bad.txt", server.url("/m1?d=site.ru") + "\r\n");
    Tinyproxy http("127.0.0.11");
    Microsocks socks("127.0.0.12");
    ASSERT_TRUE(http.running() && socks.running());
    const std::string both = "http://127.0.0.1:" + std::to_string(http.port()) +
                             "\nsocks5://127.0.0.1:" + std::to_string(socks.port()) + "\n";
    dir.write("proxies.txt", both);
    open();
    // The single-site run: the main browser, through the first.
    form->Edit1.set_text("one.com");
    form->Edit2.set_text("0");
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return boxes.boxes.size() == 1; }, 20'000));
    EXPECT_EQ(server.requests("/s").size(), 2u);
    EXPECT_THAT(Peers(server, "/s"), ::testing::ElementsAre("127.0.0.11"));
    // The manual run reads the list anew as its round starts.
    dir.write("proxies.txt", "socks5://127.0.0.1:" + std::to_string(socks.port()) + "\n");
    form->CheckBox1.set_active(true);
    form->Edit1.set_text("two.com");
    form->Button5.clicked();
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/m1").empty(); }));
    EXPECT_THAT(Peers(server, "/m1"), ::testing::ElementsAre("127.0.0.12"));
    form->CheckBox1.set_active(false);
    // A multi-site run: each lane through its own, the main one too.
    dir.write("proxies.txt", both);
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("a.com\nb.com\n");
    form->Form2().Lanes.set_value(2);
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    EXPECT_EQ(server.requests("/s").size(), 2u + 4u);
    std::set<std::string> multi = Peers(server, "/s", "a.com");
    multi.merge(Peers(server, "/s", "b.com"));
    EXPECT_THAT(multi, ::testing::ElementsAre("127.0.0.11", "127.0.0.12"));
    // Without the list, the main browser goes as the desktop says: here,
    // directly.
    std::filesystem::remove(dir / "proxies.txt");
    form->Edit1.set_text("three.com");
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return boxes.boxes.size() == 2; }, 20'000));
    EXPECT_THAT(Peers(server, "/s", "three.com"), ::testing::ElementsAre("127.0.0.1"));
}

} // namespace
} // namespace quillet
