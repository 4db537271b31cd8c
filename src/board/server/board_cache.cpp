#include "board/server/board_cache.h"

#include <algorithm>

namespace rv::board {

std::shared_ptr<const std::string> BoardCache::find(const std::string& key, int64_t version) const {
    std::lock_guard lock(m_);
    auto it = kept_.find(key);
    if (it == kept_.end() || it->second.version != version) return nullptr;
    return it->second.body;
}

void BoardCache::keep(const std::string& key, int64_t version, std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(m_);
    auto it = kept_.find(key);
    if (it != kept_.end()) {
        // Two reads of one board at once: the one under the later counter stays.
        if (it->second.version <= version) it->second = {version, std::move(shared)};
        return;
    }
    // Full: start again rather than keep track of which answers are asked for most.
    if (kept_.size() >= most_) kept_.clear();
    kept_.emplace(key, Kept{version, std::move(shared)});
}

size_t BoardCache::size() const {
    std::lock_guard lock(m_);
    return kept_.size();
}

int64_t BoardVersions::of(const std::string& scene) const {
    std::lock_guard lock(m_);
    auto it = versions_.find(scene);
    return it == versions_.end() ? 0 : it->second;
}

void BoardVersions::take(const Reading& reading) {
    std::lock_guard lock(m_);
    for (auto& [scene, version] : reading) {
        auto& kept = versions_[scene];
        kept = std::max(kept, version);
    }
}

}  // namespace rv::board
