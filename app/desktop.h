// The desktop as the program uses it: GIO's default handlers and libcanberra.
#pragma once

#include "runs/ports.h"

#include <canberra.h>

namespace quillet {

class GnomeDesktop : public Desktop {
public:
    GnomeDesktop() = default;
    ~GnomeDesktop() override;
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    void open_uri(const std::string& uri) override;
    void play_sound(const std::filesystem::path& file) override;
    void stop_sound() override;

private:
    ca_context* sound_ = nullptr; // made on first use
};

} // namespace quillet
