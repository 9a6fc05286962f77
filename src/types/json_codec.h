#pragma once
// The record layer: how a C++ value reads from JSON and writes to JSON.
//
// Every type that crosses JSON has a Codec, a small table of functions for both
// readers (JSON text, with positions in failure texts; parsed nlohmann
// values) and for the writers (text in the file or answer layout; parsed value).
// Codecs exist for strings, booleans, integers of every width, doubles, free
// JSON values, std::optional, std::vector, enumerations with EnumTraits and
// records with RecordTraits. A record declares its field table once:
//
//   struct Group { std::string id; std::optional<std::uint32_t> sort_order; };
//   TOLVEX_DECLARE_RECORD(Group);                       // in the header
//
//   const tolvex::types::RecordSchema& tolvex::types::RecordTraits<Group>::schema() {
//     static const RecordSchema schema = make_record_schema<Group>("Group", {
//         field<&Group::id>("id", Presence::Required),
//         field<&Group::sort_order>("sortOrder"),
//     });
//     return schema;
//   }
//
// and then reads and writes through the functions of types/json_io.h. Defaults
// are the record's default member initialisers: an absent field keeps the
// value a default-constructed record has. Keys must be string literals (the
// table keeps views of them). Members of a record may be records, lists, maps,
// optionals and enumerations in any nesting; a member record may also be
// written flat, its keys among its parent's (flat()).
//
// A type that reads by rules of its own (a lenient enumeration, say) gets a
// hand-written codec: specialise CodecFor<X> with a get() that returns a Codec
// filled with functions over TextReader (types/json_text_reader.h) and
// JsonWriter (types/json_writer.h); see WorkspaceSessionAttributionMode.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::types {

class TextReader;
class JsonWriter;

// A reading failure. line 0 means "no position yet"; the text reader adds one.
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};
using ReadStatus = std::expected<void, ReadError>;
inline std::unexpected<ReadError> read_failure(ReadError e) { return std::unexpected<ReadError>(std::move(e)); }

// What a codec reads and writes, for walkers of the schemas (the front end's
// generated types): `ops` and `element` mean what the shape says.
enum class CodecShape : std::uint8_t {
  Custom,    // hand-written: its own rules, nothing to walk
  String,
  Bool,
  Integer,
  Number,    // a double
  JsonValue,  // any JSON value, held unchanged
  Optional,  // element: the value
  List,      // element: the element
  Map,       // element: the value; keys are strings
  Enum,      // ops: detail::EnumOps
  Record,    // ops: the RecordSchema
};

// How one C++ type reads and writes. Built once per type, never copied around.
struct Codec {
  // The {expected} text of failure messages: "a string", "u16", "struct X".
  std::string expecting;
  ReadStatus (*read_text)(const Codec&, TextReader&, void* out) = nullptr;
  ReadStatus (*read_value)(const Codec&, const nlohmann::json&, void* out) = nullptr;
  void (*write)(const Codec&, JsonWriter&, const void* in) = nullptr;
  void (*to_value)(const Codec&, const void* in, nlohmann::json& out) = nullptr;
  bool (*is_none)(const Codec&, const void* in) = nullptr;   // set for optionals
  bool (*is_empty)(const Codec&, const void* in) = nullptr;  // set for lists
  const Codec* element = nullptr;              // an optional's value, a list's element
  const void* ops = nullptr;                   // shape data: container ops, enum names, record schema
  // Last, so that hand-written codecs (aggregates of the functions above) stay Custom.
  CodecShape shape = CodecShape::Custom;
};

// Specialised for every JSON-capable type; get() returns its codec.
template <class T>
struct CodecFor;

template <class T>
const Codec& codec_of() {
  return CodecFor<T>::get();
}

