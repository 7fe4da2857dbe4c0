// The signs of the known bot-check vendors a page is read for: a row a
// vendor's sign. Each is found by a CSS selector, or by a word in the text
// of one of the page's own inline scripts (the options a check page hands
// its script), or both. What a sign means for the page's kind is its role
// (browser/page_signals.h) and the rules in engine/page_kind.cpp.
#pragma once

#include "browser/page_signals.h"

#include <string_view>

namespace quillet {

struct CheckMarkerSign {
    std::string_view name;
    MarkerRole role;
    std::string_view selector;    // "" for none
    std::string_view script_word; // "" for none; matched as written
};

inline constexpr CheckMarkerSign kCheckMarkers[] = {
    // Cloudflare's challenge page: its elements, the options it hands its
    // script, its orchestrating script, and a refresh back through it.
    {"cloudflare-challenge", MarkerRole::Check,
     "#challenge-running,#challenge-stage,#challenge-form,#challenge-body-text,"
     "#challenge-spinner,#challenge-error-text,#challenge-success-text,#cf-challenge-running,"
     "#cf-please-wait,#turnstile-wrapper,#trk_jschal_js,.cf-captcha-container,"
     "form[action*='__cf_chl'],script[src*='/cdn-cgi/challenge-platform/'][src*='orchestrate'],"
     "meta[http-equiv='refresh' i][content*='__cf_chl' i]",
     "_cf_chl_opt"},
    // Cloudflare's scripts on every page it serves (bot scores): ordinary.
    {"cloudflare-sensor", MarkerRole::Sensor, "script[src*='/cdn-cgi/challenge-platform/']", ""},
    {"turnstile", MarkerRole::Widget,
     ".cf-turnstile,iframe[src^='https://challenges.cloudflare.com'],"
     "input[name='cf-turnstile-response']",
     ""},
    {"turnstile-script", MarkerRole::Sensor, "script[src*='challenges.cloudflare.com/turnstile']",
     ""},
    // The widgets. Not the frames a widget leaves hidden on the page beside
    // it (its challenge, an invisible one's badge): those sit on no form.
    {"recaptcha", MarkerRole::Widget,
     ".g-recaptcha,iframe[src*='google.com/recaptcha']:not([src*='size=invisible']):not([src*='/"
     "bframe']),"
     "iframe[src*='recaptcha.net/recaptcha']:not([src*='size=invisible']):not([src*='/bframe']),"
     "textarea[name='g-recaptcha-response']",
     ""},
    {"recaptcha-script", MarkerRole::Sensor,
     "script[src*='google.com/recaptcha'],script[src*='recaptcha.net/recaptcha'],"
     "script[src*='gstatic.com/recaptcha']",
     ""},
    {"hcaptcha", MarkerRole::Widget,
     ".h-captcha,iframe[src*='hcaptcha.com']:not([src*='frame=challenge']),"
     "textarea[name='h-captcha-response']",
     ""},
    {"hcaptcha-script", MarkerRole::Sensor, "script[src*='hcaptcha.com']", ""},
    {"smartcaptcha", MarkerRole::Widget,
     ".smart-captcha,iframe[src*='smartcaptcha.yandexcloud.net'],"
     "iframe[src*='captcha-api.yandex.ru']",
     ""},
    {"smartcaptcha-script", MarkerRole::Sensor,
     "script[src*='smartcaptcha.yandexcloud.net'],script[src*='captcha-api.yandex.ru']", ""},
    // A widget of any vendor, or a site's own picture of symbols to type.
    {"captcha", MarkerRole::Widget,
     "[data-sitekey],form img[src*='captcha' i],input[name*='captcha' i]:not([type='hidden'])", ""},
    // Yandex's own check pages.
    {"yandex-captcha", MarkerRole::Check,
     ".CheckboxCaptcha,.AdvancedCaptcha,form[action*='checkcaptcha'],"
     "form[action*='showcaptcha'],img[src*='captcha.yandex.net']",
     ""},
    {"ddos-guard", MarkerRole::Check,
     "#ddg-captcha,#ddg-iframe,#ddg-l10n,[src*='/.well-known/ddos-guard/check'],"
     "[src*='/.well-known/ddos-guard/captcha'],[src*='/.well-known/ddos-guard/js-challenge'],"
     "[href*='/.well-known/ddos-guard/captcha']",
     ""},
    {"ddos-guard-sensor", MarkerRole::Sensor, "script[src*='/.well-known/ddos-guard/']", ""},
    // PerimeterX (HUMAN): the press-and-hold box and its script; its sensor.
    {"perimeterx", MarkerRole::Check,
     "#px-captcha,#px-captcha-wrapper,script[src*='captcha.px-cdn.net'],"
     "script[src*='captcha.perimeterx.net']",
     "pxCaptchaSrc"},
    {"perimeterx-sensor", MarkerRole::Sensor,
     "script[src*='perimeterx.net'],script[src*='px-cdn.net'],script[src*='px-cloud.net']", ""},
    // DataDome: the captcha's frame and script; its tag on ordinary pages.
    {"datadome", MarkerRole::Check,
     "iframe[src*='captcha-delivery.com'],script[src*='captcha-delivery.com']",
     "captcha-delivery.com"},
    {"datadome-sensor", MarkerRole::Sensor, "script[src*='datadome.co']", ""},
    // AWS WAF: the captcha and challenge actions hand their script these
    // options; its SDK also rides on ordinary pages.
    {"aws-waf", MarkerRole::Check, "script[src*='awswaf.com'][src*='captcha.js']", "gokuProps"},
    {"aws-waf-sensor", MarkerRole::Sensor, "script[src*='awswaf.com']", ""},
    // Akamai: the crypto challenge, the Bot Manager interstitial; its sensor.
    {"akamai-challenge", MarkerRole::Check,
     "#sec-cpt-if,#sec-if-container,[src*='/_sec/cp_challenge/'],[href*='/_sec/cp_challenge/']",
     "bm-verify"},
    {"akamai-sensor", MarkerRole::Sensor, "script[src*='/akam/']", ""},
    // Imperva (Incapsula): the interstitial's frame; its script on any page.
    {"incapsula", MarkerRole::Check, "iframe[src*='_Incapsula_Resource']", ""},
    {"incapsula-sensor", MarkerRole::Sensor, "script[src*='_Incapsula_Resource']", ""},
    {"kasada-sensor", MarkerRole::Sensor, "script[src$='/ips.js' i],script[src*='/ips.js?' i]",
     "KPSDK"},
    {"sucuri", MarkerRole::Check, "", "sucuri_cloudproxy_js"},
    // The cookie check of free hostings (testcookie): a cookie worked out in
    // the page, then the page again.
    {"testcookie", MarkerRole::Check, "", "slowAES.decrypt"},
    {"qrator", MarkerRole::Check, "script[src*='/__qrator/']", "__qrator"},
    {"stormwall", MarkerRole::Check, "[src*='stormwall.pro/challenge'],#sw-challenge", ""},
    {"variti", MarkerRole::Check, "script[src*='/variti/']", "variti_challenge"},
    {"servicepipe", MarkerRole::Check, "script[src*='servicepipe']", ""},
    {"vercel-checkpoint", MarkerRole::Check, "script[src*='/.well-known/vercel/security/']", ""},
    // Imperva's older bot defence (Distil): its block and captcha pages.
    {"distil", MarkerRole::Check,
     "#distilIdentificationBlock,script[src*='distil_r_captcha'],form[action*='distil_r_captcha'],"
     "[src*='/distil_r_blocked']",
     "distil_r_"},
    // Radware Bot Manager (ShieldSquare): its captcha page; its tag.
    {"radware", MarkerRole::Check, "[action*='perfdrive.com'],[src*='validate.perfdrive.com']", ""},
    {"radware-sensor", MarkerRole::Sensor, "script[src*='perfdrive.com']", ""},
    // F5's bot defence and Reblaze: the scripts their empty check pages
    // are, and which ride on their customers' ordinary pages too.
    {"f5-sensor", MarkerRole::Sensor, "script[src*='/TSPD/']", "bobcmn"},
    {"reblaze-sensor", MarkerRole::Sensor, "", "rbzns"},
    // More captcha widgets: Arkose Labs (FunCaptcha), GeeTest, Friendly
    // Captcha.
    {"arkose", MarkerRole::Widget,
     "#FunCaptcha,iframe[src*='arkoselabs.com'],iframe[src*='funcaptcha.com']", ""},
    {"arkose-script", MarkerRole::Sensor,
     "script[src*='arkoselabs.com'],script[src*='funcaptcha.com']", ""},
    {"geetest", MarkerRole::Widget, ".geetest_captcha,.geetest_holder,.geetest_panel", ""},
    {"geetest-script", MarkerRole::Sensor, "script[src*='geetest.com']", ""},
    {"friendly-captcha", MarkerRole::Widget, ".frc-captcha", ""},
    {"friendly-captcha-script", MarkerRole::Sensor, "script[src*='friendlycaptcha']", ""},
    // A page that sends its visitor on through a check.
    {"refresh-to-check", MarkerRole::Check,
     "meta[http-equiv='refresh' i][content*='challenge' i],"
     "meta[http-equiv='refresh' i][content*='captcha' i]",
     ""},
};

} // namespace quillet
