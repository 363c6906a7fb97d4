// Values kept by the SQL text they belong to, most recently used first; past
// the capacity the least recently used one goes.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace qen::db {

template <class V>
class TextCache {
public:
  explicit TextCache(size_t capacity) : FCapacity(capacity) {}

  // The value of that text, or null.
  V* Find(const std::string& text) {
    auto it = FIndex.find(text);
    if (it == FIndex.end()) return nullptr;
    FItems.splice(FItems.begin(), FItems, it->second);
    return &FItems.front().second;
  }
  V& Add(const std::string& text, V value) {
    Remove(text);
    FItems.emplace_front(text, std::move(value));
    FIndex[text] = FItems.begin();
    while (FItems.size() > FCapacity) {
      FIndex.erase(FItems.back().first);
      FItems.pop_back();
    }
    return FItems.front().second;
  }
  void Remove(const std::string& text) {
    auto it = FIndex.find(text);
    if (it == FIndex.end()) return;
    FItems.erase(it->second);
    FIndex.erase(it);
  }
  void Clear() {
    FIndex.clear();
    FItems.clear();
  }
  size_t Count() const { return FItems.size(); }

private:
  using Entry = std::pair<std::string, V>;
  size_t FCapacity;
  std::list<Entry> FItems;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> FIndex;
};

}  // namespace qen::db
