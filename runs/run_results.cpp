#include "runs/run_results.h"

#include "reports/report_page.h"
#include "reports/services_page.h"
#include "reports/thumbnails.h"
#include "reports/visits_report.h"

namespace quillet {

RunResults::RunResults(std::filesystem::path result_dir, std::function<std::int64_t()> wall_clock,
                       std::function<void(const std::filesystem::path&)> await_pictures)
    : result_dir_(std::move(result_dir)), wall_clock_(std::move(wall_clock)),
      await_pictures_(std::move(await_pictures)) {}

void RunResults::Start() {
    tally_ = {};
    first_error_.reset();
}

void RunResults::Report(const std::u16string& domain, const std::vector<Visit>& visits,
                        const StringList& templates, bool after_first_tries) {
    std::vector<Visit> rows;
    if (after_first_tries) {
        rows = AddToVisitsReport(result_dir_, domain, visits, templates);
    } else {
        WriteVisitsReport(result_dir_, domain, visits);
        rows = visits;
    }
    // The last pages' pictures are still on their way: they come within
    // moments, while the lanes wait.
    if (const auto folder = ThumbnailFolder(result_dir_, domain))
        await_pictures_(*folder);
    WriteReportPage(result_dir_, domain, rows, wall_clock_());
}

void RunResults::RecordServices(ServiceRecord& services, const std::vector<std::u16string>& domains,
                                const std::filesystem::path& good_txt, const CodePage& code_page,
                                std::uint32_t tick_now, const std::string& merged) {
    if (tally_.empty())
        return;
    services.Record(tally_, wall_clock_(), tick_now, result_dir_, good_txt, code_page, merged);
    WriteServicesPage(result_dir_, services.services(), tally_, domains, wall_clock_());
}

std::optional<Error> RunResults::Keep(const std::function<void()>& write) {
    try {
        write();
    } catch (const Error& e) {
        if (!first_error_)
            first_error_ = e;
        return e;
    }
    return std::nullopt;
}

} // namespace quillet
