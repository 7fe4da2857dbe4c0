#include "reports/html.h"

#include <cctype>
#include <cstdio>

namespace quillet {

std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string PathSegment(std::string_view segment) {
    std::string out;
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80) {
            out += c;
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

bool OpensFromReport(std::string_view address) {
    const auto starts = [&](std::string_view scheme) {
        if (address.size() < scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
                return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

const char* const kReportStyle = R"(
:root { color-scheme: light; font-family: "DejaVu Sans", sans-serif; }
body { margin: 1.5em; background: #f4f5f7; color: #1d1f23; }
h1 { margin: 0 0 .2em; font-size: 1.6em; word-break: break-all; }
header p { margin: .2em 0; }
nav { margin: 1em 0; display: flex; flex-wrap: wrap; gap: .5em; }
nav a { padding: .3em .8em; border-radius: 1em; background: #fff; border: 1px solid #c8ccd2;
        color: inherit; text-decoration: none; }
.target { display: none; }
#shown:target ~ main .card:not(.yes), #not-shown:target ~ main .card:not(.no),
#failed:target ~ main .card:not(.failed), #challenge:target ~ main .card:not(.challenge),
#blocked:target ~ main .card:not(.blocked), #error:target ~ main .card:not(.error),
#blank:target ~ main .card:not(.blank), #linked:target ~ main .card:not(.linked) { display: none; }
#shown:target ~ main .group:not(:has(.card.yes)), #not-shown:target ~ main .group:not(:has(.card.no)),
#failed:target ~ main .group:not(:has(.card.failed)),
#challenge:target ~ main .group:not(:has(.card.challenge)),
#blocked:target ~ main .group:not(:has(.card.blocked)),
#error:target ~ main .group:not(:has(.card.error)),
#blank:target ~ main .group:not(:has(.card.blank)),
#linked:target ~ main .group:not(:has(.card.linked)) { display: none; }
#shown:target ~ nav a.shown, #not-shown:target ~ nav a.not-shown,
#failed:target ~ nav a.failed, #challenge:target ~ nav a.challenge,
#blocked:target ~ nav a.blocked, #error:target ~ nav a.error, #blank:target ~ nav a.blank,
#linked:target ~ nav a.linked { background: #1d1f23; color: #fff; }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); gap: 1em; }
.card { background: #fff; border-radius: 6px; border: 1px solid #d5d8dd; overflow: hidden;
        border-top: 5px solid #9aa0a6; }
.card.yes { border-top-color: #1e8e3e; }
.card.no { border-top-color: #d93025; }
.card.failed { border-top-color: #5f6368; }
.card.challenge, .card.blocked { border-top-color: #a142f4; }
.card.error, .card.blank { border-top-color: #5f6368; }
.group { grid-column: 1 / -1; display: grid; gap: 1em; padding: .8em; border-radius: 8px;
         grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); background: #e3e6ea; }
.group h3 { grid-column: 1 / -1; margin: 0; font-size: 1em; }
.picture { display: block; height: 200px; background: #e8eaed; overflow: hidden; }
.picture img { width: 100%; height: 200px; object-fit: cover; object-position: left top; display: block; }
.picture.none { display: flex; align-items: center; justify-content: center; padding: 0 1em;
                color: #5f6368; text-align: center; word-break: break-word; }
.card div.text { padding: .6em .8em; }
.card h2 { font-size: 1.05em; margin: 0 0 .3em; word-break: break-all; }
.card p { margin: .2em 0; font-size: .9em; word-break: break-word; }
.template { color: #5f6368; font-family: "DejaVu Sans Mono", monospace; font-size: .8em !important; }
.mark { display: inline-block; padding: .1em .6em; border-radius: .8em; color: #fff; background: #9aa0a6; }
.mark.yes { background: #1e8e3e; }
.mark.no { background: #d93025; }
.mark.challenge, .mark.blocked { background: #a142f4; }
.mark.error, .mark.blank { background: #5f6368; }
.mark.link.follow { background: #1a73e8; }
.mark.link.nofollow { background: #8ab4f8; color: #1d1f23; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #d5d8dd; padding: .3em .6em; text-align: left; vertical-align: top; }
td.template { word-break: break-all; }
.square { display: inline-block; width: 1em; height: 1em; margin-right: 2px; border-radius: 2px;
          background: #9aa0a6; vertical-align: middle; }
.square.shown { background: #1e8e3e; }
.square.not-shown { background: #f29900; }
.square.failed, .square.timeout, .square.http, .square.error { background: #d93025; }
.square.challenge, .square.blocked { background: #a142f4; }
.square.blank { background: #5f6368; }
tr.stopped td { background: #fce8e6; }
)";

} // namespace quillet
