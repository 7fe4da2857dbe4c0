// The embedded browser as the rest of the program uses it. The WebKitGTK
// implementation is browser/web_view.h; tests stand in for it.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

// Names one Load request, so that its end can be told from the ends of loads
// it replaced. Ids grow with every request; 0 is no load.
using LoadId = std::uint64_t;

class Browser {
public:
    virtual ~Browser() = default;

    // Starts loading `url` in the main frame and returns at once; the load's
    // end or failure is reported later, while events are dispatched.
    virtual LoadId Load(const std::u16string& url) = 0;

    // Stops the load in progress, which then fails as cancelled.
    virtual void Stop() = 0;

    // The page in progress took too long: it is stopped, and where the
    // process behind it no longer answers (a script that never yields), that
    // process is ended, so that the next page loads in a fresh one.
    virtual void GiveUp() = 0;
};

} // namespace quillet
