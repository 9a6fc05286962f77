// Codecs of the scalar kinds, free values, optionals, lists, maps and
// enumerations (records: record_spec.cpp).

#include "types/json_codec.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::types {

namespace {

using json = nlohmann::json;


// ---- strings --------------------------------------------------------------

ReadStatus string_read_text(const Codec& c, TextReader& r, void* out) {
  // Looks at the next character before consuming it, so that a wrong type is reported against the
  // value itself. The target is assigned after the whole string has parsed; a failure leaves its
  // old content.
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  if (*peek != '"') return read_failure(r.type_mismatch(c.expecting));
  r.advance();
  auto s = r.parse_str();
  if (!s) return read_failure(s.error());
  *static_cast<std::string*>(out) = std::move(*s);
  return {};
}

// Failures of the value readers carry no position, since a parsed tree has no lines or columns.
ReadStatus string_read_value(const Codec& c, const json& v, void* out) {
  if (!v.is_string()) return read_failure(invalid_type(found_text(v), c.expecting));
  *static_cast<std::string*>(out) = v.get_ref<const std::string&>();
  return {};
}

void string_write(const Codec&, JsonWriter& w, const void* in) {
  w.string_value(*static_cast<const std::string*>(in));
}

void string_to_value(const Codec&, const void* in, json& out) { out = *static_cast<const std::string*>(in); }

// ---- booleans -------------------------------------------------------------

ReadStatus bool_read_text(const Codec& c, TextReader& r, void* out) {
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  // The first letter alone decides the value, and the rest of the word must then match: 't' is
  // followed by "rue", 'f' by "alse". The target is not written until that check passes.
  if (*peek == 't' || *peek == 'f') {
    r.advance();
    bool value = *peek == 't';
    TRY(r.expect_literal(value ? "rue" : "alse"));
    *static_cast<bool*>(out) = value;
    return {};
  }
  return read_failure(r.type_mismatch(c.expecting));
}

ReadStatus bool_read_value(const Codec& c, const json& v, void* out) {
  if (!v.is_boolean()) return read_failure(invalid_type(found_text(v), c.expecting));
  *static_cast<bool*>(out) = v.get<bool>();
  return {};
}

void bool_write(const Codec&, JsonWriter& w, const void* in) { w.bool_value(*static_cast<const bool*>(in)); }
void bool_to_value(const Codec&, const void* in, json& out) { out = *static_cast<const bool*>(in); }

// ---- integers and doubles -------------------------------------------------

// Stores a number met by either reader into the integer type T, or fails the way
// the kinds' table says: fractions and exponents are the wrong type, values
// outside the range the wrong value.
template <class T>
ReadStatus store_integer(const Codec& c, const JsonNumber& n, void* out) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      // Comparing in 64 unsigned bits works for signed targets too, because their maximum is never
      // negative: 200 passes for a u8 (255) but fails for an i8 (127).
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return read_failure(invalid_value(found_text(n), c.expecting));
      }
      *static_cast<T*>(out) = static_cast<T>(n.u);
      return {};
    case JsonNumber::Kind::Signed:
      // An unsigned target has no use for a lower limit other than zero, so -1 is refused here
      // before the cast could wrap it to a large number. Signed targets need both ends checked:
      // -129 is too low for an i8.
      if constexpr (std::is_unsigned_v<T>) {
        if (n.i < 0) return read_failure(invalid_value(found_text(n), c.expecting));
      } else {
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n.i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return read_failure(invalid_value(found_text(n), c.expecting));
        }
      }
      *static_cast<T*>(out) = static_cast<T>(n.i);
      return {};
    // No rounding is tried, so a parsed value held as the float 3.0 is refused by an integer field
    // although it is whole.
    case JsonNumber::Kind::Float: return read_failure(invalid_type(found_text(n), c.expecting));
  }
  return {};
}

// Takes all three kinds, so a field of type double accepts 3 as well as 3.5. Integers beyond 2^53
// may lose their last digits: 9007199254740993 becomes 9007199254740992.
ReadStatus store_double(const Codec&, const JsonNumber& n, void* out) {
  double& d = *static_cast<double*>(out);
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: d = static_cast<double>(n.u); break;
    case JsonNumber::Kind::Signed: d = static_cast<double>(n.i); break;
    case JsonNumber::Kind::Float: d = n.f; break;
  }
  return {};
}

