#include "types/record_changes.h"

#include <cstddef>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvex::types {

using nlohmann::json;

namespace {

const json* id_of(const json& entry) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find("id");
  return it != entry.end() && it->is_string() ? &*it : nullptr;
}

bool same_entry(const json& a, const json& b) {
  const json* ia = id_of(a);
  const json* ib = id_of(b);
  if (ia || ib) return ia && ib && *ia == *ib;
  return a == b;
}

std::optional<std::size_t> find_entry(const json& list, const json& entry) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (same_entry(list[i], entry)) return i;
  return std::nullopt;
}

// Whether the sender put the entries it read in another order.
bool reordered(const json& base, const json& sent) {
  std::vector<const json*> read, kept;
  for (const auto& entry : base)
    if (find_entry(sent, entry)) read.push_back(&entry);
  for (const auto& entry : sent)
    if (find_entry(base, entry)) kept.push_back(&entry);
  if (read.size() != kept.size()) return true;
  for (std::size_t i = 0; i < read.size(); ++i)
    if (!same_entry(*read[i], *kept[i])) return true;
  return false;
}

// One entry changed here and perhaps elsewhere too: the fields this sender
// changed (a field it dropped included) land, another sender's stay.
json merge_entry(json held, const json& base, const json& sent) {
  if (!held.is_object() || !base.is_object() || !sent.is_object() || held == base) return sent;
  for (auto it = base.begin(); it != base.end(); ++it)
    if (!sent.contains(it.key()))
      if (auto now = held.find(it.key()); now != held.end() && *now == it.value()) held.erase(now);
  return lay_changes_over(std::move(held), base, sent);
}

json merge_list(const json& held, const json& base, const json& sent) {
  // Nobody else changed the list: the sender's list as sent, its order too.
  if (held == base) return sent;
  json out = json::array();
  for (const auto& entry : held) {
    auto in_base = find_entry(base, entry);
    auto in_sent = find_entry(sent, entry);
    if (in_base && !in_sent) continue;  // removed by this sender
    if (in_sent && !in_base)
      out.push_back(sent[*in_sent]);  // added by both
    else if (in_sent && base[*in_base] != sent[*in_sent])
      out.push_back(merge_entry(entry, base[*in_base], sent[*in_sent]));  // changed here
    else
      out.push_back(entry);
  }
  for (const auto& entry : sent) {
    if (find_entry(out, entry)) continue;
    auto in_base = find_entry(base, entry);
    if (in_base && base[*in_base] == entry) continue;  // left as read here, removed elsewhere
    out.push_back(entry);
  }
  if (!reordered(base, sent)) return out;
  // The entries the sender sent take its order in the places they hold; one
  // another sender added stays where it is.
  std::vector<const json*> in_order;
  for (const auto& entry : sent)
    if (find_entry(out, entry)) in_order.push_back(&entry);
  std::size_t next = 0;
  json ordered = json::array();
  for (const auto& entry : out) {
    if (find_entry(sent, entry) && next < in_order.size()) {
      ordered.push_back(out[*find_entry(out, *in_order[next++])]);
    } else {
      ordered.push_back(entry);
    }
  }
  return ordered;
}

json lay_value(json held, const json& base, const json& sent) {
  if (held.is_object() && base.is_object() && sent.is_object()) return lay_changes_over(std::move(held), base, sent);
  // An absent list read as empty: a list another sender started meanwhile keeps its entries.
  const json& read = base.is_null() && sent.is_array() ? json::array() : base;
  if (held.is_array() && read.is_array() && sent.is_array()) return merge_list(held, read, sent);
  return sent;
}

}  // namespace

json lay_changes_over(json held, const json& base, const json& sent) {
  if (!held.is_object() || !sent.is_object()) return sent;
  for (auto it = sent.begin(); it != sent.end(); ++it) {
    const json* was = nullptr;
    if (base.is_object())
      if (auto found = base.find(it.key()); found != base.end()) was = &*found;
    if (was && *was == it.value()) continue;
    auto now = held.find(it.key());
    if (now == held.end() || !was) {
      held[it.key()] = it.value();
    } else {
      *now = lay_value(std::move(*now), *was, it.value());
    }
  }
  return held;
}

}  // namespace tolvex::types
