/*
 * Gives each template its line, files list places into lines, and turns a line's front pair into a
 * candidate. A line's id is its index in lines_, and both maps and line_of_place_ hold such ids.
 */
#include "engine/work_lines.h"

namespace quillet {

std::pair<std::uint32_t, bool> WorkLines::LineFor(const std::u16string& service_template,
                                                  const std::string& host, std::size_t from) {
    const auto next = static_cast<std::uint32_t>(lines_.size());
    // The map keeps next only for a key it lacks: with 3 lines, a known key gives 0 to 2 and a new
    // one 3.
    const std::uint32_t line = host.empty()
                                   ? by_template_.try_emplace(service_template, next).first->second
                                   : by_host_.try_emplace(host, next).first->second;
    if (line != next)
        return {line, false};
    WorkLine made;
    made.domain = from;
    made.by_template = host.empty();
    lines_.push_back(std::move(made));
    return {line, true};
}

void WorkLines::Place(std::size_t place, std::uint32_t line) {
    // Services stay ascending only if places are given in list order.
    lines_[line].services.push_back(place);
    line_of_place_[place] = line;
}

Candidate WorkLines::Head(std::uint32_t id, const Interned<std::string>& hosts) const {
    const WorkLine& line = lines_[id];
    Candidate next;
    next.line = id;
    next.walks = true;
    next.gated = line.by_template;
    // With nothing queued the walk must have a pair left: WalkPair checks no bounds.
    if (line.queued.empty()) {
        next.key = WalkPair(line);
        return next;
    }
    const QueuedPair& queued = line.queued.front();
    next.key = queued.key;
    next.attempt = queued.attempt;
    next.second_text = queued.text;
    if (queued.host != kNoId)
        next.host = hosts[queued.host];
    return next;
}

void WorkLines::Clear() {
    lines_.clear();
    by_host_.clear();
    by_template_.clear();
}

} // namespace quillet