std::optional<JsonNumber> number_of(const json& v) {
  JsonNumber n;
  // Must be tested before is_number_integer, which nlohmann answers with true for unsigned numbers
  // as well; reading one above the int64 maximum as signed would change its value.
  if (v.is_number_unsigned()) {
    n.kind = JsonNumber::Kind::Unsigned;
    n.u = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    // Signed is kept for negative numbers, so that a 7 held as int64 and a 7 held as uint64 both
    // reach store_integer as Unsigned and meet the same upper limit.
    if (i >= 0) {
      n.kind = JsonNumber::Kind::Unsigned;
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.kind = JsonNumber::Kind::Signed;
      n.i = i;
    }
  } else if (v.is_number_float()) {
    n.kind = JsonNumber::Kind::Float;
    n.f = v.get<double>();
  } else {
    return std::nullopt;
  }
  return n;
}

// The store function is a template argument because the codec holds plain function pointers that
// cannot capture anything. One body thus serves every integer width and the double.
template <ReadStatus (*Store)(const Codec&, const JsonNumber&, void*)>
ReadStatus number_read_text(const Codec& c, TextReader& r, void* out) {
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  bool negative = *peek == '-';
  if (!negative && !(*peek >= '0' && *peek <= '9')) return read_failure(r.type_mismatch(c.expecting));
  // The minus sign is consumed here and its meaning passed on as a flag: for "-5" the number
  // parser starts at the 5 and is told that the number is not positive. Without a sign the first
  // digit is left for it.
  if (negative) r.advance();
  auto n = r.parse_number(!negative);
  if (!n) return read_failure(n.error());
  // The store functions know nothing of the text, so a range failure gets its line and column
  // here.
  if (auto s = Store(c, *n, out); !s) return read_failure(r.with_position(s.error()));
  return {};
}

template <ReadStatus (*Store)(const Codec&, const JsonNumber&, void*)>
ReadStatus number_read_value(const Codec& c, const json& v, void* out) {
  // An empty result means that the value is no number at all, such as a string or null; range and
  // fraction failures come from Store instead.
  auto n = number_of(v);
  if (!n) return read_failure(invalid_type(found_text(v), c.expecting));
  return Store(c, *n, out);
}

template <class T>
void integer_write(const Codec&, JsonWriter& w, const void* in) {
  T v = *static_cast<const T*>(in);
  if constexpr (std::is_unsigned_v<T>) {
    w.uint_value(v);
  } else {
    w.int_value(v);
  }
}

template <class T>
void integer_to_value(const Codec&, const void* in, json& out) {
  T v = *static_cast<const T*>(in);
  if constexpr (std::is_unsigned_v<T>) {
    // Widening to 64 bits keeps the signedness, so the parsed value reports itself as unsigned and
    // number_of takes its first branch when it is read back.
    out = static_cast<std::uint64_t>(v);
  } else {
    out = static_cast<std::int64_t>(v);
  }
}

// Binds the shared number reader to one width. The expected text is the one place where the
// finished codec names that width as data, since the shape is Integer for all of them.
template <class T>
Codec make_integer_codec(std::string expecting) {
  Codec c;
  c.expecting = std::move(expecting);
  c.read_text = &number_read_text<&store_integer<T>>;
  c.read_value = &number_read_value<&store_integer<T>>;
  c.write = &integer_write<T>;
  c.to_value = &integer_to_value<T>;
  c.shape = CodecShape::Integer;
  return c;
}

void f64_write(const Codec&, JsonWriter& w, const void* in) { w.f64_value(*static_cast<const double*>(in)); }
void f64_to_value(const Codec&, const void* in, json& out) {
  double d = *static_cast<const double*>(in);
  // JSON has no spelling for NaN or the infinities, so they become null. Such a value does not
  // read back as a plain double, because number_of finds no number in a null.
  if (std::isfinite(d)) {
    out = d;
  } else {
    out = nullptr;
  }
}

// ---- free JSON values -----------------------------------------------------

ReadStatus value_read_text(const Codec&, TextReader& r, void* out) {
  return r.parse_any(*static_cast<json*>(out));
}
// Accepts every kind without a check, null included.
ReadStatus value_read_value(const Codec&, const json& v, void* out) {
  *static_cast<json*>(out) = v;
  return {};
}
void value_write(const Codec&, JsonWriter& w, const void* in) { w.json_value(*static_cast<const json*>(in)); }
void value_to_value(const Codec&, const void* in, json& out) { out = *static_cast<const json*>(in); }

