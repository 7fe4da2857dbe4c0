#include "webkit/web_context.h"

namespace quillet {

namespace {

// A download never gets a destination: pages that services serve are only
// looked at, and WebKit would otherwise write them into the user's download
// folder (and, for a name that exists there, remove the file it found).
gboolean refuse_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE; // no other handler picks a destination
}

// Should one get past that, it stops as soon as it has a file.
void cancel_download(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
    g_signal_connect(download, "created-destination", G_CALLBACK(cancel_download), nullptr);
}

// Every permission a page asks for is refused: geolocation, notifications,
// camera, microphone, clipboard, pointer lock and whatever comes next.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// A page asking what it would be allowed hears "denied", not "ask".
gboolean answer_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

} // namespace

WebKitWebContext* NewWebContext() {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    if (c) {
        // Before the context's first view: it starts the processes.
        webkit_web_context_set_sandbox_enabled(c, TRUE);
        g_signal_connect(c, "download-started", G_CALLBACK(download_started), nullptr);
    }
    return c;
}

WebKitWebContext* SharedWebContext() {
    static WebKitWebContext* context = NewWebContext();
    return context;
}

void RestrictView(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission), nullptr);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(answer_permission_query), nullptr);
}

} // namespace quillet
