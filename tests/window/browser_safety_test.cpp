// What a visited page may do to the user's machine: nothing beyond showing
// itself.
#include "base/utf.h"
#include "support/fake_desktop.h"
#include "support/gui_support.h"
#include "support/http_server.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace quillet {
namespace {

using testing::DialogWatcher;
using testing::HttpServer;
using testing::SpinUntil;

// The user's files below `folder` with their contents; hidden ones (caches
// and settings of the desktop's libraries) left out.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().starts_with(".")) {
            it.disable_recursion_pending();
            continue;
        }
        files[it->path().string()] =
            it->is_regular_file() ? testing::read_bytes(it->path()) : "<not a file>";
    }
    return files;
}

class BrowserSafety : public ::testing::Test {
protected:
    void open() { form = testing::OpenMainWindow(dir, desktop, code_page, loop); }

    testing::TempDir dir;
    testing::FakeDesktop desktop;
    CodePage code_page{"UTF-8"};
    GlibEventLoop loop;
    DialogWatcher boxes;
    std::unique_ptr<TForm1> form;
};

TEST_F(BrowserSafety, DownloadsNeverReachTheUsersFolders) {
    const std::filesystem::path home = g_get_home_dir();
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    ASSERT_NE(downloads, nullptr);
    ASSERT_EQ(std::filesystem::path(downloads), home / "Downloads");
    // Files named as the pages name their downloads.
    std::ofstream(home / "Downloads" / "existing.txt") << "the user's own file";
    std::ofstream(home / "existing.txt") << "another of the user's files";

    HttpServer server;
    const std::string attachment = "Content-Disposition: attachment; filename=\"existing.txt\"\r\n";
    server.add("/attach", {"served as an attachment", 0, "text/plain", attachment});
    server.add("/frame", {"<!DOCTYPE html><iframe src=\"/attach\"></iframe>"});
    server.add("/click", {"<!DOCTYPE html><a id=l href=\"/data.txt\" download=\"existing.txt\">"
                          "x</a><script>document.getElementById('l').click()</script>"});
    server.add("/data.txt", {"a download link's target", 0, "text/plain", ""});
    dir.write("good.txt", server.url("/attach") + "\r\n" + server.url("/frame") + "\r\n" +
                              server.url("/click") + "\r\n" + server.url("/end") + "\r\n");
    open();
    const auto before = snapshot(home);

    form->Edit2.set_text("1");
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 30'000));
    EXPECT_EQ(boxes.boxes[0].text, "Прогон сайта site.ru Закончен");
    // Each page was asked for, the downloads' targets too, and the run went on
    // (the attachment, which the view does not show, is asked for a second
    // time after the others).
    EXPECT_EQ(server.requests("/attach").size(), 3u);
    EXPECT_EQ(server.requests("/data.txt").size(), 1u);
    EXPECT_EQ(server.requests("/end").size(), 1u);
    testing::Spin(1000); // a download that slipped through would land now
    EXPECT_EQ(snapshot(home), before);
}

TEST_F(BrowserSafety, PermissionRequestsAreDenied) {
    HttpServer server;
    server.add("/ask", {R"html(<!DOCTYPE html><script>
        navigator.geolocation.getCurrentPosition(
            () => fetch('/report?geolocation=granted'),
            e => fetch('/report?geolocation=' + (e.code === 1 ? 'denied' : 'error' + e.code)));
        Notification.requestPermission().then(p => fetch('/report?notification=' + p));
        navigator.permissions.query({name: 'geolocation'})
            .then(s => fetch('/report?query=' + s.state));
        </script>)html"});
    open();
    form->Chromium1.Load(from_utf8(server.url("/ask")));
    ASSERT_TRUE(SpinUntil([&] { return server.requests("/report").size() == 3; }));
    std::vector<std::string> reports;
    for (const auto& r : server.requests("/report"))
        reports.push_back(r.target);
    EXPECT_THAT(reports, ::testing::UnorderedElementsAre("/report?geolocation=denied",
                                                         "/report?notification=denied",
                                                         "/report?query=denied"));
}

} // namespace
} // namespace quillet
