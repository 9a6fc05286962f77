#include "frontend_types_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "command_registry/binder.h"
#include "types/json_codec.h"
#include "types/json_io.h"

namespace tolvex::frontend_types {
namespace {

using command_registry::Binder;
using program::EventPayload;
using types::Codec;
using types::CodecShape;
using types::Emit;
using types::FieldSchema;
using types::Presence;
using types::RecordSchema;
using types::detail::EnumOps;

// Lines longer than this are broken, one member a line.
constexpr std::size_t kLineWidth = 110;

std::string json_string(std::string_view text) { return types::to_answer_form(std::string(text)); }

bool is_identifier(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

std::string property_key(std::string_view key) { return is_identifier(key) ? std::string(key) : json_string(key); }

std::string sanitised(std::string_view name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "T");
  return out;
}

const RecordSchema& schema_of(const Codec& c) { return *static_cast<const RecordSchema*>(c.ops); }
const EnumOps& enum_of(const Codec& c) { return *static_cast<const EnumOps*>(c.ops); }

// A union inside a list needs parentheses.
std::string element_text(std::string type) { return type.find(" | ") == std::string::npos ? type : "(" + type + ")"; }

enum class Form { Answer, Params };

constexpr std::string_view kGeneratedHeader =
    "// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.\n";

// What the generated readers share. A key left out (an older daemon) or given
// with a value of another type reads as the native record's default, so an
// answer of another version never breaks the page.
constexpr std::string_view kReaderHelpers = R"(// Readers of the answers: every key is checked; one missing or of another type
// reads as the native record's default.
export type Fields = Record<string, unknown>;
export function isFields(value: unknown): value is Fields {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
export function fieldsOf(value: unknown): Fields {
  return isFields(value) ? value : {};
}
export function readStringOr<D>(value: unknown, fallback: D): string | D {
  return typeof value === "string" ? value : fallback;
}
export function readNumberOr<D>(value: unknown, fallback: D): number | D {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}
export function readBooleanOr<D>(value: unknown, fallback: D): boolean | D {
  return typeof value === "boolean" ? value : fallback;
}
export function readListOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): T[] | D {
  return Array.isArray(value) ? value.map((x: unknown) => read(x)) : fallback;
}
export function readMapOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): Record<string, T> | D {
  if (!isFields(value)) return fallback;
  // Defined, never assigned: a key "__proto__" stays a key.
  return Object.fromEntries(Object.entries(value).map(([key, x]) => [key, read(x)]));
}
)";

// The named types the commands and events use, and their TypeScript text.
class TypeTable {
 public:
  // First pass: every record and enumeration a type reaches, in the order met.
  void use(const Codec& c, Form form) {
    switch (c.shape) {
      case CodecShape::Optional:
      case CodecShape::List:
      case CodecShape::Map: use(*c.element, form); break;
      case CodecShape::Enum:
        if (!enums_.contains(&enum_of(c))) {
          enums_[&enum_of(c)];
          order_.push_back({nullptr, &enum_of(c)});
        }
        break;
      case CodecShape::Record: {
        const RecordSchema* schema = &schema_of(c);
        auto [it, fresh] = records_.try_emplace(schema);
        if (fresh) order_.push_back({schema, nullptr});
        bool& seen = form == Form::Params ? it->second.params : it->second.answer;
        if (seen) break;
        seen = true;
        use_fields(*schema, form);
        break;
      }
      default: break;
    }
  }
  // The fields of a record written in place (a command's parameters).
  void use_fields(const RecordSchema& schema, Form form) {
    for (const FieldSchema& f : schema.fields())
      if (form == Form::Params || f.emit != Emit::Never) use(f.codec(), form);
  }

