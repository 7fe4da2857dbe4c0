// Runs through the window at pause 0, each page of one solid colour and no
// two alike, every lane asking for its next page the moment the last one
// ends: every picture is its own page's, on one lane and on several.
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/solid_pages.h"
#include "webkit/thumbnail_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::MainWindow;
using testing::SpinUntil;

TEST_F(MainWindow, EveryPictureOfASingleSiteRunAtPauseZeroIsOfItsOwnPage) {
    HttpServer server(3);
    const std::vector<std::string> domains = {"ex.com"};
    constexpr int kServices = 24;
    dir.write("good.txt", testing::ServeSolidRun(server, 3, kServices, domains));
    open();
    form->Edit1.set_text("ex.com");
    form->Edit2.set_text("0");
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 60'000));
    EXPECT_EQ(boxes.boxes[0].text, "Прогон сайта ex.com Закончен");
    const auto result = dir.path() / "prog" / "result";
    ASSERT_TRUE(SpinUntil([&] { return !ThumbnailWriter::Shared().Owes(result / "thumbs"); }));
    EXPECT_EQ(server.requests("/c").size(), static_cast<std::size_t>(kServices));
    testing::ExpectEverySolidPicture(result, kServices, domains);
}

// Each service on a host of its own: the lanes never wait for a host.
constexpr int kMultiServices = 6;
const std::vector<std::string> kMultiDomains = {"a.com", "b.com", "c.com", "d.com"};

void RunMultiSite(TForm1& form, const HttpServer& server, const std::filesystem::path& result,
                  int lanes) {
    form.Edit2.set_text("0");
    form.Button4.clicked();
    form.Form2().Memo1.get_buffer()->set_text("a.com\nb.com\nc.com\nd.com\n");
    form.Form2().Lanes.set_value(lanes);
    form.Form2().Button1.clicked(); // returns when the whole run has ended
    ASSERT_TRUE(SpinUntil([&] { return !ThumbnailWriter::Shared().Owes(result / "thumbs"); }));
    EXPECT_EQ(server.requests("/c").size(), kMultiDomains.size() * kMultiServices);
    testing::ExpectEverySolidPicture(result, kMultiServices, kMultiDomains);
}

TEST_F(MainWindow, EveryPictureOfAMultiSiteRunAtPauseZeroIsOfItsOwnPageOnOneLane) {
    HttpServer server(kMultiServices);
    dir.write("good.txt",
              testing::ServeSolidRun(server, kMultiServices, kMultiServices, kMultiDomains));
    open();
    RunMultiSite(*form, server, dir.path() / "prog" / "result", 1);
}

TEST_F(MainWindow, EveryPictureOfAMultiSiteRunAtPauseZeroIsOfItsOwnPageOnFourLanes) {
    HttpServer server(kMultiServices);
    dir.write("good.txt",
              testing::ServeSolidRun(server, kMultiServices, kMultiServices, kMultiDomains));
    open();
    RunMultiSite(*form, server, dir.path() / "prog" / "result", 4);
}

} // namespace
} // namespace quillet
