#include "command_registry/binder.h"

#include <nlohmann/json.hpp>

namespace tolvex::command_registry {

Status read_params(const types::RecordSchema& schema, const ParamReader& reader, void* record) {
  for (const auto& field : schema.fields()) TRY(reader.read(field, field.member(record)));
  return {};
}

Status ParamReader::read_whole(const types::RecordSchema& schema, void* record) const {
  return read_params(schema, *this, record);
}

Status Binder::bind_command(std::string_view name, CommandHandler handler) {
  if (!handler) return Errf("no handler given for {}", name);
  return add(Binding{std::string(name), {}, std::move(handler)});
}

Status Binder::add(Binding binding) {
  if (index_.contains(binding.name)) return Errf("{} is bound already", binding.name);
  bindings_.push_back(std::make_unique<Binding>(std::move(binding)));
  const Binding* added = bindings_.back().get();
  index_.emplace(added->name, added);
  return {};
}

const Binder::Binding* Binder::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace tolvex::command_registry
