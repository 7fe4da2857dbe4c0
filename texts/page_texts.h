// What the browser says of a page that did not come: the reason in a
// visit's report, and the note it shows in its place.
#pragma once

#include <string>
#include <string_view>

namespace quillet::texts {

// The engine does not open this address (a blocked port): it ends on an
// empty page without a word of failure.
inline constexpr std::u16string_view kAddressNotOpened = u"Браузер не открывает этот адрес";
// A redirect to an address of a scheme that is not shown.
std::u16string RedirectRefused(std::u16string_view scheme);
// The page's process ended before the page did.
inline constexpr std::u16string_view kPageProcessEnded = u"Страница закрыта: её процесс завершился";
inline constexpr std::u16string_view kPageProcessCrashed = u"Процесс страницы аварийно завершился";
inline constexpr std::u16string_view kPageOutOfMemory = u"Странице не хватило памяти";
inline constexpr std::u16string_view kPageUnresponsive =
    u"Страница не отвечала: её процесс завершён";

// The note shown in place of a page that failed: an HTML page of its own,
// UTF-8, whose address and reason are escaped.
std::string FailureNotePage(std::string_view address, std::string_view reason);

} // namespace quillet::texts
