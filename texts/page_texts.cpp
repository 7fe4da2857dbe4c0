#include "texts/page_texts.h"

#include <glib.h>

#include <memory>
#include <string>

namespace quillet::texts {

std::u16string RedirectRefused(std::u16string_view scheme) {
    return u"Переход по адресу " + std::u16string(scheme) + u": запрещён";
}

std::u16string ProxyTunnelFailed(int status) {
    std::u16string code;
    for (const char c : std::to_string(status))
        code += static_cast<char16_t>(c);
    return u"Прокси не соединился с сайтом: ответ " + code;
}

std::string FailureNotePage(std::string_view address, std::string_view reason) {
    const std::string a(address), r(reason);
    const std::unique_ptr<gchar, decltype(&g_free)> text(
        g_markup_printf_escaped("<!DOCTYPE html><html lang=\"ru\"><meta charset=\"utf-8\">"
                                "<title>%s</title><body style=\"font-family: sans-serif; "
                                "margin: 2em\"><p>Не удалось открыть %s: %s</p></body>",
                                a.c_str(), a.c_str(), r.c_str()),
        &g_free);
    return text ? std::string(text.get()) : std::string();
}

} // namespace quillet::texts
