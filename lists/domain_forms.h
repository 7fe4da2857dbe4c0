// The ways a page may write a domain: what a visit looks for on the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The domain in lower case, without a leading "www." (a page that shows
// www.example.com shows example.com), and for an internationalised domain
// in both its Unicode and its ASCII (xn--) form. Blanks around it go; an
// empty domain has no forms.
std::vector<std::u16string> DomainForms(std::u16string_view domain);

} // namespace quillet
