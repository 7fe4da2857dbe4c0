// The reader itself: one function, run in the reader's script world (the
// page's scripts neither see it nor change what it is given), that reads
// the page once for everything the program wants of it.
#include "webkit/page_reader.h"

#include "base/utf.h"
#include "browser/check_markers.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace quillet {

namespace {

// A JavaScript string literal of `text`, in ASCII.
template <typename Char> std::string js_string(std::basic_string_view<Char> text) {
    std::string out = "\"";
    for (const Char unit : text) {
        const auto code = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(unit));
        if (code >= 0x20 && code < 0x7F && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
            out += escaped;
        }
    }
    return out + "\"";
}

// The function, of the words, the domain and the vendors' signs. The words
// count where one stands in the page's title or visible text as a name of
// its own: no letter, digit or hyphen right before or after it (a dot
// before it is a subdomain's, and counts). A link counts where its address
// is written whole (with its scheme, or from "//") to the domain or below
// it. A sign's elements say how much of the viewport the largest takes
// (none where it is hidden), and whether one is on a form (or, without one,
// a box a few levels up) with fields of its own beside the captcha's (a
// field named for a captcha or a robot, in English or Russian, is the
// captcha's).
constexpr const char* kReading = R"js((function (words, domain, signs) {
  const body = document.body;
  const seen = body ? body.innerText : '';
  const all = (selector, from) => Array.prototype.slice.call((from || document).querySelectorAll(selector));
  const shown = () => {
    const text = (document.title + '\n' + seen).toLowerCase();
    const inName = /[\p{L}\p{N}-]/u;
    return words.some(word => {
      for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1))
        if (!inName.test(text.charAt(at - 1)) && !inName.test(text.charAt(at + word.length)))
          return true;
      return false;
    });
  };
  const fillable = f => f.tagName !== 'INPUT' ||
    !/^(hidden|submit|button|reset|image|file|range|color)$/i.test(f.type);
  const share = el => {
    if (el.checkVisibility && !el.checkVisibility({opacityProperty: true, visibilityProperty: true}))
      return 0;
    const r = el.getBoundingClientRect(), vw = innerWidth, vh = innerHeight;
    const w = Math.min(r.right, vw) - Math.max(r.left, 0);
    const h = Math.min(r.bottom, vh) - Math.max(r.top, 0);
    return w > 0 && h > 0 ? w * h / Math.max(vw * vh, 1) : 0;
  };
  const onOwnForm = mark => {
    if (/^(SCRIPT|META|LINK)$/.test(mark.tagName)) return false;
    const captchas = /captcha|robot|\u043a\u0430\u043f\u0447|\u0440\u043e\u0431\u043e\u0442/i;
    const own = f => fillable(f) && !mark.contains(f) &&
      !captchas.test([f.name, f.id, f.className, f.placeholder].join(' '));
    const form = mark.closest('form'), boxes = form ? [form] : [];
    for (let box = mark.parentElement; !form && box && box !== body && boxes.length < 3;
         box = box.parentElement)
      boxes.push(box);
    return boxes.some(box => all('input,textarea,select', box).some(own));
  };
  const signsFound = () => {
    let scripts = null;
    const inScripts = word => (scripts = scripts ||
      Array.prototype.map.call(document.scripts, s => s.src ? '' : s.text)).some(t => t.includes(word));
    const found = [];
    for (const [name, role, selector, word] of signs) {
      let elements = [];
      try { elements = selector ? all(selector).slice(0, 20) : []; } catch (e) {}
      if (!elements.length && !(word && inScripts(word))) continue;
      found.push([name, role, Math.max(0, ...elements.map(share)), elements.some(onOwnForm)]);
    }
    return found;
  };
  const linksTo = () => {
    let base = '', links = 0, nofollow = 0;
    try {
      base = domain ? new URL('http://' + domain.trim()).hostname.replace(/\.$/, '').replace(/^www\./, '') : '';
    } catch (e) {}
    if (base) for (const a of all('a[href]')) {
      if (!/^\s*(https?:)?\/\//i.test(a.getAttribute('href')) || !/^https?:$/.test(a.protocol)) continue;
      const host = a.hostname.replace(/\.$/, '');
      if (host !== base && !host.endsWith('.' + base)) continue;
      ++links;
      if (/(^|\s)(nofollow|ugc|sponsored)(\s|$)/i.test(a.getAttribute('rel') || '')) ++nofollow;
    }
    const robots = all('meta[name][content]').some(m =>
      /^\s*(robots|googlebot)\s*$/i.test(m.getAttribute('name')) &&
      /(^|[\s,;])(nofollow|none)([\s,;]|$)/i.test(m.getAttribute('content')));
    return {links, nofollow, robots};
  };
  const read = () => {
    const plain = s => s.replace(/[\u00ad\u200b-\u200d\u2060\ufeff]/g, '').replace(/\s+/g, ' ').trim();
    const cut = 200000;
    const visible = plain(seen.length > cut ? seen.slice(0, cut) : seen);
    return Object.assign({title: plain(document.title).slice(0, 1000).toLowerCase(),
                          text: visible.slice(0, KEPT).toLowerCase(),
                          length: visible.length + Math.max(seen.length - cut, 0),
                          markers: signsFound(), forms: document.forms.length,
                          inputs: all('input,textarea,select').filter(fillable).length},
                         linksTo());
  };
  let signals = null;
  try { signals = read(); } catch (e) {}
  return {shows: shown(), signals};
}))js";

