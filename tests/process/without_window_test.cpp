// The multi-site run from the command line: no window, progress and visits
// on standard output, an exit status.
#include "support/process_support.h"
#include "support/solid_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether `text` is one JSON value, whitespace aside.
class JsonReader {
public:
    static bool Valid(const std::string& text) {
        JsonReader reader(text);
        return reader.value() && reader.space() == text.size();
    }

private:
    explicit JsonReader(const std::string& text) : text_(text) {}
    std::size_t space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
        return at_;
    }
    bool take(char c) {
        if (space() < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(const std::string& w) {
        if (text_.compare(space(), w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    bool string() {
        if (!take('"'))
            return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (static_cast<unsigned char>(text_[at_]) < 0x20)
                return false;
            if (text_[at_] == '\\') {
                ++at_;
                if (at_ >= text_.size() ||
                    std::string("\"\\/bfnrtu").find(text_[at_]) == std::string::npos)
                    return false;
            }
            ++at_;
        }
        return take('"');
    }
    bool number() {
        const std::size_t start = space();
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.'))
            ++at_;
        return at_ > start;
    }
    bool value() {
        if (take('{')) {
            if (take('}'))
                return true;
            do {
                if (!string() || !take(':') || !value())
                    return false;
            } while (take(','));
            return take('}');
        }
        if (take('[')) {
            if (take(']'))
                return true;
            do {
                if (!value())
                    return false;
            } while (take(','));
            return take(']');
        }
        if (space() < text_.size() && text_[at_] == '"')
            return string();
        return word("true") || word("false") || word("null") || number();
    }
    const std::string& text_;
    std::size_t at_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

class WithoutWindow : public ::testing::Test {
protected:
    WithoutWindow() : server(4), prog(CopyOfTheProgram(dir)) {
        for (int i = 0; i < 4; ++i) {
            server.add("/s" + std::to_string(i), {"<!DOCTYPE html>service", 300});
            good += server.url("/s" + std::to_string(i) + "?d=site.ru", i) + "\r\n";
        }
        dir.write("good.txt", good);
        dir.write("domains.txt", "one.com\ntwo.com\nthree.com\n");
        launch.executable = prog / "quillet";
        launch.stdout_file = dir.path() / "out.txt";
        launch.stderr_file = dir.path() / "err.txt";
    }
    // The program's exit status, the test failing where it does not end.
    int Finish(Program& program, bool* window = nullptr) {
        const auto until = Clock::now() + 90s;
        while (Clock::now() < until) {
            if (window && display.any_window_mapped())
                *window = true;
            if (const auto status = program.wait(20ms))
                return *status;
        }
        ADD_FAILURE() << "still running";
        return -1;
    }
    std::string result(const std::string& name) const { return read_bytes(prog / "result" / name); }
    XDisplay display;
    HttpServer server;
    TempDir dir;
    fs::path prog;
    std::string good;
    Launch launch;
};

TEST_F(WithoutWindow, ThreeDomainsOnTwoLanesWriteEveryFileAndShowNoWindow) {
    ASSERT_NE(display.get(), nullptr);
    launch.args = {"--domains", "domains.txt", "--lanes", "2", "--pause", "0", "--json"};
    Program program(dir.path(), launch);
    bool window = false;
    EXPECT_EQ(Finish(program, &window), 0) << read_bytes(dir.path() / "err.txt");
    EXPECT_FALSE(window) << "a window was mapped";
    EXPECT_EQ(server.requests("/s").size(), 12u);
    for (const std::string domain : {"one.com", "two.com", "three.com"}) {
        ExpectLinkLists(prog / "result", server, domain, 4);
        EXPECT_EQ(Lines(result("visits-" + domain + ".csv")).size(), 1u + 4u);
    }
    // A JSON object per visit, then the summary.
    const auto lines = Lines(read_bytes(dir.path() / "out.txt"));
    ASSERT_EQ(lines.size(), 12u + 1u);
    for (const auto& line : lines)
        EXPECT_TRUE(JsonReader::Valid(line)) << line;
    EXPECT_NE(lines[0].find("\"outcome\":\"loaded\",\"status\":200,"), std::string::npos);
    EXPECT_EQ(lines.back().rfind("{\"summary\":", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("\"opened\":12,"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("\"stopped\":false}"), std::string::npos) << lines.back();
    // Pictures are taken only when asked for; the report pages are written.
    EXPECT_FALSE(fs::exists(prog / "result" / "thumbs"));
    EXPECT_TRUE(fs::exists(prog / "result" / "report-one.com.html"));
}

TEST_F(WithoutWindow, WithThumbnailsEveryLanePicturesEveryPageItLoaded) {
    ASSERT_NE(display.get(), nullptr);
    launch.args = {"--domains", "domains.txt", "--lanes", "2", "--pause", "0", "--thumbnails"};
    Program program(dir.path(), launch);
    EXPECT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");
    for (const std::string domain : {"one.com", "two.com", "three.com"}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(prog / "result" / "thumbs" / domain)) {
            names.push_back(entry.path().filename().string());
            const std::string jpeg = read_bytes(entry.path());
            EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF") << entry.path();
            EXPECT_LE(jpeg.size(), 20u * 1024) << entry.path();
        }
        std::sort(names.begin(), names.end());
        EXPECT_THAT(names, ::testing::ElementsAre("1-1.jpg", "2-1.jpg", "3-1.jpg", "4-1.jpg"))
            << domain;
        const std::string page = result("report-" + domain + ".html");
        for (const auto& name : names)
            EXPECT_NE(page.find("src=\"thumbs/" + domain + "/" + name + "\""), std::string::npos)
                << name;
    }
}

// At pause 0, each lane asking for its next page the moment the last ends,
// every picture is of its own page (each page one colour, no two of the
// run alike), on one lane and on four, and every visit has its page's look.
class SolidPictures : public WithoutWindow, public ::testing::WithParamInterface<int> {};

TEST_P(SolidPictures, EveryPictureIsOfItsOwnPageAndEveryVisitHasItsLook) {
    ASSERT_NE(display.get(), nullptr);
    constexpr int kServices = 6;
    const std::vector<std::string> domains = {"one.com", "two.com", "three.com", "four.com"};
    dir.write("good.txt", ServeSolidRun(server, 4, kServices, domains));
    dir.write("domains.txt", "one.com\ntwo.com\nthree.com\nfour.com\n");
    launch.args = {"--domains", "domains.txt", "--lanes",     std::to_string(GetParam()),
                   "--pause",   "0",           "--thumbnails"};
    Program program(dir.path(), launch);
    EXPECT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");
    EXPECT_EQ(server.requests("/c").size(), domains.size() * kServices);
    ExpectEverySolidPicture(prog / "result", kServices, domains);
    for (const auto& domain : domains) {
        const auto lines = Lines(result("visits-" + domain + ".csv"));
        ASSERT_EQ(lines.size(), 1u + kServices) << domain;
        ASSERT_NE(lines[0].find(",try,look,"), std::string::npos) << lines[0];
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> fields;
            std::stringstream row(lines[i]);
            for (std::string field; std::getline(row, field, ',');)
                fields.push_back(field);
            ASSERT_GE(fields.size(), 10u) << lines[i];
            EXPECT_EQ(fields[2], "loaded") << lines[i];
            EXPECT_EQ(fields[9].size(), 16u) << lines[i];
            EXPECT_EQ(fields[9].find_first_not_of("0123456789abcdef"), std::string::npos)
                << lines[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, SolidPictures, ::testing::Values(1, 4));

// A visits report's rows: the address, outcome, status and try of each.
struct Row {
    std::string address, outcome, status, attempt;
};
std::vector<Row> Rows(const std::string& csv) {
    std::vector<Row> rows;
    auto lines = Lines(csv);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::stringstream row(lines[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() >= 9) // no field before the try holds a comma here
            rows.push_back({fields[1], fields[2], fields[3], fields[8]});
    }
    return rows;
}

// A run asks again, for every domain, where a service failed: its blocked
// port and its closed one fail in every try of every domain (one in
// Cyrillic, which the engine writes percent-encoded), on one lane and on
// several, and no page's end is taken for theirs, nor theirs for a page's.
// At pause 0 each lane asks for its next page the moment the last one
// ends, while the engine still shows the note a failure leaves.
TEST_F(WithoutWindow, AFailedAddressFailsInEveryTryOfEveryDomain) {
    ASSERT_NE(display.get(), nullptr);
    const std::string blocked = "http://127.0.0.9:1/refused"; // a port the engine will not open
    const std::string closed = "http://127.0.0.10:2/refused"; // nothing listens there
    server.add("/page", {"<!DOCTYPE html>page"});
    const struct {
        int lanes, pages;
        std::vector<std::string> domains;
    } cases[] = {{1, 2, {"one.example", "пример.рф"}},
                 {4, 16, {"one.example", "two.example", "пример.рф"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lanes) + " lanes");
        fs::remove_all(prog / "result");
        fs::create_directories(prog / "result");
        // Pages on the server's hosts, the first two on one host.
        std::string list =
            server.url("/page?p=0&d=site.ru", 1) + "\r\n" + blocked + "?d=site.ru\r\n";
        for (int i = 1; i < c.pages; ++i)
            list += server.url("/page?p=" + std::to_string(i) + "&d=site.ru", i % 4) + "\r\n" +
                    (i == c.pages / 2 ? closed + "?d=site.ru\r\n" : "");
        dir.write("good.txt", list);
        std::string domains;
        for (const auto& domain : c.domains)
            domains += domain + "\n";
        dir.write("domains.txt", domains);
        launch.args = {"--domains", "domains.txt", "--lanes", std::to_string(c.lanes), "--pause",
                       "0"};
        Program program(dir.path(), launch);
        ASSERT_EQ(Finish(program), 0) << read_bytes(dir.path() / "err.txt");
        for (const auto& domain : c.domains) {
            SCOPED_TRACE(domain);
            std::map<std::string, std::vector<std::string>> tries; // address: outcome status try
            for (const Row& row : Rows(result("visits-" + domain + ".csv")))
                tries[row.address].push_back(row.outcome + " " + row.status + " " + row.attempt);
            ASSERT_EQ(tries.size(), static_cast<std::size_t>(c.pages) + 2);
            for (const auto& [address, rows] : tries) {
                const bool fails = address.rfind(blocked, 0) == 0 || address.rfind(closed, 0) == 0;
                if (fails)
                    EXPECT_THAT(rows, ::testing::ElementsAre("failed  1", "failed  2")) << address;
                else
                    EXPECT_THAT(rows, ::testing::ElementsAre("loaded 200 1")) << address;
            }
        }
    }
}

TEST_F(WithoutWindow, CtrlCStopsTheRunWritesItsFilesAndExits130) {
    ASSERT_NE(display.get(), nullptr);
    for (int i = 0; i < 4; ++i)
        server.add("/s" + std::to_string(i), {"<!DOCTYPE html>service", 1000});
    launch.args = {"--domains", "domains.txt", "--pause", "0"};
    Program program(dir.path(), launch);
    ASSERT_TRUE(AwaitRequests(server, "/s", 3));
    program.signal(SIGINT);
    EXPECT_EQ(Finish(program), 130) << read_bytes(dir.path() / "err.txt");
    EXPECT_LT(server.requests("/s").size(), 12u);
    // Every domain's lists, as "Стоп" leaves them; a line per visit.
    for (const std::string domain : {"one.com", "two.com", "three.com"})
        ExpectLinkLists(prog / "result", server, domain, 4);
    const auto lines = Lines(read_bytes(dir.path() / "out.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" one.com " + server.url("/s0?d=site.ru", 0) + " loaded 200"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(fs::exists(prog / "result" / "run-journal.sqlite"));
}

TEST_F(WithoutWindow, NothingIsVisitedAfterAUsageListOrDisplayError) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* says;
    } cases[] = {
        {"lanes out of range", {"--domains", "domains.txt", "--lanes", "9"}, {}, "--lanes"},
        {"a pause that is no number", {"--domains", "domains.txt", "--pause", "x"}, {}, "--pause"},
        {"no file name", {"--domains"}, {}, "--domains needs a value"},
        {"json alone", {"--json"}, {}, "--domains FILE"},
        {"a domain list that is not there", {"--domains", "none.txt"}, {}, "none.txt"},
        {"no display",
         {"--domains", "domains.txt"},
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
         "xvfb-run -a quillet"},
        {"nothing to continue", {"--continue"}, {}, "no interrupted run"},
        {"a shard past the count", {"--domains", "domains.txt", "--shard", "3/3"}, {}, "I/N"},
        {"a shard without a run", {"--shard", "0/2"}, {}, "--domains FILE"},
        {"a merge with a run", {"--merge", "2", "--domains", "domains.txt"}, {}, "--merge N"},
        {"a merge of no shards", {"--merge", "0"}, {}, "--merge takes"},
        {"pictures without a run", {"--thumbnails"}, {}, "--domains FILE"},
        {"pictures with a merge", {"--merge", "2", "--thumbnails"}, {}, "--merge N"},
        {"shards not there to merge", {"--merge", "2"}, {}, "shard-0-of-2 is missing"},
        {"a proxy list that is not there",
         {"--domains", "domains.txt", "--proxies", "none.txt"},
         {},
         "none.txt"},
        {"a proxy without a file name",
         {"--domains", "domains.txt", "--proxies="},
         {},
         "--proxies needs a file name"},
        {"a proxy line that does not read",
         {"--domains", "domains.txt", "--proxies", "bad-proxies.txt"},
         {},
         "строка 2"},
        {"proxies without a run", {"--proxies", "bad-proxies.txt"}, {}, "--domains FILE"},
    };
    dir.write("bad-proxies.txt", "http://127.0.0.1:1\nhttp://user:hidden-pass@127.0.0.1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch.args = c.args;
        launch.env = c.env;
        Program program(dir.path(), launch);
        EXPECT_EQ(Finish(program), 2);
        const std::string said = read_bytes(dir.path() / "err.txt");
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("hidden-pass"), std::string::npos) << said;
    }
    // good.txt missing.
    fs::remove(dir.path() / "good.txt");
    launch.args = {"--domains", "domains.txt"};
    launch.env = {};
    Program program(dir.path(), launch);
    EXPECT_EQ(Finish(program), 2);
    EXPECT_NE(read_bytes(dir.path() / "err.txt").find("good.txt"), std::string::npos);
    EXPECT_TRUE(server.requests("/").empty());
}

} // namespace
