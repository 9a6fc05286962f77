// The record engine: drives a RecordSchema's field table over both readers
// (object and array forms) and all writers.

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "types/json_codec.h"
#include "types/json_io.h"
#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::types {

namespace {

using json = nlohmann::json;


// ops holds the schema's own address, put there by the RecordSchema constructor, so this cast is
// valid for record codecs alone.
const RecordSchema& schema_of(const Codec& c) { return *static_cast<const RecordSchema*>(c.ops); }

// Empty slots after the last member: defaults stay, nullable optionals stay
// none (the record was reset), required fields fail with the first one.
ReadStatus settle(const RecordSchema& schema, const std::vector<char>& filled) {
  const auto& fields = schema.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!filled[i] && fields[i].presence == Presence::Required) return read_failure(missing_field(fields[i].key));
  }
  return {};
}

// Reads members until the object ends; record_read_text has stepped over the opening brace and
// closes the object afterwards. Fields are filled as their keys come, so a failure halfway leaves
// the record reset and partly filled.
ReadStatus read_record_object(const RecordSchema& schema, TextReader& r, void* out) {
  schema.reset(out);
  const auto& fields = schema.fields();
  // One flag per field, not per key: a key and its alias share an index, so having both counts as
  // a duplicate.
  std::vector<char> filled(fields.size(), 0);
  bool first = true;
  for (;;) {
    auto key = r.next_key(first);
    if (!key) return read_failure(key.error());
    // No key here means the object has ended, which is not the same as a key that is the empty
    // string.
    if (!*key) break;
    int index = schema.find(**key);
    if (index < 0) {
      // An undeclared key is kept in the rest() member when the record has one; otherwise its
      // value is skipped. Repeats of such a key are refused only where the keys are kept.
      TRY(r.expect_colon());
      if (const FieldSchema* rest = schema.rest()) {
        auto& extra = *static_cast<ExtraKeys*>(rest->in(out));
        if (extra.contains(**key)) return read_failure(duplicate_field(**key));
        // Parsed into a local first, so a value that fails to parse adds nothing to extra.
        nlohmann::json value;
        TRY(r.parse_any(value));
        extra.emplace(std::move(**key), std::move(value));
      } else {
        TRY(r.skip_value());
      }
      continue;
    }
    if (filled[static_cast<std::size_t>(index)]) return read_failure(duplicate_field(fields[static_cast<std::size_t>(index)].key));
    TRY(r.expect_colon());
    const FieldSchema& f = fields[static_cast<std::size_t>(index)];
    const Codec& codec = f.codec();
    TRY(codec.read_text(codec, r, f.in(out)));
    filled[static_cast<std::size_t>(index)] = 1;
  }
  return settle(schema, filled);
}

ReadStatus read_record_array(const RecordSchema& schema, TextReader& r, void* out) {
  schema.reset(out);
  bool first = true;
  // A short array fails at the position of the first missing field without a
  // default, not at its own length: defaulted fields before it count.
  std::size_t position = 0;
  for (const FieldSchema& f : schema.fields()) {
    auto has = r.has_next_element(first);
    if (!has) return read_failure(has.error());
    if (!*has) {
      // Stricter than settle(): here any presence other than Default fails. For OpenAppTarget,
      // ["a"] fails at position 1, the label, against "struct OpenAppTarget with 6 elements".
      if (f.presence != Presence::Default) return read_failure(invalid_length(position, schema.array_text()));
      ++position;
      // No early exit: a later field may still lack a default, so the remaining fields are checked
      // as well.
      continue;
    }
    const Codec& codec = f.codec();
    TRY(codec.read_text(codec, r, f.in(out)));
    ++position;
  }
  // Elements beyond the last field are not read here; they are left for close_array() in
  // record_read_text.
  return {};
}

ReadStatus record_read_text(const Codec& c, TextReader& r, void* out) {
  const RecordSchema& schema = schema_of(c);
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  ReadStatus ret;
  if (*peek == '[' || *peek == '{') {
    // Bounds the nesting depth, so deeply nested input ends in an error instead of using up the
    // stack. When enter() fails, leave() is not called.
    if (!r.enter()) return read_failure(r.error_here("recursion limit exceeded"));
    r.advance();
    bool is_array = *peek == '[';
    ret = is_array ? read_record_array(schema, r, out) : read_record_object(schema, r, out);
    // Runs after a failed read as well, so that each successful enter() has its leave().
    r.leave();
    auto end = is_array ? r.close_array() : r.close_object();
    // The first error wins: a failed close counts only when the body was read well.
    if (ret && !end) ret = end;
  } else {
    ret = read_failure(r.type_mismatch(c.expecting));
  }
  if (!ret) return read_failure(r.with_position(ret.error()));
  return {};
}

