// The desktop as the program uses it: GIO's default handlers and libcanberra.
#pragma once

#include "runs/ports.h"

#include <canberra.h>
#include <giomm/application.h>

namespace quillet {

class GnomeDesktop : public Desktop {
public:
    // Notifications go out in the name of `app`.
    explicit GnomeDesktop(Glib::RefPtr<Gio::Application> app) : app_(std::move(app)) {}
    ~GnomeDesktop() override;
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    void open_uri(const std::string& uri) override;
    void play_sound(const std::filesystem::path& file) override;
    void stop_sound() override;
    void notify(const std::string& text) override;

private:
    Glib::RefPtr<Gio::Application> app_;
    ca_context* sound_ = nullptr; // made on first use
};

} // namespace quillet
