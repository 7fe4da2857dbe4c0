// The browser layer on its own: a new view's first page and the requests
// made while it is still on its way.
#include "browser/web_view.h"
#include "gui_support.h"
#include "http_server.h"
#include "lists/utf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::SpinUntil;

// Every load event of one view.
struct Events {
    explicit Events(WebView& view) {
        view.OnLoadEnd.connect([this](LoadId id, const std::u16string& url, int status) {
            ends.push_back({id, to_utf8(url), status});
        });
        view.OnLoadError.connect([this](LoadId id, const std::u16string&, bool cancelled) {
            errors.push_back({id, cancelled});
        });
    }
    struct End {
        LoadId id;
        std::string url;
        int status;
    };
    struct Failure {
        LoadId id;
        bool cancelled;
    };
    std::vector<End> ends;
    std::vector<Failure> errors;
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

} // namespace
} // namespace quillet
