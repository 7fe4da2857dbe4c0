#include "app/desktop.h"

#include <giomm/appinfo.h>
#include <giomm/notification.h>
#include <glibmm/error.h>

namespace quillet {

namespace {
constexpr std::uint32_t kSoundId = 1;
}

GnomeDesktop::~GnomeDesktop() {
    if (sound_)
        ca_context_destroy(sound_);
}

void GnomeDesktop::open_uri(const std::string& uri) {
    try {
        Gio::AppInfo::launch_default_for_uri(uri);
    } catch (const Glib::Error&) {
        // Nothing to open it with: the desktop's business, not reported.
    }
}

void GnomeDesktop::notify(const std::string& text) {
    auto notification = Gio::Notification::create("Quillet");
    notification->set_body(text);
    // Without a notification service the desktop shows nothing; no error.
    app_->send_notification("run-end", notification);
}

void GnomeDesktop::play_sound(const std::filesystem::path& file) {
    if (!sound_ && ca_context_create(&sound_) != CA_SUCCESS) {
        sound_ = nullptr;
        return;
    }
    const std::string path = std::filesystem::absolute(file).string();
    // No sound device or no file: no error for the program.
    ca_context_play(sound_, kSoundId, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
}

void GnomeDesktop::stop_sound() {
    if (sound_)
        ca_context_cancel(sound_, kSoundId);
}

} // namespace quillet
