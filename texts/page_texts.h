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

// A page that did not come for its proxy: it could not be reached, it
// refused the connection or the tunnel, or it wanted credentials it was not
// given or turned them down.
inline constexpr std::u16string_view kProxyUnreachable = u"Прокси недоступен";
inline constexpr std::u16string_view kProxyRefused = u"Прокси отказал в соединении";
inline constexpr std::u16string_view kProxyCredentials = u"Прокси не принял учётные данные";
// A working proxy answered the tunnel to an HTTPS site with `status`: it
// could not reach the site.
std::u16string ProxyTunnelFailed(int status);

// The note shown in place of a page that failed: an HTML page of its own,
// UTF-8, whose address and reason are escaped.
std::string FailureNotePage(std::string_view address, std::string_view reason);

} // namespace quillet::texts
