// Views through proxies in the window tests: what each view told of its
// loads, in order, and cases that each load at once in a view of its own and
// end as expected (loaded with a status, failed for the proxy, or failed as
// the site's failure).
#pragma once

#include "base/utf.h"
#include "support/gui_support.h"
#include "webkit/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// What a view told of its loads, in the order it told it.
struct Told {
    explicit Told(WebView& view)
        : on_end(view.OnLoadEnd.Connect([this](LoadId id, const PageEnd& end) {
              said.push_back({id, Kind::End, end.status, {}, false, {}});
          })),
          on_error(view.OnLoadError.Connect(
              [this](LoadId id, const std::u16string& reason, bool cancelled) {
                  said.push_back({id, Kind::Error, 0, {}, cancelled, to_utf8(reason)});
              })),
          on_fault(view.OnProxyFault.Connect([this](LoadId id, ProxyFault fault) {
              said.push_back({id, Kind::Fault, 0, fault, false, {}});
          })),
          on_note(view.OnPageNote.Connect(
              [this](LoadId, const std::u16string& note) { notes.push_back(to_utf8(note)); })) {}
    enum class Kind { End, Error, Fault };
    struct Event {
        LoadId id;
        Kind kind;
        int status;
        std::optional<ProxyFault> fault;
        bool cancelled;
        std::string reason;
    };
    bool over(LoadId id) const {
        return std::any_of(said.begin(), said.end(),
                           [&](const Event& e) { return e.id == id && e.kind != Kind::Fault; });
    }
    std::vector<Event> of(LoadId id) const {
        std::vector<Event> out;
        std::copy_if(said.begin(), said.end(), std::back_inserter(out),
                     [&](const Event& e) { return e.id == id; });
        return out;
    }
    std::vector<Event> said;
    std::vector<std::string> notes;
    Connection on_end, on_error, on_fault, on_note;
};

// A view of its own network side, through `proxy`, with what it tells.
struct ProxiedView {
    explicit ProxiedView(const std::optional<Proxy>& proxy) : told(view) {
        view.SetProxy(proxy);
        // The test's HTTPS server has a certificate nobody trusts.
        WebKitWebView* engine = WEBKIT_WEB_VIEW(view.widget().gobj());
        webkit_website_data_manager_set_tls_errors_policy(
            webkit_web_view_get_website_data_manager(engine), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    }
    WebView view{WebView::Network::Own};
    Told told;
};

// How a load through a proxy should end: loaded with `status`, failed for
// its proxy with `fault`, or failed as the site's failure (status 0, no
// fault).
struct Expected {
    int status = 0;
    std::optional<ProxyFault> fault;
    // What the page did on the way: a proxy's asking is no page's doing.
    std::vector<std::string> notes = {};
    std::string reason = {}; // of the failure, where it matters
};

inline std::string Describe(const std::vector<Told::Event>& events) {
    std::string out;
    for (const Told::Event& e : events)
        out += (e.kind == Told::Kind::End ? "end " + std::to_string(e.status)
                : e.kind == Told::Kind::Error
                    ? "error '" + e.reason + "'" + (e.cancelled ? " cancelled" : "")
                    : "fault " + std::to_string(static_cast<int>(*e.fault))) +
               "; ";
    return out;
}

// The load's events, as expected: an end, or a fault told first and then
// its failure, or a failure alone; never a cancellation.
inline void ExpectEnd(const Told& told, LoadId id, const Expected& expected) {
    const std::vector<Told::Event> events = told.of(id);
    SCOPED_TRACE(Describe(events));
    if (expected.status != 0) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Told::Kind::End);
        EXPECT_EQ(events[0].status, expected.status);
        return;
    }
    ASSERT_EQ(events.size(), expected.fault ? 2u : 1u);
    if (expected.fault) {
        EXPECT_EQ(events[0].kind, Told::Kind::Fault);
        EXPECT_EQ(events[0].fault, expected.fault);
    }
    EXPECT_EQ(events.back().kind, Told::Kind::Error);
    EXPECT_FALSE(events.back().cancelled);
    if (!expected.reason.empty()) {
        EXPECT_EQ(events.back().reason, expected.reason);
    }
}

// Every case loads at once in a view of its own; each ends as expected.
struct Case {
    std::string name;
    std::optional<Proxy> proxy;
    std::string url;
    Expected expected;
};

inline void LoadEach(const std::vector<Case>& cases, int timeout_ms = 15'000) {
    std::vector<std::unique_ptr<ProxiedView>> views;
    std::vector<LoadId> ids;
    for (const Case& c : cases) {
        views.push_back(std::make_unique<ProxiedView>(c.proxy));
        ids.push_back(views.back()->view.Load(from_utf8(c.url)));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const Told& told = views[k]->told;
        ASSERT_TRUE(SpinUntil([&] { return told.over(ids[k]); }, timeout_ms));
        ExpectEnd(told, ids[k], cases[k].expected);
        EXPECT_EQ(told.notes, cases[k].expected.notes);
    }
}

} // namespace quillet::testing
