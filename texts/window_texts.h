// The words of the two windows: their captions, the controls' captions
// (an underscore before the letter of the Alt shortcut) and hints, and
// what the boxes say that is not a run's. UTF-8, as GTK takes them.
#pragma once

namespace quillet::texts {

// The main window.
inline constexpr const char* kMainCaption = "Quillet 1.4 by quillet.example";
inline constexpr const char* kExampleDomain = "example.com";
inline constexpr const char* kStartRun = "_Запустить";
inline constexpr const char* kOpenAddress = "_открыть";
inline constexpr const char* kSave = "_Сохранить";
inline constexpr const char* kManyDomains = "_Много сайтов";
inline constexpr const char* kNextStep = "С_ледующий";
inline constexpr const char* kManualRun = "_Ручной прогон";
inline constexpr const char* kBbCodes = "_BB коды";
inline constexpr const char* kAnchors = "_A < href=";
inline constexpr const char* kPlainUrls = "Ори_гинальные";
inline constexpr const char* kStop = "Стоп";
inline constexpr const char* kDomainHint = "Введите имя сайта без http, https и www. Например ";
inline constexpr const char* kStartRunHint =
    "Запуск автоматического режима. Перед закуском пропишите url  сайта";
inline constexpr const char* kPauseHint = "Задерка в секундах. Рекомендуется больше 10";
inline constexpr const char* kTemplateHint = "Тут отображается текущий url. ";
// The link beside a run's summary: its report page.
inline constexpr const char* kOpenReport = "Открыть отчёт";

// The multi-domain window.
inline constexpr const char* kManyDomainsCaption = "Множественный прогон";
inline constexpr const char* kManyDomainsInstruction =
    "Вставьте домены без www и http. Один домен=одна строка";
inline constexpr const char* kStartManyDomains = "_Запуск";
inline constexpr const char* kCancel = "_Отмена";
inline constexpr const char* kLanes = "_Параллельно";
inline constexpr const char* kContinueRun = "П_родолжить";

// The error box of a failure that is not the program's own.
inline constexpr const char* kUnknownFailure = "Unknown error.";
// The last-chance report's caption.
inline constexpr const char* kApplicationError = "Application Error";

} // namespace quillet::texts