// Reads from an already parsed value. Members come in key order, so of two bad members the one
// with the smaller key is reported, where the text reader reports the one written first.
ReadStatus record_read_value(const Codec& c, const json& v, void* out) {
  const RecordSchema& schema = schema_of(c);
  const auto& fields = schema.fields();
  if (v.is_object()) {
    schema.reset(out);
    std::vector<char> filled(fields.size(), 0);
    // The parsed object visits its members in ascending byte order of keys.
    for (auto it = v.begin(); it != v.end(); ++it) {
      int index = schema.find(it.key());
      if (index < 0) {
        if (const FieldSchema* rest = schema.rest())
          static_cast<ExtraKeys*>(rest->in(out))->insert_or_assign(it.key(), it.value());
        continue;
      }
      const FieldSchema& f = fields[static_cast<std::size_t>(index)];
      // Only a key and its alias can meet here twice.
      if (filled[static_cast<std::size_t>(index)]) return read_failure(duplicate_field(f.key));
      const Codec& codec = f.codec();
      TRY(codec.read_value(codec, it.value(), f.in(out)));
      filled[static_cast<std::size_t>(index)] = 1;
    }
    return settle(schema, filled);
  }
  if (v.is_array()) {
    schema.reset(out);
    const std::size_t length = v.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const FieldSchema& f = fields[i];
      // Length is checked field by field, so a bad element before the gap is reported ahead of the
      // missing one.
      if (i >= length) {
        if (f.presence != Presence::Default) return read_failure(invalid_length(i, schema.array_text()));
        continue;
      }
      const Codec& codec = f.codec();
      TRY(codec.read_value(codec, v[i], f.in(out)));
    }
    // Checked last: with 6 fields and 7 elements, the first 6 of them good, the error names length
    // 7.
    if (length > fields.size()) return read_failure(invalid_length(length, "fewer elements in array"));
    return {};
  }
  // The record is not reset on this path, so it keeps what it held.
  return read_failure(invalid_type(found_text(v), c.expecting));
}

// Whether a writer of this form leaves the field out, and whether it masks it.
enum class Emitted { Skip, Null, Value };

Emitted emitted(const FieldSchema& f, const Codec& codec, const void* member, bool file_form) {
  switch (f.emit) {
    case Emit::Always: return Emitted::Value;
    case Emit::Never: return Emitted::Skip;
    // A codec without an is_none test cannot tell, so its field is written; SkipEmpty treats a
    // missing is_empty the same way.
    case Emit::SkipNone: return codec.is_none && codec.is_none(codec, member) ? Emitted::Skip : Emitted::Value;
    case Emit::SkipEmpty: return codec.is_empty && codec.is_empty(codec, member) ? Emitted::Skip : Emitted::Value;
    // In the file form the key stays with null for its value; other forms get the member's value.
    case Emit::NullInFile: return file_form ? Emitted::Null : Emitted::Value;
  }
  return Emitted::Value;
}

// Writes the declared fields in table order, then the rest() keys in the order of their map.
void record_write(const Codec& c, JsonWriter& w, const void* in) {
  const RecordSchema& schema = schema_of(c);
  const bool file_form = w.form() == JsonForm::File;
  w.begin_object();
  for (const FieldSchema& f : schema.fields()) {
    const Codec& codec = f.codec();
    const void* member = f.in(in);
    switch (emitted(f, codec, member, file_form)) {
      case Emitted::Skip: break;
      case Emitted::Null:
        w.key(f.key);
        w.null_value();
        break;
      case Emitted::Value:
        w.key(f.key);
        codec.write(codec, w, member);
        break;
    }
  }
  if (const FieldSchema* rest = schema.rest()) {
    const Codec& codec = detail::json_value_codec();
    for (const auto& [key, value] : *static_cast<const ExtraKeys*>(rest->in(in))) {
      // find() knows aliases too, so an extra key equal to an alias is dropped here; written out,
      // it would be read back into the field.
      if (schema.find(key) >= 0) continue;  // a declared key is the field's alone
      w.key(key);
      codec.write(codec, w, &value);
    }
  }
  w.end_object();
}

void record_to_value(const Codec& c, const void* in, json& out) {
  const RecordSchema& schema = schema_of(c);
  out = json::object();
  for (const FieldSchema& f : schema.fields()) {
    const Codec& codec = f.codec();
    const void* member = f.in(in);
    // The file form is passed as false, so a NullInFile field goes in with its value, not as null.
    if (emitted(f, codec, member, false) == Emitted::Skip) continue;
    json value;
    codec.to_value(codec, member, value);
    out[std::string(f.key)] = std::move(value);
  }
  if (const FieldSchema* rest = schema.rest()) {
    for (const auto& [key, value] : *static_cast<const ExtraKeys*>(rest->in(in)))
      if (!out.contains(key)) out[key] = value;
  }
}

