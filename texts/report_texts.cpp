#include "texts/report_texts.h"

#include "texts/counts.h"

namespace quillet::texts {

std::u16string PagesLookAlike(std::size_t pages) {
    return NumberText(pages) + u" " +
           std::u16string(
               NounFor(pages, u"страница выглядит", u"страницы выглядят", u"страниц выглядят")) +
           u" одинаково";
}

} // namespace quillet::texts
