// Runs with a list of proxies: proxies.txt read when a run starts, its
// lanes and its main view through them, their names in the reports and
// their passwords nowhere.
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_bytes;

constexpr const char* kPassword = "s3cr%t-p@ss";

class ProxiedRun : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\nhttps://c/site.ru\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        // The password as a person writes it in the address: escaped.
        write_list("proxies.txt", "# two ways out\n"
                                  "http://10.0.0.1:3128\n"
                                  "\n"
                                  "socks5://user:s3cr%25t-p%40ss@10.0.0.2:1080\n");
        control.LoadServiceList();
        view.Edit2 = u"0";
        view.on_progress = [this](const std::u16string& text) {
            progress.push_back(to_utf8(text));
        };
    }
    void start(const std::u16string& domains, std::size_t lane_count) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains, lane_count)); });
    }
    // Every file the run left under result/, as bytes.
    std::string EverythingInResult() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(program_dir()))
            if (entry.is_regular_file())
                all += read_bytes(entry.path());
        return all;
    }
    std::vector<std::string> progress; // every line shown
};

TEST_F(ProxiedRun, EachLaneGoesThroughItsProxyAndTheReportsNameIt) {
    start(u"one.com\ntwo.com", 2);
    const auto requests = all_requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& r : requests)
        EXPECT_THAT(r.proxy, ::testing::AnyOf("10.0.0.1:3128", "10.0.0.2:1080")) << to_utf8(r.url);
    // Each row names the proxy its request went through.
    for (const std::string domain : {"one.com", "two.com"}) {
        const std::string csv = read_bytes(result("visits-" + domain + ".csv"));
        for (const auto& r : requests)
            if (to_utf8(r.url).find(domain) != std::string::npos) {
                EXPECT_THAT(csv, HasSubstr(to_utf8(r.url) + ",loaded,200,"));
                EXPECT_THAT(csv, HasSubstr(",content,," + r.proxy + "\n"));
            }
    }
    EXPECT_THAT(progress, ::testing::Contains(HasSubstr(" · прокси 2 из 2")));
    // Lanes through proxies each have a network side of their own.
    EXPECT_THAT(view.lanes_proxied, ElementsAre(true));
    // The main view goes on as without proxies once the run is over.
    EXPECT_EQ(browser.proxies_told.back(), "");
    EXPECT_THAT(EverythingInResult(), Not(HasSubstr(kPassword)));
    EXPECT_THAT(EverythingInResult(), Not(HasSubstr("s3cr%25t")));
    EXPECT_THAT(loop.error_boxes, IsEmpty());
}

TEST_F(ProxiedRun, WithoutProxiesTxtNothingGoesThroughAProxy) {
    std::filesystem::remove(dir / "proxies.txt");
    start(u"one.com", 2);
    for (const auto& r : all_requests())
        EXPECT_EQ(r.proxy, "") << to_utf8(r.url);
    EXPECT_THAT(browser.proxies_told, IsEmpty());
    EXPECT_THAT(view.lanes_proxied, ElementsAre(false)); // they share one, as ever
    EXPECT_THAT(progress, ::testing::Each(Not(HasSubstr("прокси"))));
    EXPECT_THAT(read_bytes(result("visits-one.com.csv")), HasSubstr(",content,,\n"));
}

// A line that does not read stops the run before any request, names its
// line, and never shows its password.
TEST_F(ProxiedRun, ALineThatDoesNotReadStopsTheRunBeforeAnyRequest) {
    write_list("proxies.txt", "http://10.0.0.1:3128\nhttp://user:s3cr%25t-p%40ss@10.0.0.3\n");
    start(u"one.com", 2);
    EXPECT_THAT(all_requests(), IsEmpty());
    ASSERT_EQ(loop.error_boxes.size(), 1u);
    EXPECT_THAT(loop.error_boxes[0], HasSubstr("proxies.txt"));
    EXPECT_THAT(loop.error_boxes[0], HasSubstr("строка 2"));
    EXPECT_THAT(loop.error_boxes[0], Not(HasSubstr("s3cr")));
    EXPECT_FALSE(std::filesystem::exists(result("run-journal.sqlite")));
    EXPECT_FALSE(control.has_interrupted_run());
}

