// Password records for tests: built from plain strings, and compared field
// by field.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/secret.h"
#include "group/client/password.h"

namespace test {

// A record with the fields given, in their order in the record.
inline group::client::Password password(const group::client::RawPassword& fields) {
  return {fields.Type, fields.Hash, base::secretFrom(fields.Key), fields.Salt, fields.Iterations};
}

// Expected is a Password or a RawPassword.
template <class Expected>
void expectSameFields(const group::client::Password& actual, const Expected& expected) {
  EXPECT_EQ(actual.Type, expected.Type);
  EXPECT_EQ(actual.Hash, expected.Hash);
  EXPECT_EQ(base::view(actual.Key), std::string_view(expected.Key.data(), expected.Key.size()));
  EXPECT_EQ(actual.Salt, expected.Salt);
  EXPECT_EQ(actual.Iterations, expected.Iterations);
}

}  // namespace test
