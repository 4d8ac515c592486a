// Field by field comparison of two password records.
#pragma once

#include <gtest/gtest.h>

#include "group/client/password.h"

namespace test {

inline void expectSameFields(const group::client::Password& actual, const group::client::Password& expected) {
  EXPECT_EQ(actual.Type, expected.Type);
  EXPECT_EQ(actual.Hash, expected.Hash);
  EXPECT_EQ(actual.Key, expected.Key);
  EXPECT_EQ(actual.Salt, expected.Salt);
  EXPECT_EQ(actual.Iterations, expected.Iterations);
}

}  // namespace test
