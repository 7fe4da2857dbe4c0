#include "texts/run_texts.h"

#include "texts/counts.h"

#include <algorithm>
#include <cmath>

namespace quillet::texts {

std::u16string TimeLeft(double seconds) {
    const auto total = static_cast<std::size_t>(std::llround(std::max(seconds, 0.0)));
    if (total < 60)
        return u"осталось ≈ " + NumberText(total) + u" с";
    const std::size_t minutes = (total + 30) / 60;
    if (minutes < 60)
        return u"осталось ≈ " + NumberText(minutes) + u" мин";
    return u"осталось ≈ " + NumberText(minutes / 60) + u" ч " + NumberText(minutes % 60) + u" мин";
}

std::u16string ListInUse(std::u16string_view list_name, std::size_t services, std::size_t stopped) {
    std::u16string text = std::u16string(list_name) + u": " +
                          CountWithNoun(services, u"сервис", u"сервиса", u"сервисов");
    if (stopped > 0)
        text += u", " + CountWithNoun(stopped, u"не работает", u"не работают", u"не работают");
    return text;
}

std::u16string Summary(std::u16string_view lead, std::size_t opened,
                       std::optional<std::size_t> with_domain, std::size_t challenge,
                       std::size_t blocked, std::size_t http_error, std::size_t not_opened) {
    const std::u16string shown =
        with_domain ? u" (" + NumberText(*with_domain) + u" с доменом)" : u"";
    std::u16string text = std::u16string(lead) + u": " + NumberText(opened) + u" открыто" + shown;
    if (challenge > 0)
        text += u", " + NumberText(challenge) + u" с проверкой на робота";
    if (blocked > 0)
        text += u", " + NumberText(blocked) + u" " +
                std::u16string(NounFor(blocked, u"закрыт", u"закрыты", u"закрыты"));
    return text + u", " + NumberText(http_error) + u" с ошибкой HTTP, " + NumberText(not_opened) +
           u" не открылись";
}

std::u16string MultiSiteWhere(std::size_t domain, std::size_t domains, std::size_t service,
                              std::size_t services) {
    return u"домен " + GroupedNumberText(domain) + u" из " + GroupedNumberText(domains) +
           u", сервис " + GroupedNumberText(service) + u" из " + GroupedNumberText(services);
}

std::u16string WaitsForHost(std::u16string_view host) {
    return u" · ждёт " + std::u16string(host);
}

std::u16string LanesHeldBack(std::size_t at_work, std::size_t lanes, bool slow_pages) {
    return u" · браузеров " + NumberText(at_work) + u" из " + NumberText(lanes) + u": " +
           (slow_pages ? u"страницы грузятся медленно" : u"повторы после тайм-аутов");
}

std::u16string ProxiesInUse(std::size_t open, std::size_t proxies) {
    return u" · прокси " + NumberText(open) + u" из " + NumberText(proxies);
}

std::u16string SiteWhere(std::u16string_view domain, std::size_t service, std::size_t services) {
    return std::u16string(domain) + u": сервис " + NumberText(service) + u" из " +
           NumberText(services);
}

std::u16string SiteSecondTry(std::u16string_view domain, std::size_t second_try,
                             std::size_t second_tries) {
    return std::u16string(domain) + u": повтор " + NumberText(second_try) + u" из " +
           NumberText(second_tries);
}

std::u16string ServicesLeft(std::size_t left) {
    return u", осталось " + NumberText(left);
}

std::u16string SiteRunFinished(std::u16string_view domain) {
    return u"Прогон сайта " + std::u16string(domain) + u" Закончен";
}

std::u16string SitesLeft(std::int64_t left) {
    const std::string digits = std::to_string(left);
    return u"Осталось сайтов " + std::u16string(digits.begin(), digits.end());
}

std::u16string MultiSiteRunEnded(std::size_t domains) {
    return u"Прогон закончен: " + CountWithNoun(domains, u"домен", u"домена", u"доменов");
}

std::u16string InterruptedRun(std::size_t done, std::size_t domains, std::size_t visits_left) {
    return u"Прогон прерван: " + NumberText(done) + u" из " +
           CountWithNoun(domains, u"домена", u"доменов", u"доменов") + u", осталось " +
           GroupedNumberText(visits_left) + u" " +
           std::u16string(NounFor(visits_left, u"посещение", u"посещения", u"посещений"));
}

std::u16string UnreadableVisits(std::size_t visits) {
    return u"часть журнала прогона не прочитать: " +
           CountWithNoun(visits, u"посещение", u"посещения", u"посещений") +
           u" из неё будет сделано заново";
}

std::u16string ForgetInterruptedRun(std::u16string_view summary) {
    return std::u16string(summary) + u".\nНачать новый прогон? Прерванный будет забыт.";
}

std::string JournalDomainNoFileName(std::string_view domain) {
    return "домен «" + std::string(domain) + "» не может быть именем файла";
}

std::string JournalCannotGoOn(std::string_view why) {
    return "Прерванный прогон не продолжить: " + std::string(why);
}

std::string JournalPutAside(std::string_view damage, std::string_view aside) {
    return std::string(damage) + ". Он отложен в " + std::string(aside) +
           "; следующий прогон начнётся заново";
}

std::string ProxyLineUnread(std::string_view file, std::size_t line, std::string_view why) {
    return "Список прокси «" + std::string(file) + "», строка " + std::to_string(line) + ": " +
           std::string(why);
}

} // namespace quillet::texts
