// A bare WebKitGTK view showing one page: `bare_view URI`. The start-up
// benchmark runs it beside Quillet.
#include "bare_webview.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2)
        return 2;
    webkit_web_view_load_uri(quillet::bench::make_bare_view(), argv[1]);
    gtk_main();
    return 0;
}
