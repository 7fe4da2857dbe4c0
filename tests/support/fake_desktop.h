// The desktop, stood in for: what it is asked, recorded.
#pragma once

#include "runs/ports.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::testing {

// Records each request as text and carries none of them out; links and sounds share one ordered
// list, while notifications have their own.
class FakeDesktop : public Desktop {
public:
    std::vector<std::string> events;
    void open_uri(const std::string& uri) override { events.push_back("open " + uri); }
    void play_sound(const std::filesystem::path& file) override {
        // Keeps only the file name: "sounds/done.wav" is recorded as "play done.wav".
        events.push_back("play " + file.filename().string());
    }
    void stop_sound() override { events.push_back("stop"); }
    void notify(const std::string& text) override { notifications.push_back(text); }
    std::vector<std::string> notifications;
};

} // namespace quillet::testing
