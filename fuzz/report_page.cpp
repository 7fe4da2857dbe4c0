// Any bytes as a visits report found on disk, read and written out as the
// domain's report page: rows that do not read are passed over, every row
// that does gets one card, and nothing in the bytes or the domain becomes
// markup of the page.
#include "reports/report_page.h"
#include "fuzz_support.h"
#include "reports/visits_report.h"

#include <algorithm>
#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    FuzzedDataProvider in(data, size);
    const std::u16string domain = fuzz::consume_text(in, 32);
    StringList templates;
    for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
        templates.Add(fuzz::consume_text(in, 32));
    const std::string csv = in.ConsumeRemainingBytesAsString();
    const std::vector<Visit> visits = ReadVisitsCsv(csv, templates);
    std::string page = ReportPage(domain, visits, "01.01.2026 00:00",
                                  [](const Visit& v) { return v.attempt % 2 == 1; });
    std::transform(page.begin(), page.end(), page.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (page.find("<script") != std::string::npos || page.find("<iframe") != std::string::npos)
        fuzz::mismatch("markup from the input");
    std::size_t cards = 0;
    for (std::size_t at = 0; (at = page.find("<article", at)) != std::string::npos; ++at)
        ++cards;
    if (cards != visits.size())
        fuzz::mismatch("a card per row");
    // A row read has a try, from 1.
    for (const Visit& v : visits)
        if (v.attempt < 1)
            fuzz::mismatch("a try below 1");
    return 0;
}