namespace detail {
const Codec& string_codec();
const Codec& bool_codec();
const Codec& u8_codec();
const Codec& u16_codec();
const Codec& u32_codec();
const Codec& u64_codec();
const Codec& i8_codec();
const Codec& i16_codec();
const Codec& i32_codec();
const Codec& i64_codec();
const Codec& f64_codec();
const Codec& json_value_codec();

struct OptionalOps {
  bool (*has_value)(const void*);
  void* (*emplace)(void*);  // a fresh, default-constructed value
  void (*reset)(void*);
  const void* (*get)(const void*);
};
Codec make_optional_codec(const Codec& inner, const OptionalOps* ops);

struct ListOps {
  std::size_t (*size)(const void*);
  const void* (*at)(const void*, std::size_t);
  void (*clear)(void*);
  void* (*emplace_back)(void*);  // a fresh, default-constructed element
};
Codec make_list_codec(const Codec& element, const ListOps* ops);

struct MapOps {
  std::size_t (*size)(const void*);
  // Calls fn(ctx, key, value) for every entry in key order.
  void (*for_each)(const void* map, void* ctx, void (*fn)(void* ctx, const std::string& key, const void* value));
  void (*clear)(void*);
  void* (*slot)(void* map, const std::string& key);  // a fresh value under key (replacing any)
};
Codec make_map_codec(const Codec& value, const MapOps* ops);

struct EnumOps {
  const std::string_view* names;  // variant strings in declaration order
  std::size_t count;
  std::size_t (*get)(const void*);
  void (*set)(void*, std::size_t);
  std::string_view type_name;  // the enumeration's own name, without namespaces
};

// The unqualified name of a type, as the compiler spells it.
template <class T>
constexpr std::string_view type_name() {
  std::string_view text = __PRETTY_FUNCTION__;  // "... [with T = ns::Name; ...]"
  auto start = text.find("T = ");
  if (start == std::string_view::npos) return {};
  start += 4;
  auto end = text.find_first_of(";]", start);
  std::string_view full = text.substr(start, end - start);
  auto colon = full.rfind("::");
  return colon == std::string_view::npos ? full : full.substr(colon + 2);
}
Codec make_enum_codec(const EnumOps* ops);
}  // namespace detail

template <> struct CodecFor<std::string> { static const Codec& get() { return detail::string_codec(); } };
template <> struct CodecFor<bool> { static const Codec& get() { return detail::bool_codec(); } };
template <> struct CodecFor<std::uint8_t> { static const Codec& get() { return detail::u8_codec(); } };
template <> struct CodecFor<std::uint16_t> { static const Codec& get() { return detail::u16_codec(); } };
template <> struct CodecFor<std::uint32_t> { static const Codec& get() { return detail::u32_codec(); } };
template <> struct CodecFor<std::uint64_t> { static const Codec& get() { return detail::u64_codec(); } };
template <> struct CodecFor<std::int8_t> { static const Codec& get() { return detail::i8_codec(); } };
template <> struct CodecFor<std::int16_t> { static const Codec& get() { return detail::i16_codec(); } };
template <> struct CodecFor<std::int32_t> { static const Codec& get() { return detail::i32_codec(); } };
template <> struct CodecFor<std::int64_t> { static const Codec& get() { return detail::i64_codec(); } };
template <> struct CodecFor<double> { static const Codec& get() { return detail::f64_codec(); } };
// A free JSON value, held unchanged (objects keep their keys in byte order).
template <> struct CodecFor<nlohmann::json> { static const Codec& get() { return detail::json_value_codec(); } };

// Optional X: null reads as none, none writes as null.
template <class T>
struct CodecFor<std::optional<T>> {
  static const Codec& get() {
    static const detail::OptionalOps ops{
        +[](const void* p) { return static_cast<const std::optional<T>*>(p)->has_value(); },
        +[](void* p) -> void* { return &static_cast<std::optional<T>*>(p)->emplace(); },
        +[](void* p) { static_cast<std::optional<T>*>(p)->reset(); },
        +[](const void* p) -> const void* { return &**static_cast<const std::optional<T>*>(p); }};
    static const Codec codec = detail::make_optional_codec(codec_of<T>(), &ops);
    return codec;
  }
};

// List of X: a JSON array; null is not a list.
template <class T>
struct CodecFor<std::vector<T>> {
  static const Codec& get() {
    static const detail::ListOps ops{
        +[](const void* p) { return static_cast<const std::vector<T>*>(p)->size(); },
        +[](const void* p, std::size_t i) -> const void* {
          return &(*static_cast<const std::vector<T>*>(p))[i];
        },
        +[](void* p) { static_cast<std::vector<T>*>(p)->clear(); },
        +[](void* p) -> void* { return &static_cast<std::vector<T>*>(p)->emplace_back(); }};
    static const Codec codec = detail::make_list_codec(codec_of<T>(), &ops);
    return codec;
  }
};

// Map from string to X: a JSON object; a key given twice keeps its last value.
// Written in ascending byte order of the keys.
template <class T>
struct CodecFor<std::map<std::string, T>> {
  using Map = std::map<std::string, T>;
  static const Codec& get() {
    static const detail::MapOps ops{
        +[](const void* p) { return static_cast<const Map*>(p)->size(); },
        +[](const void* p, void* ctx, void (*fn)(void*, const std::string&, const void*)) {
          for (const auto& [key, value] : *static_cast<const Map*>(p)) fn(ctx, key, &value);
        },
        +[](void* p) { static_cast<Map*>(p)->clear(); },
        +[](void* p, const std::string& key) -> void* {
          T& slot = (*static_cast<Map*>(p))[key];
          slot = T{};
          return &slot;
        }};
    static const Codec codec = detail::make_map_codec(codec_of<T>(), &ops);
    return codec;
  }
};

