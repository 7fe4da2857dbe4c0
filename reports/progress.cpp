#include "reports/progress.h"

#include <cmath>

namespace quillet {

double SecondsLeft(std::size_t remaining, double pause_seconds, double average_page_seconds,
                   bool on_rhythm) {
    double each = std::max(pause_seconds, average_page_seconds);
    if (on_rhythm && pause_seconds > 0 && average_page_seconds > pause_seconds)
        each = std::ceil(average_page_seconds / pause_seconds) * pause_seconds;
    return static_cast<double>(remaining) * each;
}

std::u16string TimeLeftText(double seconds) {
    const auto total = static_cast<std::size_t>(std::llround(std::max(seconds, 0.0)));
    if (total < 60)
        return u"осталось ≈ " + NumberText(total) + u" с";
    const std::size_t minutes = (total + 30) / 60;
    if (minutes < 60)
        return u"осталось ≈ " + NumberText(minutes) + u" мин";
    return u"осталось ≈ " + NumberText(minutes / 60) + u" ч " + NumberText(minutes % 60) + u" мин";
}

std::u16string ListInUseText(std::u16string_view list_name, std::size_t services,
                             std::size_t stopped) {
    std::u16string text = std::u16string(list_name) + u": " +
                          CountWithNoun(services, u"сервис", u"сервиса", u"сервисов");
    if (stopped > 0)
        text += u", " + CountWithNoun(stopped, u"не работает", u"не работают", u"не работают");
    return text;
}

std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts) {
    const std::u16string with_domain =
        counts.domain_checked ? u" (" + NumberText(counts.with_domain) + u" с доменом)" : u"";
    return std::u16string(lead) + u": " + NumberText(counts.opened) + u" открыто" + with_domain +
           u", " + NumberText(counts.http_error) + u" с ошибкой HTTP, " +
           NumberText(counts.not_opened) + u" не открылись";
}

} // namespace quillet
