#include "reports/visit_lines.h"

#include "base/csv.h"
#include "base/utf.h"

#include <cstdio>

namespace quillet {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

std::string VisitText(const Visit& visit, std::string_view time, std::u16string_view domain) {
    std::string line = std::string(time) + ' ' + to_utf8(domain) + ' ' +
                       to_utf8(visit.service_template) + ' ' + OutcomeName(visit.outcome);
    if (visit.status > 0)
        line += ' ' + std::to_string(visit.status);
    if (visit.attempt > 1)
        line += " (try " + std::to_string(visit.attempt) + ')';
    return line;
}

namespace {

// A string, or null where there is none.
std::string OrNull(std::string_view text) {
    return text.empty() ? "null" : JsonString(text);
}

} // namespace

std::string VisitJson(const Visit& visit, std::string_view time, std::u16string_view domain) {
    const bool loaded = visit.outcome == VisitOutcome::Loaded;
    return "{\"time\":" + JsonString(time) + ",\"domain\":" + JsonString(to_utf8(domain)) +
           ",\"template\":" + JsonString(to_utf8(visit.service_template)) +
           ",\"address\":" + JsonString(to_utf8(visit.address)) +
           ",\"outcome\":" + JsonString(OutcomeName(visit.outcome)) +
           ",\"status\":" + (visit.status > 0 ? std::to_string(visit.status) : "null") +
           ",\"seconds\":" + SecondsText(visit.seconds) +
           ",\"error\":" + JsonString(to_utf8(visit.error)) +
           ",\"note\":" + JsonString(to_utf8(visit.note)) +
           ",\"domain_shown\":" + JsonString(DomainShownName(visit.domain_shown)) +
           ",\"try\":" + std::to_string(visit.attempt) +
           ",\"look\":" + OrNull(LookName(visit.look)) +
           ",\"page\":" + OrNull(loaded && visit.page ? PageKindName(*visit.page) : "") +
           ",\"link\":" + OrNull(loaded ? DomainLinkName(visit.link) : "") +
           ",\"proxy\":" + OrNull(visit.proxy) + '}';
}

std::string SummaryJson(std::u16string_view summary, const VisitCounts& counts, bool stopped) {
    return "{\"summary\":" + JsonString(to_utf8(summary)) +
           ",\"opened\":" + std::to_string(counts.opened) +
           ",\"with_domain\":" + std::to_string(counts.with_domain) +
           ",\"challenge\":" + std::to_string(counts.challenge) +
           ",\"blocked\":" + std::to_string(counts.blocked) +
           ",\"http_error\":" + std::to_string(counts.http_error) +
           ",\"not_opened\":" + std::to_string(counts.not_opened) +
           ",\"stopped\":" + (stopped ? "true" : "false") + '}';
}

} // namespace quillet
