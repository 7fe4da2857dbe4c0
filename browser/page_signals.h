// What a page's own reading found of it, beyond whether it shows the domain:
// the facts the rules that tell a bot check, a refusal, an error or an empty
// page from real content are written against. Read in the page by the same
// script that reads it for the domain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

// What a sign of a check vendor says when it is found (browser/check_markers.h).
enum class MarkerRole : std::uint8_t {
    // Found only on the vendor's check page itself: its elements, its
    // options, the frames and scripts of its challenge.
    Check,
    // A captcha widget, which a working page may carry on a form of its own.
    Widget,
    // A vendor's script that rides on ordinary pages too: a sign of a check
    // only where the page has next to nothing else.
    Sensor,
};

// A sign of a check vendor as the page holds it.
struct FoundMarker {
    std::string name; // the sign's name in browser/check_markers.h
    MarkerRole role = MarkerRole::Check;
    // How much of the visible page (the viewport) its largest element takes,
    // 0 to 1; 0 for a script or a hidden element.
    double share = 0;
    // An element of it sits in a form (or a box) with inputs of its own
    // beside the captcha's: a "check another site" form, a login, a comment.
    bool in_own_form = false;
};

struct PageSignals {
    // Where the reading keeps the start of the page's visible text.
    static constexpr std::size_t kTextKept = 4'096;

    std::u16string title; // lower case
    // The page's visible text in lower case, its runs of blanks one space,
    // without invisible characters, at most kTextKept characters of it.
    std::u16string text;
    std::int32_t text_length = 0; // characters of the whole visible text so kept
    std::vector<FoundMarker> markers;
    std::int32_t forms = 0;
    // Fields a person fills in (text, password, e-mail, a text area, a
    // choice), on the whole page.
    std::int32_t inputs = 0;
    // <a href> whose host is the domain or one of its subdomains, and of
    // those, the ones whose rel says nofollow, ugc or sponsored.
    std::int32_t domain_links = 0;
    std::int32_t nofollow_links = 0;
    // <meta name="robots"> (or "googlebot") says nofollow or none.
    bool robots_nofollow = false;
};

} // namespace quillet
