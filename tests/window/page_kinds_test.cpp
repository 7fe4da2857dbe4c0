// Pages read in the real engine as a visit reads them, told apart by their
// kind and their link to the domain: bot checks, refusals, failures, empty
// pages, and content pages that only look like one of them, each served
// with its status by a web host of its own.
#include "base/utf.h"
#include "engine/page_kind.h"
#include "lists/domain_forms.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/page_frame.h"
#include "webkit/web_view.h"

#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::SpinUntil;

constexpr const char* kDomain = "mysite-check.ru";

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The page that loaded, and whether its frame was one colour.
struct Read {
    PageEnd end;
    bool flat = false;
};

// A view the size of a window's browser, and the server's hosts.
class PageKinds : public ::testing::Test {
protected:
    PageKinds() {
        window.set_default_size(1280, 900);
        window.add(view.widget());
        window.show_all();
    }

    // Serves `page` at `path` on one of the hosts, and reads it as a visit
    // for the domain does.
    std::optional<Read> Visit(const std::string& path, HttpServer::Page page, int host) {
        server.add(path, std::move(page));
        const std::u16string domain = from_utf8(kDomain);
        const LoadId id = view.Load(from_utf8(server.url(path, host)),
                                    {DomainForms(domain), 2'000, "", false, domain});
        std::optional<Read> read;
        bool told = false;
        const Connection on_end = view.OnLoadEnd.Connect([&](LoadId ended, const PageEnd& end) {
            if (ended != id)
                return;
            read = Read{end, false};
            testing::TellOneColour(view, [&](bool one) {
                read->flat = one;
                told = true;
            });
        });
        if (!SpinUntil([&] { return told; }))
            return std::nullopt;
        return read;
    }

    HttpServer server{3};
    Gtk::Window window;
    WebView view;
};

struct Fixture {
    std::string file;
    int status;
    std::string kind, link, note;
};

std::vector<Fixture> Manifest() {
    std::ifstream in(std::filesystem::path(QUILLET_TEST_PAGES) / "manifest.tsv");
    std::vector<Fixture> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::istringstream cut(line);
        for (std::string cell; std::getline(cut, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() >= 6)
            rows.push_back({cells[0], std::stoi(cells[1]), cells[2], cells[3], cells[5]});
    }
    return rows;
}

std::string ContentType(const std::string& file) {
    if (file.ends_with(".json"))
        return "application/json";
    if (file.ends_with(".txt"))
        return "text/plain; charset=utf-8";
    return "text/html; charset=utf-8";
}

TEST_F(PageKinds, EachFixturePageIsOfItsKindAndLinksAsItShould) {
    const std::vector<Fixture> fixtures = Manifest();
    ASSERT_GE(fixtures.size(), 50u);
    int host = 0;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file + ": " + f.note);
        std::ifstream in(std::filesystem::path(QUILLET_TEST_PAGES) / f.file, std::ios::binary);
        ASSERT_TRUE(in) << "no such fixture";
        std::stringstream body;
        body << in.rdbuf();
        const auto read = Visit(
            "/kinds/" + f.file,
            {Replaced(body.str(), "{{domain}}", kDomain), 0, ContentType(f.file), "", f.status},
            host++ % 3);
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->end.signals);
        EXPECT_EQ(read->end.status, f.status);
        EXPECT_EQ(
            PageKindName(KindOf(read->end.status, *read->end.signals, read->end.shows, read->flat)),
            f.kind);
        const std::string_view link = DomainLinkName(LinkOf(*read->end.signals));
        EXPECT_EQ(link.empty() ? "-" : link, f.link);
    }
}