// ---- optionals ------------------------------------------------------------

const detail::OptionalOps& optional_ops(const Codec& c) {
  // The cast is unchecked: it holds because make_optional_codec sets this table together with the
  // optional functions. The list, map and enumeration helpers below rely on the same pairing.
  return *static_cast<const detail::OptionalOps*>(c.ops);
}

ReadStatus optional_read_text(const Codec& c, TextReader& r, void* out) {
  auto peek = r.skip_space();
  // Null is taken by the optional before the inner codec sees it, so an optional free JSON value
  // reads null as none and not as a held null. At the end of the text this test is skipped, and
  // the inner reader meets the end itself.
  if (peek && *peek == 'n') {
    r.advance();
    TRY(r.expect_literal("ull"));
    optional_ops(c).reset(out);
    return {};
  }
  // The fresh value replaces any old one, so fields absent from the input cannot keep earlier
  // content. If the inner read then fails, the optional stays engaged with whatever was read so
  // far.
  void* value = optional_ops(c).emplace(out);
  return c.element->read_text(*c.element, r, value);
}

ReadStatus optional_read_value(const Codec& c, const json& v, void* out) {
  if (v.is_null()) {
    optional_ops(c).reset(out);
    return {};
  }
  void* value = optional_ops(c).emplace(out);
  return c.element->read_value(*c.element, v, value);
}

void optional_write(const Codec& c, JsonWriter& w, const void* in) {
  const auto& ops = optional_ops(c);
  // Must come before get, which dereferences the optional.
  if (!ops.has_value(in)) {
    w.null_value();
    return;
  }
  c.element->write(*c.element, w, ops.get(in));
}

void optional_to_value(const Codec& c, const void* in, json& out) {
  const auto& ops = optional_ops(c);
  if (!ops.has_value(in)) {
    out = nullptr;
    return;
  }
  c.element->to_value(*c.element, ops.get(in), out);
}

// ---- lists ------------------------------------------------------------------

const detail::ListOps& list_ops(const Codec& c) { return *static_cast<const detail::ListOps*>(c.ops); }

ReadStatus list_read_text(const Codec& c, TextReader& r, void* out) {
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  if (*peek != '[') return read_failure(r.type_mismatch(c.expecting));
  // Counts one nesting level against the reader's limit. From here on the function may not return
  // before leave() has run, which is why failures in the loop are stored in ret and break out.
  if (!r.enter()) return read_failure(r.error_here("recursion limit exceeded"));
  r.advance();
  const auto& ops = list_ops(c);
  // Reading replaces the list and does not append to what the caller's vector held.
  ops.clear(out);
  ReadStatus ret;
  bool first = true;
  for (;;) {
    auto has = r.has_next_element(first);
    if (!has) {
      ret = read_failure(has.error());
      break;
    }
    // A successful answer of false means that there are no more elements; a failed answer was
    // handled just above.
    if (!*has) break;
    // The pointer is good until the next append, which may move the vector's storage, so the
    // element is read completely before the loop goes round.
    void* element = ops.emplace_back(out);
    if (auto ok = c.element->read_text(*c.element, r, element); !ok) {
      ret = ok;
      break;
    }
  }
  r.leave();
  // Closing is attempted even after an element failed, but its own failure counts only if the
  // elements were fine, so the first error is the one reported.
  auto end = r.close_array();
  if (ret && !end) ret = end;
  if (!ret) return read_failure(r.with_position(ret.error()));
  return {};
}

ReadStatus list_read_value(const Codec& c, const json& v, void* out) {
  if (!v.is_array()) return read_failure(invalid_type(found_text(v), c.expecting));
  const auto& ops = list_ops(c);
  ops.clear(out);
  for (const auto& element : v) {
    // Stops at the first element that does not read; the elements before it, and the failed one,
    // remain in the target.
    TRY(c.element->read_value(*c.element, element, ops.emplace_back(out)));
  }
  return {};
}

void list_write(const Codec& c, JsonWriter& w, const void* in) {
  const auto& ops = list_ops(c);
  w.begin_array();
  for (std::size_t i = 0, n = ops.size(in); i < n; ++i) c.element->write(*c.element, w, ops.at(in, i));
  w.end_array();
}

