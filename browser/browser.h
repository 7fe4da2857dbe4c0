// The embedded browser as the rest of the program uses it. The WebKitGTK
// implementation is browser/web_view.h; tests stand in for it.
#pragma once

#include "base/signal.h"
#include "browser/page_signals.h"
#include "browser/proxy.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// Names one Load request, so that its end can be told from the ends of loads
// it replaced. Ids grow with every request; 0 is no load.
using LoadId = std::uint64_t;

// A picture of a page is a JPEG this many pixels wide, its height following
// the view's, and of at most this many bytes where a lower quality gets it
// there.
inline constexpr int kPictureWidth = 320;
inline constexpr std::size_t kPictureBytes = 20 * 1024;

// What to look for on a page once it has loaded: any of these words (in
// lower case) in its title or visible text, read within `limit_ms`.
struct PageQuestion {
    std::vector<std::u16string> any_of;
    std::int32_t limit_ms = 2'000;
    // Where a picture of the page goes once it has been read (a JPEG file);
    // "" for none.
    std::string picture = {};
    // The page's look is wanted: it is told after the load's end, once the
    // view has drawn the page (OnPageLook).
    bool look = false;
    // The domain the page is read for links to (it, or a subdomain of it);
    // "" for none. Its facts come with the page's other signals.
    std::u16string domain = {};
};

enum class PageShows {
    NotAsked,
    Yes,
    No,
    Unknown, // the page could not be read in time
};

// How a page looked once it had loaded, from the view's drawn frame: a
// fingerprint of its look (64 bits; pages that look alike are a few bits
// apart), and whether the frame is all one colour.
struct PageLook {
    std::uint64_t fingerprint = 0;
    bool flat = false;
};

// What the browser learnt of a page that finished loading.
struct PageEnd {
    std::u16string url; // the main frame's address
    int status = 0;     // HTTP status of the main resource; 0 where none
    PageShows shows = PageShows::NotAsked;
    // Seconds the server asked to wait before asking again (Retry-After);
    // -1 where it did not.
    int retry_after = -1;
    // What the page's reading found of it, where it was read (it was asked
    // something, and the answer came in time).
    std::optional<PageSignals> signals = {};
};

// A browser's loads end, fail and have pages that do things, and it says
// so through its signals: whoever drives it, or shows what it shows,
// connects to them. The events come while the event loop dispatches.
class Browser {
public:
    virtual ~Browser() = default;

    // The main frame finished loading: the load's id (0 for a navigation the
    // program did not ask for) and what is known of the page.
    Signal<LoadId, const PageEnd&> OnLoadEnd;
    // The main frame's load failed, or the page's process died: the reason,
    // and whether it was cancelled (replaced or stopped) rather than failed.
    Signal<LoadId, const std::u16string&, bool> OnLoadError;
    // Something a page did on the way (a dialog answered, a login
    // cancelled, an address refused), told for the load it belongs to.
    Signal<LoadId, const std::u16string&> OnPageNote;
    // The load failed for its proxy: told before its OnLoadError.
    Signal<LoadId, ProxyFault> OnProxyFault;
    // The look of a page whose load asked for it, told once after its end
    // (soon: within a few frames); none where the view could not draw it.
    Signal<LoadId, const std::optional<PageLook>&> OnPageLook;

    // Starts loading `url` in the main frame and returns at once; the load's
    // end or failure is reported later, while events are dispatched, with
    // the answer to `question` when it asks anything.
    virtual LoadId Load(const std::u16string& url, const PageQuestion& question) = 0;
    LoadId Load(const std::u16string& url) { return Load(url, {}); }

    // From the next load on, requests go through `proxy`; none: as the
    // desktop's settings say, as without a list of proxies. Local files
    // never go through one. Told the proxy it has, it changes nothing.
    virtual void SetProxy(const std::optional<Proxy>& proxy) = 0;

    // Stops the load in progress, which then fails as cancelled.
    virtual void Stop() = 0;

    // A load asked for now goes out at once. One asked for while the
    // browser is not ready waits for it: a web host would see the request
    // later than the program asked.
    virtual bool Ready() const { return true; }

    // The page in progress took too long: it is stopped, and where the
    // process behind it no longer answers (a script that never yields), that
    // process is ended, so that the next page loads in a fresh one.
    virtual void GiveUp() = 0;
};

} // namespace quillet
