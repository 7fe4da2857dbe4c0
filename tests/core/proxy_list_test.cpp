// proxies.txt: the proxies a run's lanes go through.
#include "lists/proxy_list.h"

#include "base/error.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ProxyList, EachLineIsAProxyBlankAndCommentLinesAside) {
    const auto proxies = ParseProxyList("# the office's\r\n"
                                        "http://10.0.0.1:3128\r\n"
                                        "\r\n"
                                        "  http://user:p%40ss%3Aword@proxy.example:8080  \n"
                                        "socks5://127.0.0.2:1080\n"
                                        "SOCKS5://alice:secret@[::1]:1081\n"
                                        "   # indented comment\n",
                                        "proxies.txt");
    ASSERT_EQ(proxies.size(), 4u);
    EXPECT_EQ(proxies[0], (Proxy{Proxy::Kind::Http, "10.0.0.1", 3128, "", ""}));
    EXPECT_EQ(proxies[1], (Proxy{Proxy::Kind::Http, "proxy.example", 8080, "user", "p@ss:word"}));
    EXPECT_EQ(proxies[2], (Proxy{Proxy::Kind::Socks5, "127.0.0.2", 1080, "", ""}));
    EXPECT_EQ(proxies[3], (Proxy{Proxy::Kind::Socks5, "::1", 1081, "alice", "secret"}));
    // Reports name a proxy by its address alone.
    EXPECT_EQ(proxies[1].Name(), "proxy.example:8080");
    EXPECT_EQ(proxies[3].Name(), "[::1]:1081");
}

TEST(ProxyList, ALineThatDoesNotReadIsToldWithItsFileAndLineAndNoPassword) {
    struct Case {
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"http://10.0.0.1", "нет порта"},
        {"https://10.0.0.1:443", "прокси бывают только http:// и socks5://"},
        {"socks4://10.0.0.1:1080", "прокси бывают только http:// и socks5://"},
        {"10.0.0.1:3128", "это не адрес прокси"},
        {"http://:3128", "нет адреса"},
        {"http://host:99999", "это не адрес прокси"},
        {"http://bob:hunter2@host", "нет порта"},
        {"http://host:3128/path", "у адреса прокси нет пути"},
        {"not a proxy at all", "это не адрес прокси"},
        // Lists as some vendors export them, and a password with an
        // unescaped "#" or "?" that would end the address early.
        {"bob:hunter2@10.0.0.1:3128", "прокси бывают только http:// и socks5://"},
        {"proxy.example.com:3128:bob:hunter2", "прокси бывают только http:// и socks5://"},
        {"http://bob:1234#hunter2@host:8080", "после порта ничего не пишется"},
        {"http://bob:1234?hunter2@host:8080", "после порта ничего не пишется"},
        {"socks5://bob:hunter2@host:1080/x?y#z", "у адреса прокси нет пути"},
    };
    for (const Case& c : cases) {
        try {
            ParseProxyList("http://fine:1\n" + c.line + "\n", "/etc/q/proxies.txt");
            ADD_FAILURE() << c.line << " was taken";
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_THAT(message, HasSubstr("«/etc/q/proxies.txt», строка 2: " + c.why)) << c.line;
            EXPECT_THAT(message, Not(HasSubstr("hunter2"))) << c.line;
        }
    }
}

TEST(ProxyList, AProxyGivenAgainIsOneProxy) {
    const auto proxies = ParseProxyList("http://10.0.0.1:3128\n"
                                        "socks5://10.0.0.1:3128\n"
                                        "http://u:p@10.0.0.1:3128\n"
                                        "http://10.0.0.2:3128\n"
                                        "http://10.0.0.1:3128\n",
                                        "proxies.txt");
    ASSERT_EQ(proxies.size(), 3u);
    EXPECT_EQ(proxies[0], (Proxy{Proxy::Kind::Http, "10.0.0.1", 3128, "", ""}));
    EXPECT_EQ(proxies[1].kind, Proxy::Kind::Socks5);
    EXPECT_EQ(proxies[2].host, "10.0.0.2");
}

TEST(ProxyList, NoFileIsNoProxies) {
    testing::TempDir dir;
    EXPECT_TRUE(ReadProxyList(dir.path() / "proxies.txt").empty());
    dir.write("proxies.txt", "http://127.0.0.3:8888\n");
    EXPECT_EQ(ReadProxyList(dir.path() / "proxies.txt").size(), 1u);
}

} // namespace
} // namespace quillet