  // Second pass: names, unique, in the order met.
  void name_types() {
    std::set<std::string> taken = {"Record",   "Array",     "Object",      "String",      "Number",     "Boolean",
                                   "Map",      "Set",       "Date",        "Error",       "Promise",    "Function",
                                   "Symbol",   "CommandMap", "CommandName", "COMMAND_INFO", "EventMap", "EventName",
                                   "EVENT_NAMES", "PLUGIN_COMMANDS", "Fields"};
    auto unique = [&](std::string name) {
      std::string candidate = name;
      for (int n = 2; taken.contains(candidate); ++n) candidate = name + std::to_string(n);
      taken.insert(candidate);
      return candidate;
    };
    for (const auto& [schema, ops] : order_) {
      if (ops) {
        enums_[ops] = unique(ops->type_name.empty() ? "Enum" : sanitised(ops->type_name));
        continue;
      }
      RecordUse& use = records_[schema];
      std::string base = sanitised(schema->name());
      if (use.answer && use.params && differs(*schema)) {
        use.answer_name = unique(base);
        use.params_name = unique(base + "Params");
      } else {
        std::string name = unique(base);
        if (use.answer) use.answer_name = name;
        if (use.params) use.params_name = name;
      }
    }
  }

  std::string type(const Codec& c, Form form) const { return type(c, form, false); }

  // One line per member: "key: T;", "key?: T;", "[key: string]: unknown;".
  std::vector<std::string> members(const RecordSchema& schema, Form form) const {
    return members(schema, form, false);
  }

