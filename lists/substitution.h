// Putting a domain into a service template, and the text operations behind it.
// Every position and length here counts UTF-16 code units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The placeholder that marks the domain's place in a service template.
inline constexpr std::u16string_view kPlaceholder = u"site.ru";

// Every occurrence of `pattern` replaced by `replacement`. Occurrences are
// found left to right without overlap before anything is replaced, and the
// replacement is never searched. An empty text or pattern gives the text.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view pattern,
                          std::u16string_view replacement);

// The same, with occurrences found regardless of letter case: each code unit
// is upper-cased to one code unit by the simple Unicode mapping, so positions
// in the upper-cased copy are positions in the text.
std::u16string ReplaceAllIgnoreCase(std::u16string_view text, std::u16string_view pattern,
                                    std::u16string_view replacement);

// The stretches of `text` between the occurrences of `pattern`, found as
// ReplaceAll (or, with `ignore_case`, ReplaceAllIgnoreCase) finds them: one
// more stretch than occurrences. They point into `text`.
std::vector<std::u16string_view> SplitAtOccurrences(std::u16string_view text,
                                                    std::u16string_view pattern, bool ignore_case);

// The address handed to the browser: the placeholder in exactly its own case.
std::u16string BrowserSubstitution(std::u16string_view service_template,
                                   std::u16string_view domain);

// The address written into a link list: the placeholder in any case.
std::u16string LinkListSubstitution(std::u16string_view service_template,
                                    std::u16string_view domain);

// The address without U+0000..U+0020 at either end; other blanks such as the
// no-break space are kept.
std::u16string TrimAddress(std::u16string_view address);

// Upper case one code unit for one.
std::u16string UpperCaseUnits(std::u16string_view text);
// The same, in place.
void UpperCaseUnitsInPlace(std::u16string& text);

// The host of an address, in lower case ("a.example" for
// "https://A.example:8080/x"); "" where the address has none.
std::string AddressHost(std::u16string_view address);

} // namespace quillet