void list_to_value(const Codec& c, const void* in, json& out) {
  const auto& ops = list_ops(c);
  // Set before the loop so that an empty list becomes [] and not whatever the target held.
  out = json::array();
  for (std::size_t i = 0, n = ops.size(in); i < n; ++i) {
    json element;
    c.element->to_value(*c.element, ops.at(in, i), element);
    out.push_back(std::move(element));
  }
}

// ---- maps --------------------------------------------------------------------

const detail::MapOps& map_ops(const Codec& c) { return *static_cast<const detail::MapOps*>(c.ops); }

ReadStatus map_read_text(const Codec& c, TextReader& r, void* out) {
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  if (*peek != '{') return read_failure(r.type_mismatch(c.expecting));
  if (!r.enter()) return read_failure(r.error_here("recursion limit exceeded"));
  r.advance();
  const auto& ops = map_ops(c);
  // Entries from an earlier read are dropped, so the map ends up with keys from this object alone.
  ops.clear(out);
  ReadStatus ret;
  bool first = true;
  for (;;) {
    // The result has three outcomes: a failure, success without a key at the end of the object, or
    // success with a key, which is why the string is reached through two dereferences.
    auto key = r.next_key(first);
    if (!key) {
      ret = read_failure(key.error());
      break;
    }
    if (!*key) break;
    if (auto ok = r.expect_colon(); !ok) {
      ret = ok;
      break;
    }
    // The slot is reset to a default value before it is read. In {"a":1,"a":2} the second entry
    // wins with 2, and for record values no field of the first entry survives into the second.
    if (auto ok = c.element->read_text(*c.element, r, ops.slot(out, **key)); !ok) {
      ret = ok;
      break;
    }
  }
  // Pairs with enter() on every way out of the loop; a missed call would leave the reader one
  // level too deep for all that follows.
  r.leave();
  auto end = r.close_object();
  if (ret && !end) ret = end;
  if (!ret) return read_failure(r.with_position(ret.error()));
  return {};
}

ReadStatus map_read_value(const Codec& c, const json& v, void* out) {
  if (!v.is_object()) return read_failure(invalid_type(found_text(v), c.expecting));
  const auto& ops = map_ops(c);
  ops.clear(out);
  for (auto it = v.begin(); it != v.end(); ++it) {
    TRY(c.element->read_value(*c.element, it.value(), ops.slot(out, it.key())));
  }
  return {};
}

void map_write(const Codec& c, JsonWriter& w, const void* in) {
  // The callback must be a plain function pointer, so the element codec and the writer travel
  // through the void pointer. The struct lives on this stack frame, which outlasts the for_each
  // call.
  struct Ctx {
    const Codec* element;
    JsonWriter* w;
  } ctx{c.element, &w};
  w.begin_object();
  map_ops(c).for_each(in, &ctx, +[](void* p, const std::string& key, const void* value) {
    auto* x = static_cast<Ctx*>(p);
    x->w->key(key);
    x->element->write(*x->element, *x->w, value);
  });
  w.end_object();
}

void map_to_value(const Codec& c, const void* in, json& out) {
  struct Ctx {
    const Codec* element;
    json* out;
  } ctx{c.element, &out};
  // Makes an empty map write as {} and gives the callback an object to index; nlohmann throws when
  // a string key is used on, say, a number.
  out = json::object();
  map_ops(c).for_each(in, &ctx, +[](void* p, const std::string& key, const void* value) {
    auto* x = static_cast<Ctx*>(p);
    // Indexing inserts the key with a null value, and the element codec then fills that entry in
    // place.
    x->element->to_value(*x->element, value, (*x->out)[key]);
  });
}

// ---- strict enumerations ----------------------------------------------------

const detail::EnumOps& enum_ops(const Codec& c) { return *static_cast<const detail::EnumOps*>(c.ops); }

// Finds the exact, case-sensitive string by linear search. The position found is also the
// enumerator's numeric value, which is what EnumOps::set expects.
std::expected<std::size_t, ReadError> match_variant(const detail::EnumOps& ops, std::string_view s) {
  for (std::size_t i = 0; i < ops.count; ++i) {
    if (ops.names[i] == s) return i;
  }
  return read_failure(unknown_variant(s, ops.names, ops.count));
}