// The signs as the function takes them: [name, role, selector, word].
const std::string& signs_literal() {
    static const std::string literal = [] {
        std::string list;
        for (const CheckMarkerSign& sign : kCheckMarkers)
            list += (list.empty() ? "[" : ",") + std::string("[") + js_string(sign.name) + "," +
                    std::to_string(static_cast<int>(sign.role)) + "," + js_string(sign.selector) +
                    "," + js_string(sign.script_word) + "]";
        return list + "]";
    }();
    return literal;
}

const std::string& reading_function() {
    static const std::string function = [] {
        std::string source = kReading;
        source.replace(source.find("KEPT"), 4, std::to_string(PageSignals::kTextKept));
        return source;
    }();
    return function;
}

struct ValueUnref {
    void operator()(JSCValue* value) const { g_object_unref(value); }
};
using Value = std::unique_ptr<JSCValue, ValueUnref>;

Value property(JSCValue* object, const char* name) {
    return Value(jsc_value_object_get_property(object, name));
}

std::string utf8_of(JSCValue* value) {
    if (!value || !jsc_value_is_string(value))
        return {};
    const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
    return text ? text.get() : "";
}

std::int32_t int_of(JSCValue* object, const char* name) {
    const Value value = property(object, name);
    return value && jsc_value_is_number(value.get()) ? jsc_value_to_int32(value.get()) : 0;
}

bool bool_of(JSCValue* value) {
    return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

FoundMarker marker_of(JSCValue* row) {
    const auto item = [&](unsigned at) {
        return Value(jsc_value_object_get_property_at_index(row, at));
    };
    FoundMarker marker;
    marker.name = utf8_of(item(0).get());
    const Value role = item(1);
    const int number = role && jsc_value_is_number(role.get()) ? jsc_value_to_int32(role.get()) : 0;
    marker.role = static_cast<MarkerRole>(std::clamp(number, 0, 2));
    const Value share = item(2);
    marker.share = share && jsc_value_is_number(share.get())
                       ? std::clamp(jsc_value_to_double(share.get()), 0.0, 1.0)
                       : 0.0;
    marker.in_own_form = bool_of(item(3).get());
    return marker;
}

PageSignals signals_of(JSCValue* read) {
    PageSignals signals;
    signals.title = from_utf8(utf8_of(property(read, "title").get()));
    signals.text = from_utf8(utf8_of(property(read, "text").get()));
    if (signals.text.size() > PageSignals::kTextKept)
        signals.text.resize(PageSignals::kTextKept);
    signals.text_length = std::max(int_of(read, "length"), 0);
    const Value markers = property(read, "markers");
    if (markers && jsc_value_is_array(markers.get())) {
        const auto count = static_cast<unsigned>(std::clamp(
            int_of(markers.get(), "length"), 0, static_cast<int>(std::size(kCheckMarkers))));
        for (unsigned at = 0; at < count; ++at)
            if (const Value row{jsc_value_object_get_property_at_index(markers.get(), at)};
                row && jsc_value_is_array(row.get()))
                signals.markers.push_back(marker_of(row.get()));
    }
    signals.forms = std::max(int_of(read, "forms"), 0);
    signals.inputs = std::max(int_of(read, "inputs"), 0);
    signals.domain_links = std::max(int_of(read, "links"), 0);
    signals.nofollow_links = std::clamp(int_of(read, "nofollow"), 0, signals.domain_links);
    signals.robots_nofollow = bool_of(property(read, "robots").get());
    return signals;
}

} // namespace

std::string ReadingCall(const PageQuestion& question) {
    std::string words;
    for (const auto& word : question.any_of)
        words += (words.empty() ? "" : ",") + js_string(std::u16string_view(word));
    return reading_function() + "([" + words + "]," +
           js_string(std::u16string_view(question.domain)) + "," + signs_literal() + ")";
}

PageReading ReadingOf(JSCValue* answer) {
    if (!answer || !jsc_value_is_object(answer))
        return {};
    const Value shows = property(answer, "shows");
    if (!shows || !jsc_value_is_boolean(shows.get()))
        return {};
    PageReading reading{jsc_value_to_boolean(shows.get()) ? PageShows::Yes : PageShows::No, {}};
    if (const Value read = property(answer, "signals"); read && jsc_value_is_object(read.get()))
        reading.signals = signals_of(read.get());
    return reading;
}

} // namespace quillet
