/*
 * Encodes and decodes any protobuf message through reflection, in the dialect of the wire format
 * that the keyboard uses. Encoding walks the fields by number and calls itself for nested
 * messages, whose bodies are built first because their length precedes them. Decoding goes from
 * read_message to read_field to read_value, and every nested body is read under its own limit. The
 * result differs from the library's own in a few places, such as empty packed lists, repeated
 * occurrences of a single message and the handling of a zero key.
 */
#include "wire.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sim {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::StringOutputStream;
using WF = google::protobuf::internal::WireFormatLite;

// A descriptor lists its fields in the order of declaration, which need not be the order of their
// numbers.
std::vector<const FieldDescriptor*> by_number(const Descriptor* d) {
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return fields;
}

// Bytes fields count as CPPTYPE_STRING too, so this covers strings, bytes and messages.
bool length_delimited(const FieldDescriptor* f) {
  return f->cpp_type() == FieldDescriptor::CPPTYPE_STRING || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
}

// ---- writing ----

// One scalar's value without its key; `i` < 0 reads the singular field.
void write_value(CodedOutputStream& out, const Message& m, const FieldDescriptor* f, int i) {
  const Reflection* r = m.GetReflection();
  switch (f->type()) {
    case FieldDescriptor::TYPE_BOOL:
      out.WriteVarint32((i < 0 ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, i)) ? 1 : 0);
      break;
    case FieldDescriptor::TYPE_UINT32:
      out.WriteVarint32(i < 0 ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, i));
      break;
    case FieldDescriptor::TYPE_INT32:
      // Negative values are sign-extended to 64 bits, as the format requires for int32, so -3
      // takes ten bytes.
      out.WriteVarint64(static_cast<std::uint64_t>(
          static_cast<std::int64_t>(i < 0 ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, i))));
      break;
    case FieldDescriptor::TYPE_SINT32:
      // ZigZag keeps small negative numbers short: -3 becomes 5 and fits in one byte.
      out.WriteVarint32(WF::ZigZagEncode32(i < 0 ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, i)));
      break;
    case FieldDescriptor::TYPE_ENUM:
      out.WriteVarint64(static_cast<std::uint64_t>(
          static_cast<std::int64_t>(i < 0 ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, i))));
      break;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES: {
      const std::string s = i < 0 ? r->GetString(m, f) : r->GetRepeatedString(m, f, i);
      out.WriteVarint32(static_cast<std::uint32_t>(s.size()));
      out.WriteString(s);
      break;
    }
    default:
      break;  // no other scalar type is part of the keyboard protocol
  }
}

// Declared ahead because write_message() and encode_body() call each other.
std::string encode_body(const Message& m);

void write_tag(CodedOutputStream& out, const FieldDescriptor* f, WF::WireType type) {
  out.WriteTag(WF::MakeTag(f->number(), type));
}

// Messages do not reach this function; the callers branch on them first.
WF::WireType scalar_wire_type(const FieldDescriptor* f) {
  return f->cpp_type() == FieldDescriptor::CPPTYPE_STRING ? WF::WIRETYPE_LENGTH_DELIMITED : WF::WIRETYPE_VARINT;
}

void write_message(CodedOutputStream& out, const FieldDescriptor* f, const Message& nested) {
  const std::string body = encode_body(nested);
  write_tag(out, f, WF::WIRETYPE_LENGTH_DELIMITED);
  out.WriteVarint32(static_cast<std::uint32_t>(body.size()));
  out.WriteString(body);
}

std::string encode_body(const Message& m) {
  std::string bytes;
  {
    // The streams hand back their unused buffer space when they are destroyed, so this scope must
    // close before bytes is returned.
    StringOutputStream stream(&bytes);
    CodedOutputStream out(&stream);
    const Reflection* r = m.GetReflection();
    for (const FieldDescriptor* f : by_number(m.GetDescriptor())) {
      if (!f->is_repeated()) {
        // A message field or a oneof member counts as present once it is set, so a zero held in a
        // oneof is still written.
        if (!r->HasField(m, f)) continue;  // implicit presence: zero values are left out
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          write_message(out, f, r->GetMessage(m, f));
        } else {
          write_tag(out, f, scalar_wire_type(f));
          write_value(out, m, f, -1);
        }
        continue;
      }
      const int n = r->FieldSize(m, f);
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        for (int i = 0; i < n; ++i) write_message(out, f, r->GetRepeatedMessage(m, f, i));
      } else if (f->is_packed()) {
        // Written also when empty: the keyboard's readers expect the key.
        std::string packed;
        {
          // The same scoping as above: packed.size() is right only after both streams are gone.
          StringOutputStream ps(&packed);
          CodedOutputStream po(&ps);
          for (int i = 0; i < n; ++i) write_value(po, m, f, i);
        }
        write_tag(out, f, WF::WIRETYPE_LENGTH_DELIMITED);
        out.WriteVarint32(static_cast<std::uint32_t>(packed.size()));
        out.WriteString(packed);
      } else {
        // An unpacked list repeats the key for each element and so leaves no trace when it is
        // empty.
        for (int i = 0; i < n; ++i) {
          write_tag(out, f, scalar_wire_type(f));
          write_value(out, m, f, i);
        }
      }
    }
  }
  return bytes;
}

// ---- reading ----

bool read_message(CodedInputStream& in, Message& m);

