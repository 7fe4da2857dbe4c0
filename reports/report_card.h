// One card of a domain's report page: a visit's picture, service, outcome,
// what the page showed, and its link to the domain.
#pragma once

#include "engine/visit.h"

#include <string>

namespace quillet {

// The kind of a loaded page that is no page of the service's own ("" for
// content and for a visit that did not load): a card and a filter go by it.
const char* KindClass(const Visit& visit);

// The card of `visit`; `pictures` is the relative folder of the pictures,
// `picture` whether the visit's is there.
std::string ReportCard(const Visit& visit, const std::string& pictures, bool picture);

} // namespace quillet
