#include "app/printed_run.h"

#include "base/utf.h"
#include "reports/visit_lines.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

namespace quillet {

namespace {

std::string ClockTime() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
    std::string out = text;
    g_free(text);
    g_date_time_unref(now);
    return out;
}

} // namespace

void Complain(const std::string& text) {
    std::fprintf(stderr, "quillet: %s\n", text.c_str());
}

PrintedDisplay::PrintedDisplay(const CommandLine& line, const CodePage& code_page)
    : json_(line.json), terminal_(!line.json && ::isatty(STDOUT_FILENO)), code_page_(code_page) {}

void PrintedDisplay::Print(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

void PrintedDisplay::show_progress(const std::u16string& text, double fraction) {
    if (!running_)
        return;
    if (fraction >= 1.0)
        summary_ = text;
    if (!terminal_)
        return;
    // One line that keeps itself up to date.
    std::fputs(("\r" + code_page_.encode(text) + "\x1b[K").c_str(), stdout);
    std::fflush(stdout);
    progress_shown_ = true;
}

void PrintedDisplay::visit_ended(const Visit& visit, const std::u16string& domain) {
    if (json_)
        Print(VisitJson(visit, ClockTime(), domain));
    else if (!terminal_)
        Print(code_page_.encode(from_utf8(VisitText(visit, ClockTime(), domain))));
}

void PrintedDisplay::message_box(const std::u16string& text) {
    Complain(to_utf8(text));
}

void PrintedDisplay::Conclude(const VisitCounts& counts, bool stopped) {
    if (terminal_ && progress_shown_)
        std::fputs("\n", stdout);
    if (json_)
        Print(SummaryJson(summary_, counts, stopped));
    else if (!summary_.empty())
        std::fprintf(stderr, "%s\n", code_page_.encode(summary_).c_str());
    std::fflush(stdout);
}

} // namespace quillet
