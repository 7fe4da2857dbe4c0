// The lists and the place in them that the runs and the Save command share.
#pragma once

#include "lists/string_list.h"

#include <cstdint>

namespace quillet {

struct RunState {
    StringList ServiceList;        // the templates in use: good.txt, or bad.txt in manual mode
    StringList DomainList;         // the domains of the multi-site run
    std::int32_t ServiceIndex = 0; // next template of the single-site run
};

} // namespace quillet