// The links a page may have to the domain, and those that are no link to it.
TEST_F(PageKinds, APageLinksToTheDomainOrOneOfItsSubdomains) {
    const std::string shop = "<!DOCTYPE html><title>Tools</title><p>Tools and equipment. ";
    const struct {
        const char* what;
        std::string page;
        DomainLink link;
    } cases[] = {
        {"to the domain", shop + "<a href='https://mysite-check.ru/'>the shop</a>",
         DomainLink::Follow},
        {"to a subdomain", shop + "<a href='http://blog.mysite-check.ru/x'>read</a>",
         DomainLink::Follow},
        {"in capitals, a trailing dot and a port",
         shop + "<a href='HTTPS://WWW.MYSITE-CHECK.RU.:8080/Catalog/'>shop</a>",
         DomainLink::Follow},
        {"without a scheme", shop + "<a href='//mysite-check.ru/'>shop</a>", DomainLink::Follow},
        {"another site with the domain in its query",
         shop + "<a href='https://other.example/?url=mysite-check.ru'>check</a>"
                "<a href='https://web.archive.org/web/2024/https://mysite-check.ru/'>old</a>",
         DomainLink::None},
        {"a host that only ends with the domain's letters",
         shop + "<a href='https://notmysite-check.ru/'>a</a>"
                "<a href='https://mysite-check.ru.evil.example/'>b</a>"
                "<a href='https://mysite-check.ru@evil.example/'>c</a>",
         DomainLink::None},
        {"a relative link with the domain in it",
         shop + "<a href='/site/mysite-check.ru'>card</a><a href='?q=mysite-check.ru'>q</a>",
         DomainLink::None},
        {"rel nofollow ugc", shop + "<a rel='nofollow ugc' href='https://mysite-check.ru/'>x</a>",
         DomainLink::NoFollow},
        {"rel sponsored in capitals",
         shop + "<a rel='noopener SPONSORED' href='https://mysite-check.ru/?utm=1'>x</a>",
         DomainLink::NoFollow},
        {"robots nofollow",
         "<!DOCTYPE html><meta name='ROBOTS' content='noindex,NOFOLLOW'><p>"
         "<a href='https://mysite-check.ru/'>shop</a>",
         DomainLink::NoFollow},
        {"robots noindex only",
         "<!DOCTYPE html><meta name='robots' content='noindex, follow'><p>"
         "<a href='https://mysite-check.ru/'>shop</a>",
         DomainLink::Follow},
        {"one followed among nofollow ones",
         shop + "<a rel='nofollow' href='https://mysite-check.ru/'>x</a>"
                "<a href='https://mysite-check.ru/about'>y</a>",
         DomainLink::Follow},
        {"written by a script as the page loads",
         shop + "<script>onload = () => { const a = document.createElement('a');"
                "a.href = 'https://mysite-check.ru/'; a.textContent = 'shop';"
                "document.body.append(a) }</script>",
         DomainLink::Follow},
        {"the domain in text only", shop + "Website: mysite-check.ru (link after moderation)",
         DomainLink::None},
        {"a mail address", shop + "<a href='mailto:info@mysite-check.ru'>mail</a>",
         DomainLink::None},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = Visit("/link" + std::to_string(n), {c.page}, n % 3);
        ++n;
        ASSERT_TRUE(read && read->end.signals);
        EXPECT_EQ(std::string_view(DomainLinkName(LinkOf(*read->end.signals))),
                  DomainLinkName(c.link));
        EXPECT_EQ(KindOf(read->end.status, *read->end.signals, read->end.shows, read->flat),
                  PageKind::Content);
    }
}

// What the page's own scripts do to the document is the page's; what they
// do to their own world does not reach the reader's.
TEST_F(PageKinds, APageCannotChangeWhatTheReaderSeesOfIt) {
    const auto read = Visit(
        "/tampered",
        {"<!DOCTYPE html><title>Report</title><p>mysite-check.ru: 3 pages<div class=g-recaptcha>"
         "</div><script>Element.prototype.querySelectorAll = () => [];"
         "Document.prototype.querySelectorAll = () => []; String.prototype.toLowerCase = () => '';"
         "window.webkit = {messageHandlers: {quilletRead: {postMessage() {}}}};</script>"},
        1);
    ASSERT_TRUE(read && read->end.signals);
    EXPECT_EQ(read->end.shows, PageShows::Yes);
    EXPECT_EQ(read->end.signals->title, u"report");
    ASSERT_EQ(read->end.signals->markers.size(), 1u);
    EXPECT_EQ(read->end.signals->markers[0].name, "recaptcha");
}

} // namespace
} // namespace quillet