  // "{ a: T; b?: U }", or "Record<string, never>" for none.
  std::string inline_object(const RecordSchema& schema, Form form) const {
    auto lines = members(schema, form);
    if (lines.empty()) return "Record<string, never>";
    std::string out = "{ ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += " ";
      out += i + 1 == lines.size() ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
    }
    return out + " }";
  }

  // Every named type, sorted by name.
  std::string declarations() const {
    std::map<std::string, std::string> out;
    for (const auto& [ops, name] : enums_) {
      std::vector<std::string> variants;
      for (std::size_t i = 0; i < ops->count; ++i) variants.push_back(json_string(ops->names[i]));
      std::string one = fmt::format("export type {} = {};\n", name, fmt::join(variants, " | "));
      if (variants.empty()) one = fmt::format("export type {} = never;\n", name);
      if (one.size() > kLineWidth) {
        one = fmt::format("export type {} =\n", name);
        for (std::size_t i = 0; i < variants.size(); ++i)
          one += fmt::format("  | {}{}\n", variants[i], i + 1 == variants.size() ? ";" : "");
      }
      out[name] = one;
    }
    for (const auto& [schema, use] : records_) {
      if (!use.answer_name.empty()) out[use.answer_name] = interface(use.answer_name, *schema, Form::Answer);
      if (!use.params_name.empty() && use.params_name != use.answer_name)
        out[use.params_name] = interface(use.params_name, *schema, Form::Params);
    }
    std::string text;
    for (const auto& [name, declaration] : out) text += declaration + "\n";
    return text;
  }

 private:
  struct RecordUse {
    bool answer = false;
    bool params = false;
    std::string answer_name;
    std::string params_name;
  };
  struct Met {
    const RecordSchema* record;
    const EnumOps* enumeration;
  };

  std::string interface(const std::string& name, const RecordSchema& schema, Form form) const {
    auto lines = members(schema, form);
    if (lines.empty()) return fmt::format("export type {} = Record<string, never>;\n", name);
    std::string text = fmt::format("export interface {} {{\n", name);
    for (const auto& line : lines) text += "  " + line + "\n";
    return text + "}\n";
  }

  // `neutral` names records and enumerations by identity, for comparing the
  // two forms of a record before any name exists.
  std::string type(const Codec& c, Form form, bool neutral) const {
    switch (c.shape) {
      case CodecShape::String: return "string";
      case CodecShape::Bool: return "boolean";
      case CodecShape::Integer:
      case CodecShape::Number: return "number";
      case CodecShape::Optional: {
        std::string value = type(*c.element, form, neutral);
        return value == "unknown" ? value : value + " | null";  // null is among the unknown
      }
      case CodecShape::List: return element_text(type(*c.element, form, neutral)) + "[]";
      case CodecShape::Map: return "Record<string, " + type(*c.element, form, neutral) + ">";
      case CodecShape::Enum: {
        if (neutral) return fmt::format("E{}", static_cast<const void*>(&enum_of(c)));
        return enums_.at(&enum_of(c));
      }
      case CodecShape::Record: {
        const RecordSchema* schema = &schema_of(c);
        if (neutral)
          return fmt::format("R{}{}", static_cast<const void*>(schema),
                             differs(*schema) ? (form == Form::Params ? "P" : "A") : "");
        const RecordUse& use = records_.at(schema);
        return form == Form::Params ? use.params_name : use.answer_name;
      }
      case CodecShape::JsonValue:
      case CodecShape::Custom: return "unknown";
    }
    return "unknown";
  }

  std::vector<std::string> members(const RecordSchema& schema, Form form, bool neutral) const {
    std::vector<std::string> lines;
    for (const FieldSchema& f : schema.fields()) {
      const Codec& codec = f.codec();
      bool optional = false;
      std::string type_text;
      if (form == Form::Params) {
        optional = f.presence != Presence::Required;
        type_text = type(codec, form, neutral);
      } else {
        if (f.emit == Emit::Never) continue;
        optional = f.emit == Emit::SkipNone || f.emit == Emit::SkipEmpty;
        // Left out when none, so never null when written.
        const Codec& written = f.emit == Emit::SkipNone && codec.shape == CodecShape::Optional ? *codec.element : codec;
        type_text = type(written, form, neutral);
      }
      lines.push_back(fmt::format("{}{}: {};", property_key(f.key), optional ? "?" : "", type_text));
    }
    if (schema.rest()) lines.emplace_back("[key: string]: unknown;");
    return lines;
  }

  // Whether a record reads otherwise than it is written. A record met again
  // while it is being compared counts as alike.
  bool differs(const RecordSchema& schema) const {
    auto [it, fresh] = differs_.try_emplace(&schema, 0);
    if (!fresh) return it->second == 2;
    bool result = members(schema, Form::Params, true) != members(schema, Form::Answer, true);
    differs_[&schema] = result ? 2 : 1;
    return result;
  }

  // ---- Readers ----------------------------------------------------------
 public:
  // A module for every record of the answer form, sorted by name: its reader,
  // and the value lists of the enumerations it checks.
  std::vector<ReaderFile> readers() const {
    std::map<std::string, const RecordSchema*> by_name;
    for (const auto& [schema, use] : records_)
      if (!use.answer_name.empty()) by_name[use.answer_name] = schema;
    std::vector<ReaderFile> files;
    files.push_back({"fields.generated.ts", std::string(kGeneratedHeader) + std::string(kReaderHelpers)});
    for (const auto& [name, schema] : by_name) files.push_back({name + ".generated.ts", reader_module(name, *schema)});
    return files;
  }

 private:
  // The JSON text of each field's default, and of the whole record, as the
  // record layer writes a default-constructed record.
  struct Defaults {
    std::string whole;
    std::vector<std::string> fields;
  };
  const Defaults& defaults(const RecordSchema& schema) const {
    auto [it, fresh] = defaults_.try_emplace(&schema);
    if (!fresh) return it->second;
    struct Ctx {
      const RecordSchema* schema;
      Defaults* out;
    } ctx{&schema, &it->second};
    bool known = schema.with_default(&ctx, +[](void* c, const void* record) {
      auto& [s, d] = *static_cast<Ctx*>(c);
      d->whole = types::detail::write_text(s->codec(), record, types::JsonForm::Answer);
      for (const FieldSchema& f : s->fields())
        d->fields.push_back(types::detail::write_text(f.codec(), f.in(record), types::JsonForm::Answer));
    });
    if (!known)
      for (const FieldSchema& f : schema.fields()) it->second.fields.push_back(zero(f.codec()));
    return it->second;
  }

  std::string values_name(const EnumOps& ops) const {
    std::string name = enums_.at(&ops);
    name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name + "Values";
  }

  void enums_read(const RecordSchema& schema, std::set<const EnumOps*>& out) const {
    for (const FieldSchema& f : schema.fields())
      if (f.emit != Emit::Never) enums_in(f.codec(), out);
  }
  void enums_in(const Codec& c, std::set<const EnumOps*>& out) const {
    if (c.shape == CodecShape::Enum) out.insert(&enum_of(c));
    if (c.element) enums_in(*c.element, out);
  }

  // What a default-constructed value of a codec writes, where no record
  // supplies it: a list element, a map value.
  static std::string zero(const Codec& c) {
    switch (c.shape) {
      case CodecShape::String: return "\"\"";
      case CodecShape::Bool: return "false";
      case CodecShape::Integer:
      case CodecShape::Number: return "0";
      case CodecShape::List: return "[]";
      case CodecShape::Map: return "{}";
      case CodecShape::Enum: return enum_of(c).count ? json_string(enum_of(c).names[0]) : "null";
      default: return "null";
    }
  }

  // An expression reading `v` as codec `c`: a value of another type reads
  // as `fallback` (an expression of the codec's type).
  std::string read_expr(const Codec& c, const std::string& v, const std::string& fallback) const {
    switch (c.shape) {
      case CodecShape::String: return fmt::format("readStringOr({}, {})", v, fallback);
      case CodecShape::Bool: return fmt::format("readBooleanOr({}, {})", v, fallback);
      case CodecShape::Integer:
      case CodecShape::Number: return fmt::format("readNumberOr({}, {})", v, fallback);
      case CodecShape::Enum: {
        const EnumOps& ops = enum_of(c);
        uses_.enums.insert(&ops);
        return fmt::format("({}.has({}) ? ({} as {}) : {})", values_name(ops), v, v, enums_.at(&ops), fallback);
      }
      case CodecShape::Optional: {
        // Given as null (or of another type) it is none.
        std::string inner = read_expr(*c.element, v, "null");
        return fallback == "null" ? inner : fmt::format("({} === undefined ? {} : {})", v, fallback, inner);
      }
      case CodecShape::List:
        return fmt::format("readListOr({}, (x) => {}, {})", v, element_expr(*c.element), fallback);
      case CodecShape::Map:
        return fmt::format("readMapOr({}, (x) => {}, {})", v, element_expr(*c.element), fallback);
      case CodecShape::Record: {
        const std::string& other = records_.at(&schema_of(c)).answer_name;
        uses_.records.insert(other);
        std::string read = "read" + other;
        if (fallback.empty()) return fmt::format("{}({})", read, v);
        return fmt::format("(isFields({}) ? {}({}) : {})", v, read, v, fallback);
      }
      case CodecShape::JsonValue:
      case CodecShape::Custom: break;
    }
    return fallback == "null" || fallback.empty() ? v : fmt::format("({} === undefined ? {} : {})", v, fallback, v);
  }
  // A list element or map value: one of another type is the type's own default.
  std::string element_expr(const Codec& c) const {
    if (c.shape == CodecShape::Record) return read_expr(c, "x", "");
    if (c.shape == CodecShape::JsonValue || c.shape == CodecShape::Custom) return "x";
    return read_expr(c, "x", zero(c));
  }

  // A field's value: `d` is the JSON text of its default.
  std::string field_expr(const Codec& c, const std::string& v, const std::string& d) const {
    if (c.shape == CodecShape::Record) {
      const RecordSchema& schema = schema_of(c);
      if (d == defaults(schema).whole) return read_expr(c, v, "");
      uses_.records.insert(records_.at(&schema).answer_name);
      return read_expr(c, v, fmt::format("read{}({})", records_.at(&schema).answer_name, d));
    }
    return read_expr(c, v, d);
  }

  std::string reader(const std::string& name, const RecordSchema& schema) const {
    const Defaults& d = defaults(schema);
    std::vector<std::string> always;
    std::vector<std::string> skipped;
    const auto& fields = schema.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const FieldSchema& f = fields[i];
      if (f.emit == Emit::Never) continue;
      std::string v = is_identifier(f.key) ? "o." + std::string(f.key) : fmt::format("o[{}]", json_string(f.key));
      std::string target =
          is_identifier(f.key) ? "out." + std::string(f.key) : fmt::format("out[{}]", json_string(f.key));
      bool skip = f.emit == Emit::SkipNone || f.emit == Emit::SkipEmpty;
      if (!skip) {
        always.push_back(fmt::format("{}: {},", property_key(f.key), field_expr(f.codec(), v, d.fields[i])));
        continue;
      }
      // Left out when none: stays out unless given with a value of its type.
      const Codec& written =
          f.emit == Emit::SkipNone && f.codec().shape == CodecShape::Optional ? *f.codec().element : f.codec();
      if (written.shape == CodecShape::Record) uses_.records.insert(records_.at(&schema_of(written)).answer_name);
      std::string value = written.shape == CodecShape::Record ? fmt::format("(isFields({0}) ? read{1}({0}) : undefined)", v,
                                                                          records_.at(&schema_of(written)).answer_name)
                                                              : read_expr(written, v, "undefined");
      std::string assign = schema.rest() ? fmt::format("if (x === undefined || x === null) delete {0};\n    else {0} = x;", target)
                                         : fmt::format("if (x !== undefined && x !== null) {} = x;", target);
      skipped.push_back(fmt::format("{{\n    const x = {};\n    {}\n  }}", value, assign));
    }
    std::string text = fmt::format("export function read{}(value: unknown): {} {{\n", name, name);
    text += "  const o = fieldsOf(value);\n";
    std::string head = skipped.empty() ? "return" : fmt::format("const out: {} =", name);
    if (always.empty() && !schema.rest()) {
      text += fmt::format("  {} {{}};\n", head);
    } else {
      text += fmt::format("  {} {{\n", head);
      if (schema.rest()) text += "    ...o,\n";
      for (const auto& line : always) text += "    " + line + "\n";
      text += "  };\n";
    }
    for (const auto& block : skipped) text += "  " + block + "\n";
    if (!skipped.empty()) text += "  return out;\n";
    return text + "}\n";
  }

  // The reader with what it imports: the types it names, the helpers and
  // the other records' readers it calls, and the enumerations' values it
  // checks (written here, not shared: a few names each).
  std::string reader_module(const std::string& name, const RecordSchema& schema) const {
    uses_ = {};
    const std::string body = reader(name, schema);
    std::set<std::string> types = {name};
    std::map<std::string, const EnumOps*> values;  // in name order, not the order of addresses
    for (const EnumOps* ops : uses_.enums) {
      types.insert(enums_.at(ops));
      values[values_name(*ops)] = ops;
    }
    std::vector<std::string> helpers;
    for (std::string_view helper :
         {"fieldsOf", "isFields", "readBooleanOr", "readListOr", "readMapOr", "readNumberOr", "readStringOr"})
      if (calls(body, helper)) helpers.emplace_back(helper);
    std::string text(kGeneratedHeader);
    text += fmt::format("import type {{ {} }} from \"../commands.generated\";\n", fmt::join(types, ", "));
    if (!helpers.empty()) text += fmt::format("import {{ {} }} from \"./fields.generated\";\n", fmt::join(helpers, ", "));
    for (const std::string& other : uses_.records)
      if (other != name) text += fmt::format("import {{ read{0} }} from \"./{0}.generated\";\n", other);
    text += "\n";
    for (const auto& [values_of, ops] : values) {
      std::vector<std::string> variants;
      for (std::size_t i = 0; i < ops->count; ++i) variants.push_back(json_string(ops->names[i]));
      text += fmt::format("const {}: ReadonlySet<unknown> = new Set([{}]);\n", values_of, fmt::join(variants, ", "));
    }
    if (!values.empty()) text += "\n";
    return text + body;
  }

  // Whether `text` calls the function `fn` (not one whose name ends so).
  static bool calls(std::string_view text, std::string_view fn) {
    const std::string call = std::string(fn) + "(";
    for (auto at = text.find(call); at != std::string_view::npos; at = text.find(call, at + 1))
      if (at == 0 || !is_identifier(text.substr(at - 1, 1))) return true;
    return false;
  }

  struct Uses {
    std::set<std::string> records;
    std::set<const EnumOps*> enums;
  };
  mutable Uses uses_;  // what the reader being written calls

  mutable std::map<const RecordSchema*, Defaults> defaults_;
  std::map<const RecordSchema*, RecordUse> records_;
  std::map<const EnumOps*, std::string> enums_;
  std::vector<Met> order_;
  mutable std::map<const RecordSchema*, int> differs_;  // 0 while comparing, 1 alike, 2 different
};

}  // namespace