// ---- Enumerations --------------------------------------------------------
// Specialise with the variant strings in declaration order; the enumerators
// must be 0, 1, 2, ... in that same order:
//   template <> struct EnumTraits<BackendMode> {
//     static constexpr std::array<std::string_view, 2> names{"local", "remote"};
//   };
// Such an enumeration reads strictly (exact string, or a one-member object whose
// value is null) and writes as its string.
template <class E>
struct EnumTraits;

template <class E>
concept HasEnumTraits = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

template <HasEnumTraits E>
struct CodecFor<E> {
  static const Codec& get() {
    static const detail::EnumOps ops{
        EnumTraits<E>::names.data(), EnumTraits<E>::names.size(),
        +[](const void* p) { return static_cast<std::size_t>(*static_cast<const E*>(p)); },
        +[](void* p, std::size_t i) { *static_cast<E*>(p) = static_cast<E>(i); },
        detail::type_name<E>()};
    static const Codec codec = detail::make_enum_codec(&ops);
    return codec;
  }
};

// The JSON string of an enumeration value.
template <HasEnumTraits E>
std::string_view enum_string(E value) {
  return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// ---- Records -------------------------------------------------------------

// What an absent field becomes.
enum class Presence : std::uint8_t {
  Default,   // keeps the default-constructed value, in both forms
  Required,  // fails: "missing field" (object form), short array (array form)
  Nullable,  // an optional without declared default: none in the object form,
             // but its position is required in the array form (null allowed)
};

// When a writer emits the field.
enum class Emit : std::uint8_t {
  Always,      // always, none as null
  SkipNone,    // left out when none
  SkipEmpty,   // left out when the list is empty
  Never,       // read by every reader, never written
  NullInFile,  // a secret: null in the file form, its value in the other forms
};

// How a remote client's parameters reader (the daemon's) takes a field
// beyond its presence; the desktop's dispatcher reads every field alike.
enum class ParamRule : std::uint8_t {
  Plain,  // the reader's own texts; an optional field that does not read is absent
  Whole,  // decoded from the key's value, null when the key is absent: a failure
          // answers the decoder's own message, after `param_text`
  Raw,    // required, any value the codec takes, null included, as given; else
          // `param_text`, or "missing `key`"
  Named,  // a string that names one of a set: a string the codec refuses is
          // "invalid `key`", anything else the reader's own text
  Ranged, // a number that does not fit: a whole number above the field's range
          // is "invalid `key`"; any other value the reader's own text
  Given,  // decoded when its key is given, by the value's own decoder (an
          // optional's value, so a given null fails too); absent is the
          // default, or "missing field `key`" when required; a failure answers
          // the decoder's message after `param_text`
  Typed,  // as Plain, but a value given of another type (not null) is
          // "missing or invalid `key`" rather than absent
};

struct FieldSchema {
  std::string_view key;
  const Codec& (*codec)();
  void* (*member)(void* record);
  const void* (*cmember)(const void* record);
  Presence presence = Presence::Default;
  Emit emit = Emit::Always;
  // Further keys that fill the same field when read (never written). The field
  // given under two of its keys is a duplicate field, named by `key`.
  std::array<std::string_view, 2> aliases{};
  ParamRule param_rule = ParamRule::Plain;
  std::string_view param_text;  // see ParamRule; a string literal

  // Set on the fields a flat member lends its parent (see flat()): the way
  // from the parent to that member, taken before `member`.
  void* (*outer)(void*) = nullptr;
  const void* (*couter)(const void*) = nullptr;
  // A flat member itself, until its parent's schema puts its fields in its place.
  bool flat = false;
  // The member that collects every key the table does not declare (see rest()).
  bool rest = false;

  void* in(void* record) const { return member(outer ? outer(record) : record); }
  const void* in(const void* record) const { return cmember(couter ? couter(record) : record); }

  FieldSchema alias(std::string_view other) const {
    FieldSchema copy = *this;
    (copy.aliases[0].empty() ? copy.aliases[0] : copy.aliases[1]) = other;
    return copy;
  }
  FieldSchema read_as(ParamRule rule, std::string_view text = {}) const {
    FieldSchema copy = *this;
    copy.param_rule = rule;
    copy.param_text = text;
    return copy;
  }
};

namespace detail {
template <class>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

template <auto Member>
FieldSchema field(std::string_view key, Presence presence = Presence::Default,
                Emit emit = Emit::Always) {
  using R = typename detail::member_traits<decltype(Member)>::record;
  using T = typename detail::member_traits<decltype(Member)>::type;
  return FieldSchema{key,
                   &codec_of<T>,
                   +[](void* r) -> void* { return &(static_cast<R*>(r)->*Member); },
                   +[](const void* r) -> const void* { return &(static_cast<const R*>(r)->*Member); },
                   presence,
                   emit};
}

// A member record written flat: its fields take its place in the parent's
// table (keys, order, presence and emit rules as the member's own schema
// declares them), so records that share facts can share a small record while
// a file format keeps its keys at one level. One level only: a flat record
// holds no flat record of its own.
//   field<&Row::id>("id", Presence::Required), flat<&Row::last_exit>(), field<&Row::pinned>("pinned"),
template <auto Member>
FieldSchema flat() {
  FieldSchema f = field<Member>({});
  f.flat = true;
  return f;
}

// The keys a record does not declare, with their values, kept so that a file
// written by someone else loses nothing when it is read and written again.
using ExtraKeys = std::map<std::string, nlohmann::json>;

// A member of type ExtraKeys that takes every undeclared key: read after the
// declared fields are looked up (a key given twice is a duplicate field),
// written after the declared fields in key order. One per record.
//   field<&Agent::id>("id", Presence::Required), rest<&Agent::extra>(),
template <auto Member>
FieldSchema rest() {
  static_assert(std::is_same_v<typename detail::member_traits<decltype(Member)>::type, ExtraKeys>,
                "rest() takes a member of type ExtraKeys");
  using R = typename detail::member_traits<decltype(Member)>::record;
  FieldSchema f{{},
                nullptr,
                +[](void* r) -> void* { return &(static_cast<R*>(r)->*Member); },
                +[](const void* r) -> const void* { return &(static_cast<const R*>(r)->*Member); }};
  f.rest = true;
  return f;
}

// A record's field table in declaration order (the order of the array form and
// of the written keys). Built once per record type and never moved.
class RecordSchema {
 public:
  using DefaultVisitor = void (*)(void* ctx, const void* record);
  RecordSchema(std::string_view name, std::vector<FieldSchema> fields, void (*reset)(void*),
               void (*with_default)(void* ctx, DefaultVisitor visit) = nullptr);
  RecordSchema(const RecordSchema&) = delete;
  RecordSchema& operator=(const RecordSchema&) = delete;

  std::string_view name() const { return name_; }
  const std::vector<FieldSchema>& fields() const { return fields_; }
  const Codec& codec() const { return codec_; }
  // "struct X with N elements", the expectation of a short array.
  const std::string& array_text() const { return array_text_; }
  // Index of the field with exactly this key, or -1.
  int find(std::string_view key) const;
  // Sets *record to a default-constructed record.
  void reset(void* record) const { reset_(record); }
  // Calls visit(ctx, record) with a default-constructed record, so that a
  // walker of the schema (the front end's generated readers) knows each
  // field's default. Returns false for a schema built without one.
  bool with_default(void* ctx, DefaultVisitor visit) const {
    if (!with_default_) return false;
    with_default_(ctx, visit);
    return true;
  }
  // The member that collects undeclared keys, or null.
  const FieldSchema* rest() const { return rest_field_ ? &*rest_field_ : nullptr; }

 private:
  std::string name_;
  std::vector<FieldSchema> fields_;
  void (*reset_)(void*);
  void (*with_default_)(void*, DefaultVisitor);
  std::string array_text_;
  std::optional<FieldSchema> rest_field_;  // kept out of fields_
  std::vector<std::pair<std::string_view, int>> sorted_keys_;
  Codec codec_;
};

template <class R>
RecordSchema make_record_schema(std::string_view name, std::vector<FieldSchema> fields) {
  return RecordSchema(
      name, std::move(fields), +[](void* r) { *static_cast<R*>(r) = R{}; },
      +[](void* ctx, RecordSchema::DefaultVisitor visit) {
        const R record{};
        visit(ctx, &record);
      });
}

// Specialise with `static const RecordSchema& schema();` (TOLVEX_DECLARE_RECORD).
template <class R>
struct RecordTraits;

template <class R>
concept IsRecord = requires {
  { RecordTraits<R>::schema() } -> std::same_as<const RecordSchema&>;
};

template <IsRecord R>
struct CodecFor<R> {
  static const Codec& get() { return RecordTraits<R>::schema().codec(); }
};

}  // namespace tolvex::types

// Declares that Type (a complete, default-constructible struct) is a record;
// use at global scope after the struct, and define schema() in a .cpp file.
#define TOLVEX_DECLARE_RECORD(Type)                       \
  template <>                                              \
  struct tolvex::types::RecordTraits<Type> {               \
    static const ::tolvex::types::RecordSchema& schema();      \
  }