// A schema that cannot work: found by the first test that reads the record.
[[noreturn]] void bad_flat_member(std::string_view record, std::string_view what) {
  ::tolvex::detail::must_failed(fmt::format("a flat member of {} {}", record, what), "flat()", __FILE__, __LINE__);
}

// The table with every flat member replaced by its record's fields, each
// reached through the member.
std::vector<FieldSchema> with_flat_members(std::string_view name, std::vector<FieldSchema> fields) {
  if (std::ranges::none_of(fields, &FieldSchema::flat)) return fields;
  std::vector<FieldSchema> out;
  for (const FieldSchema& f : fields) {
    if (!f.flat) {
      out.push_back(f);
      continue;
    }
    const Codec& codec = f.codec();
    // The RecordSchema constructor gives its codec this reader, so the function pointer tells a
    // record from other codecs.
    if (codec.read_text != &record_read_text) bad_flat_member(name, "is no record");
    // Works on copies, so the inner record's own schema is unchanged. The outer pointers lead from
    // the parent to the member, and the field's own access then starts from there.
    for (FieldSchema inner : schema_of(codec).fields()) {
      // A field has room for one outer member, so flattening goes one level deep.
      if (inner.outer) bad_flat_member(name, "holds a flat member of its own");
      inner.outer = f.member;
      inner.couter = f.cmember;
      out.push_back(inner);
    }
  }
  std::vector<std::string_view> keys;
  for (const FieldSchema& f : out) keys.push_back(f.key);
  // Sorting puts equal keys side by side: id, name, id becomes id, id, name, and adjacent_find
  // meets the pair.
  std::ranges::sort(keys);
  if (std::ranges::adjacent_find(keys) != keys.end()) bad_flat_member(name, "repeats a key of its parent");
  return out;
}

// The undeclared keys' member, taken out of the table the readers walk.
std::optional<FieldSchema> take_rest_member(std::string_view record, std::vector<FieldSchema>& fields) {
  std::optional<FieldSchema> rest;
  for (auto it = fields.begin(); it != fields.end();) {
    if (!it->rest) {
      ++it;
      continue;
    }
    if (rest) ::tolvex::detail::must_failed(fmt::format("{} has two rest() members", record), "rest()", __FILE__, __LINE__);
    rest = *it;
    // erase() returns the next position, hence no step forward on this path. The other fields keep
    // their order, which the array form relies on.
    it = fields.erase(it);
  }
  return rest;
}

}  // namespace

RecordSchema::RecordSchema(std::string_view name, std::vector<FieldSchema> fields, void (*reset)(void*),
                           void (*with_default)(void*, DefaultVisitor))
    : name_(name), reset_(reset), with_default_(with_default) {
  // The order of these steps matters. The rest() member goes first, so that it takes no array
  // position and no key. Flat members are expanded before the count and the key indexes below,
  // which refer to the final table: three members, one of them flat with 4 fields, give 6
  // elements.
  rest_field_ = take_rest_member(name, fields);
  fields_ = with_flat_members(name, std::move(fields));
  array_text_ = fmt::format("struct {} with {} elements", name_, fields_.size());
  sorted_keys_.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    sorted_keys_.emplace_back(fields_[i].key, static_cast<int>(i));
    for (std::string_view alias : fields_[i].aliases) {
      // An empty alias is left out, or the key "" would find this field.
      if (!alias.empty()) sorted_keys_.emplace_back(alias, static_cast<int>(i));
    }
  }
  // find() does a binary search and would miss keys in an unsorted table.
  std::sort(sorted_keys_.begin(), sorted_keys_.end());
  codec_.expecting = fmt::format("struct {}", name_);
  codec_.read_text = &record_read_text;
  codec_.read_value = &record_read_value;
  codec_.write = &record_write;
  codec_.to_value = &record_to_value;
  // Ties the codec to this object. A member-by-member copy of the schema would still carry the old
  // address, so a schema must stay where it was built while its codec is in use.
  codec_.ops = this;
  codec_.shape = CodecShape::Record;
}

// Returns the field's position in the table, or -1. With WorkspaceGroup the sorted keys are
// copiesFolder, id, name, sortOrder: "name" gives 1, its place in the table, while "label" lands
// on "name", does not match and gives -1. Case counts.
int RecordSchema::find(std::string_view key) const {
  auto it = std::lower_bound(sorted_keys_.begin(), sorted_keys_.end(), key,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it != sorted_keys_.end() && it->first == key) return it->second;
  return -1;
}

}  // namespace tolvex::types