Output write_frontend_types(const Input& input) {
  auto typed = [&](std::string_view name) -> const Binder::Binding* {
    const Binder::Binding* b = input.binder.find(name);
    return b && b->answer_kind != Binder::AnswerKind::None ? b : nullptr;
  };

  TypeTable table;
  for (const auto& entry : input.commands) {
    const Binder::Binding* b = typed(entry.name);
    if (!b) continue;
    if (b->params) table.use_fields(schema_of(b->params()), Form::Params);
    if (b->answer) table.use(b->answer(), Form::Answer);
  }
  const auto& events = input.events;
  for (const auto& e : events)
    if (e.payload == EventPayload::Typed) table.use(e.codec(), Form::Answer);
  table.name_types();

  Output out;
  std::string& t = out.text;
  t += kGeneratedHeader;
  t += fmt::format("// Regenerate with `{}`.\n", kRegenerate);
  t += fmt::format("// The answers' readers are modules of their own, in {}/.\n\n", kReadersFolder);
  t += table.declarations();
  out.readers = table.readers();

  t += "// Every command the page may invoke: its parameters and its answer to the page.\n";
  t += "export interface CommandMap {\n";
  for (const auto& entry : input.commands) {
    const Binder::Binding* b = typed(entry.name);
    std::string params = "unknown";
    std::string answer = "unknown";
    std::vector<std::string> param_lines;
    if (b) {
      if (b->params) {
        const RecordSchema& schema = schema_of(b->params());
        params = table.inline_object(schema, Form::Params);
        param_lines = table.members(schema, Form::Params);
      } else {
        params = "Record<string, never>";
      }
      switch (b->answer_kind) {
        case Binder::AnswerKind::Void: answer = "null"; break;
        case Binder::AnswerKind::Typed: answer = table.type(b->answer(), Form::Answer); break;
        default: break;
      }
      ++(b->answer_kind == Binder::AnswerKind::Free ? out.free_answer : out.typed);
    } else {
      ++out.untyped;
    }
    std::string line = fmt::format("  {}: {{ params: {}; answer: {} }};", json_string(entry.name), params, answer);
    if (line.size() <= kLineWidth || param_lines.empty()) {
      t += line + "\n";
      continue;
    }
    t += fmt::format("  {}: {{\n    params: {{\n", json_string(entry.name));
    for (const auto& member : param_lines) t += "      " + member + "\n";
    t += fmt::format("    }};\n    answer: {};\n  }};\n", answer);
  }
  t += "}\n\nexport type CommandName = keyof CommandMap;\n\n";

  t += "// daemon: the daemon serves it (a browser may call it); sync: it answers inside the dispatch call;\n";
  t += "// ok: it answers nothing but success, null in the window and {\"ok\":true} from the daemon.\n";
  t += "export const COMMAND_INFO: {\n";
  t += "  readonly [K in CommandName]: { readonly daemon: boolean; readonly sync: boolean; readonly ok: boolean };\n";
  t += "} = {\n";
  for (const auto& entry : input.commands) {
    const Binder::Binding* b = typed(entry.name);
    t += fmt::format("  {}: {{ daemon: {}, sync: {}, ok: {} }},\n", json_string(entry.name), entry.daemon, entry.sync,
                     b && b->answers_ok);
  }
  t += "};\n\n";

  t += "// Every event the native side sends to the page, with its payload.\n";
  t += "export interface EventMap {\n";
  for (const auto& e : events) {
    std::string payload = e.payload == EventPayload::Typed  ? table.type(e.codec(), Form::Answer)
                          : e.payload == EventPayload::Null ? "null"
                                                                     : "unknown";
    t += fmt::format("  {}: {};\n", json_string(e.name), payload);
  }
  t += "}\n\nexport type EventName = keyof EventMap;\n\n";
  t += "export const EVENT_NAMES: readonly EventName[] = [\n";
  for (const auto& e : events) t += fmt::format("  {},\n", json_string(e.name));
  t += "];\n\n";

  t += "// The shell's own commands the window capability grants to the page.\n";
  t += "export const PLUGIN_COMMANDS: readonly string[] = [\n";
  for (const auto& name : input.plugin_commands) t += fmt::format("  {},\n", json_string(name));
  t += "];\n";
  return out;
}

}  // namespace tolvex::frontend_types
