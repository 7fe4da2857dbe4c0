// Pages that misbehave, as the runs see them: what a page did is noted in
// its row, a page that never ends is given up, and the time left counts
// what visits really take.
#include "support/run_fixture.h"

#include <gmock/gmock.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using testing::read_bytes;

class UnrulyPages : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\nhttps://c/site.ru\r\n");
        write_list("bad.txt", "");
        control.LoadServiceList();
        view.Edit1 = u"ex.com";
        view.Edit2 = u"1";
    }
};

TEST_F(UnrulyPages, WhatAPageDidIsNotedInItsRowOnce) {
    browser.notes[u"https://a/ex.com"] = {u"alert", u"alert", u"confirm", u"prompt"};
    browser.load_times[u"https://c/ex.com"] = 1'000'000; // never ends
    // b acts after its end has been told, while the run is on to c.
    loop.post(2'500,
              [&] { browser.OnPageNote.Emit(browser.requests.at(1).id, u"mailto: refused"); });
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(80'000);
    EXPECT_EQ(
        read_bytes(result("visits-ex.com.csv")),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://a/site.ru,https://a/ex.com,loaded,200,0.100,,alert; confirm; "
        "prompt,,1,,content,,\n"
        "https://b/site.ru,https://b/ex.com,loaded,200,0.100,,mailto: refused,,1,,content,,\n"
        "https://c/site.ru,https://c/ex.com,timeout,,30.000,,,,1,,,,\n"
        "https://c/site.ru,https://c/ex.com,timeout,,30.000,,,,2,,,,\n");
    // The page that never ended was given up, both times: the browser may
    // end its process before the next one.
    EXPECT_EQ(browser.give_ups, 2);
    EXPECT_EQ(browser.stops, 0);
}

TEST_F(UnrulyPages, TheTimeLeftCountsVisitsThatTimeOut) {
    std::string good;
    for (int i = 0; i < 12; ++i)
        good += "https://s" + std::to_string(i) + "/site.ru\r\n";
    write_list("good.txt", good);
    control.LoadServiceList();
    view.Edit2 = u"2";
    browser.load_time = std::nullopt; // no page ever ends
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(32'000); // the first page given up after 30 s
    // Eleven more visits of 30 s each, not of the 2 s pause.
    EXPECT_EQ(view.progress, u"ex.com: сервис 1 из 12 · осталось ≈ 6 мин");
    loop.run_for(30'000);
    EXPECT_EQ(view.progress, u"ex.com: сервис 2 из 12 · осталось ≈ 5 мин");
}

} // namespace
} // namespace quillet
