// JSON as the host writes it. Values keep their keys in insertion order, so that records come out
// in field order; `table` builds the small key tables of the API with their keys in ascending
// byte order, and `list` writes an empty list as null.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace folvan {

using json = nlohmann::ordered_json;

// An object whose keys are sorted in byte order, whatever order they are given in.
inline json table(std::map<std::string, json> entries) {
  json out = json::object();
  for (auto& [k, v] : entries) out[k] = std::move(v);
  return out;
}

// A list, or null when it is empty.
template <class T> json list(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  json out = json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace folvan
