// What a service page may do in the view, and what becomes of a page that
// does too much: none of it may wait for a person, put a window in front of
// the user, reach the desktop or hold up the next page.
#include "base/utf.h"
#include "texts/page_texts.h"
#include "webkit/proxy_exit.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <memory>
#include <utility>

namespace quillet {

namespace {

// How long a given-up page's process has to answer before it is ended.
constexpr guint kProbeMilliseconds = 1000;

std::string scheme_of(const std::string& uri) {
    const std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(uri.c_str()), &g_free);
    std::string lower = scheme ? scheme.get() : "";
    for (char& ch : lower)
        ch = g_ascii_tolower(ch);
    return lower;
}

} // namespace

void WebView::ConnectPageRules() {
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&WebView::script_dialog), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(&WebView::authenticate), this);
    g_signal_connect(view_, "print", G_CALLBACK(&WebView::print), this);
}

int WebView::script_dialog(WebKitWebView*, gpointer d, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    auto* dialog = static_cast<WebKitScriptDialog*>(d);
    FromC([&] {
        // Answered here and now: the engine would otherwise draw the dialog
        // over the page and hold the page's process until someone answers.
        std::u16string note;
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            note = u"alert";
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            note = u"confirm";
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            webkit_script_dialog_prompt_set_text(dialog, "");
            note = u"prompt";
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            note = u"leave page";
            break;
        }
        c->OnPageNote.Emit(c->current_, note);
    });
    return TRUE;
}

int WebView::authenticate(WebKitWebView*, gpointer r, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    auto* request = static_cast<WebKitAuthenticationRequest*>(r);
    // A proxy that asks is never answered: the load fails for it.
    if (c->exit_->Authenticate(request))
        return TRUE;
    // No login box: the load goes on without credentials, and the page's
    // own answer (typically 401) is the visit.
    webkit_authentication_request_authenticate(request, nullptr);
    FromC([&] { c->OnPageNote.Emit(c->current_, u"login"); });
    return TRUE;
}

int WebView::print(WebKitWebView*, gpointer, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    FromC([&] { c->OnPageNote.Emit(c->current_, u"print"); });
    return TRUE; // no print dialog, ever
}

bool WebView::Allowed(const std::string& uri) const {
    const std::string scheme = scheme_of(uri);
    if (scheme == "http" || scheme == "https" || uri == "about:blank" || uri == "about:srcdoc" ||
        uri == kNoteUrl)
        return true;
    // The program's own request (the start page, a template the user wrote)
    // goes where it was sent; a page does not send the view there.
    return request_.stage != Request::Stage::Committed && AskedFor(uri);
}

int WebView::decide_policy(WebKitWebView*, GObject* decision, int type, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    bool handled = false;
    FromC([&] {
        switch (static_cast<WebKitPolicyDecisionType>(type)) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string address = uri ? uri : "";
            const bool redirect = webkit_navigation_action_is_redirect(action);
            if (c->Allowed(address)) {
                c->Deciding(address, redirect);
                return;
            }
            // mailto:, tel:, magnet:, file: and the like never reach the
            // desktop, and a service never opens the program's own pages.
            const std::string scheme = scheme_of(address);
            if (redirect && c->Deciding(address, true))
                c->refused_scheme_ = scheme; // the request fails there
            c->OnPageNote.Emit(c->current_, from_utf8(scheme) + u": refused");
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            handled = true;
            return;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // A page gets no window of its own, script or click alike; the
            // link does not take this view elsewhere either.
            c->OnPageNote.Emit(c->current_, u"new window: refused");
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            handled = true;
            return;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // What the view cannot show would become a download into the
            // user's folders; services are only looked at.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response))
                c->exit_->Responded(webkit_response_policy_decision_get_response(response));
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                return;
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            handled = true;
            return;
        }
        }
    });
    return handled;
}

void WebView::GiveUp() {
    DropCheck();
    webkit_web_view_stop_loading(view_);
    if (probe_)
        return;
    if (!webkit_web_view_get_is_web_process_responsive(view_))
        return EndProcess();
    // A script that never yields holds its process, and every later page of
    // this view would wait behind it: a question the process answers at
    // once tells whether it still runs.
    probe_ = g_cancellable_new();
    webkit_web_view_evaluate_javascript(view_, "0", -1, "quillet-probe", nullptr, probe_,
                                        &WebView::probe_answered, this);
    probe_timer_ = g_timeout_add(kProbeMilliseconds, &WebView::probe_timed_out, this);
}

void WebView::probe_answered(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value)
        g_object_unref(value);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error)
        g_error_free(error);
    if (cancelled)
        return; // the probe was ended (and its view may be gone)
    auto* c = static_cast<WebView*>(self);
    FromC([&] { c->EndProbe(true); });
}

int WebView::probe_timed_out(gpointer self) {
    auto* c = static_cast<WebView*>(self);
    c->probe_timer_ = 0;
    FromC([&] { c->EndProbe(false); });
    return G_SOURCE_REMOVE;
}

void WebView::EndProbe(bool answered) {
    if (probe_timer_)
        g_source_remove(std::exchange(probe_timer_, 0));
    GCancellable* probe = std::exchange(probe_, nullptr);
    g_cancellable_cancel(probe);
    g_object_unref(probe);
    if (!answered)
        EndProcess();
    Release();
}

void WebView::EndProcess() {
    OnPageNote.Emit(current_, u"process ended");
    webkit_web_view_terminate_web_process(view_);
}

void WebView::web_process_terminated(WebKitWebView*, int reason, gpointer self) {
    // The page is gone and will never finish; the next Load starts a new
    // web process.
    auto* c = static_cast<WebView*>(self);
    FromC([&] {
        const LoadId lost = c->request_.id ? std::exchange(c->request_, {}).id : c->current_;
        std::u16string_view why = texts::kPageProcessEnded;
        switch (static_cast<WebKitWebProcessTerminationReason>(reason)) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            why = texts::kPageProcessCrashed;
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            why = texts::kPageOutOfMemory;
            break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            why = texts::kPageUnresponsive;
            break;
        }
        c->OnLoadError.Emit(lost, std::u16string(why), false);
        c->first_page_ended_ = true;
        c->Release();
    });
}

} // namespace quillet
