// The words of the report pages: a domain's report and the services' page.
// UTF-8, as the pages are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::texts {

// A domain's report page.
inline constexpr std::string_view kReportTitle = "отчёт о посещениях";
inline constexpr std::string_view kRunAt = "Прогон: ";
inline constexpr std::string_view kDomainShownOf = "Домен показали: ";
inline constexpr std::string_view kOf = " из ";
inline constexpr std::string_view kServicesCounted = " сервисов";
// The filters, each with its count after it.
inline constexpr std::string_view kFilterAll = "Все";
inline constexpr std::string_view kFilterShown = "Домен виден";
inline constexpr std::string_view kFilterNotShown = "Домена нет";
inline constexpr std::string_view kFilterFailed = "Не открылись";
inline constexpr std::string_view kFilterChallenge = "Проверка на робота";
inline constexpr std::string_view kFilterBlocked = "Доступ закрыт";
inline constexpr std::string_view kFilterError = "Ошибка сервиса";
inline constexpr std::string_view kFilterBlank = "Пустая страница";
inline constexpr std::string_view kFilterLinked = "Со ссылкой на домен";
// The links to the domain: "Ссылок на домен: 5 (2 nofollow)".
inline constexpr std::string_view kLinksToDomain = "Ссылок на домен: ";
inline constexpr std::string_view kOfThemNoFollow = " nofollow";
// Pages that look alike: "7 страниц выглядят одинаково".
std::u16string PagesLookAlike(std::size_t pages);

// A card's outcome, and its mark of the domain.
inline constexpr std::string_view kPageOpened = "открыта";
inline constexpr std::string_view kPageFailed = "не открылась";
inline constexpr std::string_view kPageTimedOut = "не дождались";
inline constexpr std::string_view kPageReplaced = "прервана следующей";
inline constexpr std::string_view kPageStopped = "остановлена";
inline constexpr std::string_view kDomainShown = "домен виден";
inline constexpr std::string_view kDomainNotShown = "домена нет";
inline constexpr std::string_view kPageUnread = "не прочитана";
inline constexpr std::string_view kPageNotLookedAt = "не смотрели";
inline constexpr std::string_view kNoPicture = "снимка нет";
// What a page that is no page of the service's own showed.
inline constexpr std::string_view kKindChallenge = "проверка на робота";
inline constexpr std::string_view kKindBlocked = "доступ закрыт";
inline constexpr std::string_view kKindError = "ошибка сервиса";
inline constexpr std::string_view kKindBlank = "пустая страница";
// A page's link to the domain.
inline constexpr std::string_view kLinkFollow = "ссылка";
inline constexpr std::string_view kLinkNoFollow = "ссылка nofollow";
inline constexpr std::string_view kSecondsShort = " с";
inline constexpr std::string_view kTry = "попытка ";
// "через прокси 10.0.0.1:3128"
inline constexpr std::string_view kThroughProxy = "через прокси ";

// The services' page.
inline constexpr std::string_view kServicesTitle = "Сервисы — история";
inline constexpr std::string_view kServicesHeading = "Сервисы";
inline constexpr std::string_view kUpdatedAt = "Обновлено: ";
inline constexpr std::string_view kServicesAnd = " сервисов, ";
inline constexpr std::string_view kStoppedWorking = " не работают";
inline constexpr std::string_view kColumnService = "Сервис";
inline constexpr std::string_view kColumnLast = "Последние";
inline constexpr std::string_view kColumnVisits = "Посещений";
inline constexpr std::string_view kColumnLoaded = "Открылись";
inline constexpr std::string_view kColumnShown = "Домен виден";
inline constexpr std::string_view kColumnFailed = "Не открылись";
inline constexpr std::string_view kColumnLastVisit = "Последнее посещение";
inline constexpr std::string_view kColumnReports = "Отчёты";

} // namespace quillet::texts
