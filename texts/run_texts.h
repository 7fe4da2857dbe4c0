// What the runs say to the user: the progress line, the summaries, the
// messages of the single-site and multi-site runs, and what an interrupted
// run's journal is found to be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::texts {

// ---- The progress line

// "осталось ≈ 1 ч 12 мин", "осталось ≈ 5 мин", "осталось ≈ 40 с".
std::u16string TimeLeft(double seconds);

// While no run is on: "good.txt: 312 сервисов", and where some have stopped
// working "good.txt: 312 сервисов, 41 не работают".
std::u16string ListInUse(std::u16string_view list_name, std::size_t services,
                         std::size_t stopped = 0);

// What a run's summary begins with.
inline constexpr std::u16string_view kDone = u"готово";
inline constexpr std::u16string_view kStopped = u"остановлено";
inline constexpr std::u16string_view kTotal = u"итог";

// "готово: 287 открыто (241 с доменом), 9 с ошибкой HTTP, 4 не открылись";
// the pages with the domain where pages were looked at for it.
// "готово: 287 открыто (241 с доменом), 12 с проверкой на робота, 3 закрыты,
// 9 с ошибкой HTTP, 4 не открылись": the bot checks and the bans where
// there were any.
std::u16string Summary(std::u16string_view lead, std::size_t opened,
                       std::optional<std::size_t> with_domain, std::size_t challenge,
                       std::size_t blocked, std::size_t http_error, std::size_t not_opened);

// "домен 3 из 100, сервис 12 из 300": where a multi-site run is.
std::u16string MultiSiteWhere(std::size_t domain, std::size_t domains, std::size_t service,
                              std::size_t services);
// " · ждёт a.example": a free lane waits for that host's turn.
std::u16string WaitsForHost(std::u16string_view host);
// " · браузеров 2 из 4: страницы грузятся медленно": lanes held back, and
// why: pages come near their wait, or second tries after time-outs go on
// fewer lanes.
std::u16string LanesHeldBack(std::size_t at_work, std::size_t lanes, bool slow_pages);
// " · прокси 3 из 4": the run's proxies in use, the others set aside.
std::u16string ProxiesInUse(std::size_t open, std::size_t proxies);
// The parts of the progress line, joined: " · ".
inline constexpr std::u16string_view kPartsApart = u" · ";

// "ex.com: сервис 3 из 12", "ex.com: повтор 2 из 5", ", осталось 9".
std::u16string SiteWhere(std::u16string_view domain, std::size_t service, std::size_t services);
std::u16string SiteSecondTry(std::u16string_view domain, std::size_t second_try,
                             std::size_t second_tries);
std::u16string ServicesLeft(std::size_t left);

// ---- Messages

// The single-site run's end: "Прогон сайта ex.com Закончен".
std::u16string SiteRunFinished(std::u16string_view domain);
// The single-site run's step could not hand its address to the browser.
inline constexpr std::u16string_view kUnknownError = u"Неизвестная ошибка";
// The manual run's count of services left: "Осталось сайтов 7".
std::u16string SitesLeft(std::int64_t left);

// "Прогон закончен: 3 домена", told to a user who is looking elsewhere.
std::u16string MultiSiteRunEnded(std::size_t domains);

// ---- An interrupted run

// "Прогон прерван: 37 из 100 доменов, осталось 2 512 посещений"
std::u16string InterruptedRun(std::size_t done, std::size_t domains, std::size_t visits_left);
// Said under it: visits from a record that does not read are made again,
// and a good.txt changed since the run began is not the one it goes on with.
std::u16string UnreadableVisits(std::size_t visits);
// The same where the file is too damaged for even them to be counted.
inline constexpr std::u16string_view kUnreadableVisitsUncounted =
    u"часть журнала прогона не прочитать: посещения из неё будут сделаны заново";
inline constexpr std::u16string_view kListChangedSinceRun =
    u"good.txt изменился после начала прогона: продолжение пойдёт по списку, "
    u"сохранённому с прогоном";
// Asked before a new run puts an interrupted one aside.
std::u16string ForgetInterruptedRun(std::u16string_view summary);

// Why a journal cannot be continued.
inline constexpr std::string_view kJournalCutShort = "журнал оборван";
inline constexpr std::string_view kJournalHeadDamaged = "начало журнала повреждено";
inline constexpr std::string_view kJournalLanes = "число браузеров не от 1 до 8";
inline constexpr std::string_view kNotAJournal = "это не журнал прогона";
inline constexpr std::string_view kJournalOfOtherVersion = "журнал другой версии программы";
inline constexpr std::string_view kJournalOfFirstVersions = "журнал прежней версии программы";
std::string JournalDomainNoFileName(std::string_view domain);
// "Прерванный прогон не продолжить: <why>"
std::string JournalCannotGoOn(std::string_view why);
// "…. Он отложен в <aside>; следующий прогон начнётся заново"
std::string JournalPutAside(std::string_view damage, std::string_view aside);

// ---- The proxies

// "Список прокси «/p/proxies.txt», строка 3: нет порта"
std::string ProxyLineUnread(std::string_view file, std::size_t line, std::string_view why);
inline constexpr std::string_view kProxyNotAnAddress = "это не адрес прокси";
inline constexpr std::string_view kProxyNoPort = "нет порта";
inline constexpr std::string_view kProxyNoHost = "нет адреса";
inline constexpr std::string_view kProxyScheme = "прокси бывают только http:// и socks5://";
inline constexpr std::string_view kProxyPath = "у адреса прокси нет пути";
inline constexpr std::string_view kProxyQuery =
    "после порта ничего не пишется; знаки «#» и «?» в имени или пароле пишутся как %23 и %3F";
inline constexpr std::string_view kProxyNotUtf8 = "это не текст UTF-8";
// Every proxy of the run was set aside: it stopped, to be continued.
inline constexpr std::string_view kNoProxyLeft =
    "Все прокси из списка не работают: прогон остановлен. Его можно продолжить "
    "(«Продолжить»), когда прокси снова будут работать.";

} // namespace quillet::texts