// The variant string of the text reader (a bare string or an object's key).
std::expected<std::size_t, ReadError> read_variant_text(const detail::EnumOps& ops, TextReader& r) {
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  if (*peek != '"') return read_failure(r.type_mismatch("variant identifier"));
  r.advance();
  auto s = r.parse_str();
  if (!s) return read_failure(s.error());
  auto index = match_variant(ops, *s);
  // The name lookup works without the reader, so its error is given a position here; the string
  // parser's error above is passed on as it is.
  if (!index) return read_failure(r.with_position(index.error()));
  return *index;
}

ReadStatus enum_read_text(const Codec& c, TextReader& r, void* out) {
  const auto& ops = enum_ops(c);
  auto peek = r.skip_space();
  if (!peek) return read_failure(r.error_here("EOF while parsing a value"));
  // The quote is only looked at, not consumed, because read_variant_text checks for it and
  // advances past it itself.
  if (*peek == '"') {
    auto index = read_variant_text(ops, r);
    if (!index) return read_failure(index.error());
    ops.set(out, *index);
    return {};
  }
  if (*peek != '{') return read_failure(r.error_here("expected value"));
  // The one-member object form: {"variant": null}.
  if (!r.enter()) return read_failure(r.error_here("recursion limit exceeded"));
  r.advance();
  auto index = read_variant_text(ops, r);
  // As in the list reader, failures are collected here so that leave() runs once on each path
  // after enter().
  ReadStatus ret;
  if (!index) {
    ret = read_failure(index.error());
  } else if (auto colon = r.expect_colon(); !colon) {
    ret = colon;
  } else {
    // The member's value must be null, since the variants carry no data: {"local": 1} is refused
    // as a type mismatch.
    auto unit = r.skip_space();
    if (!unit) {
      ret = read_failure(r.error_here("EOF while parsing a value"));
    } else if (*unit == 'n') {
      r.advance();
      ret = r.expect_literal("ull");
      if (!ret) ret = read_failure(r.with_position(ret.error()));
    } else {
      ret = read_failure(r.type_mismatch("unit"));
    }
  }
  r.leave();
  // Past this line the index is known to hold a value, because a failed lookup has put its error
  // into ret.
  if (!ret) return ret;
  auto close = r.skip_space();
  if (!close) return read_failure(r.error("EOF while parsing an object"));
  // Enforces the single member: in {"local":null,"remote":null} a comma stands where the brace
  // must be, and the read fails.
  if (*close != '}') return read_failure(r.error("expected value"));
  r.advance();
  // Set last, so a malformed object leaves the enumeration unchanged.
  ops.set(out, *index);
  return {};
}

ReadStatus enum_read_value(const Codec& c, const json& v, void* out) {
  const auto& ops = enum_ops(c);
  if (v.is_string()) {
    auto index = match_variant(ops, v.get_ref<const std::string&>());
    if (!index) return read_failure(index.error());
    ops.set(out, *index);
    return {};
  }
  if (v.is_object()) {
    // Checked before begin() is used, since an empty object has no first member to look at.
    if (v.size() != 1) return read_failure(invalid_value("map", "map with a single key"));
    auto it = v.begin();
    // The name is matched before the value is examined, so an unknown variant is reported even
    // when its value is not null either.
    auto index = match_variant(ops, it.key());
    if (!index) return read_failure(index.error());
    if (!it.value().is_null()) return read_failure(invalid_type(found_text(it.value()), "unit"));
    ops.set(out, *index);
    return {};
  }
  return read_failure(invalid_type(found_text(v), "string or map"));
}

void enum_write(const Codec& c, JsonWriter& w, const void* in) {
  const auto& ops = enum_ops(c);
  // The enumerator's value is used directly as the index, so 1 writes the second name. A value at
  // or above count has no entry, and the names must stay in enumerator order.
  w.string_value(ops.names[ops.get(in)]);
}

void enum_to_value(const Codec& c, const void* in, json& out) {
  const auto& ops = enum_ops(c);
  out = std::string(ops.names[ops.get(in)]);
}

}  // namespace

// ---- codec objects ------------------------------------------------------------

