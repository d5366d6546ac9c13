// What --db names, and how messages show it: never with its password.

#include <gtest/gtest.h>

#include "results/store_target.h"

namespace pyrelle::results {
namespace {

struct TargetCase {
  const char* target;
  bool server;
  const char* masked;
  bool password;
};

class StoreTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(StoreTargetTest, IsToldApartAndMasked) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(isServerTarget(c.target), c.server);
  EXPECT_EQ(maskedTarget(c.target), c.masked);
  EXPECT_EQ(targetHasPassword(c.target), c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StoreTargetTest,
    ::testing::Values(
        TargetCase{"results.sqlite", false, "results.sqlite", false},
        TargetCase{"/var/lib/line/p:w@x.sqlite", false, "/var/lib/line/p:w@x.sqlite", false},
        TargetCase{"postgresql://db.line/results", true, "postgresql://db.line/results", false},
        TargetCase{"postgres://line@db.line:5433/results", true,
                   "postgres://line@db.line:5433/results", false},
        TargetCase{"POSTGRES://line:pw@db/results", false, "POSTGRES://line:pw@db/results", false},
        TargetCase{"postgresql://line:secret@db.line/results", true,
                   "postgresql://line:***@db.line/results", true},
        TargetCase{"postgres://line:p%40ss:word@db1:5432,db2:5432/results?sslmode=require", true,
                   "postgres://line:***@db1:5432,db2:5432/results?sslmode=require", true},
        TargetCase{"postgresql:///results?host=/run/pg&password=secret&user=line", true,
                   "postgresql:///results?host=/run/pg&password=***&user=line", true},
        TargetCase{"postgresql://db/r?sslpassword=key&password=pw", true,
                   "postgresql://db/r?sslpassword=***&password=***", true},
        TargetCase{"postgresql://line@db/r?passfile=/etc/line/pgpass", true,
                   "postgresql://line@db/r?passfile=/etc/line/pgpass", false},
        TargetCase{"postgresql://line:@db/r", true, "postgresql://line:***@db/r", true},
        TargetCase{"postgresql://db/results/me@home", true, "postgresql://db/results/me@home",
                   false}));

}  // namespace
}  // namespace pyrelle::results
