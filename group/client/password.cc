#include "group/client/password.h"

namespace group::client {
namespace {

// Password and RawPassword share their fields and this member-by-member form.
template <class Fields>
void writeMembers(JsonWriter& writer, const Fields& fields) {
  writer.beginObject();
  if (!fields.Type.empty()) {
    writer.member("type");
    writer.string(fields.Type);
  }
  if (!fields.Hash.empty()) {
    writer.member("hash");
    writer.string(fields.Hash);
  }
  writer.member("key");
  writer.string(std::string_view(fields.Key.data(), fields.Key.size()));  // a Secret or a string
  if (!fields.Salt.empty()) {
    writer.member("salt");
    writer.string(fields.Salt);
  }
  if (fields.Iterations != 0) {
    writer.member("iterations");
    writer.integer(fields.Iterations);
  }
  writer.endObject();
}

}  // namespace

base::Result<std::string> Password::MarshalJSON() const {
  JsonWriter writer;
  if (Type.empty() && Hash.empty() && Salt.empty() && Iterations == 0) {
    writer.string(base::view(Key));
  } else {
    // The RawPassword form, written straight from these fields rather than
    // from a copy of them.
    writeMembers(writer, *this);
  }
  return writer.take();
}

base::Status writeJson(JsonWriter& writer, const RawPassword& record) {
  writeMembers(writer, record);
  return {};
}

base::Status writeJson(JsonWriter& writer, const Password& record) {
  return writer.marshaled(record.MarshalJSON(), "Password");
}

base::Status writeJson(JsonWriter& writer, const ClientPattern& record) {
  writer.beginObject();
  if (!record.Username.empty()) {
    writer.member("username");
    writer.string(record.Username);
  }
  if (record.Password != nullptr) {
    writer.member("password");
    if (base::Status status = writeJson(writer, *record.Password); !status.ok()) return status;
  }
  writer.endObject();
  return {};
}

}  // namespace group::client
