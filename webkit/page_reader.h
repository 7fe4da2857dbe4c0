// The reading of a page, as a script in the reader's own world: whether it
// shows the domain, and the signals its kind and its links are told by.
#pragma once

#include "browser/browser.h"

#include <optional>
#include <string>

typedef struct _JSCValue JSCValue;

namespace quillet {

// What a page's reading answered; an answer that did not come, or came as
// no answer of the reader's, is Unknown without signals.
struct PageReading {
    PageShows shows = PageShows::Unknown;
    std::optional<PageSignals> signals;
};

// An expression that reads the page for `question` and whose value is the
// answer: the words in its title or visible text, the domain's links, and
// the signals of browser/page_signals.h.
std::string ReadingCall(const PageQuestion& question);

PageReading ReadingOf(JSCValue* answer);

} // namespace quillet
