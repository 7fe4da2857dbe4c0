// The domain put into a template, for the browser (the placeholder in its own
// case) and for the link lists (in any case), and the address trimmed, each
// against a literal left-to-right replace.
#include "lists/substitution.h"
#include "fuzz_support.h"

#include <glib.h>

namespace {

char16_t upper(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    const gunichar u = g_unichar_toupper(unit);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : unit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    FuzzedDataProvider in(data, size);
    const std::u16string domain = fuzz::consume_text(in, 64);
    const std::u16string service_template = fuzz::consume_text(in, 512);

    const auto exact = [](char16_t a, char16_t b) { return a == b; };
    const auto any_case = [](char16_t a, char16_t b) { return upper(a) == upper(b); };
    if (BrowserSubstitution(service_template, domain) !=
        fuzz::reference_replace(service_template, kPlaceholder, domain, exact))
        fuzz::mismatch("browser substitution");
    if (LinkListSubstitution(service_template, domain) !=
        fuzz::reference_replace(service_template, kPlaceholder, domain, any_case))
        fuzz::mismatch("link-list substitution");
    // A pattern of the input's own, to reach what the placeholder does not.
    const std::u16string pattern = domain.substr(0, 3);
    if (ReplaceAllIgnoreCase(service_template, pattern, u"#") !=
        fuzz::reference_replace(service_template, pattern, u"#", any_case))
        fuzz::mismatch("replace ignoring case");

    std::u16string_view trimmed = service_template;
    while (!trimmed.empty() && trimmed.front() <= u' ')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() <= u' ')
        trimmed.remove_suffix(1);
    if (TrimAddress(service_template) != trimmed)
        fuzz::mismatch("trimmed address");
    return 0;
}