namespace detail {

// A function-local static is built on first use, also under concurrent first calls, and keeps its
// address. That matters because container codecs store a pointer to their element's codec.
const Codec& string_codec() {
  static const Codec c{.expecting = "a string", .read_text = &string_read_text, .read_value = &string_read_value,
                       .write = &string_write, .to_value = &string_to_value, .shape = CodecShape::String};
  return c;
}

const Codec& bool_codec() {
  static const Codec c{.expecting = "a boolean", .read_text = &bool_read_text, .read_value = &bool_read_value,
                       .write = &bool_write, .to_value = &bool_to_value, .shape = CodecShape::Bool};
  return c;
}

const Codec& u8_codec() { static const Codec c = make_integer_codec<std::uint8_t>("u8"); return c; }
const Codec& u16_codec() { static const Codec c = make_integer_codec<std::uint16_t>("u16"); return c; }
const Codec& u32_codec() { static const Codec c = make_integer_codec<std::uint32_t>("u32"); return c; }
const Codec& u64_codec() { static const Codec c = make_integer_codec<std::uint64_t>("u64"); return c; }
const Codec& i8_codec() { static const Codec c = make_integer_codec<std::int8_t>("i8"); return c; }
const Codec& i16_codec() { static const Codec c = make_integer_codec<std::int16_t>("i16"); return c; }
const Codec& i32_codec() { static const Codec c = make_integer_codec<std::int32_t>("i32"); return c; }
const Codec& i64_codec() { static const Codec c = make_integer_codec<std::int64_t>("i64"); return c; }

// Shares the number reader with the integers; store_double is what makes it accept fractions.
const Codec& f64_codec() {
  static const Codec c{.expecting = "f64", .read_text = &number_read_text<&store_double>,
                       .read_value = &number_read_value<&store_double>, .write = &f64_write,
                       .to_value = &f64_to_value, .shape = CodecShape::Number};
  return c;
}

const Codec& json_value_codec() {
  static const Codec c{.expecting = "any valid JSON value", .read_text = &value_read_text,
                       .read_value = &value_read_value, .write = &value_write, .to_value = &value_to_value,
                       .shape = CodecShape::JsonValue};
  return c;
}

// Keeps the addresses of inner and ops without owning them, so both must outlive the result;
// CodecFor passes function-local statics. The same holds for the list and map builders.
Codec make_optional_codec(const Codec& inner, const OptionalOps* ops) {
  Codec c;
  // Takes over the inner text, so an optional u32 is described as "u32" and its being optional
  // does not show.
  c.expecting = inner.expecting;
  c.read_text = &optional_read_text;
  c.read_value = &optional_read_value;
  c.write = &optional_write;
  c.to_value = &optional_to_value;
  // Answers whether the optional is empty without knowing its type, as a writer that leaves out
  // empty optionals needs. Lists and maps leave this pointer null and set is_empty instead.
  c.is_none = +[](const Codec& self, const void* in) { return !optional_ops(self).has_value(in); };
  c.element = &inner;
  c.ops = ops;
  c.shape = CodecShape::Optional;
  return c;
}

Codec make_list_codec(const Codec& element, const ListOps* ops) {
  Codec c;
  c.expecting = "a sequence";
  c.read_text = &list_read_text;
  c.read_value = &list_read_value;
  c.write = &list_write;
  c.to_value = &list_to_value;
  c.is_empty = +[](const Codec& self, const void* in) { return list_ops(self).size(in) == 0; };
  c.element = &element;
  c.ops = ops;
  c.shape = CodecShape::List;
  return c;
}

Codec make_map_codec(const Codec& value, const MapOps* ops) {
  Codec c;
  c.expecting = "a map";
  c.read_text = &map_read_text;
  c.read_value = &map_read_value;
  c.write = &map_write;
  c.to_value = &map_to_value;
  // Set for maps as well as lists, so a caller can detect an empty map through the same pointer.
  c.is_empty = +[](const Codec& self, const void* in) { return map_ops(self).size(in) == 0; };
  c.element = &value;
  c.ops = ops;
  c.shape = CodecShape::Map;
  return c;
}

// Takes no element codec, because the name table in ops is all that reading and writing need. The
// table must outlive the codec.
Codec make_enum_codec(const EnumOps* ops) {
  Codec c;
  c.expecting = "string or map";
  c.read_text = &enum_read_text;
  c.read_value = &enum_read_value;
  c.write = &enum_write;
  c.to_value = &enum_to_value;
  c.ops = ops;
  c.shape = CodecShape::Enum;
  return c;
}

}  // namespace detail

}  // namespace tolvex::types