// One element of a scalar field, stored as the singular value or appended to the list.
bool read_value(CodedInputStream& in, Message& m, const FieldDescriptor* f) {
  const Reflection* r = m.GetReflection();
  const bool list = f->is_repeated();
  std::uint64_t v = 0;
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    std::uint32_t size = 0;
    std::string s;
    if (!in.ReadVarint32(&size) || !in.ReadString(&s, static_cast<int>(size))) return false;
    list ? r->AddString(&m, f, std::move(s)) : r->SetString(&m, f, std::move(s));
    return true;
  }
  // Reads the full 64 bits whatever the field's type, since a negative int32 arrives as ten bytes.
  // The casts below keep the low 32 bits: 0xFFFFFFFFFFFFFFFD becomes -3 again.
  if (!in.ReadVarint64(&v)) return false;
  switch (f->type()) {
    case FieldDescriptor::TYPE_BOOL:
      list ? r->AddBool(&m, f, v != 0) : r->SetBool(&m, f, v != 0);
      break;
    case FieldDescriptor::TYPE_UINT32:
      list ? r->AddUInt32(&m, f, static_cast<std::uint32_t>(v)) : r->SetUInt32(&m, f, static_cast<std::uint32_t>(v));
      break;
    case FieldDescriptor::TYPE_INT32: {
      const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      list ? r->AddInt32(&m, f, x) : r->SetInt32(&m, f, x);
      break;
    }
    case FieldDescriptor::TYPE_SINT32: {
      const auto x = WF::ZigZagDecode32(static_cast<std::uint32_t>(v));
      list ? r->AddInt32(&m, f, x) : r->SetInt32(&m, f, x);
      break;
    }
    case FieldDescriptor::TYPE_ENUM: {
      const auto x = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
      list ? r->AddEnumValue(&m, f, x) : r->SetEnumValue(&m, f, x);
      break;
    }
    // A field of any other type makes the whole decode fail.
    default:
      return false;
  }
  return true;
}

// Reads a length-delimited body with `read` inside its bounds; false when it runs past them. Every
// read runs under a limit (decode_wire sets the outermost), so BytesUntilLimit() is never negative.
template <class Read>
bool within_length(CodedInputStream& in, Read read) {
  std::uint32_t size = 0;
  // The length is checked against what is left of the enclosing body before the new limit is set:
  // a size of 10 with 4 bytes left is refused.
  if (!in.ReadVarint32(&size) || size > static_cast<std::uint32_t>(in.BytesUntilLimit())) return false;
  const auto limit = in.PushLimit(static_cast<int>(size));
  // The reader must also use up the body exactly; a packed list that stops short of its end counts
  // as an error.
  const bool ok = read() && in.BytesUntilLimit() == 0;
  // Restored on failure too, so the limits stay properly nested.
  in.PopLimit(limit);
  return ok;
}

// One occurrence of a known field; `matched` is false when its wire type is not the field's.
bool read_field(CodedInputStream& in, Message& m, const FieldDescriptor* f, WF::WireType type, bool& matched) {
  const Reflection* r = m.GetReflection();
  matched = true;
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    // The comma expression clears matched and returns true: a wrong wire type is no error, and
    // read_message() skips the value.
    if (type != WF::WIRETYPE_LENGTH_DELIMITED) return matched = false, true;
    // A second occurrence replaces the first instead of merging into it.
    Message* nested = f->is_repeated() ? r->AddMessage(&m, f) : (r->ClearField(&m, f), r->MutableMessage(&m, f));
    return within_length(in, [&] { return read_message(in, *nested); });
  }
  const WF::WireType own = scalar_wire_type(f);
  if (type == own) return read_value(in, m, f);
  // Lists of numbers are accepted in packed form here and element by element above, however the
  // field is declared.
  if (f->is_repeated() && type == WF::WIRETYPE_LENGTH_DELIMITED && !length_delimited(f)) {
    return within_length(in, [&] {
      while (in.BytesUntilLimit() > 0)
        if (!read_value(in, m, f)) return false;
      return true;
    });
  }
  matched = false;
  return true;
}

bool read_message(CodedInputStream& in, Message& m) {
  const Descriptor* d = m.GetDescriptor();
  for (;;) {
    // The end of the limit is the normal end of a message, so an empty body gives a message with
    // nothing set.
    if (in.BytesUntilLimit() == 0) return true;
    std::uint32_t key = 0;
    if (!in.ReadVarint32(&key)) return false;
    // The low three bits are the wire type and the rest is the field number: key 0x12 is field 2,
    // length-delimited.
    const auto type = static_cast<int>(key & 7);
    if (key == 0 || type == WF::WIRETYPE_END_GROUP) {
      // The message ends here; whatever follows inside its bounds is ignored.
      return in.Skip(in.BytesUntilLimit());
    }
    // Wire types 6 and 7 do not exist, so there is no way to tell how much to skip.
    if (type > WF::WIRETYPE_FIXED32) return false;
    const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(key >> 3));
    bool matched = false;
    if (f && !read_field(in, m, f, static_cast<WF::WireType>(type), matched)) return false;
    // Unknown fields are dropped and not stored, so they do not come back when the message is
    // encoded again.
    if ((!f || !matched) && !WF::SkipField(&in, key)) return false;
  }
}

}  // namespace

std::string encode_wire(const Message& message) { return encode_body(message); }

bool decode_wire(std::string_view bytes, Message& message) {
  // Nothing from an earlier use survives. After a failure the message holds whatever was read up
  // to that point.
  message.Clear();
  CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  // Without a limit BytesUntilLimit() returns -1, and the test for 0 that ends read_message()
  // would never succeed.
  const auto limit = in.PushLimit(static_cast<int>(bytes.size()));
  const bool ok = read_message(in, message);
  in.PopLimit(limit);
  return ok;
}

}  // namespace sim