// A proxy dead from the start costs no service its visit: each service has
// one row, through the live proxy.
TEST_F(ProxiedRun, ADeadProxyCostsNoServiceItsVisit) {
    browser.web_->proxies["10.0.0.1:3128"].fault = ProxyFault::Refused;
    start(u"one.com\ntwo.com", 2);
    for (const std::string domain : {"one.com", "two.com"}) {
        const std::string csv = read_bytes(result("visits-" + domain + ".csv"));
        std::istringstream rows(csv);
        std::string row;
        std::getline(rows, row); // the header
        int count = 0;
        while (std::getline(rows, row)) {
            ++count;
            EXPECT_THAT(row, HasSubstr(",loaded,200,"));
            EXPECT_THAT(row, ::testing::EndsWith(",10.0.0.2:1080"));
        }
        EXPECT_EQ(count, 3) << csv;
    }
    EXPECT_THAT(progress, ::testing::Contains(HasSubstr(" · прокси 1 из 2")));
    // In the services' history each has its two visits, none failed.
    const std::string services = read_bytes(result("services.csv"));
    for (const char* service : {"https://a/site.ru", "https://b/site.ru", "https://c/site.ru"})
        EXPECT_THAT(services, HasSubstr(std::string(service) + ",2,2,0,0,loaded loaded,"));
}

// With every proxy dead the run stops as a full disk stops it: told why,
// its journal kept, and continued once a proxy works it loses nothing.
TEST_F(ProxiedRun, WithEveryProxyDeadTheRunStopsAndGoesOnLater) {
    for (const char* proxy : {"10.0.0.1:3128", "10.0.0.2:1080"})
        browser.web_->proxies[proxy].fault = ProxyFault::Unreachable;
    start(u"one.com\ntwo.com", 2);
    ASSERT_EQ(loop.error_boxes.size(), 1u);
    EXPECT_THAT(loop.error_boxes[0], HasSubstr("прокси"));
    EXPECT_TRUE(std::filesystem::exists(result("run-journal.sqlite")));
    EXPECT_TRUE(control.has_interrupted_run());
    EXPECT_THAT(desktop.events, Not(::testing::Contains("play Sound.wav")));

    browser.web_->proxies.clear();
    act([&] { control.ContinueMultiSiteRun(); });
    EXPECT_THAT(loop.error_boxes.size(), 1u);
    for (const std::string domain : {"one.com", "two.com"}) {
        const std::string csv = read_bytes(result("visits-" + domain + ".csv"));
        for (const char* service : {"https://a/", "https://b/", "https://c/"})
            EXPECT_THAT(csv, HasSubstr(service + domain + ",loaded,200,")) << csv;
    }
    EXPECT_FALSE(std::filesystem::exists(result("run-journal.sqlite")));
}

// The single-site round and the manual one go through a proxy too.
TEST_F(ProxiedRun, TheMainViewGoesThroughAProxyInTheSingleSiteAndManualRuns) {
    view.Edit1 = u"ex.com";
    view.Edit2 = u"1";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(10'000);
    ASSERT_EQ(browser.requests.size(), 3u);
    for (const auto& r : browser.requests)
        EXPECT_EQ(r.proxy, "10.0.0.1:3128");
    EXPECT_THAT(read_bytes(result("visits-ex.com.csv")), HasSubstr(",10.0.0.1:3128\n"));

    browser.requests.clear();
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    act([&] { control.NextManualStep(); });
    loop.run_for(2000);
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(browser.requests[0].proxy, "10.0.0.1:3128");

    // Without the list, the next round goes as without proxies.
    std::filesystem::remove(dir / "proxies.txt");
    browser.requests.clear();
    view.CheckBox1 = false;
    act([&] { control.SwitchMode(); });
    view.Edit1 = u"other.com";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(10'000);
    ASSERT_FALSE(browser.requests.empty());
    for (const auto& r : browser.requests)
        EXPECT_EQ(r.proxy, "");
}

} // namespace
} // namespace quillet
